/*
 * Gives the household tests a module whose surroundings are fully under their control. A test
 * describes its rates as RateRow values; PraemienList turns them into the data set list that the
 * module would otherwise get from a server, and the module asks for it through PraemienSource.
 * What the module reports to its window ends up in FakeViewer, which also supplies the answers to
 * its questions. In HausratOffline a test loads rates, starts a new application, writes its values
 * and then refreshes; HausratServer builds the same module on top of a started server module
 * instead. Both fixtures destroy the household module before the start module it was built on.
 */
#pragma once
// Shared by the tests of the household data module: a recording window, plain rate
// fixtures, rows written without events, and two fixtures: one without a server (rates
// from a list the test builds, lookups from the demo data's values) and one against the
// reference server.
#include "../../base/start/start_fixture.h"
#include "../tariff_rows.h"

#include "base/d_start.h"
#include "platform/format/format.h"
#include "platform/rest/wirecodec.h"
#include "platform/system/messages.h"
#include "tariffs/d_hausrattarif.h"

#include <QVariantMap>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zl24::test {

// ---------------------------------------------------------------------------------------
// The household window as the module sees it: every call recorded in order.
class FakeViewer : public IKXDataNotifier {
public:
    void ShowMessageForm(const QString& pMsg) override
    {
        messages << pMsg;
        log << QStringLiteral("message");
    }
    // Scripted answers are used up from the front; once the queue is empty, defaultAnswer applies.
    // With answers = {false} the first question gets false and the second gets true.
    bool ShowMessageFormQuestion(const QString& pMsg) override
    {
        questions << pMsg;
        log << QStringLiteral("question");
        if (answers.empty())
            return defaultAnswer;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    int ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions) override
    {
        choices << pMsg;
        // Holds the captions of the latest choice only, while choices collects the texts of all of
        // them.
        choiceCaptions = pCaptions;
        log << QStringLiteral("choice");
        return choiceAnswer;
    }
    // From here on nothing is written to log. It therefore gives the order of the messages,
    // questions and choices among each other, while each notification keeps its order only within
    // its own list.
    void ShowLeistungen(bool pShow) override { showLeistungen << pShow; }
    void WohnflaecheChanged(double pFlaeche) override { wohnflaeche << pFlaeche; }
    void FahrraddiebstahlChanged(int pValue) override { fahrrad << pValue; }
    void GlasversicherungChanged(int pValue) override { glas << pValue; }
    void TarifartChanged(int pTarifart) override { tarifart << pTarifart; }
    void AusfertigungsgrundChanged() override { ++ausfertigungsgrund; }
    void VarianteChanged(int pVariante) override { variante << pVariante; }
    void SomeFieldChanged() override { ++someField; }
    bool ShowEinwilligungserklaerung() override
    {
        ++einwilligungGefragt;
        return einwilligung;
    }
    void ShowZahlweise(int pMaxValue) override { zahlweise << pMaxValue; }
    void ActivateMaskEdits(bool pAktive) override { maskEdits << pAktive; }
    void ResetElementarAnzeige(bool pElementar) override { resetElementar << pElementar; }
    void TarifChanged(int pTarifID) override { tarifChanged << pTarifID; }

    // Resets the scripted answers and the defaults along with the records, so answers have to be
    // set after a clear(), and in HausratOffline after NewApplication(). The object stays at its
    // address, so the module's Viewer pointer remains valid.
    void clear() { *this = FakeViewer(); }

    QStringList messages, questions, choices, choiceCaptions, log;
    std::deque<bool> answers;
    bool defaultAnswer = true;
    int choiceAnswer = 2;
    QList<bool> showLeistungen, maskEdits, resetElementar;
    QList<double> wohnflaeche;
    QList<int> fahrrad, glas, tarifart, variante, zahlweise, tarifChanged;
    int ausfertigungsgrund = 0;
    int someField = 0;
    bool einwilligung = true;
    int einwilligungGefragt = 0;
};

