// Offer files in the accident window inside the main window against the reference
// server: save and open with six persons, the steps after reading (numbers and tabs,
// old variants, contract start, policy mode), refused files, and the main window's
// "Angebot öffnen" choosing the window by the extension.
#include "tariffwindows/offer/offer_rows.h"
#include "tariffwindows/unfall/unfall_window_fixture.h"

#include "platform/data/tablefile.h"
#include "tariffwindows/offer_files.h"

#include <QDir>
#include <QFile>
#include <QToolButton>

using namespace zl24;
using namespace zl24::test;

namespace {

// Changes every row of a table file with f (the table in the file's own structure).
void EditFile(const QString& path, const std::function<void(MemTable&)>& f)
{
    // The table takes its fields from the file and is written back to the same path by
    // SaveTableFile. The result is therefore a well-formed file with changed values, which a load
    // accepts, unlike the shortened file in the refusal test.
    MemTable t;
    ReadTableFile(t, path);
    for (t.first(); !t.eof(); t.next()) {
        // Each row is posted before next() moves on, so f may set fields without caring for the
        // edit state.
        t.edit();
        f(t);
        t.post();
    }
    SaveTableFile(t, path);
}

}  // namespace

class OfferUnfallTest : public UnfallWindowTest {
protected:
    void SetUp() override
    {
        UnfallWindowTest::SetUp();
        // A failed ASSERT in the base leaves just the base's SetUp, so the failure has to be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        // Stands in for the file dialog: keeps the request for the tests and returns antwort in
        // the proposed folder, or an empty name while antwort is empty.
        SetAngebotDialog([this](QWidget*, const AngebotDialog& d) {
            dialoge << d;
            return antwort.isEmpty() ? QString() : d.ordner + u'/' + antwort;
        });
    }
    void TearDown() override
    {
        // The lambda captures this fixture and is held statically, so it is removed before the
        // fixture goes.
        SetAngebotDialog(nullptr);
        UnfallWindowTest::TearDown();
    }

    QString Ordner() const { return zl24Dir() + QStringLiteral("/Angebote"); }

    // Six priced persons with awkward values, entered as the rules take them.
    void SixPersons()
    {
        MemTable& p = Personen();
        for (int i = 0; i < 6; ++i) {
            // The window already has its first person, so the button is pressed five times for six
            // records.
            if (i > 0)
                Click(QStringLiteral("b_neuePerson"));
            EnsureEditing(p);
            // Holds the module's rules back while the fields are filled one by one, so that no
            // rule answers a half-filled person. The flag is down again before post().
            dm->IsLoading = true;
            p[QStringLiteral("Name")].setValue(i == 0 ? QStringLiteral("Ölmann & Co") : QStringLiteral("Weiß"));
            p[QStringLiteral("Vorname")].setValue(QStringLiteral("Zoë %1").arg(i + 1));
            // Birth year and invalidity sum differ per person, so records in the wrong order would
            // show: the third has 1972 and 52.
            p[QStringLiteral("Geburtsdatum")].setAsDateTime(EncodeDate(1970 + i, 3, 1));
            p[QStringLiteral("taetigkeit")].setValue(QStringLiteral("Bürokauffrau"));
            p[QStringLiteral("grundinvaliditaet")].setAsInteger(50 + i);
            p[QStringLiteral("unfalltod")].setAsInteger(10);
            p[QStringLiteral("khtg")].setAsInteger(20);
            dm->IsLoading = false;
            p.post();
        }
        MemTable& a = Antrag();
        EnsureEditing(a);
        a[QStringLiteral("name")].setValue(QStringLiteral("Müller & Söhne"));
        a[QStringLiteral("EinwilligErklAkzeptiertAm")].setAsDateTime(Now());
        a.post();
        // Comes last, when both tables are posted, because the person fields were written with the
        // rules held back; the premium tests need a total above zero after it.
        dm->RefreshAll();
    }
    // Saves the window's application as "Angebot.RNF".
    void Save()
    {
        antwort = QStringLiteral("Angebot.RNF");
        rn->Antrag_Save();
        // The dialog names just the RNF file; the persons' file beside it, with the same base
        // name, has to come from the save itself.
        ASSERT_TRUE(QFile::exists(Ordner() + QStringLiteral("/Angebot.RNP")));
    }

    QList<AngebotDialog> dialoge;
    QString antwort;
};

