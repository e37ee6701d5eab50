// "Vertragsdruck" in its three modes, its folder tree and commands, the save question,
// and the two editors of the definition grid.
#include "dokument_fixture.h"
#include "support/waits.h"

#include "platform/rest/restclient.h"
#include "platform/system/inputgate.h"
#include "platform/widgets/dbgrid.h"
#include "platform/widgets/dbnavigator.h"
#include "platform/widgets/dbwidgets.h"
#include "platform/widgets/reportdesigner.h"
#include "records/u_dokument_definition.h"
#include "records/u_edit_placeholders.h"
#include "records/u_select_paths.h"

#include <QComboBox>
#include <QScopeGuard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace zl24;
using namespace zl24::test;

namespace {

// Finds a control by its object name at any depth and insists on exactly one. A missing or doubled
// name is reported with that name and gives null, so a renamed control shows up as a failed check
// on its own name.
template <class T>
T* Child(QObject* parent, const char* name)
{
    const QList<T*> found = parent->findChildren<T*>(QLatin1String(name));
    EXPECT_EQ(found.size(), 1) << name;
    return found.size() == 1 ? found.first() : nullptr;
}

// Every test starts with contract 1003 loaded in a stub module and with the wait messages recorded
// instead of shown.
class Fenster : public DokumentTest {
protected:
    void SetUp() override
    {
        DokumentTest::SetUp();
        // A shown message is written as "+" and its text, a hidden one as "-". One list therefore
        // holds both the texts and their order, and a message left standing is seen by a missing
        // "-" at the end.
        dm_start->loadingMessage.show = [this](const QString& t) { waits << u'+' + t; };
        dm_start->loadingMessage.hide = [this] { waits << QStringLiteral("-"); };
        dm_start->ActiveModule = mtKX24;
        window = std::make_unique<StubModul>();
        ASSERT_TRUE(window->dm.LoadAntragDataOnly(1003));
    }
    // This name hides the Folder of the base class that takes a text and gives a path; that one
    // has to be called as DokumentTest::Folder.
    static QTreeWidgetItem* Folder(TfDokumentDefinition& f, qint64 key)
    {
        return Child<DbTreeList>(&f, "tl_ordner")->itemOfKey(key);
    }
    // Clicks the middle of the row's first cell, in the coordinates of the viewport, which is what
    // receives the mouse in an item view. The row must be scrolled into view for the click to
    // reach it.
    static void ChooseRow(TfDokumentDefinition& f, int row)
    {
        auto* g = Child<DbGridView>(&f, "g_dokumente");
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, 0)).center());
    }
    QStringList waits;
};

