#pragma once
// Small tables, templates and PDF readers for the report tests.
#include "platform/data/memtable.h"
#include "platform/report/report.h"

#include <QPdfDocument>
#include <QPdfSelection>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

namespace zl24::test {

struct Col {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;
};

inline std::unique_ptr<MemTable> MakeTable(const QString& name, const std::vector<Col>& cols,
                                           const std::vector<QVariantList>& rows)
{
    auto t = std::make_unique<MemTable>(name);
    for (const Col& c : cols)
        t->addField(c.name, c.type, c.size ? c.size : (c.type == FieldType::String ? 200 : 0));
    t->open();
    for (const QVariantList& r : rows) {
        t->append();
        for (int i = 0; i < r.size() && i < int(cols.size()); ++i)
            t->fieldByName(cols[size_t(i)].name).setValue(r[i]);
        t->post();
    }
    t->first();
    return t;
}

// A template of one A4 page with the given bands (XML inside <page>).
inline QByteArray PageXml(const QString& bands, const QString& pageAttrs = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report version=\"1\">"
                          "<page name=\"Seite1\" paper=\"A4\" %1>%2</page></report>")
        .arg(pageAttrs, bands)
        .toUtf8();
}

// The text of every page of a PDF file, as the Qt PDF reader extracts it.
inline QStringList PdfPageTexts(const QString& path, const QString& password = QString())
{
    QPdfDocument doc;
    if (!password.isEmpty())
        doc.setPassword(password);
    if (doc.load(path) != QPdfDocument::Error::None)
        return {};
    QStringList pages;
    for (int i = 0; i < doc.pageCount(); ++i)
        pages << doc.getAllText(i).text();
    return pages;
}

}  // namespace zl24::test