// ---------------------------------------------------------------------------------------
// One rate row of the list "Praemien"; the defaults are the rates of the worked example.
struct RateRow {
    // Counts from 1, whereas the zone fields of the benefits row count from 0: zone field 2 reads
    // the row with Tarifzone 3.
    int Tarifzone = 1;
    // Per mille of the sum insured: 1.50 on 52,000 is 78.00.
    double Grundbeitrag_Basis = 1.50;
    double Grundbeitrag_Premium = 1.90;
    // Changes the meaning of the next two rates: at 0 they refer to amounts in EUR, at 1 to
    // percentages of the sum insured.
    int FahrraddiebstahlAlsProzent = 0;
    double Fahrraddiebstahl = 10.00;
    double FreiBisPremium = 500;
    double Elementar = 0.20;
    // The four glass rates are fixed amounts per year and do not grow with the living area.
    double GlasWohnung = 20.00;
    double GlasBis200 = 40.00;
    double Glas200_350 = 60.00;
    double GlasAb350 = 80.00;
    double Nachlass_JungeLeute = 10;
    // Discounts in percent, picked by the deductible's number less one: 1 takes 5, 7 takes 28. The
    // order has to match the column names in PraemienList.
    double SB[7] = {5, 8, 12, 18, 22, 25, 28};
    double Zuschlag_BestLeistungGarantie = 10;
    double Zuschlag_Feuer = 15;
    double Zuschlag_Dach = 20;
    double Nachlass_Vorschadenfreiheit_Prozent = 0;
};

// The caller owns the returned list. An empty rows gives a table with columns but no record, which
// the module has to reject as a rate list.
inline std::unique_ptr<wire::DataSetList> PraemienList(const QList<RateRow>& rows)
{
    auto t = std::make_unique<MemTable>(QStringLiteral("Praemien"));
    const auto I = FieldType::Int32;
    const auto Fl = FieldType::Float;
    // Values are appended by position, so the order of these definitions and of the values in the
    // row loop must stay the same; a new rate has to be added at the same place in both.
    QList<FieldDef> defs{{QStringLiteral("Tarifzone"), I}, {QStringLiteral("Grundbeitrag_Basis"), Fl},
                         {QStringLiteral("Grundbeitrag_Premium"), Fl}, {QStringLiteral("FahrraddiebstahlAlsProzent"), I},
                         {QStringLiteral("Fahrraddiebstahl"), Fl}, {QStringLiteral("Fahrraddiebstahl_Kostenfei_Bis_Premium"), Fl},
                         {QStringLiteral("Elementar"), Fl}, {QStringLiteral("Glasversicherung_Wohnung"), Fl},
                         {QStringLiteral("Glasversicherung_HausBis200qm"), Fl},
                         {QStringLiteral("Glasversicherung_Haus200_350qm"), Fl},
                         {QStringLiteral("Glasversicherung_HausAb350qm"), Fl}, {QStringLiteral("Nachlass_JungeLeute"), Fl}};
    for (const char* sb : {"150", "250", "500", "1000", "1500", "2000", "2500"})
        defs.append({QStringLiteral("Nachlass_SB_") + QLatin1String(sb), Fl});
    defs.append({QStringLiteral("Zuschlag_BestLeistungGarantie"), Fl});
    defs.append({QStringLiteral("Zuschlag_FeuergefaehrlicheBetriebe"), Fl});
    defs.append({QStringLiteral("Zuschlag_KeineHarteDachung"), Fl});
    defs.append({QStringLiteral("Nachlass_Vorschadenfreiheit_Prozent"), Fl});
    t->setFieldDefs(defs);
    t->open();
    for (const RateRow& r : rows) {
        QList<QVariant> v{r.Tarifzone, r.Grundbeitrag_Basis, r.Grundbeitrag_Premium, r.FahrraddiebstahlAlsProzent,
                          r.Fahrraddiebstahl, r.FreiBisPremium, r.Elementar, r.GlasWohnung, r.GlasBis200,
                          r.Glas200_350, r.GlasAb350, r.Nachlass_JungeLeute};
        for (double sb : r.SB)
            v << sb;
        v << r.Zuschlag_BestLeistungGarantie << r.Zuschlag_Feuer << r.Zuschlag_Dach << r.Nachlass_Vorschadenfreiheit_Prozent;
        t->appendRowRaw(v);
    }
    // Puts the table on its first row, so the receiver does not start wherever appending ended.
    t->first();
    auto list = std::make_unique<wire::DataSetList>();
    list->add(std::move(t));
    return list;
}

