/*
 * Runs saving, loading and printing of offers for three tariff modules behind one interface, so
 * that a parameterised test can treat them alike. The fixture starts the server once per suite,
 * and for each test sets up a temporary documents folder, lookup data, one agent and a scripted
 * file dialog before it builds the product for the parameter. A product fills its two tables,
 * hands them with callbacks to the offer functions, and collects messages and the hook after
 * loading for the test. The products keep raw pointers to the start module, so they have to be
 * destroyed before it.
 */
#pragma once
// Offer files of the three products over their data modules against the reference server:
// a private documents folder, the file dialog answered by the test, and per product a
// priced application whose values are awkward for a file (nulls, fractions, dates,
// umlauts, "&"; six persons for the accident product).
#include "../../base/start/start_fixture.h"
#include "offer_rows.h"

#include "base/u_hilfsfunktionen.h"
#include "platform/data/tablefile.h"
#include "platform/format/datetime.h"
#include "platform/system/system.h"
#include "support/testenv.h"
#include "tariffs/d_haftpflichttarif.h"
#include "tariffs/d_hausrattarif.h"
#include "tariffs/d_unfalltarif.h"
#include "tariffwindows/offer_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zl24::test {

// GoogleTest finds this overload by its argument type and shows the short name in failure texts
// instead of a bare number.
inline void PrintTo(TModulTyp t, std::ostream* os) { *os << (t == mtRN24 ? "RN24" : t == mtKX24 ? "KX24" : "WD24"); }

// Sets fields one by one (with events) and posts.
inline void Put(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    // The values are set in list order, each with its events, so a field that another one's rule
    // depends on belongs earlier in the list. The single post comes after the last of them.
    EnsureEditing(t);
    for (const auto& [name, value] : values)
        t.fieldByName(QLatin1String(name)).setValue(value);
    t.post();
}

// One product as the offer files see it: its module, its two tables and the frames.
class OfferProduct {
public:
    // The fixture deletes products through a pointer to this base, which needs the virtual
    // destructor.
    virtual ~OfferProduct() = default;
    virtual TModulTyp typ() const = 0;
    virtual MemTable& antrag() = 0;
    virtual MemTable& zweit() = 0;
    // A fresh application, as the window's reset leaves it.
    virtual void neu() = 0;
    // A priced application with the awkward values.
    virtual void fuelle() = 0;
    virtual bool speichere() = 0;
    virtual bool lade(const QString& datei) = 0;
    virtual void setPolicierung(bool on) = 0;
    virtual bool isLoading() const = 0;
    virtual bool isCalculateValues() const = 0;
    // Everything calculated again, as the window's recalculation does.
    virtual void rechne() = 0;
    // The report datasets pointed at the module's tables, and what the window does
    // right before it prints a document of that kind.
    virtual void druckVorbereiten(TDruckTyp art) = 0;
    // Reads the yearly total as it stands in the table and calculates nothing; after a change of
    // input call rechne first.
    double praemie() { return antrag().fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat(); }
    QStringList meldungen;              // through the window's message gate
    // May stay empty: both products test it before the call. They look it up when loading ends, so
    // a test can set it at any time before lade.
    std::function<void()> nachDemLaden; // the window's last refresh after loading
};

