// The broker-data dialog: what it refuses, what it writes (and that the start data
// module reads it back), the role preset, the address block, the postcode keys, and
// that "Schließen" keeps what was typed without writing it. No server: files only.
#include "base/d_start.h"
#include "base/settings.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/data/tablefile.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "platform/widgets/dbwidgets.h"
#include "shell/u_maklerdaten.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace zl24;

namespace {

const QString kNameMissing = QStringLiteral("Sie müssen zunächst Ihren Namen angeben!");
const QString kVmMissing = QStringLiteral("Sie müssen zunächst Ihre VM-Nummer angeben!");

// Base for the tests here: a fresh temporary documents folder, one module that owns the broker
// record, and a dialog working on that same record. Tests drive the dialog and then look at three
// places: the record, the recorded messages and the file on disk.
class Broker : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<QTemporaryDir>();
        QDir(home->path()).mkpath(QStringLiteral("Documents"));   // ZL24 does not exist yet
        // The documents folder is a process-wide setting, so it points at this test's directory
        // until TearDown puts the shared run directory back.
        SystemInfo::setDocumentsDir(home->path() + QStringLiteral("/Documents"));
        module = std::make_unique<Tdm_start>(nullptr, false);
    }
    void TearDown() override
    {
        // The dialog was given a pointer to the table inside the module, so it has to go first.
        dialog.reset();
        module.reset();
        // Must happen before the fixture is destroyed, because that deletes the temporary
        // directory the setting still points to.
        SystemInfo::setDocumentsDir(test::RunDir() + QStringLiteral("/Documents"));
    }

    // Returns a reference to the module's own table, so an edit by the test and an edit by the
    // dialog meet in the same row.
    MemTable& record() { return module->Maklerdaten; }

    // The record as the start data module holds it after loading the broker file.
    void SetRecord(int typ, const QString& name, const QString& vm)
    {
        MemTable& t = record();
        // Leaves exactly one row even when a test calls this a second time, as the role preset
        // test does.
        t.emptyTable();
        t.append();
        t[QStringLiteral("Typ")].setAsInteger(typ);
        t[QStringLiteral("Name")].setValue(name);
        t[QStringLiteral("VM_Nr")].setValue(vm);
        // Fixed value the tests rely on: the save test expects 10115 back from the file, and the
        // typing test starts with a postcode field that is already full.
        t[QStringLiteral("PLZ")].setValue(QStringLiteral("10115"));
        // Posting puts the table into Browse, so an Edit state seen later comes from what the test
        // or the dialog did afterwards.
        t.post();
    }

    // Builds a new dialog on the current record. The returned reference is valid until the next
    // Open or TearDown, since either one destroys the dialog behind it. The record must be set
    // first, because init may preset the role in it.
    Tf_maklerdaten& Open(int typ, bool closeable)
    {
        dialog = std::make_unique<Tf_maklerdaten>();
        dialog->setDataSet(&record());
        dialog->init(bMaklerdaten, typ, closeable);
        return *dialog;
    }

    // Worked out anew on every call, so it follows the documents folder that SetUp has set.
    QString file() const { return GetBeraterdatenFile(bMaklerdaten); }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<Tdm_start> module;
    std::unique_ptr<Tf_maklerdaten> dialog;
    // Belongs to the fixture, and the framework builds a new fixture for each test, so message
    // counts refer to the running test alone.
    RecordingPresenter messages;
};

}  // namespace