TEST_F(Fenster, EveryDocumentedControlWithItsCaption)
{
    auto f = Open(true);
    // The window lists its own binding problems, and on a failure the whole list is printed.
    EXPECT_TRUE(f->bindingProblems().isEmpty()) << f->bindingProblems().join(u'\n').toStdString();
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Vertragsdruck"));
    struct Caption {
        const char* name;
        const char* text;
    };
    // The captions are held as plain char text, and fromUtf8 is needed for the umlauts in them.
    for (const Caption& c : {Caption{"b_neu", "Neues Dokument anlegen"}, Caption{"b_kopieren", "Dokument kopieren"},
                             Caption{"b_template", "Template bearbeiten"}, Caption{"b_erzeugen", "Dokument erzeugen"},
                             Caption{"b_auswaehlen", "Auswählen"}, Caption{"b_schliessen", "Schließen"},
                             Caption{"b_alles_ausblenden", "Alles ausblenden"}, Caption{"b_alles_einblenden", "Alles Einblenden"},
                             Caption{"b_icons_bearbeiten", "Icons bearbeiten"}})
        EXPECT_EQ(Child<QPushButton>(f.get(), c.name)->text(), QString::fromUtf8(c.text)) << c.name;
    // These buttons carry their meaning in the tooltip, so that is compared instead of a text.
    for (const Caption& c : {Caption{"b_gruppe_hinzufuegen", "Gruppe hinzufügen"}, Caption{"b_gruppe_loeschen", "Gruppe löschen"},
                             Caption{"b_gruppe_speichern", "Änderung speichern"}})
        EXPECT_EQ(Child<QToolButton>(f.get(), c.name)->toolTip(), QString::fromUtf8(c.text)) << c.name;
    EXPECT_TRUE(Child<QToolButton>(f.get(), "b_gruppe_bearbeiten"));
    EXPECT_EQ(Child<QGroupBox>(f.get(), "gb_einstellungen")->title(), QStringLiteral("Zusätzliche Einstellungen"));
    // Both mail boxes carry the same hint, so it is written once and checked against each.
    const QString hint = QStringLiteral("Dokument wird nach der Erstellung per E-Mail versendet (Nur wenn der Kunde auf E-Mail-Versand steht)");
    for (const Caption& c : {Caption{"cb_xml", "XML erzeugen"}, Caption{"cb_pdf", "PDF speichern"},
                             Caption{"cb_email", "E-Mail versenden"}, Caption{"cb_passwort", "Passwortschutz für E-Mail-Anhang"}})
        EXPECT_EQ(Child<DbCheckBox>(f.get(), c.name)->text(), QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(Child<DbCheckBox>(f.get(), "cb_email")->toolTip(), hint);
    EXPECT_EQ(Child<DbCheckBox>(f.get(), "cb_passwort")->toolTip(), hint);
    EXPECT_TRUE(Child<DbLookupComboBox>(f.get(), "lc_email"));
    EXPECT_TRUE(Child<DbLookupComboBox>(f.get(), "lc_passworttyp"));
    EXPECT_EQ(Child<QLineEdit>(f.get(), "e_ordner_finden")->placeholderText(), QStringLiteral("Ordner finden ..."));
    auto* g = Child<DbGridView>(f.get(), "g_dokumente");
    EXPECT_EQ(g->columnCaption(QStringLiteral("Bezeichnung")), QStringLiteral("Bezeichnung"));
    EXPECT_EQ(g->columnCaption(QStringLiteral("Ausgabe_Dateiname")), QStringLiteral("Ausgabe - Dateiname"));
    EXPECT_EQ(g->columnCaption(QStringLiteral("Ausgabe_Pfad")), QStringLiteral("Ausgabe - Pfad(e)"));
    EXPECT_EQ(g->columnCaption(QStringLiteral("Modul_ID")), QStringLiteral("Modul"));
    EXPECT_EQ(g->emptyText(), QStringLiteral("<Keine Dokumente vorhanden>"));
    // The whole record is compared: opening the window shows one message and hides it again. The
    // contract loaded in SetUp left no entry, although recording had already begun.
    EXPECT_EQ(waits, (QStringList{QStringLiteral("+Lade Vertragsdokumente vom Server"), QStringLiteral("-")}));
}

TEST_F(Fenster, ModeSetterOrderDecidesThePieces)
{
    // The first two members are the mode, the rest the state expected of the pieces. Some members
    // stand for two widgets: edit also covers the edit triggers of the grid, ordnerButtons the
    // icon button, and erzeugen the close button.
    struct Case {
        bool administration;
        bool selection;
        bool edit, navigator, dateiname, ordnerButtons, ordnerNav, erzeugen, auswaehlen;
    };
    // The last row is the mixed case. Selection takes away the edit panel, the navigator and the
    // command to produce, but the file name column and the folder buttons of the administration
    // stay.
    const Case cases[] = {
        {true, false, true, true, true, true, true, true, false},
        {false, false, false, false, false, false, true, true, false},
        {false, true, false, false, false, false, false, false, true},
        {true, true, false, false, true, true, false, false, true},
    };
    for (const Case& c : cases) {
        // Names the mode in each failure message, since the checks below are the same lines for
        // all four rows.
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.administration).arg(c.selection).toStdString());
        auto f = Open(c.administration, c.selection);
        EXPECT_EQ(Child<QWidget>(f.get(), "p_edit")->isVisible(), c.edit);
        EXPECT_EQ(Child<QWidget>(f.get(), "p_dokument_nav")->isVisible(), c.navigator);
        EXPECT_EQ(Child<DbGridView>(f.get(), "g_dokumente")->isColumnVisible(QStringLiteral("Ausgabe_Dateiname")), c.dateiname);
        EXPECT_EQ(Child<DbGridView>(f.get(), "g_dokumente")->editTriggers() != QAbstractItemView::NoEditTriggers, c.edit);
        // isHidden asks for the button's own flag, while isVisible is also false when a parent is
        // hidden. The mixed case expects these buttons not hidden although p_ordner_nav is not
        // visible.
        EXPECT_EQ(!Child<QToolButton>(f.get(), "b_gruppe_hinzufuegen")->isHidden(), c.ordnerButtons);
        EXPECT_EQ(!Child<QPushButton>(f.get(), "b_icons_bearbeiten")->isHidden(), c.ordnerButtons);
        EXPECT_EQ(Child<QWidget>(f.get(), "p_ordner_nav")->isVisible(), c.ordnerNav);
        EXPECT_EQ(Child<QPushButton>(f.get(), "b_erzeugen")->isVisible(), c.erzeugen);
        EXPECT_EQ(Child<QPushButton>(f.get(), "b_schliessen")->isVisible(), c.erzeugen);
        EXPECT_EQ(Child<QPushButton>(f.get(), "b_auswaehlen")->isVisible(), c.auswaehlen);
    }
}

