// Offer files in the household and liability windows inside the main window against the
// reference server: "Angebot öffnen" by extension creates the window and opens the offer,
// save and open give the same records and premium, policy mode releases the product's
// locks, a refused file leaves the window's application.
#include "shell/start/shell_fixture.h"

#include "platform/data/tablefile.h"
#include "tariffwindows/offer/offer_rows.h"
#include "tariffwindows/offer_files.h"
#include "tariffwindows/u_haftpflichttarif.h"
#include "tariffwindows/u_hausrattarif.h"

#include <QDir>
#include <QFile>
#include <QTabWidget>

using namespace zl24;
using namespace zl24::test;

namespace {
// Anything but mtKX24 prints as WD24, which holds because the suite below is instantiated with
// just these two values.
void PrintTo(TModulTyp t, std::ostream* os) { *os << (t == mtKX24 ? "KX24" : "WD24"); }
}  // namespace

class OfferKXWDTest : public ShellTest, public ::testing::WithParamInterface<TModulTyp> {
protected:
    // The window classes and both dialog replacements are set before Start(), so the main window
    // already finds them when a test opens an offer. The consent replacement answers true and
    // keeps a modal dialog from stopping the test.
    void SetUp() override
    {
        ShellTest::SetUp();
        TF_HausratTarif::Register();
        TF_HaftpflichtTarif::Register();
        TF_KXWDTarifBase::SetEinwilligungsDialog([](QWidget*) { return true; });
        // Notes each request in dialoge and answers from antwort at the time of the call. Left
        // empty it returns an empty name; "Zurueck.KXA" gives the proposed folder plus
        // "/Zurueck.KXA".
        SetAngebotDialog([this](QWidget*, const AngebotDialog& d) {
            dialoge << d;
            return antwort.isEmpty() ? QString() : d.ordner + u'/' + antwort;
        });
        WriteBroker(1);
        w = Start();
        ASSERT_NE(w, nullptr);
        ShowMain(w);
        // QFile::copy makes no folders, so the offer folder has to exist before OpenFixture copies
        // into it.
        QDir().mkpath(Ordner());
        messages.clear();
    }
    // The replacements and factories are static and would outlive the test. The offer dialog's
    // lambda also captures this fixture, so it must be gone before the fixture is destroyed.
    void TearDown() override
    {
        SetAngebotDialog(nullptr);
        TF_KXWDTarifBase::SetEinwilligungsDialog(nullptr);
        Tf_start::RegisterModulFactory(mtKX24, nullptr);
        Tf_start::RegisterModulFactory(mtWD24, nullptr);
        ShellTest::TearDown();
    }

    QString Ordner() const { return zl24Dir() + QStringLiteral("/Angebote"); }
    const AngebotEndungen& E() const { return AngebotEndungenVon(GetParam()); }

    // The checked-in version-1 offer of the product under name (its extensions in the
    // case given), opened through the main window.
    TF_KXWDTarifBase* OpenFixture(const QString& name, bool klein)
    {
        const QString fixtures = QStringLiteral(ZL24_FIXTURES_DIR "/offers/Angebot_v1.");
        for (const QString& ext : {E().antrag, E().zweit}) {
            // With klein set, "kunde" and the extension KXA give "kunde.kxa"; otherwise the
            // extension stays in capitals. Both files of the offer get the same base name.
            const QString ziel = Ordner() + u'/' + name + u'.' + (klein ? ext.toLower() : ext);
            // QFile::copy does not overwrite, so a file left under this name would otherwise be
            // opened in place of the fixture.
            QFile::remove(ziel);
            QFile::copy(fixtures + ext, ziel);
        }
        w->OpenAntragFile(Ordner() + u'/' + name + u'.' + (klein ? E().antrag.toLower() : E().antrag));
        // Null when the main window made no window for the product or one of another class; the
        // tests assert on it before use.
        return qobject_cast<TF_KXWDTarifBase*>(GetParam() == mtKX24 ? w->kx24 : w->wd24);
    }
    static double Praemie(TF_KXWDTarifBase* win)
    {
        return win->Module().q_antrag.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat();
    }

    Tf_start* w = nullptr;
    QList<AngebotDialog> dialoge;
    QString antwort;
};

// The generator below gives readable test name endings, KX24 and WD24, instead of the indexes 0
// and 1.
INSTANTIATE_TEST_SUITE_P(Produkte, OfferKXWDTest, ::testing::Values(mtKX24, mtWD24),
                         [](const ::testing::TestParamInfo<TModulTyp>& i) {
                             return std::string(i.param == mtKX24 ? "KX24" : "WD24");
                         });