// The accident module with the frame as a window without widgets fills it.
class UnfallProduct : public OfferProduct {
public:
    explicit UnfallProduct(Tdm_start* start) : m_start(start)
    {
        dm = std::make_unique<Tdm_unfalltarif>(start);
        dm->LoadLookUpTables();
        dm->initValues();
        dm->ShowMessages = true;
        neu();
    }
    TModulTyp typ() const override { return mtRN24; }
    MemTable& antrag() override { return dm->Formulardaten; }
    MemTable& zweit() override { return dm->Personendaten; }
    void neu() override
    {
        // Leaves exactly one person. The filter comes off before the table is emptied, and
        // initPerson fills the appended row while it is still being edited, so it has to stand
        // between append and post.
        dm->initFormular();
        MemTable& p = dm->Personendaten;
        p.setFiltered(false);
        p.emptyTable();
        p.append();
        dm->initPerson(true, -1);
        p.post();
    }
    void fuelle() override
    {
        // The start of the contract is counted from today so that it stays in the future: a run on
        // 15 May gives 1 July.
        Put(dm->Formulardaten, {{"name", QStringLiteral("Müller & Söhne")}, {"vorname", QStringLiteral("Jürgen")},
                                {"geburtsdatum", EncodeDate(1975, 6, 30)},
                                {"vertragsbeginn", IncMonth(StartOfTheMonth(Date()), 2)}});
        MemTable& p = dm->Personendaten;
        // Drops the person that neu left behind, so that exactly the six from the loop remain.
        p.emptyTable();
        for (int i = 0; i < 6; ++i) {
            p.append();
            dm->initPerson(true, 3);
            // The loading flag goes up after initPerson has set its defaults and comes down before
            // the post, so just the direct field settings below run under it.
            dm->IsLoading = true;
            p.fieldByName(QStringLiteral("Name")).setValue(i == 0 ? QStringLiteral("Ölmann & Co") : QStringLiteral("Weiß"));
            p.fieldByName(QStringLiteral("Vorname")).setValue(QStringLiteral("Zoë %1").arg(i + 1));
            // Birth year and disability sum rise with the index, so that swapped or lost rows
            // show: the first person has 1970 and 50, the sixth, "Zoë 6", has 1975 and 55.
            p.fieldByName(QStringLiteral("Geburtsdatum")).setAsDateTime(EncodeDate(1970 + i, 3, 1));
            p.fieldByName(QStringLiteral("taetigkeit")).setValue(QStringLiteral("Angestellter"));
            p.fieldByName(QStringLiteral("grundinvaliditaet")).setAsInteger(50 + i);
            p.fieldByName(QStringLiteral("unfalltod")).setAsInteger(10);
            p.fieldByName(QStringLiteral("khtg")).setAsInteger(20);
            dm->IsLoading = false;
            p.post();
        }
        // The rates depend on the date and tariff in the form, so they are loaded after the form
        // is filled and before the calculation that uses them.
        LadeRaten();
        dm->RefreshAll();
    }
    // The rates as the window loads them for the application's tariff.
    void LadeRaten()
    {
        dm->LoadLeistungenBeitrag(AngebotAntragDatum(dm->Formulardaten),
                                  dm->Formulardaten.fieldByName(QStringLiteral("TarifID")).asLargeInt(),
                                  dm->CheckIstAntragstellerPremium());
    }
    bool speichere() override
    {
        AngebotSpeichern s;
        s.typ = mtRN24;
        s.antrag = &dm->Formulardaten;
        s.zweit = &dm->Personendaten;
        s.auftragsnummer = [this] { dm->CreateAuftragsnummer(QStringLiteral("12345-67")); };
        // The suggested name comes from whichever person row is current when the callback runs; no
        // particular person is looked up.
        s.vorschlag = [this] { return dm->Personendaten.fieldByName(QStringLiteral("Name")).asString() + QStringLiteral("_Unfall.RNF"); };
        return SpeichereAngebot(s);
    }
    bool lade(const QString& datei) override
    {
        AngebotLaden s;
        s.typ = mtRN24;
        s.antrag = &dm->Formulardaten;
        s.zweit = &dm->Personendaten;
        s.start = m_start;
        // The two flags are passed by address, so loading works on the module's own state, which
        // isLoading and isCalculateValues report. The policy mode below is read once here, so
        // setPolicierung has to come before lade.
        s.isLoading = &dm->IsLoading;
        s.isCalculateValues = &dm->IsCalculateValues;
        s.policierung = dm->PolicierungActivated;
        s.neuerAntrag = [this] { neu(); };
        s.meldung = [this](const QString& m) { meldungen << m; };
        s.nachDemLaden = [this] {
            // The order matters: loading ends, the rates of the loaded tariff arrive, everything
            // is calculated, and the test's hook comes last and so sees the finished values.
            dm->IsLoading = false;
            LadeRaten();
            dm->RefreshAll();
            if (nachDemLaden)
                nachDemLaden();
        };
        return LadeAngebot(datei, s);
    }
    void setPolicierung(bool on) override { dm->PolicierungActivated = on; }
    bool isLoading() const override { return dm->IsLoading; }
    bool isCalculateValues() const override { return dm->IsCalculateValues; }
    void rechne() override { dm->RefreshAll(); }
    void druckVorbereiten(TDruckTyp art) override
    {
        dm->EnableDatasets(true);
        dm->countProzent();
        // The argument is false for dtBegleitschein and true for every other kind of document.
        dm->ShowAusgabeNichtVorhanden(art != dtBegleitschein);
        dm->SetNachschlagetabellenForPrint();
    }