TEST_F(Fenster, FolderTreeFiltersTheDefinitions)
{
    auto f = Open(true);
    auto* tree = Child<DbTreeList>(f.get(), "tl_ordner");
    // The tree has three folders at the top, but the label below counts five, because it includes
    // the nested ones such as folder 2 under folder 1.
    EXPECT_EQ(tree->topLevelItemCount(), 3);
    ASSERT_TRUE(Folder(*f, 2));
    EXPECT_EQ(DbTreeList::KeyOf(Folder(*f, 2)->parent()), 1);
    EXPECT_EQ(Child<QLabel>(f.get(), "l_ordner_anzahl")->text(), QStringLiteral("5 Ordner"));
    // Choosing a folder filters the table itself, so its record count and the label move together:
    // three definitions in folder 2, one in folder 4.
    ChooseFolder(*f, 2);
    EXPECT_EQ(f->module().q_dokument.recordCount(), 3);
    EXPECT_EQ(Child<QLabel>(f.get(), "l_anzahl")->text(), QStringLiteral("Anzahl: 3"));
    ChooseFolder(*f, 4);
    EXPECT_EQ(Child<QLabel>(f.get(), "l_anzahl")->text(), QStringLiteral("Anzahl: 1"));

    QTest::mouseClick(Child<QPushButton>(f.get(), "b_alles_ausblenden"), Qt::LeftButton);
    // Folder 1 is the one to look at because it has a child; its state shows whether the command
    // reached the tree.
    EXPECT_FALSE(Folder(*f, 1)->isExpanded());
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_alles_einblenden"), Qt::LeftButton);
    EXPECT_TRUE(Folder(*f, 1)->isExpanded());
    // The second column appears only while the icons are being edited.
    EXPECT_TRUE(tree->isColumnHidden(1));
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_icons_bearbeiten"), Qt::LeftButton);
    EXPECT_FALSE(tree->isColumnHidden(1));
    // The search ignores case and takes part of a name: "poli" finds the folder "Policen".
    QTest::keyClicks(Child<QLineEdit>(f.get(), "e_ordner_finden"), QStringLiteral("poli"));
    EXPECT_FALSE(Folder(*f, 2)->isHidden());
    EXPECT_FALSE(Folder(*f, 1)->isHidden());   // the way to a match stays
    EXPECT_TRUE(Folder(*f, 4)->isHidden());

    // A definition dropped on a folder moves; on the root level nothing happens.
    ChooseFolder(*f, 2);
    // The signal is sent by hand with what a drop would carry, the definition's number as text and
    // the key of the target folder. Key 0 is the root level, so folder 2 keeps its three
    // definitions; the drop on folder 5 then leaves two.
    Q_EMIT tree->rowDropped(QStringLiteral("1"), 0);
    EXPECT_EQ(f->module().q_dokument.recordCount(), 3);
    Q_EMIT tree->rowDropped(QStringLiteral("1"), 5);
    EXPECT_EQ(f->module().q_dokument.recordCount(), 2);
    // The caption of the close button is the visible sign that the move counts as an unsaved
    // change.
    EXPECT_EQ(Child<QPushButton>(f.get(), "b_schliessen")->text(), QStringLiteral("Speichern / Schließen"));
}

// A definition dragged from the grid (administration only) and dropped onto a folder.
TEST_F(Fenster, DefinitionDraggedOntoAFolderMovesThere)
{
    auto readOnly = Open(false);
    ChooseFolder(*readOnly, 2);
    // Without the administration right the grid gives no drag data at all, so a drag cannot even
    // start.
    EXPECT_EQ(Child<DbGridView>(readOnly.get(), "g_dokumente")->rowMimeData(0), nullptr);

    auto f = Open(true);
    ChooseFolder(*f, 2);
    auto* g = Child<DbGridView>(f.get(), "g_dokumente");
    auto* tree = Child<DbTreeList>(f.get(), "tl_ordner");
    // Reads the number from row 0 directly, whichever record is current, because the drag below
    // also takes row 0.
    const qint64 id = f->module().q_dokument.rowValue(0, f->module().q_dokument.fieldByName(QStringLiteral("Dokument_Definition_ID")).index()).toLongLong();
    // The caller owns the drag data. The events below only point to it, so it has to live until
    // the drop is done.
    std::unique_ptr<QMimeData> mime(g->rowMimeData(0));
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->data(DbGridView::RowMimeType()), QByteArray::number(id));
    const int before = f->module().FolderContentCount(5);
    // The position is that of folder 5 in the viewport, and the events are sent to the viewport
    // too; the target folder follows from this point alone.
    const QPoint at = tree->visualItemRect(Folder(*f, 5)).center();
    // Enter, move and drop are sent in the order Qt uses for a real drag.
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(tree->viewport(), &drop);
    // Counted on both sides: folder 5 has one more, and the three definitions of the chosen folder
    // 2 have become two.
    EXPECT_EQ(f->module().FolderContentCount(5), before + 1);
    EXPECT_EQ(f->module().q_dokument.recordCount(), 2);
    EXPECT_EQ(Child<QPushButton>(f.get(), "b_schliessen")->text(), QStringLiteral("Speichern / Schließen"));
    // Takes back the change mark, so that the window does not end with unsaved work.
    f->module().setDataChanged(false);
}