// The same rates in all five zones.
inline QList<RateRow> AllZones(RateRow r)
{
    QList<RateRow> rows;
    for (int z = 1; z <= 5; ++z) {
        // Overwrites whatever zone the template carried. The row for zone z ends up at index z -
        // 1, which tests use to change a single zone.
        r.Tarifzone = z;
        rows << r;
    }
    return rows;
}

// Sets fields one by one (with events) and posts.
inline void Put(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    EnsureEditing(t);
    // The values are set in the order written, so an event of a later field already sees the
    // earlier ones, and a later entry overwrites what an earlier event put into its field.
    for (const auto& [name, value] : values)
        t.fieldByName(QLatin1String(name)).setValue(value);
    t.post();
}


// Fills the product lookups with the demo data's rows.
inline void FillDemoLookups(Tdm_hausrattarif& dm)
{
    const auto fill = FillRows;
    fill(dm.lut_Immobilienart, {{1, QStringLiteral("Wohnung"), QStringLiteral("0,1")},
                                {2, QStringLiteral("Einfamilienhaus"), QStringLiteral("0,2,3,4")},
                                {3, QStringLiteral("Mehrfamilienhaus"), QStringLiteral("0,1")},
                                {4, QStringLiteral("Alle"), QStringLiteral("0,1,2,3,4")},
                                {5, QStringLiteral("Zwoelf"), QStringLiteral("0,12")}});
    fill(dm.lut_Glasversicherung, {{0, QStringLiteral("keine Glasversicherung")},
                                   {1, QStringLiteral("Wohnung pauschal")},
                                   {2, QStringLiteral("Haus bis 200 m²")},
                                   {3, QStringLiteral("Haus 201 bis 350 m²")},
                                   {4, QStringLiteral("Haus ab 351 m²")}});
    // The third column tells percentage rows (0) from amount rows (1), the fourth holds the value
    // itself. The key is not the value: key 4 stands for 5 %. "kein Fahrraddiebstahl" appears once
    // per mode, so it needs two keys, 0 and 9.
    fill(dm.lut_fahrraddiebstahl, {{0, QStringLiteral("kein Fahrraddiebstahl"), 0, 0},
                                   {1, QStringLiteral("1 % der Versicherungssumme"), 0, 1},
                                   {2, QStringLiteral("2 % der Versicherungssumme"), 0, 2},
                                   {3, QStringLiteral("3 % der Versicherungssumme"), 0, 3},
                                   {4, QStringLiteral("5 % der Versicherungssumme"), 0, 5},
                                   {9, QStringLiteral("kein Fahrraddiebstahl"), 1, 0},
                                   {5, QStringLiteral("500 EUR"), 1, 500},
                                   {6, QStringLiteral("1.000 EUR"), 1, 1000}});
    fill(dm.lut_Selbstbeteiligung, {{0, QStringLiteral("ohne Selbstbeteiligung"), 0.0},
                                    {1, QStringLiteral("150 EUR"), 150.0},
                                    {2, QStringLiteral("250 EUR"), 250.0}});
    fill(dm.lut_Bauartklasse, {{1, QStringLiteral("BAK I (massiv, harte Dachung)"), QStringLiteral("BAK1")}});
}

