#pragma once
// The files of a downloaded update in the download folder: the setup and its signature
// are written beside the older pair under names of their own ("<name>.XXXXXX.part"), and
// put in place of it only once verified; the older signature waits aside
// ("<name>.sig.XXXXXX.alt") until the new setup is in place. A program stopped between
// those renames leaves them behind: the next update check puts the pair back together
// (RepairUpdateFolder).
#include <QByteArray>
#include <QString>
#include <QTemporaryFile>
#include <memory>

namespace zl24 {

// Writes content into a new file beside path, under a name of its own, never executable.
// The file goes when the returned object does, unless it was put in place.
std::unique_ptr<QTemporaryFile> WriteUpdateFileBeside(const QString& path, const QByteArray& content);

// Puts a verified setup and its signature under their names (target and its signature
// file), in place of an older pair. When that fails part way, the older pair is put
// back as it was, its signature too; the error names the file that could not be replaced.
void PutUpdateInPlace(QTemporaryFile& setup, QTemporaryFile& signature, const QString& target);

// Repairs what an update stopped part way left in folder: an older signature set aside
// goes back beside its setup unless the setup there is signed by the signature in place
// (then the aside one goes), and the files written beside the older pair are removed.
// publicKeyPem: the pinned key the signatures are checked with. Other files stay.
void RepairUpdateFolder(const QString& folder, const QByteArray& publicKeyPem);

}  // namespace zl24
