/*
 * Writes, swaps in and repairs a setup and its signature as a pair, built on renames within one
 * folder. Both contents are first written beside the target; once verified, the two temporary
 * files go to the swap, which moves the signature first and the setup second. Until they are
 * moved, the temporary files remove themselves. The repair recognises leftovers by their name
 * patterns, so the suffixes used for creating files and the expressions used for finding them must
 * stay in step.
 */
#include "base/update_files.h"

#include "base/update_check.h"
#include "base/update_signature.h"
#include "platform/system/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace zl24 {

namespace {

// A file that could not take the place of another, with the system's reason in German.
QString NichtErsetzt(const QString& path, int errorNumber)
{
    return QStringLiteral("Die Datei %1 kann nicht ersetzt werden: %2")
        .arg(path, FileErrorReason(std::error_code(errorNumber, std::generic_category())));
}

// rename replaces an existing target in one step but cannot cross file systems, so the files moved
// here are created in the target's own folder. On failure errno holds the reason; callers that
// report it save it before their clean-up can change it.
bool MoveOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace

std::unique_ptr<QTemporaryFile> WriteUpdateFileBeside(const QString& path, const QByteArray& content)
{
    auto file = std::make_unique<QTemporaryFile>(path + QStringLiteral(".XXXXXX.part"));
    if (!file->open())
        throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2")
                                     .arg(file->fileTemplate(), FileErrorReason(*file, errno))
                                     .toStdString());
    qint64 written = 0;
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    while (written < content.size()) {
        const qint64 n = file->write(content.constData() + written, content.size() - written);
        if (n <= 0)
            break;
        written += n;
    }
    const int error = errno;
    if (written != content.size() || !file->flush())
        throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2")
                                     .arg(file->fileName(), FileErrorReason(*file, error))
                                     .toStdString());
    file->close();
    // QTemporaryFile creates files for the owner alone; this lets others read them too.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                         QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return file;
}

void PutUpdateInPlace(QTemporaryFile& setup, QTemporaryFile& signature, const QString& target)
{
    const QString sig = SignatureFileOf(target);
    // The older signature waits aside until the new setup is in place.
    QString aside;
    if (NameTaken(sig)) {
        // This only reserves a free name: the file stays empty until the rename below replaces it.
        // Automatic removal is off because the name must outlive this object.
        QTemporaryFile keep(sig + QStringLiteral(".XXXXXX.alt"));
        keep.setAutoRemove(false);
        if (!keep.open())
            throw std::runtime_error(QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2")
                                         .arg(keep.fileTemplate(), FileErrorReason(keep, errno))
                                         .toStdString());
        aside = keep.fileName();
        keep.close();
        if (!MoveOver(sig, aside)) {
            const int error = errno;
            QFile::remove(aside);
            throw std::runtime_error(NichtErsetzt(sig, error).toStdString());
        }
    }
    auto putBack = [&] {
        if (!aside.isEmpty())
            MoveOver(aside, sig);
    };
    if (!MoveOver(signature.fileName(), sig)) {
        const int error = errno;
        putBack();
        throw std::runtime_error(NichtErsetzt(sig, error).toStdString());
    }
    signature.setAutoRemove(false);
    if (!MoveOver(setup.fileName(), target)) {
        const int error = errno;
        // The new signature does not fit the setup still standing here. Where no older signature
        // existed, putBack does nothing and this removal alone restores the earlier state.
        QFile::remove(sig);
        putBack();
        throw std::runtime_error(NichtErsetzt(target, error).toStdString());
    }
    setup.setAutoRemove(false);
    if (!aside.isEmpty())
        QFile::remove(aside);
}

void RepairUpdateFolder(const QString& folder, const QByteArray& publicKeyPem)
{
    // An empty path would make QDir look at the current directory.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QDir dir(folder);
    const QDir::Filters filter = QDir::Files | QDir::Hidden | QDir::System;
    // An older signature set aside: back beside its setup, unless the setup there is the
    // new one with its own signature in place.
    static const QRegularExpression alt(QStringLiteral("^(.+\\.sig)\\.[A-Za-z0-9]{6}\\.alt$"));
    // Oldest first: of several asides for one signature the newest is moved last and stays, unless
    // an earlier one already verifies.
    for (const QString& name : dir.entryList(filter, QDir::Time | QDir::Reversed)) {
        const QRegularExpressionMatch m = alt.match(name);
        if (!m.hasMatch() || !IsPlainUpdateFileName(m.captured(1)))
            continue;
        const QString aside = dir.filePath(name);
        const QString sig = dir.filePath(m.captured(1));
        // From "a.exe.sig.x1Y2z3.alt" the capture is "a.exe.sig"; without its last four characters
        // it is "a.exe".
        const QString setup = sig.chopped(4);
        const bool pairStands = NameTaken(sig) && VerifySetupSignature(setup, sig, publicKeyPem) == SignatureState::Valid;
        // An empty aside is a name reserved just before the stop; moving it would overwrite the
        // signature still in place with nothing.
        if (QFileInfo(aside).size() == 0 || pairStands)
            QFile::remove(aside);
        else
            MoveOver(aside, sig);   // when that fails, the next check tries again
    }
    // What was written beside the older pair and never put in place.
    static const QRegularExpression part(QStringLiteral("^(.+)\\.[A-Za-z0-9]{6}\\.part$"));
    for (const QString& name : dir.entryList(filter)) {
        const QRegularExpressionMatch m = part.match(name);
        if (m.hasMatch() && IsPlainUpdateFileName(m.captured(1)))
            QFile::remove(dir.filePath(name));
    }
}

}  // namespace zl24
