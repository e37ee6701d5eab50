// Offer files whose text is not UTF-8 (under a checksum that fits, as a careless tool
// leaves them): each of the three files is refused as damaged, never read with
// replacement characters, and the open application stays.
#include "offer_fixture.h"

#include <QFile>
#include <zlib.h>

using namespace zl24;
using namespace zl24::test;

namespace {

QByteArray Bytes(const QString& datei)
{
    QFile f(datei);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Schreibe(const QString& datei, const QByteArray& inhalt)
{
    QFile f(datei);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(inhalt), inhalt.size());
}

// The file's bytes with those at `at` replaced by bytes of the same length and the
// checksum at its end made to fit again.
QByteArray MitBytes(const QByteArray& datei, qsizetype at, const QByteArray& bytes)
{
    QByteArray b = datei.left(datei.size() - 4);
    b.replace(at, bytes.size(), bytes);
    const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())));
    b.append(reinterpret_cast<const char*>(&crc), 4);   // the tests run little-endian
    return b;
}

}  // namespace

TEST_P(OfferFilesTest, TextThatIsNotUtf8IsRefusedAsDamaged)
{
    SaveFilled();
    ASSERT_FALSE(HasFatalFailure());
    MemTable broker(QStringLiteral("Maklerdaten"));
    broker.setFieldDefs(module->Maklerdaten.fieldDefs());
    broker.open();
    Put(broker, {{"Typ", 1}, {"Name", QStringLiteral("Jörg Maß")}, {"VM_Nr", QStringLiteral("99999-99")}});
    SaveTableFile(broker, Datei(E().makler));
    const QString dateien[] = {Datei(E().antrag), Datei(E().zweit), Datei(E().makler)};
    const QByteArray gut[] = {Bytes(dateien[0]), Bytes(dateien[1]), Bytes(dateien[2])};
    for (const QByteArray& g : gut)
        ASSERT_GT(g.size(), 20);

    const struct {
        const char* name;
        int datei;          // 0 application, 1 second file, 2 broker
        QByteArray text;    // where the broken bytes go (its first place); empty: the first letter of the table's name
        QByteArray bytes;
    } cases[] = {
        {"Name der Antragstabelle", 0, {}, QByteArray("\x80")},
        {"Name der zweiten Tabelle", 1, {}, QByteArray("\xff")},
        {"Name der Maklertabelle", 2, {}, QByteArray("\xc3")},
        {"Vorname: abgebrochene Folge", 0, QByteArray("J\xc3\xbcrgen"), QByteArray("J\xc3(rgen")},
        {"Vorname: überlange Form", 0, QByteArray("J\xc3\xbcrgen"), QByteArray("J\xc1\xb5rgen")},
        {"Makler: Surrogat", 2, QByteArray("J\xc3\xb6rg"), QByteArray("\xed\xa0\x80rg")},
    };

    // The application open in the window.
    product->fuelle();
    Put(product->antrag(), {{"name", QStringLiteral("Offen & Ungespeichert")}});
    const QList<QVariantMap> antrag = Rows(product->antrag()), zweit = Rows(product->zweit()),
                             makler = Rows(module->Maklerdaten);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i)
            Schreibe(dateien[i], gut[i]);
        const QByteArray& g = gut[c.datei];
        // The table's name is the file's first text, after the 12 bytes of the header and its length.
        qsizetype at = 16;
        if (!c.text.isEmpty()) {
            at = g.indexOf(c.text);
            ASSERT_GT(at, 0);
            ASSERT_EQ(c.text.size(), c.bytes.size());
        }
        Schreibe(dateien[c.datei], MitBytes(g, at, c.bytes));
        presenter.clear();
        ClearCalls();
        EXPECT_FALSE(product->lade(dateien[0]));
        EXPECT_EQ(presenter.texts().join(u'|'),
                  QStringLiteral("Fehler beim Laden: Die Tabellendatei '%1' ist beschädigt oder unvollständig.")
                      .arg(QFileInfo(dateien[c.datei]).fileName()));
        EXPECT_EQ(Rows(product->antrag()), antrag);
        EXPECT_EQ(Rows(product->zweit()), zweit);
        EXPECT_EQ(Rows(module->Maklerdaten), makler);
        EXPECT_TRUE(Calls().isEmpty());
    }
    // The files as saved open.
    for (int i = 0; i < 3; ++i)
        Schreibe(dateien[i], gut[i]);
    presenter.clear();
    EXPECT_TRUE(product->lade(dateien[0])) << presenter.texts().join(u'|').toStdString();
    EXPECT_EQ(product->antrag().fieldByName(QStringLiteral("vorname")).asString(), QStringLiteral("Jürgen"));
}
