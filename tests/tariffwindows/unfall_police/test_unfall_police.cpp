// Policy mode of the accident window against the reference server: switching it on,
// the page "Police", loading under the edit lock with both demo clerks, a load that
// fails, the corrections after a load, the total warning, the policy buttons and their
// hidden reactivation.
#include "police_fixture.h"

#include "tariffwindows/tarif_window_police.h"
#include "../server_antrag.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>

using namespace zl24;
using namespace zl24::test;

namespace {
const QString kSchmidt = QStringLiteral("sb.schmidt");
}

// ---------------------------------------------------------------------------------
// Switching policy mode on

TEST_F(PoliceTest, CtrlAltPLogsInShowsThePageAndAddsErbenNachOnce)
{
    EXPECT_FALSE(Pages()->isTabVisible(4));
    Activate();
    ASSERT_TRUE(dm->PolicierungActivated);
    EXPECT_TRUE(Pages()->isTabVisible(4));
    EXPECT_EQ(Pages()->currentIndex(), 4);
    EXPECT_EQ(dm_start->CurrentUser, QStringLiteral("sb.mueller"));
    EXPECT_FALSE(C<QPushButton>(QStringLiteral("b_antragPdf"))->isEnabled());
    EXPECT_FALSE(C<QPushButton>(QStringLiteral("b_antragUebermitteln"))->isEnabled());
    // The work lists of the demo were offered.
    EXPECT_TRUE(presenter->said(QStringLiteral("Es sind Vorgänge mit fehlenden Policen vorhanden")));

    // A second Ctrl+Alt+P needs no login and adds no second "Erben nach".
    Activate(false);
    auto* anrede = C<DbRadioGroup>(QStringLiteral("rg_Anrede"));
    int erben = 0;
    for (int i = 0; i < anrede->itemCount(); ++i)
        if (anrede->itemValue(i).toInt() == 5) {
            ++erben;
            EXPECT_EQ(anrede->itemButton(i)->text(), QStringLiteral("Erben nach"));
        }
    EXPECT_EQ(erben, 1);
    EXPECT_EQ(CallUsers(QStringLiteral("User_LoginAndGetData")).size(), 1);
}

// The first Ctrl+Alt+P on an application priced in the wizard shows the policy page with
// what its page change computes: due dates, first-premium date and first premium.
TEST_F(PoliceTest, FirstCtrlAltPShowsDueDatesAndFirstPremiumAtOnce)
{
    CompleteApplication();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* f : {"Hauptfaelligkeit", "NaechsteFaelligkeit", "Erstbeitragbis"})
        ASSERT_TRUE(Antrag()[QString::fromLatin1(f)].isNull()) << f;
    Activate();
    ASSERT_EQ(Pages()->currentIndex(), 4);
    for (const char* f : {"Hauptfaelligkeit", "NaechsteFaelligkeit", "Erstbeitragbis"})
        EXPECT_FALSE(Antrag()[QString::fromLatin1(f)].isNull()) << f;
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_ErstbeitragBisAnzeige"))->text(),
              Antrag()[QStringLiteral("ErstbeitragBisAnzeige")].displayText());
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_NaechsteFaelligkeit"))->text(),
              Antrag()[QStringLiteral("NaechsteFaelligkeit")].displayText());
    // The first premium covers the premium up to that date, not just the fees.
    const double erstbeitrag = Antrag()[QStringLiteral("Erstbeitrag")].asFloat();
    EXPECT_GT(erstbeitrag, Antrag()[QStringLiteral("AusfertigungGebuehr")].asFloat());
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_Erstbeitrag"))->text(), Antrag()[QStringLiteral("Erstbeitrag")].displayText());
    dm->RefreshAntrag();
    EXPECT_DOUBLE_EQ(Antrag()[QStringLiteral("Erstbeitrag")].asFloat(), erstbeitrag);
    EXPECT_TRUE(Enabled(QStringLiteral("b_speichernBegleitschein")));
}

// The policy page's boxes and its calculation panel take the colour of the tariff kind;
// on the black of a missing tariff kind their texts turn white.
TEST_F(PoliceTest, PolicyPageColoursKeepTheirTextsReadable)
{
    Activate();
    auto* box = C<QLineEdit>(QStringLiteral("e_Erstbeitrag"));
    QWidget* panel = C<QWidget>(QStringLiteral("p_Berechnungen"));
    ASSERT_TRUE(panel->isAncestorOf(box));
    for (const auto& [tarifart, hintergrund, text] : {std::tuple{1, QColor(230, 230, 230), QColor(Qt::black)},
                                                      std::tuple{0, QColor(Qt::black), QColor(Qt::white)}}) {
        SCOPED_TRACE(tarifart);
        rn->TarifartChanged(tarifart);
        EXPECT_EQ(box->palette().color(QPalette::Base), hintergrund);
        EXPECT_EQ(box->palette().color(QPalette::Text), text);
        EXPECT_EQ(panel->palette().color(QPalette::Window), hintergrund);
        EXPECT_EQ(panel->palette().color(QPalette::WindowText), text);
    }
}

