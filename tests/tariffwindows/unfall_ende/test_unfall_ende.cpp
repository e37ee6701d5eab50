// The accident window from end to end, as a new customer meets it: the real main window
// and its product button, the real consent dialog with the server's declaration, then
// only keys and clicks — information page, a person, a senior of group 4 through the
// new-tab button, the overview. The figures are checked against the data module run on
// its own with the same input and the same server rates; then the same road with the
// server failing each of its calls.
#include <ostream>
#include "tariffwindows/unfall/unfall_window_fixture.h"

#include "platform/format/format.h"
#include "records/u_einwilligungserklaerung.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace zl24;
using namespace zl24::test;

namespace {

// One insured person as the user types it.
struct Eingabe {
    QDate geburt;
    const char* beruf;
    int grund;   // basic invalidity, 000 €
    int tod;     // death sum, 000 €
};

// The first person in office work, the second a senior of group 4 (75 to 79 years).
QList<Eingabe> Eingaben()
{
    const int jahr = QDate::currentDate().year();
    return {{QDate(1980, 2, 1), "Bürokauffrau", 100, 50}, {QDate(jahr - 77, 2, 1), "Bürokauffrau", 50, 20}};
}

QString Euro(double v) { return FormatFloat(QStringLiteral("#,##0.00 €"), v); }

// The figures of the data module alone for that input: its own instance, the rates the
// server has for the tariff and variant the window priced with.
struct Erwartung {
    QList<double> brutto;
    QList<QString> summen;   // GesamtsummeJahr … GesamtsummeMonatlich as shown
};

const char* const kSummen[] = {"GesamtsummeJahr", "GesamtsummeHalbjahr", "GesamtsummeVierteljahr",
                               "GesamtsummeMonatlich"};

Erwartung ModulAllein(Tdm_start* start, const QList<Eingabe>& personen, int tarif, int variante)
{
    Tdm_unfalltarif m(start);
    m.initValues();
    EXPECT_TRUE(m.LoadLookUpTables());
    m.initFormular();
    MemTable& p = m.Personendaten;
    for (const Eingabe& e : personen) {
        p.append();
        m.initPerson(true, 3);
        p.post();
        p.edit();
        p[QStringLiteral("Geburtsdatum")].setAsDateTime(EncodeDate(e.geburt.year(), e.geburt.month(), e.geburt.day()));
        p[QStringLiteral("taetigkeit")].setValue(QString::fromUtf8(e.beruf));
        p.post();
    }
    EXPECT_TRUE(m.LoadLeistungenBeitrag(Date(), tarif, variante));
    p.first();
    for (const Eingabe& e : personen) {
        p.edit();
        p[QStringLiteral("grundinvaliditaet")].setAsInteger(e.grund);
        p[QStringLiteral("unfalltod")].setAsInteger(e.tod);
        p[QStringLiteral("BezugsrechtTod")].setValue(QStringLiteral("gesetzliche Erben"));
        p.post();
        p.next();
    }
    m.RefreshAll();
    Erwartung r;
    for (p.first(); !p.eof(); p.next())
        r.brutto << p[QStringLiteral("Jahresbrutto")].asFloat();
    for (const char* s : kSummen)
        r.summen << m.Formulardaten[QString::fromLatin1(s)].displayText();
    return r;
}

}  // namespace

class UnfallEnde : public UnfallWindowTest {
protected:
    UnfallEnde() { brokerTyp = 2; }   // a customer

    void SetUp() override
    {
        UnfallWindowTest::SetUp();
        // The real consent dialog of the record windows.
        TF_Unfalltarif::SetEinwilligungsDialog(nullptr);
        TF_Unfalltarif::Register();
    }

    // The consent dialog that the first name typed opens: read, ticked, "Weiter".
    void AcceptConsentWhenAsked()
    {
        OnModal<TfEinwilligungserklaerung>([this](TfEinwilligungserklaerung* d) {
            ++consentShown;
            ASSERT_TRUE(WaitFor([d] { return !d->p_akzeptanz->isHidden(); }));
            QTest::mouseClick(d->l_einwilligung, Qt::LeftButton);
            QTest::mouseClick(d->b_weiter, Qt::LeftButton);
        });
    }