TEST_F(Fenster, SaveQuestionOnClose)
{
    // sent means that the data arrived, not that a call was made. In the faulty case the call is
    // made and fails, so sent is false while one call is still expected below.
    struct Case {
        MsgButton answer;
        const char* fault;
        bool sent;
        bool closed;
    };
    const Case cases[] = {
        {MsgButton::No, nullptr, false, true},
        {MsgButton::Yes, nullptr, true, true},
        {MsgButton::Yes, "error", false, false},
    };
    for (const Case& c : cases) {
        // Each case gets its own window with one new definition, so that there is a change to ask
        // about.
        auto f = Open(true);
        ChooseFolder(*f, 3);
        QTest::mouseClick(Child<QPushButton>(f.get(), "b_neu"), Qt::LeftButton);
        EXPECT_EQ(Child<QPushButton>(f.get(), "b_schliessen")->text(), QStringLiteral("Speichern / Schließen"));
        ClearCalls();
        // The fault is set after the window has loaded and just for the saving call, so opening is
        // not affected.
        if (c.fault)
            AddFault(QStringLiteral("UpdateDokumentDefinitionen"), 1, QLatin1String(c.fault), QStringLiteral("Datenbank weg"));
        messages.clear();
        messages.answer(c.answer);
        QTest::mouseClick(Child<QPushButton>(f.get(), "b_schliessen"), Qt::LeftButton);
        // first() must not be called on an empty list, so the test stops here if no question came.
        ASSERT_FALSE(messages.texts().isEmpty());
        EXPECT_EQ(messages.texts().first(), QStringLiteral("Sollen die Änderungen gespeichert werden?"));
        EXPECT_EQ(Calls(QStringLiteral("UpdateDokumentDefinitionen")).size(), c.fault ? 1 : c.sent ? 1 : 0);
        EXPECT_EQ(f->isVisible(), !c.closed);
        // After a failed save the window stays open and still counts the data as changed, so the
        // clerk's work is not lost and can be saved again.
        if (c.fault) {
            EXPECT_EQ(messages.texts().size(), 2);   // the error box
            EXPECT_TRUE(f->module().HasChanges());
        }
        // Ends the fault before the next round opens a window and loads from the same server.
        ClearFaults();
        f->module().setDataChanged(false);
    }
    // Read-only: never a question.
    auto f = Open(false);
    // Moving to another record is not a change, and closing afterwards must not ask.
    f->module().q_dokument.next();
    messages.clear();
    f->close();
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(Fenster, NewCopyAndSettings)
{
    auto f = Open(true);
    ChooseFolder(*f, 2);
    ChooseRow(*f, 0);
    // The same command is run twice. With No the folder keeps its three definitions, with Yes it
    // has four.
    messages.answer(MsgButton::No);
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_kopieren"), Qt::LeftButton);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Soll das ausgewählte Dokument wirklich kopiert werden?"));
    EXPECT_EQ(f->module().q_dokument.recordCount(), 3);
    messages.answer(MsgButton::Yes);
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_kopieren"), Qt::LeftButton);
    EXPECT_EQ(f->module().q_dokument.recordCount(), 4);
    // The copy is the current record afterwards and is told apart by the ending of its name.
    EXPECT_TRUE(f->module().q_dokument[QStringLiteral("Bezeichnung")].asString().endsWith(QStringLiteral(" (Kopie)")));

    // The mail choice follows "E-Mail versenden"; every tick is posted at once.
    auto* email = Child<DbCheckBox>(f.get(), "cb_email");
    auto* passwort = Child<DbCheckBox>(f.get(), "cb_passwort");
    // A new definition starts without mail, so the choice of the mail is locked until the box is
    // ticked.
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_neu"), Qt::LeftButton);
    EXPECT_FALSE(Child<DbLookupComboBox>(f.get(), "lc_email")->isEnabled());
    Tick(email);
    // Browse means that the tick has been posted and the record is no longer being edited.
    EXPECT_EQ(f->module().q_dokument.state(), TableState::Browse);
    EXPECT_EQ(f->module().q_dokument[QStringLiteral("IstEmailVerand")].asInteger(), -1);
    EXPECT_TRUE(Child<DbLookupComboBox>(f.get(), "lc_email")->isEnabled());
    Tick(passwort);
    EXPECT_TRUE(Child<DbLookupComboBox>(f.get(), "lc_passworttyp")->isEnabled());
    // The second click on the same box takes the tick back: the field goes from -1 to 0 and the
    // choice is locked again.
    Tick(email);
    EXPECT_EQ(f->module().q_dokument[QStringLiteral("IstEmailVerand")].asInteger(), 0);
    EXPECT_FALSE(Child<DbLookupComboBox>(f.get(), "lc_email")->isEnabled());
    f->module().setDataChanged(false);
}

TEST_F(Fenster, EllipsisEditorsOfTheGrid)
{
    auto f = Open(true);
    ChooseFolder(*f, 2);
    ChooseRow(*f, 1);
    QString offered;
    // Takes the place of the folder dialog. It notes the text it was given and returns a fixed
    // list, so both directions can be checked without a modal window.
    f->selectPaths = [&](const QString& text) {
        offered = text;
        return QStringLiteral("/a;EMAIL|/b");
    };
    MemTable* table = nullptr;
    // Also notes the table offered for the placeholders. The returned text is the old one with an
    // addition, which shows that the editor got the current value.
    f->editPlaceholders = [&](const QString& text, MemTable* t) {
        table = t;
        return text + QStringLiteral("_[name]");
    };
    // The file name is kept before the editors run, because the expected result is built from it.
    const QString before = f->module().q_dokument[QStringLiteral("Ausgabe_Dateiname")].asString();
    f->PfadeBearbeiten();
    EXPECT_FALSE(offered.isEmpty());
    EXPECT_EQ(f->module().q_dokument[QStringLiteral("Ausgabe_Pfad")].asString(), QStringLiteral("/a;EMAIL|/b"));
    f->DateinameBearbeiten();
    // The placeholders come from the contract of the open tariff window, not from the definitions.
    EXPECT_EQ(table, &window->dm.q_antrag);
    EXPECT_EQ(f->module().q_dokument[QStringLiteral("Ausgabe_Dateiname")].asString(), before + QStringLiteral("_[name]"));
    EXPECT_EQ(f->module().q_dokument.state(), TableState::Browse);
    // Without a tariff window: the message, and the dates alone.
    f->module().activeModul = [] { return static_cast<TF_Modul*>(nullptr); };
    f->DateinameBearbeiten();
    EXPECT_EQ(messages.lastText(), QStringLiteral("Fehler beim Ermitteln der Platzhalter!"));
    EXPECT_EQ(table, nullptr);
    // The "…" button of the cell runs the same editor.
    auto* g = Child<DbGridView>(f.get(), "g_dokumente");
    // Row 1 is the row chosen at the start, so the button works on the path that was written
    // above.
    const QModelIndex cell = g->model()->index(1, g->columnOf(QStringLiteral("Ausgabe_Pfad")));
    g->setCurrentIndex(cell);
    g->edit(cell);
    auto* button = g->viewport()->findChild<QToolButton*>(QStringLiteral("ellipsis"));
    ASSERT_TRUE(button);
    // Emptied so that the value checked below can only come from the click on the button.
    offered.clear();
    f->selectPaths = [&](const QString& text) {
        offered = text;
        return QStringLiteral("/c");
    };
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(offered, QStringLiteral("/a;EMAIL|/b"));
    EXPECT_EQ(f->module().q_dokument[QStringLiteral("Ausgabe_Pfad")].asString(), QStringLiteral("/c"));
    f->module().setDataChanged(false);
}