// ---------------------------------------------------------------------------------
struct SaveCase {
    // Becomes part of the test name, so it must be unique in the suite and hold just letters and
    // digits.
    const char* name;
    // 1 is the broker, 2 the customer; the test ties IsKunde() to the value 2.
    int typ;
    const char* personName;
    const char* vmNr;
    const char* message;   // null: saved
};
// Found by the test framework through the type's namespace; without it a failing case would be
// printed as raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class BrokerSave : public Broker, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(BrokerSave, RefusesBeforePostingOrWritesAFileThatLoadsBack)
{
    const SaveCase c = GetParam();
    // Neither value occurs in the cases, so a save that wrote the old record instead of the typed
    // one would fail the comparison.
    SetRecord(c.typ, QStringLiteral("Alt"), QStringLiteral("99999-99"));
    Tf_maklerdaten& d = Open(1, true);
    // What the user typed, not posted yet.
    record().edit();
    record()[QStringLiteral("Name")].setValue(QString::fromUtf8(c.personName));
    record()[QStringLiteral("VM_Nr")].setValue(QString::fromUtf8(c.vmNr));

    // Calls the handler directly, so the outcome does not depend on whether the button is enabled
    // at this point.
    d.b_speichernClick();

    if (c.message) {
        EXPECT_EQ(messages.texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_NE(d.result(), QDialog::Accepted);
        EXPECT_EQ(record().state(), TableState::Edit) << "a refused record is not posted";
        EXPECT_FALSE(QFileInfo::exists(file()));
        // The remaining checks need a written file, which a refused case does not have.
        return;
    }
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(record().state(), TableState::Browse);
    ASSERT_TRUE(QFileInfo::exists(file())) << "ZL24 is made when missing";

    // The start data module's loader reads it back.
    Tdm_start other(nullptr, false);
    // False is the expected answer for a load that worked; the checks below prove that the record
    // arrived.
    EXPECT_FALSE(other.loadMaklerData(bMaklerdaten));
    EXPECT_EQ(other.Maklerdaten[QStringLiteral("Typ")].asInteger(), c.typ);
    EXPECT_EQ(other.Maklerdaten[QStringLiteral("Name")].asString(), QString::fromUtf8(c.personName));
    EXPECT_EQ(other.Maklerdaten[QStringLiteral("PLZ")].asString(), QStringLiteral("10115"));
    const QString vm = QString::fromUtf8(c.vmNr);
    // A customer may leave the number empty and gets the placeholder back: "" typed in
    // KundeNumberEmpty is read as "00000-00", while "12345-67" comes back unchanged.
    EXPECT_EQ(other.Maklerdaten[QStringLiteral("VM_Nr")].asString(), vm.trimmed().isEmpty() ? QStringLiteral("00000-00") : vm);
    EXPECT_EQ(other.IsKunde(), c.typ == 2);
}

// Blanks count as empty for the name, and the placeholder number counts as missing for a broker
// even with blanks around it. For a customer the same "00000-00" is accepted. KundeNameBlank
// leaves both fields empty and still expects just the name message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerSave,
    ::testing::Values(SaveCase{"MaklerNameEmpty", 1, "", "12345-67", "Sie müssen zunächst Ihren Namen angeben!"},
                      SaveCase{"MaklerNameBlank", 1, "   ", "12345-67", "Sie müssen zunächst Ihren Namen angeben!"},
                      SaveCase{"MaklerVmEmpty", 1, "Anna Muster", "", "Sie müssen zunächst Ihre VM-Nummer angeben!"},
                      SaveCase{"MaklerVmPlaceholder", 1, "Anna Muster", "00000-00",
                               "Sie müssen zunächst Ihre VM-Nummer angeben!"},
                      SaveCase{"MaklerVmPlaceholderBlanks", 1, "Anna Muster", " 00000-00 ",
                               "Sie müssen zunächst Ihre VM-Nummer angeben!"},
                      SaveCase{"MaklerValid", 1, "Anna Muster", "12345-67", nullptr},
                      SaveCase{"KundeNameEmpty", 2, "", "00000-00", "Sie müssen zunächst Ihren Namen angeben!"},
                      SaveCase{"KundeNameBlank", 2, "  ", "", "Sie müssen zunächst Ihren Namen angeben!"},
                      SaveCase{"KundeWithoutNumber", 2, "Karl Kunde", "00000-00", nullptr},
                      SaveCase{"KundeNumberEmpty", 2, "Karl Kunde", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
TEST_F(Broker, RolePresetOnlyWithoutRole)
{
    // Role 0 stands for no role chosen yet, the one case in which the role passed to Open is taken
    // over: 0 becomes 2 here, whereas the stored 2 below survives an Open with 1.
    SetRecord(0, QStringLiteral("Ohne Rolle"), QStringLiteral("00000-00"));
    Tf_maklerdaten& d = Open(2, false);
    EXPECT_EQ(record()[QStringLiteral("Typ")].asInteger(), 2);
    EXPECT_EQ(record().state(), TableState::Browse) << "the preset is posted";
    // The preset counts as a change, so saving is possible although the record is already back in
    // Browse.
    EXPECT_TRUE(d.b_speichern->isEnabled());
    EXPECT_EQ(d.b_schliessen->text(), QStringLiteral("Beenden"));
    // isHidden() tells whether the block itself was hidden. isVisible() would be no use here,
    // since it is false for every child of a dialog that has not been shown.
    EXPECT_TRUE(d.p_adresse->isHidden()) << "customers enter only salutation and name";
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Makler-, Kundendaten"));

    SetRecord(2, QStringLiteral("Kunde"), QStringLiteral("00000-00"));
    // Destroys the first dialog, so d must not be used from here on.
    Tf_maklerdaten& again = Open(1, true);
    EXPECT_EQ(record()[QStringLiteral("Typ")].asInteger(), 2) << "a stored role stays";
    EXPECT_FALSE(again.b_speichern->isEnabled()) << "nothing changed yet";
    EXPECT_EQ(again.b_schliessen->text(), QStringLiteral("Schließen"));
}

TEST_F(Broker, TypingEnablesSavingAndTheRoleSwitchesTheAddressBlock)
{
    SetRecord(2, QStringLiteral("Karl"), QStringLiteral("00000-00"));
    Tf_maklerdaten& d = Open(1, true);
    d.show();
    EXPECT_FALSE(d.b_speichern->isEnabled());
    EXPECT_TRUE(d.p_adresse->isHidden());

    // The broker role is posted at once and brings the address block.
    d.rgp_typ_makler->itemButton(0)->click();
    EXPECT_EQ(record()[QStringLiteral("Typ")].asInteger(), 1);
    EXPECT_EQ(record().state(), TableState::Browse);
    EXPECT_FALSE(d.p_adresse->isHidden());
    EXPECT_TRUE(d.b_speichern->isEnabled());

    // The postcode takes digits only from the keyboard, at most five.
    QTest::keyClicks(d.e_plz, QStringLiteral("a1b2c3d4e5f6"));
    // Letters are refused and the digits find no room, so the text stays as it was.
    EXPECT_EQ(d.e_plz->text(), QStringLiteral("10115"));   // the field held five digits already
    d.e_plz->selectAll();
    QTest::keyClick(d.e_plz, Qt::Key_Backspace);
    QTest::keyClicks(d.e_plz, QStringLiteral("a1b2c3d4e5f6"));
    // With the field emptied first, the letters drop out and 1 to 5 fill it; the 6 is one digit
    // too many.
    EXPECT_EQ(d.e_plz->text(), QStringLiteral("12345"));

    // Selecting the old number makes the typed one replace it instead of being added to it.
    d.e_vmnr->selectAll();
    QTest::keyClicks(d.e_vmnr, QStringLiteral("11111-22"));
    // Saving takes what the editors hold, also without leaving them.
    d.b_speichernClick();
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    // Reads the file directly, not through the module's loader, so the values are checked as they
    // were written.
    std::unique_ptr<MemTable> back = ReadTableFile(file());
    EXPECT_EQ((*back)[QStringLiteral("PLZ")].asString(), QStringLiteral("12345"));
    EXPECT_EQ((*back)[QStringLiteral("VM_Nr")].asString(), QStringLiteral("11111-22"));
    EXPECT_EQ((*back)[QStringLiteral("Typ")].asInteger(), 1);
}

// Keys in the postcode: digits are written, other characters refused; keys that write
// nothing (Backspace, Delete, also Delete as X11 sends it with the text U+007F) edit.
struct PlzKeyCase {
    const char* name;
    Qt::Key key;
    // Text carried by the key event, set apart from the key because the same key can arrive with
    // or without one.
    const char* text;
    const char* after;   // typed into "1015" with the cursor after "10"
};
void PrintTo(const PlzKeyCase& c, std::ostream* os) { *os << c.name; }

class BrokerPlzKeys : public Broker, public ::testing::WithParamInterface<PlzKeyCase> {};

// Sends one key into the middle of a four-digit postcode, where there is still room for a fifth
// digit, and compares the whole text afterwards.
TEST_P(BrokerPlzKeys, DigitsAndEditingKeysOnly)
{
    const PlzKeyCase c = GetParam();
    SetRecord(1, QStringLiteral("Karl"), QStringLiteral("12345-67"));
    Tf_maklerdaten& d = Open(1, true);
    d.show();
    d.e_plz->setFocus();
    d.e_plz->setText(QStringLiteral("1015"));
    // The cursor stands between "10" and "15". A typed 1 gives "10115", Backspace takes the 0 on
    // the left and gives "115", Delete takes the 1 on the right and gives "105".
    d.e_plz->setCursorPosition(2);
    // Built by hand so that key and text can be chosen separately, which the two Delete cases
    // need.
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromUtf8(c.text));
    // sendEvent delivers at once, so the event may live on the stack and the text can be checked
    // without running the event loop.
    QApplication::sendEvent(d.e_plz, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, Qt::NoModifier, QString::fromUtf8(c.text));
    QApplication::sendEvent(d.e_plz, &release);
    EXPECT_EQ(d.e_plz->text(), QString::fromUtf8(c.after));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokerPlzKeys,
    ::testing::Values(PlzKeyCase{"Digit", Qt::Key_1, "1", "10115"}, PlzKeyCase{"Letter", Qt::Key_A, "a", "1015"},
                      PlzKeyCase{"Blank", Qt::Key_Space, " ", "1015"}, PlzKeyCase{"Minus", Qt::Key_Minus, "-", "1015"},
                      PlzKeyCase{"Backspace", Qt::Key_Backspace, "\b", "115"},
                      PlzKeyCase{"DeleteAsX11SendsIt", Qt::Key_Delete, "\x7f", "105"},
                      PlzKeyCase{"DeleteWithoutText", Qt::Key_Delete, "", "105"},
                      PlzKeyCase{"CursorKey", Qt::Key_Left, "", "1015"}),
    [](const auto& info) { return std::string(info.param.name); });

// "Schließen" keeps what was typed in the record for the rest of the run (posted or still
// in the editor) and writes nothing: a broker file that exists keeps its content.
struct CloseCase {
    const char* name;
    bool typeName;      // types "Neu" into the name and leaves the focus there
    bool toCustomer;    // chooses the customer role (posted at once)
    // Saves the untouched record first, so the test can tell a kept file from one that was
    // overwritten.
    bool fileBefore;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class BrokerClose : public Broker, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(BrokerClose, SchliessenKeepsWhatWasTypedWithoutWriting)
{
    const CloseCase c = GetParam();
    SetRecord(1, QStringLiteral("Alt"), QStringLiteral("12345-67"));
    if (c.fileBefore) {
        // SetUp leaves the ZL24 folder missing, so it has to be made before the table can be saved
        // there.
        QDir().mkpath(QFileInfo(file()).absolutePath());
        SaveTableFile(record(), file());
    }
    Tf_maklerdaten& d = Open(1, true);
    d.show();
    // The role comes before the name: its click posts the record, and the name typed afterwards is
    // then still waiting in the editor when the dialog closes.
    if (c.toCustomer)
        d.rgp_typ_kunde->itemButton(0)->click();
    if (c.typeName) {
        d.e_name->setFocus();
        d.e_name->selectAll();
        QTest::keyClicks(d.e_name, QStringLiteral("Neu"));
    }

    d.b_schliessen->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.EndProgramRequested());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();
    // Closing must not leave a pending edit behind; a name still in the editor has been posted to
    // the record by now.
    EXPECT_EQ(record().state(), TableState::Browse);
    EXPECT_EQ(record()[QStringLiteral("Typ")].asInteger(), c.toCustomer ? 2 : 1);
    EXPECT_EQ(record()[QStringLiteral("Name")].asString(), c.typeName ? QStringLiteral("Neu") : QStringLiteral("Alt"));
    if (c.fileBefore) {
        // In BothWithFile the record now holds "Neu" and role 2, while the file must still say
        // "Alt" and role 1.
        std::unique_ptr<MemTable> back = ReadTableFile(file());
        EXPECT_EQ((*back)[QStringLiteral("Name")].asString(), QStringLiteral("Alt"));
        EXPECT_EQ((*back)[QStringLiteral("Typ")].asInteger(), 1);
    } else {
        EXPECT_FALSE(QFileInfo::exists(file()));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokerClose,
                         ::testing::Values(CloseCase{"Nothing", false, false, false},
                                           CloseCase{"TypedName", true, false, false},
                                           CloseCase{"PostedRole", false, true, false},
                                           CloseCase{"BothWithFile", true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Broker, BeendenAsksToEndTheProgramAndOnlyTheButtonsClose)
{
    SetRecord(0, QString(), QStringLiteral("00000-00"));
    // Not closeable: the close button then means ending the program, and Esc or the window's close
    // request must not get the user past the dialog.
    Tf_maklerdaten& d = Open(1, false);
    d.show();
    // QDialog answers Esc by calling reject(), so the direct call takes the same path.
    d.reject();   // Esc
    EXPECT_TRUE(d.isVisible());
    d.close();    // the window's close request
    EXPECT_TRUE(d.isVisible());
    d.b_schliessenClick();
    EXPECT_FALSE(d.isVisible());
    // The dialog merely records the wish, which is why the test can go on and query it after
    // closing.
    EXPECT_TRUE(d.EndProgramRequested());
}

// The link beside the broker number opens the partner sign-up page in the browser; when
// that fails, the user is told so.
namespace {
// Shared between the tests and the free function below, so a test has to reset both variables
// before it uses them.
QStringList g_opened;
bool g_openWorks = true;
// Stands in for the browser: notes the address and reports success or failure as g_openWorks says.
bool RecordOpen(const QString& target)
{
    g_opened << target;
    return g_openWorks;
}
}  // namespace

TEST_F(Broker, VmNumberLinkOpensTheSignUpPageOrSaysWhyNot)
{
    SetRecord(1, QStringLiteral("Anna"), QStringLiteral("12345-67"));
    Tf_maklerdaten& d = Open(1, true);
    Shell::setOpener(&RecordOpen);
    g_opened.clear();
    g_openWorks = true;
    d.b_vmnr_link->click();
    const QString page = Settings::Get().partnerSignUpUrl();
    EXPECT_EQ(g_opened, QStringList{page});
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.lastText().toStdString();

    g_openWorks = false;
    d.b_vmnr_link->click();
    Shell::setOpener(nullptr);
    // Two clicks but one message: the first opening succeeded and stayed silent.
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.lastText(),
              QStringLiteral("Die Adresse \"%1\" konnte nicht im Browser geöffnet werden.").arg(page));
}

TEST_F(Broker, WriteErrorIsShownAndTheDialogStaysOpen)
{
    SetRecord(2, QStringLiteral("Karl"), QStringLiteral("00000-00"));
    // ZL24 is a file: the folder cannot be made.
    QFile blocker(home->path() + QStringLiteral("/Documents/ZL24"));
    // Opening for writing creates the file, which then occupies the name the folder needs.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Tf_maklerdaten& d = Open(1, true);
    // The record is a valid customer, so the name and number checks pass and the error comes from
    // writing.
    d.b_speichernClick();
    // Must stop here on failure, because front() on an empty list is undefined.
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.requests().front().type, MsgType::Error);
    EXPECT_NE(d.result(), QDialog::Accepted);
}

TEST_F(Broker, SavingReplacesAnExistingFile)
{
    SetRecord(1, QStringLiteral("Erst"), QStringLiteral("12345-67"));
    Open(1, true).b_speichernClick();
    // The record is left in Edit on purpose of the next step: the second dialog opens on an
    // unposted change and has to save it.
    record().edit();
    record()[QStringLiteral("Name")].setValue(QStringLiteral("Zweit"));
    Open(1, true).b_speichernClick();
    EXPECT_EQ((*ReadTableFile(file()))[QStringLiteral("Name")].asString(), QStringLiteral("Zweit"));
    const QStringList left = QDir(QFileInfo(file()).absolutePath()).entryList(QDir::Files);
    // Exactly one file in the folder shows both that the second save reused the name and that
    // nothing else was left beside it.
    EXPECT_EQ(left, QStringList{QFileInfo(file()).fileName()}) << "no temporary file stays";
}