TEST_F(OfferUnfallTest, SixPersonOfferOpensWithEqualRecordsTabsAndPremium)
{
    SixPersons();
    Tabs()->setCurrentIndex(3);   // the proposed name is the first person's all the same
    Save();
    ASSERT_EQ(dialoge.size(), 1);
    // Built from the first person's name, neither from the selected fourth person "Weiß" nor from
    // the application's own name "Müller & Söhne".
    EXPECT_EQ(dialoge[0].vorschlag, QStringLiteral("Ölmann & Co_Unfall.RNF"));
    EXPECT_EQ(dialoge[0].filter, QStringLiteral("*.RNF"));
    EXPECT_EQ(dialoge[0].ordner, Ordner());
    const QList<QVariantMap> antrag = Rows(Antrag()), personen = Rows(Personen());
    const double praemie = Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat();
    EXPECT_GT(praemie, 0);
    ASSERT_EQ(personen.size(), 6);

    rn->Antrag_New();
    // Down to one tab first, so the six counted after the load are made by the load.
    ASSERT_EQ(Tabs()->count(), 1);
    messages.clear();
    ClearCalls();
    rn->Antrag_Load(Ordner() + QStringLiteral("/Angebot.RNF"));
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(Rows(Antrag()), antrag);
    EXPECT_EQ(Rows(Personen()), personen);
    EXPECT_EQ(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), praemie);
    ASSERT_EQ(Tabs()->count(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Tabs()->tabText(i), QStringLiteral("Person %1").arg(i + 1));
    EXPECT_EQ(Pages()->currentIndex(), 1);
    for (int page : {1, 2, 3})
        EXPECT_TRUE(Pages()->isTabEnabled(page)) << page;
    EXPECT_FALSE(C<QToolButton>(QStringLiteral("b_neuePerson"))->isEnabled());   // six is the most
    // Record numbers count from 1 and tabs from 0, so both lines mean the first person.
    EXPECT_EQ(Personen().recNo(), 1);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(C<QLineEdit>(QStringLiteral("e_BruttoPerson%1").arg(i))->isVisibleTo(rn)) << i;
    // Outside policy mode a load must not release a lock; the calls were cleared just before it.
    EXPECT_TRUE(Calls(QStringLiteral("ReleaseAntragLock")).isEmpty());
}

TEST_F(OfferUnfallTest, RepeatedIdsOldVariantsAndAPastStartAreMendedAfterReading)
{
    SixPersons();
    Save();
    const QString rnp = Ordner() + QStringLiteral("/Angebot.RNP");
    // Lives outside the lambda, because EditFile calls the lambda once per row and the count must
    // run on across the rows.
    int n = 0;
    EditFile(rnp, [&n](MemTable& t) {
        t[QStringLiteral("ID")].setAsInteger(1);   // every person the same number
        t[QStringLiteral("Ueberschrift")].setValue(QStringLiteral("alt"));
        // Gives the persons 0, 1, 0, 1, 0, 1 in turn, the old variant numbers that the load has to
        // replace.
        t[QStringLiteral("ZusatzpaketPremium")].setAsInteger(n++ % 2);
    });
    // A start of yesterday is past on whatever day the test runs.
    EditFile(Ordner() + QStringLiteral("/Angebot.RNF"),
             [](MemTable& t) { t[QStringLiteral("vertragsbeginn")].setAsDateTime(IncDay(Date(), -1)); });

    rn->Antrag_New();
    messages.clear();
    rn->Antrag_Load(Ordner() + QStringLiteral("/Angebot.RNF"));
    EXPECT_EQ(messages.texts(), QStringList{VertragsbeginnKorrigiertText()}) << messages.texts().join(u'|').toStdString();
    // The first day of the month after today: run on 20 May, the start becomes 1 June.
    EXPECT_EQ(Antrag()[QStringLiteral("vertragsbeginn")].asDateTime(), IncMonth(StartOfTheMonth(Date()), 1));
    ASSERT_EQ(Personen().recordCount(), 6);
    ASSERT_EQ(Tabs()->count(), 6);
    int i = 0;
    // Walking the table moves the current record, while i keeps the matching tab index, one less
    // than the record's ID.
    for (Personen().first(); !Personen().eof(); Personen().next(), ++i) {
        EXPECT_EQ(Personen()[QStringLiteral("ID")].asInteger(), i + 1);
        EXPECT_EQ(Personen()[QStringLiteral("Ueberschrift")].asString(), QStringLiteral("Person %1").arg(i + 1));
        EXPECT_EQ(Tabs()->tabText(i), QStringLiteral("Person %1").arg(i + 1));
        // The old 0 becomes 3 and the old 1 becomes 4, so persons 1, 3 and 5 have 3 and the others
        // 4.
        EXPECT_EQ(Personen()[QStringLiteral("ZusatzpaketPremium")].asInteger(), i % 2 == 0 ? 3 : 4) << i;
        // The module keeps the variants a second time in an array indexed from 0; it has to agree
        // with the records.
        EXPECT_EQ(Tdm_unfalltarif::ArrayValue(dm->Varianten, i), i % 2 == 0 ? 3 : 4) << i;
    }
    // A tab shows its own record.
    Tabs()->setCurrentIndex(4);
    EXPECT_EQ(Personen().recNo(), 5);
}