TEST_F(Fenster, DokumentErzeugen)
{
    auto f = Open(false);
    ChooseFolder(*f, 4);
    // The contract is saved first; a refused save ends it.
    window->saveResult = false;
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_erzeugen"), Qt::LeftButton);
    EXPECT_EQ(window->saveCalls, 1);
    EXPECT_TRUE(messages.texts().isEmpty());
    window->saveResult = true;
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_erzeugen"), Qt::LeftButton);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Es wurde kein gültiges Dokument ausgewählt!"));   // no template
    ChooseFolder(*f, 2);
    ASSERT_TRUE(f->module().q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 2));
    // The qualification is needed because Fenster has a Folder of its own, which gives a tree
    // item.
    const QString ablage = DokumentTest::Folder(QStringLiteral("ablage"));
    // The window is read-only here, so the path is written through the table and not through the
    // grid.
    f->module().q_dokument.edit();
    f->module().q_dokument[QStringLiteral("Ausgabe_Pfad")].setAsString(ablage);
    f->module().q_dokument.post();
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_erzeugen"), Qt::LeftButton);
    // One opened file in all: the two earlier tries, the refused save and the missing template,
    // opened none.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().startsWith(ablage));
    EXPECT_TRUE(PdfText(opened.first()).contains(QStringLiteral("Ihr Vertrag")));
}

TEST_F(Fenster, SelectionModeReturnsTheDefinition)
{
    auto f = Open(false, true);
    ChooseFolder(*f, 2);
    ChooseRow(*f, 1);
    QTest::mouseClick(Child<QPushButton>(f.get(), "b_auswaehlen"), Qt::LeftButton);
    EXPECT_EQ(f->result(), QDialog::Accepted);
    // The result carries the number for the program and, for display, the folder name, an arrow
    // and the name of the definition.
    EXPECT_EQ(f->SelectedID, f->module().q_dokument[QStringLiteral("Dokument_Definition_ID")].asLargeInt());
    EXPECT_EQ(f->SelectedText, QStringLiteral("Policen -> ") + f->module().q_dokument[QStringLiteral("Bezeichnung")].asString());
    // A double click does the same.
    auto g = Open(false, true);
    ChooseFolder(*g, 3);
    auto* grid = Child<DbGridView>(g.get(), "g_dokumente");
    const QPoint at = grid->visualRect(grid->model()->index(0, 0)).center();
    // The single click before the double click makes the row current, as happens by hand.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(g->result(), QDialog::Accepted);
    EXPECT_TRUE(g->SelectedText.startsWith(QStringLiteral("Anschreiben -> ")));
}

