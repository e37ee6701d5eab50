#pragma once
// The golden examples of docs/wire-protocol.md, read from the document itself so that
// the document and the codec cannot drift apart.
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace zl24::test {

// The fenced block after the marker "<!-- golden:NAME -->".
inline QByteArray GoldenBlock(const QString& name)
{
    QFile f(QStringLiteral(ZL24_SOURCE_DIR "/docs/wire-protocol.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray doc = f.readAll();
    const QByteArray marker = "<!-- golden:" + name.toUtf8() + " -->";
    qsizetype at = doc.indexOf(marker);
    if (at < 0)
        return {};
    at = doc.indexOf("```", at);
    if (at < 0)
        return {};
    at = doc.indexOf('\n', at) + 1;
    const qsizetype end = doc.indexOf("```", at);
    return doc.mid(at, end - at);
}

inline QJsonDocument GoldenJson(const QString& name)
{
    QJsonParseError err;
    QJsonDocument d = QJsonDocument::fromJson(GoldenBlock(name), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << name.toStdString() << ": " << err.errorString().toStdString();
    return d;
}

inline QStringList GoldenLines(const QString& name)
{
    QStringList lines = QString::fromUtf8(GoldenBlock(name)).split(u'\n');
    lines.removeAll(QString());
    return lines;
}

}  // namespace zl24::test
