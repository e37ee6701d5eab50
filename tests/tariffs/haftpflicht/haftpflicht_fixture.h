#pragma once
// Shared by the tests of the liability data module: a recording window, rate rows of the
// list "Praemien", rows written without events, and two fixtures: one without a server
// (rates from a list the test builds, lookups with the demo data's values) and one against
// the reference server.
#include "../../base/start/start_fixture.h"
#include "../tariff_rows.h"

#include "base/d_start.h"
#include "platform/format/format.h"
#include "platform/rest/wirecodec.h"
#include "platform/system/messages.h"
#include "tariffs/d_haftpflichttarif.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantMap>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace zl24::test {

// ---------------------------------------------------------------------------------------
// The liability window as the module sees it: every call recorded in order.
class FakeViewer : public IWDDataNotifier {
public:
    void ShowMessageForm(const QString& pMsg) override
    {
        messages << pMsg;
        log << QStringLiteral("message");
    }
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
    int ShowMessageFormChoice(const QString& pMsg, const QStringList&) override
    {
        log << QStringLiteral("choice:") + pMsg;
        return 0;
    }
    void ShowLeistungen(bool) override { log << QStringLiteral("ShowLeistungen"); }
    void TarifartChanged(int pTarifart) override { log << QStringLiteral("TarifartChanged:%1").arg(pTarifart); }
    void AusfertigungsgrundChanged() override { log << QStringLiteral("AusfertigungsgrundChanged"); }
    void VarianteChanged(int pVariante) override { log << QStringLiteral("VarianteChanged:%1").arg(pVariante); }
    void SomeFieldChanged() override { ++someField; }
    bool ShowEinwilligungserklaerung() override
    {
        ++einwilligungGefragt;
        log << QStringLiteral("Einwilligung");
        return einwilligung;
    }
    void ShowZahlweise(int pMaxValue) override { zahlweise << pMaxValue; }
    void ActivateMaskEdits(bool pAktive) override { log << QStringLiteral("ActivateMaskEdits:%1").arg(pAktive); }
    void TarifChanged(int pTarifID) override { log << QStringLiteral("TarifChanged:%1").arg(pTarifID); }
    void WDTarifChanged(int pTarif) override { log << QStringLiteral("WDTarifChanged:%1").arg(pTarif); }
    void LeistungChanged() override { log << QStringLiteral("LeistungChanged"); }

    void clear() { *this = FakeViewer(); }
    // The entries of the log that start with prefix.
    QStringList logOf(const QString& prefix) const
    {
        QStringList out;
        for (const QString& l : log)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }

    QStringList messages, questions, log;
    std::deque<bool> answers;
    bool defaultAnswer = true;
    QList<int> zahlweise;
    int someField = 0;
    bool einwilligung = true;
    int einwilligungGefragt = 0;
};

// ---------------------------------------------------------------------------------------
// One rate row of the list "Praemien"; the defaults are the rates of the worked example.
struct WDRate {
    int Tarif = 1;
    double VS[4] = {50.00, 60.00, 70.00, 90.00};   // Versicherungssumme_5, _10, _20, _50
    double Nachlass_SB_150 = 15;
    double Nachlass_SB_500 = 25;
    double Nachlass_Vorschadenfreiheit_Prozent = 10;
    double Opferhilfe = 5.00;
    double Forderungsausfall = 3.00;
    double BL[4] = {8.00, 10.00, 12.00, 15.00};    // BestLeistung_5, _10, _20, _50
};

inline std::unique_ptr<MemTable> PraemienTable(const QList<WDRate>& rows)
{
    auto t = std::make_unique<MemTable>(QStringLiteral("Praemien"));
    const auto Fl = FieldType::Float;
    QList<FieldDef> defs{{QStringLiteral("Tarif"), FieldType::Int32}};
    for (const char* n : {"Versicherungssumme_5", "Versicherungssumme_10", "Versicherungssumme_20", "Versicherungssumme_50",
                          "Nachlass_SB_150", "Nachlass_SB_500", "Nachlass_Vorschadenfreiheit_Prozent", "Opferhilfe",
                          "Forderungsausfall", "BestLeistung_5", "BestLeistung_10", "BestLeistung_20", "BestLeistung_50"})
        defs.append({QString::fromLatin1(n), Fl});
    t->setFieldDefs(defs);
    t->open();
    for (const WDRate& r : rows) {
        QList<QVariant> v{r.Tarif};
        for (double x : r.VS)
            v << x;
        v << r.Nachlass_SB_150 << r.Nachlass_SB_500 << r.Nachlass_Vorschadenfreiheit_Prozent << r.Opferhilfe
          << r.Forderungsausfall;
        for (double x : r.BL)
            v << x;
        t->appendRowRaw(v);
    }
    t->first();
    return t;
}

inline std::unique_ptr<wire::DataSetList> PraemienList(const QList<WDRate>& rows)
{
    auto list = std::make_unique<wire::DataSetList>();
    list->add(PraemienTable(rows));
    return list;
}

// The same rates for the tariffs 1 to 3.
inline QList<WDRate> AllTariffs(WDRate r)
{
    QList<WDRate> rows;
    for (int t = 1; t <= 3; ++t) {
        r.Tarif = t;
        rows << r;
    }
    return rows;
}

// Sets fields one by one (with events) and posts.
inline void Put(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    EnsureEditing(t);
    for (const auto& [name, value] : values)
        t.fieldByName(QLatin1String(name)).setValue(value);
    if (t.state() == TableState::Edit || t.state() == TableState::Insert)
        t.post();
}