TEST_F(OfferUnfallTest, PolicyModeReleasesTheAccidentLocksAndOpensThePolicyPage)
{
    SixPersons();
    Save();
    // Switched on after saving, so the offer itself is written outside policy mode.
    dm->PolicierungActivated = true;
    Pages()->setTabVisible(4, true);
    // Shown but disabled beforehand, so that finding it enabled later is the work of the load.
    Pages()->setTabEnabled(4, false);
    dm_start->CurrentUser = QStringLiteral("h12.sachbearbeiter");
    ClearCalls();
    rn->Antrag_Load(Ordner() + QStringLiteral("/Angebot.RNF"));
    const QJsonArray calls = Calls(QStringLiteral("ReleaseAntragLock"));
    ASSERT_EQ(calls.size(), 1);
    const QJsonArray args = calls.at(0).toObject().value(QStringLiteral("args")).toArray();
    // The release goes out under the user set in dm_start above.
    EXPECT_EQ(args.at(1).toString(), QStringLiteral("h12.sachbearbeiter"));
    EXPECT_EQ(args.at(2).toInt(), 0);
    EXPECT_TRUE(Pages()->isTabEnabled(4));
    // The policy page shows the result of the load.
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_loadResult"))->text(), QStringLiteral("Erfolgreich."));
}

TEST_F(OfferUnfallTest, RefusedFileAndNothingToSaveLeaveTheWindowAsItWas)
{
    SixPersons();
    Save();
    QFile f(Ordner() + QStringLiteral("/Angebot.RNP"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Only the persons' file is halved. The RNF is intact, so the load must check both files
    // before it changes the window.
    f.resize(f.size() / 2);
    f.close();

    rn->Antrag_New();
    Type(QStringLiteral("e_person_name"), QStringLiteral("Ungespeichert"));
    // Two persons and an unsaved name differ from the six persons in the file, so even a partly
    // applied load would show.
    Click(QStringLiteral("b_neuePerson"));
    const QList<QVariantMap> antrag = Rows(Antrag()), personen = Rows(Personen());
    messages.clear();
    rn->Antrag_Load(Ordner() + QStringLiteral("/Angebot.RNF"));
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Fehler beim Laden: Die Tabellendatei 'Angebot.RNP' ist "
                                                           "beschädigt oder unvollständig.")});
    EXPECT_EQ(Rows(Antrag()), antrag);
    EXPECT_EQ(Rows(Personen()), personen);
    // The tabs are checked beside the records, since they are built separately and could be reset
    // even when the rows are kept.
    EXPECT_EQ(Tabs()->count(), 2);

    // Without the benefits page there is nothing to save.
    dialoge.clear();
    messages.clear();
    // The enabled state of page 1 decides whether there is anything to save; the person records
    // are still there.
    Pages()->setTabEnabled(1, false);
    rn->Antrag_Save();
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Keine Daten zum Speichern vorhanden!")});
    // The save has to stop before it asks for a file name.
    EXPECT_TRUE(dialoge.isEmpty());
}

// ---------------------------------------------------------------------------------
// The main window's "Angebot öffnen" without a tariff window open

