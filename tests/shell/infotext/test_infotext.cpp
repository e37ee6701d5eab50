// The info texts: an editor filled from the program's info resources.
#include "shell/u_infotext.h"
#include "support/waits.h"

#include "platform/system/messages.h"

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace zl24;

namespace {

// Registers a resource ":/info/<name>.html" made with Qt's resource compiler.
bool RegisterInfoResource(const QString& name, const QByteArray& html, QString& rccFile)
{
    // The directory is static because the compiled file must still exist after the function
    // returns, for as long as the resource is registered. It is removed at program end. The names
    // info.qrc and info.rcc are fixed, so a second call overwrites the files of the first.
    static QTemporaryDir dir;
    const QString htmlFile = dir.filePath(name + QStringLiteral(".html"));
    QFile h(htmlFile);
    if (!h.open(QIODevice::WriteOnly))
        return false;
    h.write(html);
    // Closing writes the buffered content out; rcc is a separate process and reads the file from
    // disk.
    h.close();
    const QString qrc = dir.filePath(QStringLiteral("info.qrc"));
    QFile q(qrc);
    if (!q.open(QIODevice::WriteOnly))
        return false;
    // Prefix and file name together form the resource path: "Datenschutz" becomes
    // :/info/Datenschutz.html.
    q.write(QStringLiteral("<RCC><qresource prefix=\"/info\"><file>%1.html</file></qresource></RCC>\n")
                .arg(name)
                .toUtf8());
    q.close();
    rccFile = dir.filePath(QStringLiteral("info.rcc"));
    const QString rcc = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc");
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(rcc, {QStringLiteral("--binary"), qrc, QStringLiteral("-o"), rccFile});
    // waitForFinished also returns false when rcc could not be started or exceeds the time limit,
    // so the exit code is read only after a completed run.
    if (!p.waitForFinished(zl24::test::kWaitMs) || p.exitCode() != 0)
        return false;
    return QResource::registerResource(rccFile);
}

TEST(LoadInfoRtf, FillsTheEditorFromTheInfoResource)
{
    QString rcc;
    ASSERT_TRUE(RegisterInfoResource(QStringLiteral("Datenschutz"),
                                     QByteArray("<html><body><p>Hinweise zum <b>Datenschutz</b> für Makler</p></body></html>"),
                                     rcc));
    RecordingPresenter messages;
    QTextEdit editor;
    LoadInfoRtf(QStringLiteral("Datenschutz"), &editor);
    EXPECT_TRUE(messages.texts().isEmpty());
    // toPlainText drops the markup, so the bold word appears as ordinary text. Had the HTML been
    // inserted as plain text, the tags would show up here.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("Hinweise zum Datenschutz für Makler"));
    // Unregistering needs the same file path as registering, which is why the helper hands it back
    // through rccFile.
    QResource::unregisterResource(rcc);
}

TEST(LoadInfoRtf, MissingResourceIsShownAndTheEditorKeepsItsText)
{
    RecordingPresenter messages;
    QTextEdit editor;
    editor.setPlainText(QStringLiteral("bisher"));
    LoadInfoRtf(QStringLiteral("GibtEsNicht"), &editor);
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Info-Ressource GibtEsNicht nicht gefunden!")});
    // The old text must survive, so the editor may not be cleared before the resource has been
    // found.
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("bisher"));
}

}  // namespace
