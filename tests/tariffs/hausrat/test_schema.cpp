// The household tables against the record layout the application server stores: the
// stored fields of the application, the benefits and the broker in the server's order
// with its types and lengths, and the calculated and lookup fields around them.
#include "hausrat_fixture.h"

#include <QFile>

using namespace zl24;
using namespace zl24::test;

namespace {

// One line of a field list as the test compares it. The length stays 0 when the list gives none,
// and it is compared for text fields alone.
struct ServerField {
    QString name;
    QString type;
    int length = 0;
};

// Reads the list of this name from the source tree, so the test depends on ZL24_SOURCE_DIR being
// set by the build. A file that cannot be opened fails the expectation and yields an empty list,
// which the size check of the caller then reports too.
QList<ServerField> ServerFields(const QString& list)
{
    QList<ServerField> out;
    QFile f(QStringLiteral(ZL24_SOURCE_DIR "/data/server/fields/") + list + QStringLiteral(".csv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << list.toStdString();
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Starts at 1 because the first line holds the column headings. Trimming takes off a carriage
    // return, which would otherwise stick to the last column and spoil the type or the length.
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList p = lines[i].trimmed().split(u';');
        // The length column is optional: a line with two columns gives length 0, and a line with
        // fewer than two is skipped.
        if (p.size() >= 2)
            out << ServerField{p[0], p[1], p.size() > 2 ? p[2].toInt() : 0};
    }
    return out;
}

// Translates the field type into the word the lists use. A type without a case becomes "?", so it
// shows up in the comparison as a readable difference.
QString TypeOf(const FieldDef& d)
{
    switch (d.type) {
    case FieldType::String: return QStringLiteral("TEXT");
    case FieldType::Int16: return QStringLiteral("INT16");
    case FieldType::Int32: return QStringLiteral("INT32");
    case FieldType::Int64: return QStringLiteral("INT64");
    case FieldType::Float: return QStringLiteral("DOUBLE");
    case FieldType::Bool: return QStringLiteral("BOOLEAN");
    case FieldType::DateTime: return QStringLiteral("DATETIME");
    default: return QStringLiteral("?");
    }
}

// Compares by position, so a field that moved fails as well as one that was renamed. Calculated
// and lookup fields are left out first, since the server does not store them.
void ExpectStoredFieldsLikeServer(const MemTable& t, const QString& list)
{
    SCOPED_TRACE(list.toStdString());
    QList<FieldDef> stored;
    for (const FieldDef& d : t.fieldDefs())
        if (d.kind == FieldKind::Data)
            stored << d;
    const QList<ServerField> server = ServerFields(list);
    // The loop below indexes both lists with one counter, so unequal sizes have to stop here. The
    // assertion leaves this helper only; the calling test goes on with its next table.
    ASSERT_EQ(stored.size(), server.size());
    for (int i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(stored[i].name, server[i].name) << i;
        EXPECT_EQ(TypeOf(stored[i]), server[i].type) << stored[i].name.toStdString();
        if (stored[i].type == FieldType::String)
            EXPECT_EQ(stored[i].size, server[i].length) << stored[i].name.toStdString();
    }
}

int Count(const MemTable& t, FieldKind kind)
{
    int n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const FieldDef& d : t.fieldDefs())
        n += d.kind == kind;
    return n;
}

}  // namespace

TEST_F(HausratOffline, StoredFieldsAreTheServersRecordLayout)
{
    ExpectStoredFieldsLikeServer(dm->q_antrag, QStringLiteral("KX24_Antrag"));
    ExpectStoredFieldsLikeServer(dm->q_leistungen, QStringLiteral("KX24_Leistungen"));
    ExpectStoredFieldsLikeServer(dm->Maklerdaten_Policierung, QStringLiteral("KX24_Makler"));
    EXPECT_EQ(Count(dm->q_antrag, FieldKind::Calculated), 36);
    EXPECT_EQ(Count(dm->q_antrag, FieldKind::Lookup), 3);
    EXPECT_EQ(Count(dm->q_leistungen, FieldKind::Calculated), 18);
    EXPECT_EQ(Count(dm->q_leistungen, FieldKind::Lookup), 4);
    EXPECT_EQ(Count(dm->Maklerdaten_Policierung, FieldKind::Calculated), 1);
    // The JSON of a record lists the stored fields first, then the calculated and lookups.
    const auto pairs = DataSetRecordToJsonPairs(dm->q_leistungen);
    // 61 stored, 18 calculated and 4 lookup fields make 83 pairs. Index 61 is therefore the first
    // calculated field, and the assertion keeps that access within the list.
    ASSERT_EQ(pairs.size(), 61 + 18 + 4);
    EXPECT_EQ(pairs.first().first, QStringLiteral("PLZ"));
    EXPECT_EQ(pairs.at(61).first, QStringLiteral("Geburtsdatum_VN"));
    EXPECT_EQ(pairs.last().first, QStringLiteral("cSelbstbeteiligungAnzeige"));
}

TEST_F(HausratOffline, DisplayFormatsOfTheFields)
{
    // The formats are held as UTF-8 bytes because of the ² and € signs and are decoded when
    // compared; the field names are plain Latin-1. An empty format means that the field must have
    // none.
    const std::tuple<MemTable*, const char*, const char*> formats[] = {
        {&dm->q_leistungen, "Wohnflaeche", "#,##0 m²"},
        {&dm->q_leistungen, "VersicherungssummeAnpassung", "#,##0 €"},
        {&dm->q_leistungen, "cGrundbeitrag", "#,##0.00 €"},
        {&dm->q_leistungen, "cVersicherungssumme", "#,##0.00 €"},
        {&dm->q_leistungen, "cJahresnettobeitragHausrat", ""},
        {&dm->q_leistungen, "cJahresnettobeitragFahrrad_Glas", ""},
        {&dm->q_antrag, "GesamtsummeJahr", "#,##0.00 EUR"},
        {&dm->q_antrag, "BezahlterBeitrag_Guthaben", "#,##0.00 EUR"},
        {&dm->q_antrag, "AusfertigungGebuehr", "##0.00 EUR"},
        {&dm->q_antrag, "Risikozuschlag", "#,##0.00 %"},
        {&dm->q_antrag, "VertragsendeManuell", "dd.mm.yyyy"},
        {&dm->q_antrag, "HauptfaelligkeitManuell", "dd mmmm"}};
    for (const auto& [table, field, format] : formats)
        EXPECT_EQ(table->fieldByName(QLatin1String(field)).displayFormat, QString::fromUtf8(format)) << field;
}