// A household or liability window that records the files it is asked to open.
class LadeModul : public TF_Modul {
    Q_OBJECT
public:
    // The type is fixed at creation, so one class can stand for both products; Q_OBJECT lets the
    // test find it again by qobject_cast.
    explicit LadeModul(TModulTyp typ) : m_typ(typ) {}
    TModulTyp GetModuleType() override { return m_typ; }
    // Only notes the path and reads nothing, so the household and liability cases need no files on
    // disk.
    void Antrag_Load(const QString& f) override { geladen << f; }
    QStringList geladen;

private:
    TModulTyp m_typ;
};

// Has no window of its own: the test registers the factories it needs before it starts the main
// window.
class OfferDispatchTest : public ShellTest {
protected:
    void TearDown() override
    {
        // The factories are static; left in place, later tests would get the recording windows.
        for (TModulTyp t : {mtRN24, mtKX24, mtWD24})
            Tf_start::RegisterModulFactory(t, nullptr);
        TF_Unfalltarif::SetEinwilligungsDialog(nullptr);
        ShellTest::TearDown();
    }
};

TEST_F(OfferDispatchTest, ExtensionInAnyCaseOpensTheWindowOfItsProduct)
{
    for (TModulTyp t : {mtKX24, mtWD24})
        Tf_start::RegisterModulFactory(t, [t](QWidget*) { return new LadeModul(t); });
    TF_Unfalltarif::Register();
    TF_Unfalltarif::SetEinwilligungsDialog([](QWidget*) { return true; });
    WriteBroker(1);
    Tf_start* w = Start();
    ASSERT_NE(w, nullptr);
    ShowMain(w);
    const QString ordner = zl24Dir() + QStringLiteral("/Angebote");
    QDir().mkpath(ordner);
    const QString fixtures = QStringLiteral(ZL24_FIXTURES_DIR "/offers/Angebot_v1.");

    struct Case {
        const char* datei;
        // The two accident files come one after the other, so the first creates the window and the
        // second is opened in the one already there. "Notiz.txt" carries mtRN24 just to get the
        // accident files' contents below: it has to be passed over for its extension, not for
        // unreadable data.
        TModulTyp typ;
    } cases[] = {{"erstes.rnf", mtRN24}, {"Zweites.Rnf", mtRN24}, {"Haus.kxa", mtKX24},
                 {"Haft.WDA", mtWD24},   {"Haft.wda", mtWD24},    {"Notiz.txt", mtRN24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datei);
        const QString datei = ordner + u'/' + QString::fromLatin1(c.datei);
        const QString base = datei.left(datei.lastIndexOf(u'.'));
        if (c.typ == mtRN24) {
            QFile::copy(fixtures + QStringLiteral("RNF"), datei);
            // The partner's extension is in small letters throughout, so "Zweites.Rnf" has to find
            // "Zweites.rnp" although the case differs.
            QFile::copy(fixtures + QStringLiteral("RNP"), base + QStringLiteral(".rnp"));
        }
        // Earlier cases may have made the accident window, so the text file is judged by whether
        // this state changes, not by the window being absent.
        const bool hatte = w->rn24 != nullptr;
        w->OpenAntragFile(datei);
        if (QString::fromLatin1(c.datei).endsWith(QLatin1String(".txt"))) {
            EXPECT_EQ(w->rn24 != nullptr, hatte);
            for (TF_Modul* m : {w->kx24, w->wd24})
                if (auto* l = qobject_cast<LadeModul*>(m))
                    EXPECT_FALSE(l->geladen.contains(datei));
            continue;
        }
        if (c.typ == mtRN24) {
            auto* rn = qobject_cast<TF_Unfalltarif*>(w->rn24);
            ASSERT_NE(rn, nullptr);
            // Six persons and the name come from the fixture, so the real window has read both
            // copied files.
            EXPECT_EQ(rn->GetDatamodule()->Personendaten.recordCount(), 6);
            EXPECT_EQ(rn->GetDatamodule()->Formulardaten[QStringLiteral("name")].asString(), QStringLiteral("Müller & Söhne"));
            EXPECT_EQ(rn->PersonTabs()->count(), 6);
        } else {
            auto* l = qobject_cast<LadeModul*>(c.typ == mtKX24 ? w->kx24 : w->wd24);
            ASSERT_NE(l, nullptr);
            // The last path noted, as "Haft.WDA" and "Haft.wda" go to the same window. value()
            // gives an empty string for an empty list, so a missing call fails the comparison
            // instead of reading out of range.
            EXPECT_EQ(l->geladen.value(l->geladen.size() - 1), datei);
        }
    }
}

#include "test_offer_unfall.moc"