    std::unique_ptr<Tdm_unfalltarif> dm;

private:
    Tdm_start* m_start;
};

// The household and liability modules through their frames.
template <class Module>
class KXWDProduct : public OfferProduct {
public:
    // The callbacks capture this, so the object must stay at its address; the fixture keeps it in
    // a unique_ptr.
    KXWDProduct(Tdm_start* start, TModulTyp typ) : m_typ(typ)
    {
        dm = std::make_unique<Module>(start);
        dm->init();
        neu();
        fenster.typ = typ;
        fenster.start = start;
        fenster.neuerAntrag = [this] { neu(); };
        // The hook is wrapped rather than assigned, because it is still empty during construction
        // and a copy taken now would stay empty.
        fenster.nachDemLaden = [this] {
            if (nachDemLaden)
                nachDemLaden();
        };
        fenster.meldung = [this](const QString& m) { meldungen << m; };
    }
    TModulTyp typ() const override { return m_typ; }
    MemTable& antrag() override { return dm->q_antrag; }
    MemTable& zweit() override { return dm->q_leistungen; }
    void neu() override
    {
        dm->initAntrag();
        dm->initLeistungen();
    }
    void fuelle() override
    {
        Put(dm->q_antrag, {{"vorname", QStringLiteral("Jürgen")}, {"name", QStringLiteral("Müller & Söhne")},
                           {"Adresse", QStringLiteral("Hohe Straße 10")}, {"plz", QStringLiteral("50667")},
                           {"ort", QStringLiteral("Köln")}, {"geburtsdatum", EncodeDate(1980, 5, 17)},
                           {"vertragsbeginn", IncMonth(StartOfTheMonth(Date()), 2)}});
        // The second table has different fields per product: the household one gets an address and
        // a fractional area of 80.6, the liability one a variant, a sum and a boolean.
        if (m_typ == mtKX24)
            Put(dm->q_leistungen, {{"PLZ", QStringLiteral("50667")}, {"Ort", QStringLiteral("Köln")},
                                   {"Strasse", QStringLiteral("Hohe Straße")}, {"HNr", QStringLiteral("10")},
                                   {"Immobilienart", 1}, {"Wohnflaeche", 80.6}, {"Glasversicherung", 1}});
        else
            Put(dm->q_leistungen, {{"Variante", 2}, {"Versicherungssumme", 3}, {"Opferhilfe", true}});
        dm->RefreshAll();
    }
    // Saving and loading share the one fenster set up in the constructor, whereas the accident
    // product builds its structure anew for each call.
    bool speichere() override { return SpeichereKXWDAngebot(*dm, fenster); }
    bool lade(const QString& datei) override { return LadeKXWDAngebot(*dm, datei, fenster); }
    void setPolicierung(bool on) override { dm->PolicierungActivated = on; }
    bool isLoading() const override { return dm->IsLoading; }
    bool isCalculateValues() const override { return dm->IsCalculateValues; }
    void rechne() override { dm->RefreshAll(); }
    void druckVorbereiten(TDruckTyp) override { dm->EnableDatasets(true); }