// ---------------------------------------------------------------------------------------
// Without a server: the start module has no client; the rates come from the test.
class HausratOffline : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Noon on 15 March 2025; the half day makes sure that code comparing dates has to cope
        // with a time of day.
        clock = std::make_unique<ScopedClock>(Day(2025, 3, 15) + 0.5);
        start = std::make_unique<Tdm_start>(nullptr, false);
        dm = std::make_unique<Tdm_hausrattarif>(start.get());
        dm->Viewer = &viewer;
        // The list is built anew at each request from the current rates, so a test can change
        // rates or failRates right before a load. The tariff is recorded before the failure is
        // raised, so failed requests count too.
        dm->PraemienSource = [this](TDateTime, qint64 tarif) {
            requestedTarife << tarif;
            if (failRates)
                throw DataError(QStringLiteral("Server nicht erreichbar"));
            return PraemienList(rates);
        };
        dm->init();   // without a server the lookups fail (shown) and no standard tariff exists
        initMessages = viewer.messages;
        viewer.clear();
        // Filled after init, whose own attempt to load the lookups has then already run.
        FillDemoLookups(*dm);
        dm->StandardTarifID = 2;
    }
    void TearDown() override
    {
        // Reverse order of creation: the module was built on start, and both run on the fixed
        // clock. The viewer is declared after dm and would be destroyed before it, so dm has to go
        // here while its Viewer pointer still leads somewhere.
        dm.reset();
        start.reset();
        clock.reset();
    }

    // Moves the fixed clock (the fixture restores the system clock at the end).
    static void SetNow(TDateTime t) { Clock::setSource([t] { return t; }); }
    // Loads the rates of the given rows for tariff 2.
    void LoadRates(const QList<RateRow>& rows)
    {
        rates = rows;
        // Tariff 2 is also the StandardTarifID set in SetUp.
        ASSERT_TRUE(dm->LoadLeistungenBeitrag(Date(), 2));
    }
    // A new application and benefits row (defaults), then the benefit values raw.
    void NewApplication()
    {
        dm->initAntrag();
        dm->initLeistungen();
        viewer.clear();
    }

    std::unique_ptr<ScopedClock> clock;
    std::unique_ptr<Tdm_start> start;
    std::unique_ptr<Tdm_hausrattarif> dm;
    FakeViewer viewer;
    RecordingPresenter presenter;
    QList<RateRow> rates = AllZones(RateRow{});
    bool failRates = false;
    QList<qint64> requestedTarife;
    QStringList initMessages;
};

// ---------------------------------------------------------------------------------------
// Against the reference server: one server per suite, a fresh client, start module and
// household module per test.
class HausratServer : public StartModuleTest {
protected:
    void SetUp() override
    {
        StartModuleTest::SetUp();
        // A fatal failure in the base SetUp only ends that call, so it has to be checked here
        // before module is used.
        if (HasFatalFailure())
            return;
        // Installed before the tables are loaded, so the messages of that load are recorded in
        // wait as well.
        module->loadingMessage.show = [this](const QString& t) { wait << QStringLiteral("show:") + t; };
        module->loadingMessage.hide = [this] { wait << QStringLiteral("hide"); };
        module->LoadCommonLookUpTables();
        dm = std::make_unique<Tdm_hausrattarif>(module.get());
        dm->Viewer = &viewer;
        dm->init();
        // Drops the calls made while setting up, so CallCount gives only what the test itself
        // caused.
        ClearCalls();
    }
    void TearDown() override
    {
        // The household module was built on module, which belongs to the base fixture, so it has
        // to go first.
        dm.reset();
        StartModuleTest::TearDown();
    }
    bool loadAtCreate() const override { return false; }

    static int CallCount(const QString& method) { return Calls(method).size(); }

    std::unique_ptr<Tdm_hausrattarif> dm;
    FakeViewer viewer;
    RecordingPresenter presenter;
    QStringList wait;
};

}  // namespace zl24::test