TEST_P(OfferKXWDTest, OpeningAnOfferCreatesTheWindowAndSavingItGivesItBackUnchanged)
{
    // The window must not exist yet, or the test would not show that opening the file creates it.
    ASSERT_EQ(GetParam() == mtKX24 ? w->kx24 : w->wd24, nullptr);
    ClearCalls();
    TF_KXWDTarifBase* win = OpenFixture(QStringLiteral("kunde"), true);
    ASSERT_NE(win, nullptr);
    TKXWDTarifBase& dm = win->Module();
    EXPECT_EQ(dm.q_antrag.fieldByName(QStringLiteral("name")).asString(), QStringLiteral("Müller & Söhne"));
    EXPECT_GT(Praemie(win), 0);
    // Loading switches the rules off for a time; both flags have to be back, or later input would
    // go unpriced.
    EXPECT_FALSE(dm.IsLoading);
    EXPECT_TRUE(dm.IsCalculateValues);
    EXPECT_EQ(win->PageControl()->currentIndex(), 1);
    for (int page : {1, 2, 3})
        EXPECT_TRUE(win->PageControl()->isTabEnabled(page)) << page;
    // Checked just where the window has a widget of this name; a window without it passes.
    if (QWidget* gb = win->findChild<QWidget*>(QStringLiteral("gb_leistungen")))
        EXPECT_TRUE(gb->isVisibleTo(win));
    // Read with the rules held back: no zone or address requests.
    for (const char* m : {"GetKX24Tarifzonen", "GetKX24ZuersZone"})
        EXPECT_TRUE(Calls(QString::fromLatin1(m)).isEmpty()) << m;

    // Saved by the window and opened again: the same records and premium.
    antwort = QStringLiteral("Zurueck.") + E().antrag;
    win->Antrag_Save();
    ASSERT_EQ(dialoge.size(), 1);
    EXPECT_EQ(dialoge[0].vorschlag, GetParam() == mtKX24 ? QStringLiteral("Hausrat.KXA") : QStringLiteral("Haftpflicht.WDA"));
    // Taken after the save, so anything saving itself writes into the records is part of the
    // comparison.
    const QList<QVariantMap> antrag = Rows(dm.q_antrag), zweit = Rows(dm.q_leistungen);
    const double praemie = Praemie(win);
    // A new application in between, so that the equal rows below come from the file and not from
    // what the window still held.
    win->Antrag_New();
    messages.clear();
    win->Antrag_Load(Ordner() + QStringLiteral("/Zurueck.") + E().antrag);
    EXPECT_EQ(Rows(dm.q_antrag), antrag);
    EXPECT_EQ(Rows(dm.q_leistungen), zweit);
    // Compared without a tolerance: the premium has to come back as exactly the same double.
    EXPECT_EQ(Praemie(win), praemie);
}

TEST_P(OfferKXWDTest, PolicyModeReleasesTheProductsLocksAndARefusedFileChangesNothing)
{
    TF_KXWDTarifBase* win = OpenFixture(QStringLiteral("Angebot"), false);
    ASSERT_NE(win, nullptr);
    TKXWDTarifBase& dm = win->Module();
    // Set after the first load, so the single release counted below belongs to the second load
    // alone.
    dm.PolicierungActivated = true;
    dm_start->CurrentUser = QStringLiteral("h12.sachbearbeiter");
    ClearCalls();
    win->Antrag_Load(Ordner() + QStringLiteral("/Angebot.") + E().antrag);
    const QJsonArray calls = Calls(QStringLiteral("ReleaseAntragLock"));
    ASSERT_EQ(calls.size(), 1);
    // The third argument carries the product as the number of its TModulTyp.
    EXPECT_EQ(calls.at(0).toObject().value(QStringLiteral("args")).toArray().at(2).toInt(), int(GetParam()));

    QFile f(Ordner() + QStringLiteral("/Angebot.") + E().zweit);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Cuts into the four-byte checksum at the end of the second file. The application file stays
    // whole, so the refusal has to come from its partner.
    f.resize(f.size() - 3);
    f.close();
    const QList<QVariantMap> antrag = Rows(dm.q_antrag), zweit = Rows(dm.q_leistungen);
    messages.clear();
    win->Antrag_Load(Ordner() + QStringLiteral("/Angebot.") + E().antrag);
    // Exactly one message, and it names the damaged second file although the load was given the
    // path of the first.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Fehler beim Laden: Die Tabellendatei 'Angebot.%1' ist "
                                                           "beschädigt oder unvollständig.").arg(E().zweit)});
    EXPECT_EQ(Rows(dm.q_antrag), antrag);
    EXPECT_EQ(Rows(dm.q_leistungen), zweit);
}