inline bool IsNull(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)).isNull(); }

// The IDs of the visible rows of a lookup, in order.
inline QList<int> VisibleIDs(const MemTable& t)
{
    QList<int> ids;
    for (int i = 0; i < t.recordCount(); ++i)
        ids << t.rowValue(i, t.fieldByName(QStringLiteral("ID")).index()).toInt();
    return ids;
}

// Fills the product lookups with the demo data's rows (deliberately not in ID order).
inline void FillDemoLookups(Tdm_haftpflichttarif& dm)
{
    const auto fill = FillRows;
    fill(dm.lut_Versicherungssumme, {{4, QStringLiteral("50 Mio. EUR"), 50000000.0},
                                     {1, QStringLiteral("5 Mio. EUR"), 5000000.0},
                                     {2, QStringLiteral("10 Mio. EUR"), 10000000.0},
                                     {3, QStringLiteral("20 Mio. EUR"), 20000000.0}});
    fill(dm.lut_Variante, {{1, QStringLiteral("Single")}, {2, QStringLiteral("Familie")}, {3, QStringLiteral("Senioren")}});
    fill(dm.lut_TarifArt, {{3, QStringLiteral("Premium")}, {1, QStringLiteral("Basis")}, {2, QStringLiteral("Komfort")}});
    fill(dm.lut_Selbstbeteiligung, {{1, QStringLiteral("ohne Selbstbeteiligung"), 0.0},
                                    {2, QStringLiteral("150 EUR"), 150.0},
                                    {3, QStringLiteral("500 EUR"), 500.0}});
    fill(dm.lut_tarif, {{1, QStringLiteral("WD24 Tarif 2020"), 0, 1, 1, 2, QStringLiteral("WD"), QStringLiteral("2020")},
                        {2, QStringLiteral("WD24 Tarif 2024"), 1, 2, 1, 2, QStringLiteral("WD"), QStringLiteral("2024")}});
}

// ---------------------------------------------------------------------------------------
// Without a server: the start module has no client; the rates come from the test.
class HaftpflichtOffline : public ::testing::Test {
protected:
    struct Anfrage {
        TDateTime datum;
        qint64 tarifID;
        int variante;
    };

    void SetUp() override
    {
        clock = std::make_unique<ScopedClock>(Day(2025, 3, 15) + 0.5);
        start = std::make_unique<Tdm_start>(nullptr, false);
        dm = std::make_unique<Tdm_haftpflichttarif>(start.get());
        dm->Viewer = &viewer;
        dm->PraemienSource = [this](TDateTime datum, qint64 tarif, int variante) {
            anfragen.push_back({datum, tarif, variante});
            if (failRates)
                throw DataError(QStringLiteral("Server nicht erreichbar"));
            return PraemienList(rates);
        };
        dm->init();   // without a server the lookups fail (shown) and no standard tariff exists
        initMessages = viewer.messages;
        viewer.clear();
        FillDemoLookups(*dm);
        dm->StandardTarifID = 2;
    }
    void TearDown() override
    {
        dm.reset();
        start.reset();
        clock.reset();
    }

    // Moves the fixed clock (the fixture restores the system clock at the end).
    static void SetNow(TDateTime t) { Clock::setSource([t] { return t; }); }
    // Loads the rates of the given rows (tariff 2, variant 1).
    void LoadRates(const QList<WDRate>& rows)
    {
        rates = rows;
        ASSERT_TRUE(dm->LoadLeistungenBeitrag(Date(), 2, 1));
        anfragen.clear();
    }
    // A new application and benefits row (defaults).
    void NewApplication()
    {
        dm->initAntrag();
        dm->initLeistungen();
        viewer.clear();
    }

    std::unique_ptr<ScopedClock> clock;
    std::unique_ptr<Tdm_start> start;
    std::unique_ptr<Tdm_haftpflichttarif> dm;
    FakeViewer viewer;
    RecordingPresenter presenter;
    QList<WDRate> rates = AllTariffs(WDRate{});
    bool failRates = false;
    std::vector<Anfrage> anfragen;
    QStringList initMessages;
};

// ---------------------------------------------------------------------------------------
// Against the reference server: one server per suite, a fresh client, start module and
// liability module per test.
class HaftpflichtServer : public StartModuleTest {
protected:
    static void SetUpTestSuite() { LaunchServer(); }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        StartModuleTest::SetUp();
        if (HasFatalFailure())
            return;
        module->LoadCommonLookUpTables();
        dm = std::make_unique<Tdm_haftpflichttarif>(module.get());
        dm->Viewer = &viewer;
        dm->init();
        ClearCalls();
    }
    void TearDown() override
    {
        dm.reset();
        StartModuleTest::TearDown();
    }
    bool loadAtCreate() const override { return false; }

    static int CallCount(const QString& method) { return Calls(method).size(); }
    // Makes the server answer the method's next call with the given dataset list.
    static void AnswerWithList(const QString& method, const std::vector<const MemTable*>& tables)
    {
        QJsonArray answer;   // one result: the list (braces around one array are read differently by compilers)
        answer.append(wire::EncodeDataSetList(tables));
        AddFault(method, 1, QStringLiteral("answer"),
                 QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    }

    std::unique_ptr<Tdm_haftpflichttarif> dm;
    FakeViewer viewer;
    RecordingPresenter presenter;
};

}  // namespace zl24::test