TEST_F(Fenster, PlaceholderEditor)
{
    MemTable& antrag = window->dm.q_antrag;
    // The list has two parts: seven date placeholders in a fixed order at 0 to 6, then those of
    // the table, sorted by name.
    const auto entries = TfEditPlaceholders::Entries(PT_FILENAME, &antrag);
    ASSERT_GT(entries.size(), 7);
    EXPECT_EQ(entries[0].first, QStringLiteral("[YYYY] Aktuelle Jahr"));
    EXPECT_EQ(entries[6], qMakePair(QStringLiteral("[YM] Datum als YYYY_MM"), QStringLiteral("YM")));
    // The first field stands at 7, so comparing begins with the pair 7 and 8. Starting earlier
    // would compare a field with [YM]. Equal names are allowed.
    for (int i = 8; i < entries.size(); ++i)
        EXPECT_LE(entries[i - 1].second.compare(entries[i].second, Qt::CaseInsensitive), 0);
    // Without a table only the seven date placeholders are left.
    EXPECT_EQ(TfEditPlaceholders::Entries(PT_FILENAME, nullptr).size(), 7);

    TfEditPlaceholders e;
    e.setQuery(&antrag);
    e.setText(QStringLiteral("Dok__[YM]"));
    EXPECT_EQ(e.windowTitle(), QStringLiteral("Platzhalter anpassen"));
    QTextCursor c = e.memo()->textCursor();
    // "Dok_" has four characters, so the cursor stands between the two underscores and the
    // placeholder must land there: Dok_[geburtsdatum]_[YM].
    c.setPosition(4);
    e.memo()->setTextCursor(c);
    QListWidgetItem* item = nullptr;
    // The entry is searched by its text, because its position depends on the fields of the
    // contract. Case is ignored here and in the results below.
    for (int i = 0; i < e.list()->count(); ++i)
        if (e.list()->item(i)->text().compare(QStringLiteral("[geburtsdatum]"), Qt::CaseInsensitive) == 0)
            item = e.list()->item(i);
    ASSERT_TRUE(item);
    e.show();
    // The click needs the place of the item on the screen, which is reliable only once the window
    // is really shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e, zl24::test::kWaitMs));
    const QPoint at = e.list()->visualItemRect(item).center();
    QTest::mouseClick(e.list()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(e.list()->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(e.Text().toLower(), QStringLiteral("dok_[geburtsdatum]_[ym]"));
    // The inserted placeholder stays selected, brackets included.
    EXPECT_EQ(e.memo()->textCursor().selectedText().toLower(), QStringLiteral("[geburtsdatum]"));
    EXPECT_EQ(e.list()->toolTip(), QStringLiteral("Doppelklick zum Hinzufügen"));

    // Where the placeholder goes: at the cursor, or at the start of a selection (made in
    // either direction), whose text stays after it.
    const struct {
        int anchor, position;
        const char* result;
    } cases[] = {
        {4, 7, "Dok_[YM]ABC_x"},   // "ABC" selected left to right
        {7, 4, "Dok_[YM]ABC_x"},   // and right to left
        {4, 4, "Dok_[YM]ABC_x"},   // no selection
        {9, 9, "Dok_ABC_x[YM]"},
        {0, 9, "[YM]Dok_ABC_x"},   // everything selected
    };
    for (const auto& k : cases) {
        e.setText(QStringLiteral("Dok_ABC_x"));
        QTextCursor sel = e.memo()->textCursor();
        // The first call sets the anchor and the second drags the cursor away from it. With 7 and
        // then 4 the anchor lies behind the cursor, and the smaller of the two, 4, is where the
        // placeholder must go.
        sel.setPosition(k.anchor);
        sel.setPosition(k.position, QTextCursor::KeepAnchor);
        e.memo()->setTextCursor(sel);
        e.InsertPlaceholder(QStringLiteral("YM"));
        EXPECT_EQ(e.Text(), QString::fromUtf8(k.result)) << k.anchor << "-" << k.position;
        EXPECT_EQ(e.memo()->textCursor().selectedText(), QStringLiteral("[YM]"));
    }
}

TEST_F(Fenster, FolderListEditor)
{
    Tf_selectPaths p;
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Pfade auswählen"));
    // The text is split at the semicolons into one list entry per folder; the mark stays with its
    // entry.
    p.setPfade(QStringLiteral("/a;EMAIL|/b"));
    EXPECT_EQ(p.list()->count(), 2);
    struct Case {
        int row;
        const char* mark;
        const char* expected;
    };
    // The rows build on each other and must keep their order: each starts from the list the row
    // before left. A new mark replaces the old one, so POST becomes EMAIL, and "-" removes the
    // mark from the chosen entry alone.
    const Case cases[] = {
        {1, "-", "/a;/b"},
        {0, "POST", "POST|/a;/b"},
        {0, "EMAIL", "EMAIL|/a;/b"},
        {1, "EMAIL", "EMAIL|/a;EMAIL|/b"},
        {1, "-", "EMAIL|/a;/b"},
    };
    for (const Case& c : cases) {
        p.list()->setCurrentRow(c.row);
        p.ApplyMark(QString::fromUtf8(c.mark));
        EXPECT_EQ(p.Pfade(), QString::fromUtf8(c.expected)) << c.mark;
    }
    // Empty entries are kept; added folders come without mark; selected ones go.
    p.setPfade(QStringLiteral("/a;;/c"));
    EXPECT_EQ(p.list()->count(), 3);
    // Takes the place of the folder dialog and returns the chosen folder.
    p.chooseFolder = [](const QString&) { return QStringLiteral("/neu"); };
    p.AddPath();
    EXPECT_EQ(p.Pfade(), QStringLiteral("/a;;/c;/neu"));
    // Row 1 is the empty entry between /a and /c. Once it is deleted, its semicolon is gone too.
    p.list()->setCurrentRow(1);
    p.DeleteSelected();
    EXPECT_EQ(p.Pfade(), QStringLiteral("/a;/c;/neu"));
    // An empty answer stands for a cancelled dialog and must add nothing, so the count stays at
    // three.
    p.chooseFolder = [](const QString&) { return QString(); };
    p.AddPath();
    EXPECT_EQ(p.list()->count(), 3);

    // An empty list has no entry: the first folder added is the whole list.
    p.setPfade(QString());
    EXPECT_EQ(p.list()->count(), 0);
    EXPECT_EQ(p.Pfade(), QString());
    p.chooseFolder = [](const QString&) { return QStringLiteral("/erster"); };
    p.AddPath();
    EXPECT_EQ(p.Pfade(), QStringLiteral("/erster"));
    // A list of one empty entry is still written as it was.
    p.setPfade(QStringLiteral(";"));
    EXPECT_EQ(p.list()->count(), 2);
    EXPECT_EQ(p.Pfade(), QStringLiteral(";"));
}

}  // namespace

namespace {

// Runs fn on the report designer as soon as it is shown, then closes it.
void OnDesigner(std::function<void(ReportDesignerDialog&)> fn)
{
    // fn is copied into the handler, because the designer appears only after this function has
    // returned.
    OnModal<ReportDesignerDialog>([fn](ReportDesignerDialog& d) {
        fn(d);
        d.accept();
    });
}

TEST_F(Fenster, LoadErrorShowsNoWindow)
{
    // The server answers with an error, or the connection is dropped. Both must end alike: one
    // message, the wait message taken away and no window left.
    for (const char* action : {"error", "drop"}) {
        AddFault(QStringLiteral("GetDokumentDefinitionen"), 1, QLatin1String(action), QStringLiteral("Datenbank weg"));
        messages.clear();
        waits.clear();
        ShowDokumentDefinitionen(true);
        EXPECT_EQ(messages.texts().size(), 1) << action;
        EXPECT_EQ(waits.last(), QStringLiteral("-"));
        // ShowDokumentDefinitionen returns nothing, so the window is looked for among the
        // program's top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<TfDokumentDefinition*>(w) && w->isVisible());
    }
    // Without a fault the window is there, non-modal, and frees itself when closed.
    ShowDokumentDefinitionen(false);
    TfDokumentDefinition* shown = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<TfDokumentDefinition*>(w); f && f->isVisible())
            shown = f;
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->isModal());
    EXPECT_FALSE(shown->IsAdministration());
    // A QPointer becomes null when its object is deleted, so the end of the window can be seen
    // without touching freed memory.
    QPointer<TfDokumentDefinition> guard(shown);
    shown->close();
    // Deletion on close is only queued, and no event loop runs here to carry it out, so the queued
    // deletions are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(Fenster, TemplateDesignerWritesIntoTheDefinition)
{
    auto f = Open(true);
    ChooseFolder(*f, 4);   // the definition without template
    ASSERT_TRUE(f->module().q_dokument[QStringLiteral("Vorlage")].isNull());
    ClearCalls();
    // The designer is opened and accepted without saving, so the field for the template must stay
    // null.
    OnDesigner([](ReportDesignerDialog&) {});
    f->TemplateBearbeiten();
    // The designer saw the sample of the grouping dataset; nothing changed, nothing written.
    const QJsonArray args = Args(QStringLiteral("GetAuswertung"));
    EXPECT_EQ(args.at(0).toInt(), 1);
    EXPECT_EQ(args.at(2).toInt(), 5);
    EXPECT_TRUE(f->module().q_dokument[QStringLiteral("Vorlage")].isNull());

    ChooseFolder(*f, 2);
    ASSERT_TRUE(f->module().q_dokument.locate(QStringLiteral("Dokument_Definition_ID"), 2));
    // The stored template is kept for the comparison, because the test checks that it changed and
    // not how.
    const QByteArray before = f->module().q_dokument[QStringLiteral("Vorlage")].asBytes();
    OnDesigner([](ReportDesignerDialog& d) {
        EXPECT_TRUE(d.selectByName(QStringLiteral("Briefkopf")));
        EXPECT_TRUE(d.addTextObject());
        // The save inside the designer is what hands the new template over; accepting alone wrote
        // nothing in the first part.
        EXPECT_TRUE(d.save());
    });
    f->TemplateBearbeiten();
    const QByteArray after = f->module().q_dokument[QStringLiteral("Vorlage")].asBytes();
    EXPECT_NE(after, before);
    EXPECT_TRUE(after.contains("<report"));
    // The template has been posted into the record, but saving to the server is still open, hence
    // HasChanges.
    EXPECT_EQ(f->module().q_dokument.state(), TableState::Browse);
    EXPECT_TRUE(f->module().HasChanges());
    f->module().setDataChanged(false);
}

// Calls fn with every event sent to the objects under target's watch while it lives.
class EventHook : public QObject {
public:
    // Installed on the application object, the filter sees the events of all objects of its
    // thread. Qt removes it when the hook is destroyed, so a hook on the stack ends with its
    // block.
    EventHook(QObject* target, std::function<void(QObject*, QEvent*)> fn) : m_fn(std::move(fn)) { target->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        m_fn(watched, event);
        // False lets the event go on to its receiver; the hook only looks.
        return false;
    }

private:
    std::function<void(QObject*, QEvent*)> m_fn;
};

// The end of the program asked for (a QEvent::Quit sent) while a command of the
// non-modal window waits for the server, and a second start of the same command from the
// wait: the window, which deletes itself on close, is neither closed nor deleted inside
// the command, and the second start does nothing. The command ends as without the quit;
// then the program ends, closing the window with its own question as at any other close.
// Runs in the program's event loop.
TEST_F(Fenster, QuitDuringACommandDeletesNothingAndEndsTheProgramAfterIt)
{
    struct Case {
        const char* button;
        qint64 folder;
        const char* held;        // the server call the quit comes in
        QStringList during;      // the messages of the command
        bool questionAtClose;    // unsaved changes are left for the close
        int stored;              // definitions the server holds more afterwards
    };
    const Case cases[] = {
        // The save question of "Dokument erzeugen": saved once, then the new definition
        // has no template. The window still counts itself changed, and asks at its close.
        {"b_erzeugen", 3, "UpdateDokumentDefinitionen",
         {QStringLiteral("Sollen die Änderungen gespeichert werden?"), QStringLiteral("Es wurde kein gültiges Dokument ausgewählt!")},
         true, 1},
        // "Template bearbeiten" loads the sample data, then the designer takes its input.
        {"b_template", 4, "GetAuswertung", {}, true, 0},
    };
    // Asks the server anew and counts all rows, not the filtered ones. A failed call gives -1,
    // which the check for more than 0 below catches.
    auto definitions = [] {
        DataSetListPtr list = dm_start->Server().GetDokumentDefinitionen(-1);
        return list && list->count() > 0 ? list->table(0)->allRowCount() : -1;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const int before = definitions();
        ASSERT_GT(before, 0);
        // The unique_ptr gives the window up, because it will delete itself on close and would
        // otherwise be deleted twice. The guard below deletes it if the test ends early; once the
        // window is gone the pointer is null and nothing happens.
        QPointer<TfDokumentDefinition> f = Open(true).release();
        const auto cleanUp = qScopeGuard([&f] { delete f.data(); });
        f->setAttribute(Qt::WA_DeleteOnClose);
        ChooseFolder(*f, c.folder);
        QTest::mouseClick(Child<QPushButton>(f, "b_neu"), Qt::LeftButton);   // a change to save
        auto* button = Child<QPushButton>(f, c.button);
        ASSERT_TRUE(button && button->isVisible());
        // The new definition is already made, so the counts below cover the command alone.
        ClearCalls();
        messages.clear();
        window->saveCalls = 0;

        // The designer, shown inside the command, takes its input: it is closed as it shows.
        int designers = 0;
        EventHook designerShown(qApp, [&designers](QObject* o, QEvent* e) {
            auto* d = qobject_cast<ReportDesignerDialog*>(o);
            if (e->type() != QEvent::Show || !d)
                return;
            ++designers;
            // The closing waits until the show event has been handled. With the dialog as context,
            // the call is dropped if the dialog is gone by then.
            QTimer::singleShot(0, d, [d] { d->accept(); });
        });
        if (QLatin1String(c.button) == QLatin1String("b_erzeugen"))
            messages.answer(MsgButton::Yes);   // the save question
        bool asked = false;
        bool keptDuring = false;
        // The hook reports both the beginning and the end of a wait, for any call. It acts once,
        // at the beginning of the held call.
        RestConnection::setWaitHook([&](bool waiting, const QString& method) {
            if (!waiting || method != QLatin1String(c.held) || asked)
                return;
            asked = true;
            // Runs from the events handled during the wait, so the click and the quit arrive while
            // the command is still open. The references stay valid, because the variables live
            // until the program's loop has returned.
            QTimer::singleShot(0, [&] {
                button->click();   // the second start
                QEvent quit(QEvent::Quit);
                QCoreApplication::sendEvent(qApp, &quit);
                // Carries out any deletion that the quit may have queued. Without this, a window
                // marked for deletion would still look alive in the next line.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                // The window has to exist, be visible and still be marked as running its command.
                keptDuring = f && f->isVisible() && OperationScope::Running(f);
            });
        });
        // The hook refers to variables of this round, so it is removed on every way out of it.
        const auto noHook = qScopeGuard([] { RestConnection::setWaitHook({}); });
        bool ended = false;
        QStringList during;
        // The command starts inside the program's event loop, as in real use. click() returns only
        // when the command is over, so the lines after it see the state between its end and the
        // end of the program.
        QTimer::singleShot(0, f, [&] {
            button->click();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ended = f && f->isVisible() && !OperationScope::Running(f);
            // The messages are copied before the close adds its question, so the rest of the list
            // can be checked separately below.
            during = messages.texts();
            if (c.questionAtClose)
                messages.answer(MsgButton::No);   // the close's question
        });
        const int rc = zl24::test::RunUntilTheProgramEnds();
        EXPECT_EQ(rc, 0) << "the program did not end";
        EXPECT_TRUE(asked);
        EXPECT_TRUE(keptDuring) << "the window was closed while its command ran";
        EXPECT_TRUE(ended) << "the command did not end in the window";
        // One call in all, although the button was pressed twice.
        EXPECT_EQ(Calls(QLatin1String(c.held)).size(), 1);
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(messages.texts().mid(during.size()),
                  c.questionAtClose ? QStringList{QStringLiteral("Sollen die Änderungen gespeichert werden?")} : QStringList{});
        EXPECT_EQ(window->saveCalls, QLatin1String(c.button) == QLatin1String("b_erzeugen") ? 1 : 0);
        EXPECT_EQ(designers, QLatin1String(c.button) == QLatin1String("b_template") ? 1 : 0);
        // The loop has ended, so the window's queued deletion is carried out by hand before the
        // pointer is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(f.isNull()) << "the window stayed after the program's end";
        EXPECT_EQ(definitions(), before + c.stored);
    }
}

}  // namespace