    std::unique_ptr<Module> dm;
    KXWDAngebotFenster fenster;

private:
    TModulTyp m_typ;
};

class OfferFilesTest : public StartModuleTest, public ::testing::WithParamInterface<TModulTyp> {
protected:
    static void SetUpTestSuite() { LaunchServer(); }
    static void TearDownTestSuite() { StopServer(); }

    void SetUp() override
    {
        StartModuleTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so this has to stop here
        // before module is used. TearDown still runs then, and its resets accept the empty
        // pointers.
        if (HasFatalFailure())
            return;
        home = std::make_unique<QTemporaryDir>();
        SystemInfo::setDocumentsDir(home->path());
        module->LoadCommonLookUpTables();
        MemTable& b = module->q_berufe;
        if (!b.active())
            b.open();
        // The occupation that fuelle gives to all six accident persons has to be in the list.
        b.appendRowRaw({QStringLiteral("Angestellter"), QStringLiteral("A")});
        MemTable& m = module->Maklerdaten;
        if (!m.active())
            m.open();
        m.emptyTable();
        // The agent's number is the same one that the accident product passes to
        // CreateAuftragsnummer.
        Put(m, {{"Typ", 1}, {"Name", QStringLiteral("Anna Muster")}, {"VM_Nr", QStringLiteral("12345-67")}});
        // Each dialog is recorded and then answered from antwort, read at that moment: an empty
        // antwort returns an empty path, while a name is placed in the folder the dialog proposes.
        SetAngebotDialog([this](QWidget*, const AngebotDialog& d) {
            dialoge << d;
            return antwort.isEmpty() ? QString() : d.ordner + u'/' + antwort;
        });
        product = MakeProduct(GetParam());
        // Forgets the server calls made while setting up, so that a test counts its own.
        ClearCalls();
    }
    void TearDown() override
    {
        // The dialog callback captures this fixture and has to go first. The product follows
        // before the base takes down the start module it points to, and the documents folder is
        // switched back before the temporary one is deleted.
        SetAngebotDialog(nullptr);
        product.reset();
        StartModuleTest::TearDown();
        SystemInfo::setDocumentsDir(RunDir() + QStringLiteral("/Documents"));
        home.reset();
    }

    std::unique_ptr<OfferProduct> MakeProduct(TModulTyp typ)
    {
        switch (typ) {
        case mtKX24: return std::make_unique<KXWDProduct<Tdm_hausrattarif>>(module.get(), mtKX24);
        case mtWD24: return std::make_unique<KXWDProduct<Tdm_haftpflichttarif>>(module.get(), mtWD24);
        // The accident type leaves the switch for the return below it, which also gives the
        // function a result on every path.
        case mtRN24: break;
        }
        return std::make_unique<UnfallProduct>(module.get());
    }

    // Valid between SetUp and TearDown, while home exists.
    QString Ordner() const { return home->path() + QStringLiteral("/ZL24/Angebote"); }
    const AngebotEndungen& E() const { return AngebotEndungenVon(GetParam()); }
    // The file of the saved offer with the extension.
    QString Datei(const QString& ext) const { return Ordner() + QStringLiteral("/Angebot.") + ext; }

    // A filled offer saved as "Angebot.<ext>".
    void SaveFilled()
    {
        product->fuelle();
        // Has to be set before speichere, which asks the dialog. It stays set afterwards, so later
        // dialogs in the same test get the same name until the test changes it.
        antwort = QStringLiteral("Angebot.") + E().antrag;
        // A failure here ends this helper but not the calling test, which goes on unless it checks
        // HasFatalFailure.
        ASSERT_TRUE(product->speichere());
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<OfferProduct> product;
    QList<AngebotDialog> dialoge;
    QString antwort;
    RecordingPresenter presenter;
};

}  // namespace zl24::test