TEST_F(PoliceTest, WithoutTheRightNothingIsSwitchedOn)
{
    PutClerk(Clerk(QStringLiteral("sb.mueller"), QStringLiteral("Start-2024"), QStringLiteral("Sabine"),
                   QStringLiteral("Müller"), QJsonArray{QStringLiteral("Zugriff_KX24")}));
    Activate(true, false);
    EXPECT_TRUE(presenter->said(QStringLiteral("Sie haben keine Berechtigung zur Policierung von RN24!")));
    EXPECT_FALSE(dm->PolicierungActivated);
    EXPECT_FALSE(Pages()->isTabVisible(4));
}

// ---------------------------------------------------------------------------------
// Loading under the edit lock

struct LockCase {
    const char* name;
    const char* holderBefore;     // who holds the lock before the load (null: nobody)
    const char* faultMethod;      // a fault on the lock calls
    const char* faultAction;
    const char* faultText;
    bool readOnly;
    const char* message;          // the read-only message (prefix), null: none
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class PoliceLock : public PoliceTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(PoliceLock, ReadOnlyUnlessTheClerkHoldsTheLock)
{
    const LockCase c = GetParam();
    const qint64 id = SendNewApplication();
    Activate();
    if (c.holderBefore && QString::fromLatin1(c.holderBefore) == kSchmidt)
        LockAs(kSchmidt, id);
    if (c.holderBefore && QString::fromLatin1(c.holderBefore) == QLatin1String("sb.mueller")) {
        ASSERT_TRUE(OpenFromPage(id));
        dm->Schreibgeschuetzt = true;   // what an earlier load may have left
    }
    if (c.faultMethod)
        AddFault(QLatin1String(c.faultMethod), 1, QLatin1String(c.faultAction), QString::fromUtf8(c.faultText));
    presenter->texts.clear();
    ClearCalls();

    ASSERT_TRUE(OpenFromPage(id));
    EXPECT_EQ(dm->Schreibgeschuetzt, c.readOnly);
    EXPECT_FALSE(dm->IsLoading);
    EXPECT_TRUE(dm->IsCalculateValues);
    if (c.message)
        EXPECT_TRUE(presenter->said(QString::fromUtf8(c.message))) << presenter->texts.join(u'|').toStdString();
    else
        EXPECT_FALSE(presenter->said(QStringLiteral("Der Vertrag"))) << presenter->texts.join(u'|').toStdString();
    if (c.readOnly) {
        for (const char* b : {"b_speichern", "b_policierung", "b_speichernBegleitschein"})
            EXPECT_FALSE(Enabled(QLatin1String(b))) << b;
    } else {
        EXPECT_TRUE(Enabled(QStringLiteral("b_speichernBegleitschein")));
    }
    // Who holds the lock on the server now.
    QString holder;
    ClearFaults();
    dm->Server().GetAntragLock(id, holder);
    EXPECT_EQ(holder.compare(c.readOnly ? (c.holderBefore ? QLatin1String(c.holderBefore) : QLatin1String(""))
                                        : QLatin1String("sb.mueller"),
                             Qt::CaseInsensitive),
              0)
        << holder.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PoliceLock,
    ::testing::Values(
        LockCase{"Free", nullptr, nullptr, nullptr, nullptr, false, nullptr},
        LockCase{"OtherClerk", "sb.schmidt", nullptr, nullptr, nullptr, true,
                 "Der Vertrag wird bereits von [sb.schmidt] bearbeitet. Es ist kein Speichern möglich!"},
        LockCase{"OwnLockClearsReadOnly", "sb.mueller", nullptr, nullptr, nullptr, false, nullptr},
        // The other clerk was quicker: the lock looked free, then setting it was refused.
        LockCase{"SetLockRefused", "sb.schmidt", "GetAntragLock", "answer", "[\"\", false]", true,
                 "Der Vertrag wird bereits von [sb.schmidt] bearbeitet."},
        LockCase{"SetLockFalse", nullptr, "SetAntragLock", "false", "gesperrt", true,
                 "Der Vertrag konnte nicht für Sie gesperrt werden"},
        LockCase{"LockCallDropped", nullptr, "GetAntragLock", "drop", nullptr, true,
                 "Der Vertrag konnte nicht für Sie gesperrt werden"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// A load that fails leaves the window as it was

struct FailCase {
    const char* name;
    const char* method;
    const char* action;
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class PoliceLoadFails : public PoliceTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(PoliceLoadFails, KeepsApplicationIdAndLockAndSaysSo)
{
    const FailCase c = GetParam();
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    const QString name = Antrag()[QStringLiteral("name")].asString();
    const int persons = Personen().recordCount();
    ClearCalls();
    AddFault(QLatin1String(c.method), 1, QLatin1String(c.action), QStringLiteral("kaputt"));
    presenter->texts.clear();

    EXPECT_FALSE(OpenFromPage(1001));
    EXPECT_EQ(dm->CurAntragID, id);
    EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), name);
    EXPECT_EQ(Personen().recordCount(), persons);
    EXPECT_FALSE(dm->Schreibgeschuetzt);
    EXPECT_FALSE(dm->IsLoading);
    EXPECT_TRUE(dm->IsCalculateValues);
    EXPECT_TRUE(presenter->said(QStringLiteral("Der Antrag 1001 konnte nicht geladen werden: ")))
        << presenter->texts.join(u'|').toStdString();
    // No lock was taken for the record that did not load.
    EXPECT_TRUE(Calls(QStringLiteral("SetAntragLock")).isEmpty());
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_antragID"))->text(), QStringLiteral("ID %1").arg(id));
}

INSTANTIATE_TEST_SUITE_P(Cases, PoliceLoadFails,
                         ::testing::Values(FailCase{"GetAntragError", "GetAntrag", "error"},
                                           FailCase{"GetAntragFalse", "GetAntrag", "false"},
                                           FailCase{"GetAntragDropped", "GetAntrag", "drop"},
                                           FailCase{"LastOpenedRefused", "SaveAntragLastOpened", "false"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record stored without its persons (no benefit rows, as an incomplete demo record) is
// refused with a German reason that names what is missing; the record shown before stays,
// and the server holds no lock for the refused one.
TEST_F(PoliceTest, ARecordWithoutPersonsIsRefusedWithItsReasonAndLeavesNoLock)
{
    const qint64 id = SendNewApplication();
    ASSERT_GT(id, 0);
    const qint64 ohnePersonen = StoreWithoutRows(dm->Server(), mtRN24, Antrag(), dm_start->Maklerdaten);
    ASSERT_GT(ohnePersonen, 0);
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    const QString name = Antrag()[QStringLiteral("name")].asString();
    const int persons = Personen().recordCount();
    ClearCalls();
    presenter->texts.clear();

    EXPECT_FALSE(OpenFromPage(ohnePersonen));
    EXPECT_TRUE(presenter->said(QStringLiteral("Der Antrag %1 konnte nicht geladen werden: Zum Antrag sind keine "
                                               "versicherten Personen mit ihren Leistungen gespeichert.")
                                    .arg(ohnePersonen)))
        << presenter->texts.join(u'|').toStdString();
    EXPECT_EQ(dm->CurAntragID, id);
    EXPECT_EQ(Antrag()[QStringLiteral("name")].asString(), name);
    EXPECT_EQ(Personen().recordCount(), persons);
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_loadResult"))->text(), QStringLiteral("Erfolgreich."));
    EXPECT_FALSE(dm->IsLoading);
    EXPECT_TRUE(dm->IsCalculateValues);
    EXPECT_TRUE(Calls(QStringLiteral("SetAntragLock")).isEmpty());
    QString holder;
    EXPECT_FALSE(dm->Server().GetAntragLock(ohnePersonen, holder)) << holder.toStdString();
}

// A step after the lock that fails (here the warning about a cancelled contract cannot be
// shown) leaves the record read-only and gives back the lock that the load took.
TEST_F(PoliceTest, AStepAfterTheLockThatFailsGivesTheLockBack)
{
    const qint64 id = CancelledContractOnTheServer();
    ASSERT_GT(id, 0);
    ClearCalls();
    presenter->texts.clear();
    presenter->failOn = QStringLiteral("Achtung! Der Vertrag wurde bereits storniert");
    EXPECT_FALSE(rn->LoadAntragFromServer(id, 0));
    presenter->failOn.clear();
    EXPECT_TRUE(presenter->said(QStringLiteral("Fehler beim Laden des Antrages: Anzeige gestört")))
        << presenter->texts.join(u'|').toStdString();
    EXPECT_TRUE(dm->Schreibgeschuetzt);
    EXPECT_EQ(CallUsers(QStringLiteral("SetAntragLock")), QStringList{QStringLiteral("sb.mueller")});
    QString holder;
    EXPECT_FALSE(dm->Server().GetAntragLock(id, holder)) << holder.toStdString();
    EXPECT_FALSE(dm->IsLoading);
    EXPECT_TRUE(dm->IsCalculateValues);
}

// A step after the lock that fails gives back only a lock that this load took: the lock
// of another clerk, and the clerk's own lock from before the load, stay where they were.
TEST_F(PoliceTest, AStepAfterTheLockThatFailsLeavesALockItDidNotTake)
{
    const qint64 id = CancelledContractOnTheServer();
    ASSERT_GT(id, 0);
    for (const QString& inhaber : {kSchmidt, QStringLiteral("sb.mueller")}) {
        SCOPED_TRACE(inhaber.toStdString());
        ASSERT_TRUE(dm->Server().ReleaseAntragLock(id, QString(), -1));
        if (inhaber == kSchmidt)
            LockAs(kSchmidt, id);
        else
            ASSERT_TRUE(dm->Server().SetAntragLock(id, inhaber));
        ClearCalls();
        presenter->texts.clear();
        presenter->failOn = QStringLiteral("Achtung! Der Vertrag wurde bereits storniert");
        EXPECT_FALSE(rn->LoadAntragFromServer(id, 0));
        presenter->failOn.clear();
        EXPECT_TRUE(presenter->said(QStringLiteral("Fehler beim Laden des Antrages: Anzeige gestört")))
            << presenter->texts.join(u'|').toStdString();
        EXPECT_TRUE(dm->Schreibgeschuetzt);
        EXPECT_TRUE(Calls(QStringLiteral("SetAntragLock")).isEmpty());
        QString holder;
        dm->Server().GetAntragLock(id, holder);
        EXPECT_EQ(holder.toStdString(), inhaber.toStdString());
    }
}

// ---------------------------------------------------------------------------------
// What a load shows and corrects

TEST_F(PoliceTest, LoadShowsResultSourceIdAndCorrectsTheRecord)
{
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    EXPECT_EQ(searches, QStringList{QStringLiteral("0/0/1")});
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_loadResult"))->text(), QStringLiteral("Erfolgreich."));
    EXPECT_TRUE(C<QLineEdit>(QStringLiteral("e_PoliceQuell"))->text().startsWith(QStringLiteral("%1 | %2 | ").arg(id).arg(Antrag()[QStringLiteral("Auftragsnummer")].asString())));
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_antragID"))->text(), QStringLiteral("ID %1").arg(id));
    EXPECT_TRUE(C<QWidget>(QStringLiteral("p_Berechnungen"))->isVisibleTo(rn));
    // Colours of the tariff kind "Normal" on the policy page.
    EXPECT_EQ(C<QWidget>(QStringLiteral("p_Berechnungen"))->palette().color(QPalette::Window), QColor(230, 230, 230));
    EXPECT_EQ(C<QWidget>(QStringLiteral("e_Referenznummer"))->palette().color(QPalette::Base), QColor(230, 230, 230));
    EXPECT_TRUE(C<QLabel>(QStringLiteral("l_zuletztGeoeffnet"))->text().endsWith(QStringLiteral("[sb.mueller]")));
    EXPECT_EQ(CallUsers(QStringLiteral("SaveAntragLastOpened")), QStringList{QStringLiteral("sb.mueller")});

    // Corrections: defaults, the fee by dispatch kind (post: 2.50), persons numbered.
    EXPECT_EQ(Antrag()[QStringLiteral("SonstigeGebuehrenBeschriftung")].asString(), QStringLiteral("Sonstige Gebühren"));
    EXPECT_EQ(Antrag()[QStringLiteral("UeberweisungBisTage")].asInteger(), 14);
    EXPECT_EQ(Antrag()[QStringLiteral("BeitragsbefreieungArbeitslosigkeit")].asInteger(), 0);
    EXPECT_EQ(Antrag()[QStringLiteral("IstPolicenversandPerEmail")].asInteger(), 2);
    EXPECT_DOUBLE_EQ(Antrag()[QStringLiteral("AusfertigungGebuehr")].asFloat(), 2.5);
    EXPECT_FALSE(Antrag()[QStringLiteral("GeschlechtTmp")].asString().isEmpty());
    EXPECT_GT(Antrag()[QStringLiteral("TarifID")].asInteger(), 0);
    int n = 0;
    for (Personen().first(); !Personen().eof(); Personen().next()) {
        ++n;
        EXPECT_EQ(Personen()[QStringLiteral("ID")].asInteger(), n);
        EXPECT_EQ(Personen()[QStringLiteral("Ueberschrift")].asString(), QStringLiteral("Person %1").arg(n));
        EXPECT_FALSE(Personen()[QStringLiteral("ZusatzpaketPremium")].isNull());
    }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Tabs()->count(), 2);
    // An application: saving comes with the letter run, not before.
    EXPECT_FALSE(Enabled(QStringLiteral("b_speichern")));
    EXPECT_TRUE(Enabled(QStringLiteral("b_speichernBegleitschein")));
    EXPECT_FALSE(Enabled(QStringLiteral("b_policierung")));

    // A new application in policy mode gives the clerk's locks back.
    rn->Antrag_New();
    QString holder;
    EXPECT_FALSE(dm->Server().GetAntragLock(id, holder)) << holder.toStdString();
    EXPECT_EQ(dm->CurAntragID, 0);
    EXPECT_FALSE(C<QWidget>(QStringLiteral("p_Berechnungen"))->isHidden());
}

// Loading names the other processes of the policy holder, never the application just
// loaded (two applications of one holder: loading the second names only the first).
TEST_F(PoliceTest, LoadNamesOtherProcessesOfThePolicyHolderNotTheLoadedOne)
{
    const qint64 first = SendNewApplication();
    const qint64 second = SendNewApplication();
    ASSERT_GT(first, 0);
    ASSERT_NE(second, first);
    Activate();
    presenter->texts.clear();
    ASSERT_TRUE(OpenFromPage(second));

    const QJsonArray asked = Calls(QStringLiteral("ExistsAntragForVN"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).toObject().value(QStringLiteral("args")).toArray().at(1).toInteger(), second);
    const QString prefix = QStringLiteral("Für den VN wurde bereits ein Vorgang angelegt: ");
    QString said;
    for (const QString& t : presenter->texts)
        if (t.startsWith(prefix))
            said = t;
    ASSERT_FALSE(said.isEmpty()) << presenter->texts.join(u'|').toStdString();
    QSet<qint64> named;
    for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("\\bAntrag (\\d+)\\b")).globalMatch(said))
        named.insert(m.captured(1).toLongLong());
    EXPECT_TRUE(named.contains(first)) << said.toStdString();
    EXPECT_FALSE(named.contains(second)) << said.toStdString();
}

TEST_F(PoliceTest, CorrectDataAfterLoadFillsWhatIsMissing)
{
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    MemTable& a = Antrag();
    a.edit();
    a[QStringLiteral("TarifID")].clear();
    a[QStringLiteral("Ausfertigungsgrund")].setAsInteger(0);
    a[QStringLiteral("IstPolicenversandPerEmail")].setAsInteger(0);
    a[QStringLiteral("AusfertigungGebuehr")].clear();
    a[QStringLiteral("SonstigeGebuehrenBeschriftung")].setValue(QString());
    a[QStringLiteral("UeberweisungBisTage")].clear();
    a[QStringLiteral("GeschlechtTmp")].setValue(QString());
    a.post();
    Personen().first();
    Personen().edit();
    Personen()[QStringLiteral("ID")].setAsInteger(7);
    Personen()[QStringLiteral("pol_abw_leistung_verbessGliedertaxe")].setAsBoolean(true);
    Personen().post();

    rn->CorrectDataAfterLoad();
    // The tariff of reason 0 in the reason list is 1.
    EXPECT_EQ(a[QStringLiteral("TarifID")].asInteger(), 1);
    EXPECT_EQ(a[QStringLiteral("IstPolicenversandPerEmail")].asInteger(), 2);
    EXPECT_DOUBLE_EQ(a[QStringLiteral("AusfertigungGebuehr")].asFloat(), 2.5);
    EXPECT_EQ(a[QStringLiteral("SonstigeGebuehrenBeschriftung")].asString(), QStringLiteral("Sonstige Gebühren"));
    EXPECT_EQ(a[QStringLiteral("UeberweisungBisTage")].asInteger(), 14);
    EXPECT_FALSE(a[QStringLiteral("GeschlechtTmp")].asString().isEmpty());
    Personen().first();
    EXPECT_EQ(Personen()[QStringLiteral("ID")].asInteger(), 1);
    EXPECT_FALSE(Personen()[QStringLiteral("pol_abw_leistung_verbessGliedertaxe")].asBoolean());
}

TEST_F(PoliceTest, ChangedTotalOfAPolicyIsWarnedUnlessTheDynamicIncreaseRuns)
{
    // An application has no stored total per payment period (0).
    const qint64 ohneDynamik = SendNewApplication(0);
    rn->Antrag_New();
    const qint64 dynamik = SendNewApplication(1);
    Activate();
    ASSERT_TRUE(OpenFromPage(ohneDynamik, QStringLiteral("rb_quelle_policen")));
    EXPECT_EQ(searches.last(), QStringLiteral("0/20/1"));
    EXPECT_TRUE(presenter->said(QStringLiteral("Achtung, der Gesamtbetrag (Zahlweise) hat sich von [00,00 €] auf [")))
        << presenter->texts.join(u'|').toStdString();

    // Reason 1 through "Policen" runs the dynamic increase instead.
    presenter->texts.clear();
    ASSERT_TRUE(OpenFromPage(dynamik, QStringLiteral("rb_quelle_policen")));
    EXPECT_TRUE(presenter->said(QStringLiteral("Soll die Dynamisierung für das aktuelle Jahr berechnet werden?")));
    EXPECT_FALSE(presenter->said(QStringLiteral("Achtung, der Gesamtbetrag")))
        << presenter->texts.join(u'|').toStdString();
}

// ---------------------------------------------------------------------------------
// A page change in policy mode: person choice, due dates and totals of the policy page

TEST_F(PoliceTest, ThirdPersonAddedOnTheBenefitsPageReachesThePolicyPage)
{
    const qint64 id = SendNewApplication(9);
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    auto* liste = C<DbCheckComboBox>(QStringLiteral("ccb_PoliceFuerPerson"));
    ASSERT_EQ(liste->count(), 2);
    const double vorher = Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat();
    // Due dates not computed yet.
    dm->IsLoading = true;
    Antrag().edit();
    Antrag()[QStringLiteral("NaechsteFaelligkeit")].clear();
    Antrag()[QStringLiteral("Hauptfaelligkeit")].clear();
    Antrag()[QStringLiteral("Erstbeitragbis")].clear();
    Antrag().post();
    dm->IsLoading = false;

    Pages()->setCurrentIndex(1);
    Click(QStringLiteral("b_neuePerson"));
    ASSERT_EQ(Tabs()->count(), 3);
    EnterPerson(QStringLiteral("05.06.1990"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"), QStringLiteral("50"));
    Pages()->setCurrentIndex(4);
    ASSERT_EQ(liste->count(), 3);
    EXPECT_EQ(liste->itemText(2), QStringLiteral("Erika Muster"));
    EXPECT_EQ(liste->tagAt(2), QStringLiteral("2"));
    EXPECT_FALSE(Antrag()[QStringLiteral("NaechsteFaelligkeit")].isNull());
    EXPECT_FALSE(Antrag()[QStringLiteral("Hauptfaelligkeit")].isNull());
    EXPECT_GT(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), vorher);
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_GesamtsummeZahlweiseAnzeige"))->text(),
              Antrag()[QStringLiteral("GesamtsummeZahlweiseAnzeige")].displayText());
    // The totals follow the new due dates: the first premium runs up to the new
    // "Erstbeitrag bis", as a recalculation now gives it.
    ASSERT_FALSE(Antrag()[QStringLiteral("Erstbeitragbis")].isNull());
    const double erstbeitrag = Antrag()[QStringLiteral("Erstbeitrag")].asFloat();
    EXPECT_EQ(C<QLineEdit>(QStringLiteral("e_Erstbeitrag"))->text(), Antrag()[QStringLiteral("Erstbeitrag")].displayText());
    dm->RefreshAntrag();
    EXPECT_DOUBLE_EQ(Antrag()[QStringLiteral("Erstbeitrag")].asFloat(), erstbeitrag);
}

// The "Zurück" buttons go where the table of pages says, also on the policy page.
TEST_F(PoliceTest, BackButtonsGoWhereTheTableOfPagesSays)
{
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    const struct {
        const char* knopf;
        int von;
        int nach;
    } rows[] = {{"b_zurueck_police", 4, 1}, {"b_zurueck_druck", 3, 2}, {"b_zurueck_uebersicht", 2, 1},
                {"b_zurueck_leistungen", 1, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.knopf);
        Pages()->setCurrentIndex(r.von);
        ASSERT_EQ(Pages()->currentIndex(), r.von);
        Click(QString::fromLatin1(r.knopf));
        EXPECT_EQ(Pages()->currentIndex(), r.nach);
    }
}

// Every page change in policy mode shows the first-premium mark of the record as it is
// now: the red border of a manual "Erstbeitrag bis" and the hint of an extended first
// premium (monthly, debited on the 5th of the starting month).
TEST_F(PoliceTest, EveryPageChangeShowsTheFirstPremiumMark)
{
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    auto* bis = C<QWidget>(QStringLiteral("e_Erstbeitragbis"));
    auto* hinweis = C<QWidget>(QStringLiteral("l_erweiterterErstbeitrag"));
    const struct {
        int seite;
        bool manuell;
    } rows[] = {{1, true}, {2, false}, {3, true}, {4, false}, {0, true}, {4, true}, {1, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.seite);
        // Changed behind the window's back: only the page change tells it.
        dm->IsLoading = true;
        Antrag().edit();
        Antrag()[QStringLiteral("Zahlweise")].setAsInteger(4);
        Antrag()[QStringLiteral("Zahlart")].setAsInteger(2);
        Antrag()[QStringLiteral("AbbuchungTag")].setAsInteger(5);
        Antrag()[QStringLiteral("ErstbeitragBisManualChanged")].setAsBoolean(r.manuell);
        Antrag().post();
        dm->IsLoading = false;
        ASSERT_EQ(dm->GetErweiterterErstbeitrag(), !r.manuell);
        ASSERT_NE(Pages()->currentIndex(), r.seite);
        Pages()->setCurrentIndex(r.seite);
        ASSERT_EQ(Pages()->currentIndex(), r.seite);
        EXPECT_EQ(bis->styleSheet().contains(QStringLiteral("red")), r.manuell);
        EXPECT_EQ(!hinweis->isHidden(), !r.manuell);
    }
}

// ---------------------------------------------------------------------------------
// "Neues Angebot" after a contract: nothing of it stays on the policy page

TEST_F(PoliceTest, NewApplicationAfterAChangeContractClearsItsTextsAndUnlocksTheStart)
{
    const qint64 id = SendNewApplication(10);
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    auto* zuletzt = C<QLabel>(QStringLiteral("l_zuletztGeoeffnet"));
    auto* ergebnis = C<QLabel>(QStringLiteral("l_loadResult"));
    auto* quelle = C<QLineEdit>(QStringLiteral("e_PoliceQuell"));
    ASSERT_FALSE(zuletzt->text().isEmpty());
    ASSERT_FALSE(ergebnis->text().isEmpty());
    ASSERT_FALSE(quelle->text().isEmpty());
    ASSERT_FALSE(C<QWidget>(QStringLiteral("e_vertragsbeginn_pol"))->isEnabled());
    ASSERT_TRUE(C<QWidget>(QStringLiteral("e_AenderungAb"))->isEnabled());

    rn->Antrag_New();
    EXPECT_EQ(Antrag()[QStringLiteral("Ausfertigungsgrund")].asInteger(), 0);
    EXPECT_TRUE(zuletzt->text().isEmpty());
    EXPECT_TRUE(ergebnis->text().isEmpty());
    EXPECT_TRUE(quelle->text().isEmpty());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("e_vertragsbeginn_pol"))->isEnabled());
    EXPECT_TRUE(C<QWidget>(QStringLiteral("e_vertragsbeginn"))->isEnabled());
    EXPECT_FALSE(C<QWidget>(QStringLiteral("e_AenderungAb"))->isEnabled());
    EXPECT_FALSE(C<QWidget>(QStringLiteral("b_AenderungAbAktivieren"))->isHidden());
    EXPECT_EQ(C<QLabel>(QStringLiteral("l_antragID"))->text(), QStringLiteral("ID 0"));
}

// ---------------------------------------------------------------------------------
// The status frame's print and dispatch panels

TEST_F(PoliceTest, StatusFramePanelsFollowDispatchKindAndPrintDate)
{
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    const struct {
        int versand;     // IstPolicenversandPerEmail: 1 e-mail, 2 post
        bool gedruckt;   // PoliceGedrucktAm set
        bool versandPanel, druckPanel;
    } rows[] = {{1, false, true, false}, {2, false, false, false}, {1, true, true, true}, {2, true, false, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.versand << "/" << r.gedruckt);
        dm->IsLoading = true;
        Antrag().edit();
        Antrag()[QStringLiteral("IstPolicenversandPerEmail")].setAsInteger(r.versand);
        if (r.gedruckt)
            Antrag()[QStringLiteral("PoliceGedrucktAm")].setValue(Now());
        else
            Antrag()[QStringLiteral("PoliceGedrucktAm")].clear();
        Antrag().post();
        dm->IsLoading = false;
        rn->SomeFieldChanged();
        EXPECT_EQ(!C<QWidget>(QStringLiteral("p_policen_versand"))->isHidden(), r.versandPanel);
        EXPECT_EQ(!C<QWidget>(QStringLiteral("p_policen_druck"))->isHidden(), r.druckPanel);
    }
}

// ---------------------------------------------------------------------------------
// The member-number prefix editors hold every prefix the module makes

TEST_F(PoliceTest, PrefixEditorsShowAndKeepEveryPrefixOfTheModule)
{
    Activate();
    rn->Antrag_New();   // the policy details with the member number
    const struct {
        int page;
        const char* editor;
        const char* danach;   // an editor of the same page to move the focus to
    } editors[] = {{3, "e_Mitgliedsprefix", "e_MitgliedsNr"}, {4, "e_Mitgliedsprefix_pol", "e_Referenznummer"}};
    for (const auto& ed : editors) {
        SCOPED_TRACE(ed.editor);
        Pages()->setTabEnabled(ed.page, true);
        Pages()->setCurrentIndex(ed.page);
        Antrag().edit();
        Antrag()[QStringLiteral("Antragsart")].setAsInteger(2);   // the prefix of a change is typed
        Antrag().post();
        auto* e = C<DbLineEdit>(QString::fromLatin1(ed.editor));
        QWidget* danach = C<QWidget>(QString::fromLatin1(ed.danach));
        for (const char* prefix : {"UV2R27", "ZLA2A27", "FDL2A27", "QU2A27"}) {
            SCOPED_TRACE(prefix);
            const QString p = QString::fromLatin1(prefix);
            dm->IsLoading = true;
            Antrag().edit();
            Antrag()[QStringLiteral("Mitgliedsprefix")].setValue(p);
            Antrag().post();
            dm->IsLoading = false;
            EXPECT_EQ(e->text(), p);
            e->setFocus();
            QCoreApplication::processEvents();
            EXPECT_EQ(e->text(), p);
            danach->setFocus();
            QCoreApplication::processEvents();
            EXPECT_EQ(Antrag()[QStringLiteral("Mitgliedsprefix")].asString(), p);
            EXPECT_EQ(e->text(), p);
        }
        // Typed in lower case, taken in capitals.
        Type(QString::fromLatin1(ed.editor), QStringLiteral("zla2a27"));
        EXPECT_EQ(Antrag()[QStringLiteral("Mitgliedsprefix")].asString(), QStringLiteral("ZLA2A27"));
        EXPECT_EQ(e->text(), QStringLiteral("ZLA2A27"));
    }
}

TEST_F(PoliceTest, HistoryWithoutLoadedRecordSaysSo)
{
    Activate();
    rn->ShowAntragHistorie();
    EXPECT_TRUE(presenter->said(QStringLiteral("Es wurde noch kein Antrag geladen!")));
}

// ---------------------------------------------------------------------------------
// Policy buttons and their reactivation

TEST_F(PoliceTest, ButtonsFollowStatusMixedTariffAndSettlementPeriod)
{
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    struct Row {
        int status;
        int grund;
        const char* mitgliedsNr;
        int vertragsbeginnTage;   // days from today
        int gruppePerson2;        // risk group of the second person (the demo's is 2, B)
        bool speichern, begleitschein, policierung, reaktivierung, mischtarif;
    };
    const Row rows[] = {
        {0, 0, "", 10, 2, false, true, false, false, false},
        {10, 0, "123456", 10, 2, true, true, true, false, false},
        {20, 0, "123456", 10, 2, true, true, true, false, false},
        // A first issue of a contract that began long ago: outside the settlement period.
        {20, 0, "123456", -400, 2, true, false, false, true, false},
        // Another reason of issue is not bound to the period.
        {20, 4, "123456", -400, 2, true, true, true, false, false},
        // A mixed tariff: group A beside the senior tariff 155.
        {10, 0, "123456", 10, 4, true, false, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.status << "/" << r.grund << "/" << r.vertragsbeginnTage << "/"
                                        << r.gruppePerson2);
        MemTable& a = Antrag();
        dm->IsLoading = true;
        a.edit();
        a[QStringLiteral("Status")].setAsInteger(r.status);
        a[QStringLiteral("Ausfertigungsgrund")].setAsInteger(r.grund);
        a[QStringLiteral("MitgliedsNr")].setValue(QString::fromLatin1(r.mitgliedsNr));
        a[QStringLiteral("vertragsbeginn")].setValue(Date() + r.vertragsbeginnTage);
        a.post();
        Personen().setRecNo(2);
        Personen().edit();
        Personen()[QStringLiteral("gefahrengruppe")].setAsInteger(r.gruppePerson2);
        Personen().post();
        Personen().first();
        dm->IsLoading = false;
        Pages()->setCurrentIndex(3);
        Pages()->setCurrentIndex(4);
        EXPECT_EQ(Enabled(QStringLiteral("b_speichern")), r.speichern);
        EXPECT_EQ(Enabled(QStringLiteral("b_speichernBegleitschein")), r.begleitschein);
        EXPECT_EQ(Enabled(QStringLiteral("b_policierung")), r.policierung);
        EXPECT_EQ(C<QWidget>(QStringLiteral("shape_reaktivatePolicierung"))->isVisibleTo(rn), r.reaktivierung);
        auto* hinweis = C<QLabel>(QStringLiteral("l_mischtarif"));
        EXPECT_EQ(hinweis->isVisibleTo(rn), r.mischtarif);
        EXPECT_EQ(hinweis->text(), QStringLiteral("Mischtarif, keine Policierung möglich!"));
    }
    // The senior of the mixed tariff set inactive on "Leistungen": the buttons follow the
    // person change at once, without a page change.
    Pages()->setCurrentIndex(1);
    Tabs()->setCurrentIndex(1);
    Tick(QStringLiteral("chk_IstInaktiv"), true);
    EXPECT_TRUE(C<QLabel>(QStringLiteral("l_mischtarif"))->isHidden());
    EXPECT_TRUE(Enabled(QStringLiteral("b_speichernBegleitschein")));
}

TEST_F(PoliceTest, ThreeQuickClicksOnTheHiddenAreaAskAndReactivate)
{
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    MemTable& a = Antrag();
    dm->IsLoading = true;
    a.edit();
    a[QStringLiteral("Status")].setAsInteger(20);
    a[QStringLiteral("MitgliedsNr")].setValue(QStringLiteral("123456"));
    a[QStringLiteral("vertragsbeginn")].setValue(Date() - 400);
    a.post();
    dm->IsLoading = false;
    Pages()->setCurrentIndex(3);
    Pages()->setCurrentIndex(4);
    auto* area = C<QWidget>(QStringLiteral("shape_reaktivatePolicierung"));
    ASSERT_TRUE(area->isVisibleTo(rn));
    ASSERT_FALSE(Enabled(QStringLiteral("b_policierung")));

    qint64 now = 1'000'000;
    rn->ReaktivierungsKlicks().setUhr([&now] { return now; });
    const QString frage = QStringLiteral("Achtung, wir befinden uns außerhalb des letzten Abrechnungszeitraumes.");
    auto click = [&](qint64 after) {
        now += after;
        QTest::mouseClick(area, Qt::LeftButton);
    };
    // Two clicks, then a pause of a second: the count starts again.
    click(0);
    click(300);
    click(1000);
    click(300);
    EXPECT_FALSE(presenter->said(frage));
    // The third quick click asks; No leaves the buttons off.
    presenter->answers.prepend(qMakePair(frage, MsgButton::No));
    click(999);
    EXPECT_TRUE(presenter->said(frage));
    EXPECT_FALSE(Enabled(QStringLiteral("b_policierung")));
    // Three more quick clicks, Yes: both buttons on.
    presenter->answers.removeFirst();
    presenter->texts.clear();
    click(2000);
    click(100);
    EXPECT_FALSE(presenter->said(frage));
    click(100);
    EXPECT_TRUE(presenter->said(frage));
    EXPECT_TRUE(Enabled(QStringLiteral("b_policierung")));
    EXPECT_TRUE(Enabled(QStringLiteral("b_speichernBegleitschein")));
}

TEST(ReaktivierungsKlicks, CountRestartsAfterASecondAndAfterTheThird)
{
    qint64 t = 0;
    TReaktivierungsKlicks k([&t] { return t; });
    const struct {
        qint64 after;
        bool third;
        int count;
    } steps[] = {{0, false, 1}, {999, false, 2}, {999, true, 0}, {10, false, 1}, {1000, false, 1}, {1, false, 2}};
    for (const auto& s : steps) {
        t += s.after;
        EXPECT_EQ(k.Klick(), s.third);
        EXPECT_EQ(k.Anzahl(), s.count);
    }
}

// ---------------------------------------------------------------------------------
// Look: the pages of policy mode in a main window of 1280×800 need no sideways scrolling
// and keep their buttons within reach of the vertical scroll bar (written to
// ZL24_SHOT_DIR when set; ZL24_SHOT_HOLD_MS keeps each page on the screen that long, for
// a screenshot of a real display)

TEST_F(PoliceTest, PolicyModePagesFitTheSmallestScreenWithoutSidewaysScrolling)
{
    w->resize(1280, 800);
    const qint64 id = SendNewApplication();
    Activate();
    ASSERT_TRUE(OpenFromPage(id));
    auto* scroll = C<QScrollArea>(QStringLiteral("sb_unfalltarif"));
    const QString dir = qEnvironmentVariable("ZL24_SHOT_DIR");
    const struct {
        int page;
        const char* file;
        const char* button;   // reached by scrolling down only
    } pages[] = {{1, "leistungen", "b_uebersicht"}, {4, "police", "b_policierung"}, {4, "police_rechts", "l_pol_email"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.file);
        Pages()->setCurrentIndex(p.page);
        QCoreApplication::processEvents();
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        QWidget* b = C<QWidget>(QString::fromLatin1(p.button));
        ASSERT_NE(b, nullptr);
        scroll->ensureWidgetVisible(b);
        QCoreApplication::processEvents();
        const QRect imBild(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(imBild)) << p.button;
        if (!dir.isEmpty())
            w->grab().toImage().save(dir + QStringLiteral("/rn24_pol_") + QString::fromLatin1(p.file) + QStringLiteral(".png"));
        if (const int hold = qEnvironmentVariableIntValue("ZL24_SHOT_HOLD_MS"); hold > 0)
            QTest::qWait(hold);
    }
}