    // The road: "Weiter", the first person, the second through the new-tab button,
    // "Übersicht".
    void Road()
    {
        Click(QStringLiteral("b_weiter"));
        ASSERT_EQ(Pages()->currentIndex(), 1);
        AcceptConsentWhenAsked();
        const QList<Eingabe> ps = Eingaben();
        for (int i = 0; i < ps.size(); ++i) {
            if (i > 0)
                Click(QStringLiteral("b_neuePerson"));
            ASSERT_EQ(Tabs()->count(), i + 1);
            EnterPerson(ps[i].geburt.toString(QStringLiteral("dd.MM.yyyy")), QString::fromUtf8(ps[i].beruf),
                        QString::number(ps[i].grund), QString::number(ps[i].tod));
        }
        Click(QStringLiteral("b_uebersicht"));
    }

    // What was typed is in the records.
    void TypedIsKept()
    {
        const QList<Eingabe> ps = Eingaben();
        ASSERT_EQ(Personen().recordCount(), ps.size());
        Personen().first();
        for (const Eingabe& e : ps) {
            SCOPED_TRACE(Personen()[QStringLiteral("Ueberschrift")].asString().toStdString());
            EXPECT_EQ(Personen()[QStringLiteral("name")].asString(), QStringLiteral("Muster"));
            EXPECT_EQ(Personen()[QStringLiteral("vorname")].asString(), QStringLiteral("Erika"));
            EXPECT_EQ(Personen()[QStringLiteral("Geburtsdatum")].displayText(), e.geburt.toString(QStringLiteral("dd.MM.yyyy")));
            EXPECT_EQ(Personen()[QStringLiteral("taetigkeit")].asString(), QString::fromUtf8(e.beruf));
            EXPECT_EQ(Personen()[QStringLiteral("grundinvaliditaet")].asInteger(), e.grund);
            EXPECT_EQ(Personen()[QStringLiteral("unfalltod")].asInteger(), e.tod);
            Personen().next();
        }
    }

    // Every gross box shows the premium the module computed for its person, or its
    // empty "0,00 €" for a person the module did not price; the totals are the module's.
    void ShownIsComputed()
    {
        Personen().first();
        for (int nr = 1; !Personen().eof(); ++nr, Personen().next()) {
            const Field& brutto = Personen()[QStringLiteral("Jahresbrutto")];
            EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson%1").arg(nr))->text(),
                      brutto.isNull() ? QStringLiteral("0,00 €") : Euro(brutto.asFloat()))
                << nr;
        }
        for (const char* s : kSummen)
            EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_") + QString::fromLatin1(s))->text(),
                      Antrag()[QString::fromLatin1(s)].displayText())
                << s;
    }
};

TEST_F(UnfallEnde, CustomerEntersTwoPersonsAndSeesTheModulesFigures)
{
    ClearCalls();
    Road();
    ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(consentShown, 1);
    EXPECT_FALSE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
    // A customer is not asked the broker's question; nothing else was said.
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    TypedIsKept();

    Personen().first();
    EXPECT_EQ(Personen()[QStringLiteral("gefahrengruppe")].asInteger(), 1);
    Personen().next();
    EXPECT_EQ(Personen()[QStringLiteral("gefahrengruppe")].asInteger(), 4);

    // The rates: the tariff of the new application, today's date, every call answered.
    const QJsonArray calls = Calls(QStringLiteral("GetPraemien"));
    ASSERT_FALSE(calls.isEmpty());
    const int tarif = Antrag()[QStringLiteral("TarifID")].asInteger();
    for (const auto& c : calls) {
        const QJsonArray args = c.toObject().value(QStringLiteral("args")).toArray();
        EXPECT_EQ(c.toObject().value(QStringLiteral("outcome")).toString(), QStringLiteral("ok"));
        EXPECT_TRUE(args.at(1).toString().startsWith(QDate::currentDate().toString(Qt::ISODate))) << args.at(1).toString().toStdString();
        EXPECT_EQ(args.at(2).toInt(), tarif);
    }
    const int variante = calls.last().toObject().value(QStringLiteral("args")).toArray().at(3).toInt();

    // The boxes and totals are what the module computes on its own for the same input.
    const Erwartung e = ModulAllein(dm_start, Eingaben(), tarif, variante);
    ASSERT_EQ(e.brutto.size(), 2);
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson1"))->text(), Euro(e.brutto[0]));
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson2"))->text(), Euro(e.brutto[1]));
    // Person 1 by hand from the server's rates: 100 × 1,38 (ML90) + 50 × 1,035 (death).
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_BruttoPerson1"))->text(), QStringLiteral("189,75 €"));
    EXPECT_GT(e.brutto[1], 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_") + QString::fromLatin1(kSummen[i]))->text(), e.summen[i]) << kSummen[i];
    ShownIsComputed();

    Click(QStringLiteral("b_zumAntrag"));
    EXPECT_EQ(Pages()->currentIndex(), 3) << messages.texts().join(QLatin1Char('|')).toStdString();
}

// ---------------------------------------------------------------------------------
// The same road with the server failing one of its calls

struct Ausfall {
    const char* name;
    const char* methode;
    const char* aktion;      // error, false, drop
    bool beimOeffnen;        // fails from the window's opening on, else from the senior on
    const char* meldung;     // the German message that tells it ("": none)
};
void PrintTo(const Ausfall& c, std::ostream* os) { *os << c.name; }


class UnfallEndeAusfall : public UnfallEnde, public ::testing::WithParamInterface<Ausfall> {
protected:
    void BeforeOpen() override
    {
        if (GetParam().beimOeffnen)
            Fail();
    }
    void Fail()
    {
        for (int n = 1; n <= 8; ++n)
            AddFault(QString::fromLatin1(GetParam().methode), n, QString::fromLatin1(GetParam().aktion),
                     QStringLiteral("Datenbank nicht erreichbar"));
    }
};

TEST_P(UnfallEndeAusfall, TellsItKeepsWhatWasTypedAndShowsOnlyComputedPremiums)
{
    const Ausfall& a = GetParam();
    QStringList gesagt = openMessages;
    if (!a.beimOeffnen) {
        // The first person is priced; the server fails from the senior's rates on.
        Click(QStringLiteral("b_weiter"));
        AcceptConsentWhenAsked();
        const Eingabe e = Eingaben().first();
        EnterPerson(e.geburt.toString(QStringLiteral("dd.MM.yyyy")), QString::fromUtf8(e.beruf), QString::number(e.grund),
                    QString::number(e.tod));
        ASSERT_GT(Personen()[QStringLiteral("Jahresbrutto")].asFloat(), 0);
        Fail();
        Click(QStringLiteral("b_neuePerson"));
        const Eingabe s = Eingaben().last();
        EnterPerson(s.geburt.toString(QStringLiteral("dd.MM.yyyy")), QString::fromUtf8(s.beruf), QString::number(s.grund),
                    QString::number(s.tod));
        Click(QStringLiteral("b_uebersicht"));
    } else {
        Road();
    }
    gesagt << messages.texts();
    ClearFaults();

    // Told once, in German; a refused rate request is an answer without rates, which
    // keeps the rates as they are and tells nothing.
    if (*a.meldung)
        EXPECT_EQ(gesagt.filter(QString::fromUtf8(a.meldung)).size(), 1) << gesagt.join(QLatin1Char('|')).toStdString();
    else
        EXPECT_TRUE(gesagt.filter(QStringLiteral("Prämien")).isEmpty()) << gesagt.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(Calls(QString::fromLatin1(a.methode)).isEmpty());
    TypedIsKept();
    ShownIsComputed();
    // A failed reload keeps the rates loaded at the window's opening: the senior is priced
    // from them, and the box shows that premium.
    if (QString::fromLatin1(a.methode) == QLatin1String("GetPraemien")) {
        Personen().last();
        EXPECT_GT(Personen()[QStringLiteral("Jahresbrutto")].asFloat(), 0);
        EXPECT_NE(C<QLineEdit>(QStringLiteral("e_BruttoPerson2"))->text(), QStringLiteral("0,00 €"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faelle, UnfallEndeAusfall,
    ::testing::Values(
        Ausfall{"LookupsError", "GetNachschlagewerte", "error", true, "Fehler beim Laden der Nachschlagewerte!"},
        Ausfall{"LookupsFalse", "GetNachschlagewerte", "false", true, "Fehler beim Laden der Nachschlagewerte!"},
        Ausfall{"LookupsDropped", "GetNachschlagewerte", "drop", true, "Fehler beim Laden der Nachschlagewerte!"},
        Ausfall{"RatesError", "GetPraemien", "error", false, "Fehler beim Laden der Prämien"},
        Ausfall{"RatesFalse", "GetPraemien", "false", false, ""},
        Ausfall{"RatesDropped", "GetPraemien", "drop", false, "Fehler beim Laden der Prämien"}),
    [](const auto& info) { return std::string(info.param.name); });
