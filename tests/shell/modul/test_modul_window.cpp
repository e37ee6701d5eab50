// The common tariff window without a server: its report functions, the message gate,
// activation, the small control helpers, and the credit and status frames.
#include "modul_fixture.h"
#include "support/waits.h"

#include "platform/format/format.h"
#include "platform/widgets/dbwidgets.h"
#include "shell/frame_guthaben.h"
#include "shell/frame_scrollbox.h"
#include "shell/frame_status.h"

#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace zl24;
using namespace zl24::test;

namespace {

// ---------------------------------------------------------------------------------
// Date functions of the window's report

struct DateCase {
    // Passed on exactly as written here, so the mixed spellings in the table also test that the
    // name lookup ignores case.
    const char* function;
    const char* date;   // "dd.mm.yyyy hh:nn"
    // Signed: a negative count goes back in time, as in AddMonth with -1 from 31.03.2024 to
    // 29.02.2024.
    int count;
    const char* expected;
};

// Goes the way a report goes: the functions are looked up and called by name through the report's
// callback, with ReportValue arguments. The declared list is checked first, then each row of
// results.
TEST(ModulReport, DateFunctionsAnswerThroughTheWindowsReport)
{
    // Worked example: one month after 31.01.2023 would be 31.02.2023, a day that does not exist,
    // so the day falls back to 28; in 2024 the same step gives 29. Going back a month from
    // 31.03.2024 clamps in the same way.
    const DateCase cases[] = {
        {"AddMonth", "31.01.2023 10:15", 1, "28.02.2023 10:15"},   // clamped to the month's end
        {"AddMonth", "31.01.2024 00:00", 1, "29.02.2024 00:00"},   // leap year
        {"AddMonth", "31.03.2024 23:59", -1, "29.02.2024 23:59"},
        {"AddYear", "29.02.2024 07:00", 1, "28.02.2025 07:00"},
        {"AddYear", "29.02.2024 07:00", -4, "29.02.2020 07:00"},
        {"ADDWEEK", "01.03.2024 12:00", 2, "15.03.2024 12:00"},    // any case
        {"addweek", "05.01.2024 08:00", -1, "29.12.2023 08:00"},
        {"AddDay", "01.03.2024 13:45", -1, "29.02.2024 13:45"},    // time of day kept
    };
    TestModul w;
    // The loop below calls this callback, so the test stops here if none is set.
    ASSERT_TRUE(w.report.userFunction());
    QStringList declared;
    // Keeps only the text before the first parenthesis, so the parameter lists are not compared.
    // The filter on the category leaves functions of other categories out of the comparison.
    for (const auto& f : w.report.functions())
        if (f.category == u"Datum/Zeit")
            declared << f.declaration.section(u'(', 0, 0);
    // List equality depends on position, so this fixes the order of the declarations as well as
    // their names.
    EXPECT_EQ(declared, (QStringList{QStringLiteral("function AddYear"), QStringLiteral("function AddMonth"),
                                     QStringLiteral("function AddWeek"), QStringLiteral("function AddDay")}));
    for (const DateCase& c : cases) {
        // Names the row in a failure message, since the checks below share the same lines for all
        // rows.
        SCOPED_TRACE(std::string(c.function) + " " + c.date + " " + std::to_string(c.count));
        ReportValue out;
        // The answer arrives in "out"; the return value tells whether the call was handled. It is
        // asserted because "out" means nothing after a refused call, which also ends the test for
        // the remaining rows.
        ASSERT_TRUE(w.report.userFunction()(
            QString::fromLatin1(c.function),
            {ReportValue::date(StrToDateTime(QString::fromLatin1(c.date))), ReportValue::number(c.count)}, out));
        // Compared as text down to the minute; seconds take no part in the comparison.
        EXPECT_EQ(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), out.toDate()), QString::fromLatin1(c.expected));
    }
}

// ---------------------------------------------------------------------------------
// Message gate

TEST(ModulMessages, SilenceShowsNothingAndGivesTheDefaultAnswers)
{
    // Declared before the window and therefore destroyed after it, so the recorder is there for
    // the window's whole life.
    RecordingPresenter messages;
    TestModul w;
    w.fSilence = true;
    w.ShowMessageForm(QStringLiteral("Hinweis"));
    // The silent answers are those that MsgButton::Yes gives with the gate open: true for a
    // question, false (the first of two buttons) for the button form, and 0 (the first entry) for
    // the choice.
    EXPECT_TRUE(w.ShowMessageFormQuestion(QStringLiteral("Frage?")));
    EXPECT_FALSE(w.ShowMessageFormButtons(QStringLiteral("Welche?"), {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(w.ShowMessageFormChoice(QStringLiteral("Welche?"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}), 0);
    // The answers alone would not show that nobody was asked; the empty request list does.
    EXPECT_TRUE(messages.requests().empty());
}

// Each reply is scripted before the call that needs it, because the question methods return only
// once they have an answer. The recorded request then shows which buttons and captions were asked
// for.
TEST(ModulMessages, OpenGateAsksWithCaptionsAndMapsTheAnswers)
{
    RecordingPresenter messages;
    TestModul w;
    // The gate is open on a new window; silence has to be switched on explicitly.
    EXPECT_FALSE(w.fSilence);
    w.ShowMessageForm(QStringLiteral("Hinweis"));
    ASSERT_EQ(messages.requests().size(), 1u);
    EXPECT_EQ(messages.lastText(), QStringLiteral("Hinweis"));

    messages.answer(MsgButton::No);
    EXPECT_FALSE(w.ShowMessageFormQuestion(QStringLiteral("Frage?")));
    messages.answer(MsgButton::Yes);
    EXPECT_TRUE(w.ShowMessageFormQuestion(QStringLiteral("Frage?")));

    const QStringList two{QStringLiteral("Erster"), QStringLiteral("Zweiter")};
    // The two captions stand for Yes and No in that order, so No means "Zweiter" and the method
    // returns true. The result tells whether the second button was chosen, not whether the user
    // agreed.
    messages.answer(MsgButton::No);
    EXPECT_TRUE(w.ShowMessageFormButtons(QStringLiteral("Welche?"), two));   // the second button
    EXPECT_EQ(messages.requests().back().captions, two);
    EXPECT_EQ(messages.requests().back().buttons, (MsgButtons{MsgButton::Yes, MsgButton::No}));
    messages.answer(MsgButton::Yes);
    EXPECT_FALSE(w.ShowMessageFormButtons(QStringLiteral("Welche?"), two));

    const QStringList three{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    // The index follows the button order Yes, No, Cancel. None, an answer without any button,
    // counts like Cancel and gives 2, so a caller's last entry should be the one that suits a
    // dismissed question.
    const std::pair<MsgButton, int> choices[] = {
        {MsgButton::Yes, 0}, {MsgButton::No, 1}, {MsgButton::Cancel, 2}, {MsgButton::None, 2}};
    for (const auto& [button, expected] : choices) {
        messages.answer(button);
        EXPECT_EQ(w.ShowMessageFormChoice(QStringLiteral("Welche?"), three), expected);
        EXPECT_EQ(messages.requests().back().buttons, (MsgButtons{MsgButton::Yes, MsgButton::No, MsgButton::Cancel}));
        EXPECT_EQ(messages.requests().back().captions, three);
    }
}

// ---------------------------------------------------------------------------------
// Creation and activation

TEST(ModulWindow, HeaderMinimumWidthAndPdfDefaults)
{
    TestModul w;
    EXPECT_EQ(w.minimumWidth(), 1000);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Modul"));
    // No delete is needed: the layout belongs to the window and makes the label the window's
    // child. The layout's own margins are set to zero, so the distance of the label from the top
    // has to come from the window.
    auto* body = new QLabel(QStringLiteral("Inhalt"));
    auto* layout = new QVBoxLayout(&w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);
    // Wider than the minimum of 1000, so the header check below shows that the header follows the
    // actual width.
    w.resize(1200, 600);
    w.show();
    // Child geometry is settled once the window is really shown, so the positions are read after
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, zl24::test::kWaitMs));
    // The header covers the pixel rows 0 to 16, which makes 17 the first row free for content.
    EXPECT_EQ(w.p_header->geometry(), QRect(0, 0, 1200, 17));
    EXPECT_GE(body->geometry().top(), 17);   // a product form starts below the header
    EXPECT_EQ(w.frxPDFExport1.title, QStringLiteral("Zelvanto24"));
    EXPECT_EQ(w.frxPDFExport1.subject, QStringLiteral("Zelvanto - PDF"));
    EXPECT_FALSE(w.frxPDFExport1.openAfterExport);
}

// Switches between two windows in one MDI area. The fixture's counter shows how often the first
// start ran, and the window state shows what the latest activation did.
TEST(ModulWindow, FirstActivationRunsTheFirstStartOnceAndEveryActivationMaximises)
{
    QMdiArea area;
    area.resize(1400, 800);
    // The area takes over both windows with their sub-windows and frees them when it is destroyed.
    auto* a = new TestModul(mtRN24);
    auto* b = new TestModul(mtKX24);
    QMdiSubWindow* subA = area.addSubWindow(a);
    QMdiSubWindow* subB = area.addSubWindow(b);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area, zl24::test::kWaitMs));
    // Takes both windows out of any maximised state first, so that the final check depends on the
    // activations that follow.
    subA->showNormal();
    subB->showNormal();
    // The order a, b, a matters: the last step activates "a" again, and without the one-time guard
    // its counter would reach 2.
    area.setActiveSubWindow(subA);
    area.setActiveSubWindow(subB);
    area.setActiveSubWindow(subA);
    EXPECT_EQ(a->firstStarts, 1);
    EXPECT_EQ(b->firstStarts, 1);
    // The flag is true after the first start has run, so true must not be read as "still to be
    // done".
    EXPECT_TRUE(a->firstStart);
    EXPECT_TRUE(subA->isMaximized());
}

// ---------------------------------------------------------------------------------
// Control helpers

TEST(ModulControls, CheckBoxesByPrefixReachNestedDataAwareBoxesOnly)
{
    // The tree is page > inner > deep, with "a" in inner and the other three boxes in deep. A
    // search through direct children alone would find none of them.
    QWidget page;
    auto* inner = new QWidget(&page);
    auto* deep = new QWidget(inner);
    auto* a = new DbCheckBox(inner);
    a->setObjectName(QStringLiteral("chk_abw_Name"));
    auto* b = new DbCheckBox(deep);
    // Upper case on purpose: the prefix given below is in lower case and still has to match.
    b->setObjectName(QStringLiteral("CHK_ABW_Geburtsdatum"));
    auto* other = new DbCheckBox(deep);
    other->setObjectName(QStringLiteral("chk_Storno"));
    // Has the right prefix but is a plain QCheckBox, so it must keep its visibility; the name
    // alone does not select a box.
    auto* plain = new QCheckBox(deep);
    plain->setObjectName(QStringLiteral("chk_abw_plain"));
    // isVisible() is true only if all ancestors are shown too, so without this call the checks for
    // visible boxes could not succeed.
    page.show();

    TestModul::ShowCheckBoxesByPrefix(&page, QStringLiteral("chk_abw_"), false);
    EXPECT_FALSE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(other->isVisible());
    EXPECT_TRUE(plain->isVisible());
    TestModul::ShowCheckBoxesByPrefix(&page, QStringLiteral("chk_abw_"), true);
    EXPECT_TRUE(a->isVisible());
    EXPECT_TRUE(b->isVisible());
}

TEST(ModulControls, ComboShowsTheFieldItIsBoundTo)
{
    MemTable list(QStringLiteral("lut_tarif"));
    list.setFieldDefs({{QStringLiteral("ID"), FieldType::Int32}, {QStringLiteral("Bezeichnung"), FieldType::String, 50}});
    list.open();
    // Gives the list the entries 1 "Tarif 1" to 3 "Tarif 3", so the key and the displayed text can
    // be checked separately.
    for (int i = 1; i <= 3; ++i) {
        list.append();
        list.fieldByName(QStringLiteral("ID")).setAsInteger(i);
        list.fieldByName(QStringLiteral("Bezeichnung")).setValue(QStringLiteral("Tarif %1").arg(i));
        list.post();
    }
    MemTable antrag(QStringLiteral("q_antrag"));
    antrag.setFieldDefs({{QStringLiteral("TarifID"), FieldType::Int32}});
    antrag.open();
    antrag.append();
    antrag.fieldByName(QStringLiteral("TarifID")).setAsInteger(2);
    antrag.post();

    // The sources and the combo point to the tables, so they are declared after them and destroyed
    // before them.
    DbDataSource listSource(&list);
    DbDataSource source(&antrag);
    DbLookupComboBox combo(&source, QStringLiteral("TarifID"));
    combo.setListSource(&listSource, QStringLiteral("ID"), QStringLiteral("Bezeichnung"));
    // Puts the combo out of step with its record: it holds 3 while the field holds 2. The
    // assertion after it makes sure of the difference, without which the synchronisation would
    // prove nothing.
    combo.setEditValue(3);
    ASSERT_EQ(combo.editValue().toInt(), 3);
    TestModul::SyncComboWithField(&combo);
    EXPECT_EQ(combo.editValue().toInt(), 2);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Tarif 2"));
    // The field wins: the synchronisation goes from the record to the control and must not write
    // the combo's 3 back.
    EXPECT_EQ(antrag.fieldByName(QStringLiteral("TarifID")).asInteger(), 2);
    TestModul::SyncComboWithField(nullptr);   // nothing to do
}

TEST(ModulControls, PictureViewerIsOwnedByTheWindow)
{
    QList<QPair<QWidget*, int>> shown;
    TModulRecordHooks hooks;
    // The lambda keeps a reference to the local list, and the hooks are set on the class, not on
    // one window. They therefore have to be taken back before this test ends.
    hooks.showImage = [&shown](QWidget* owner, int typ) { shown << qMakePair(owner, typ); };
    TF_Modul::SetRecordHooks(hooks);
    TestModul w;
    w.ShowImageDialog(3);
    // Removes the reference to "shown" and at the same time prepares the second call, which runs
    // without a hook.
    TF_Modul::SetRecordHooks({});
    w.ShowImageDialog(4);   // without the records side nothing opens
    // One entry only: the call with 3 was recorded with the window itself as owner, and the call
    // with 4 left no trace.
    EXPECT_EQ(shown, (QList<QPair<QWidget*, int>>{{&w, 3}}));
}

// ---------------------------------------------------------------------------------
// Frames

// The application record with the fields the frames show.
std::unique_ptr<MemTable> AntragRecord()
{
    auto t = std::make_unique<MemTable>(QStringLiteral("Formulardaten"));
    // The types go with the edits of the credit frame: DateTime fields stand behind the "de_"
    // edits and Float fields behind the "ce_" edits.
    QList<FieldDef> defs;
    for (const char* f : {"BezahlterBeitragszeitrum_Von", "BezahlterBeitragszeitrum_Bis",
                          "BezahlterBeitragszeitrum_AenderungZum", "Erstbeitragbis"})
        defs.append({QLatin1String(f), FieldType::DateTime});
    for (const char* f : {"BezahlterBeitrag", "BezahlterBeitrag_Guthaben", "BezahlterBeitrag_Aenderung_Beitrag",
                          "BezahlterBeitrag_Aenderung_Gebuehren", "BezahlterBeitrag_Aenderung_Gesamtbeitrag",
                          "BezahlterBeitrag_Einzahlung_Beitrag", "BezahlterBeitrag_Einzahlung_Gebuehren",
                          "BezahlterBeitrag_Einzahlung_Guthaben"})
        defs.append({QLatin1String(f), FieldType::Float});
    for (const char* f : {"IstPolicenversandPerEmail", "IstStornierung"})
        defs.append({QLatin1String(f), FieldType::Int32});
    for (const char* f : {"Status_TXT", "VertragsStatus_TXT", "Datum_BegleitscheindruckAnzeige", "PoliceGedrucktAm",
                          "PoliceGedrucktDurch", "PoliceVersendetAm", "PoliceVersendetDurch"})
        defs.append({QLatin1String(f), FieldType::String, 50});
    // The fields are defined before the table is opened, and one record is appended so that the
    // frames have a current record to show.
    t->setFieldDefs(defs);
    t->open();
    t->append();
    // Not a yes/no value in spite of its name: the status frame offers 2 for "Per Post" and 1 for
    // "Per E-Mail".
    t->fieldByName(QStringLiteral("IstPolicenversandPerEmail")).setAsInteger(2);
    t->fieldByName(QStringLiteral("IstStornierung")).setAsInteger(0);
    t->fieldByName(QStringLiteral("Status_TXT")).setValue(QStringLiteral("Policiert"));
    t->fieldByName(QStringLiteral("PoliceGedrucktAm")).setValue(QStringLiteral("03.04.2024"));
    t->fieldByName(QStringLiteral("PoliceGedrucktDurch")).setValue(QStringLiteral("h12.nutzer"));
    // Negative means an additional payment, as the caption "Guthaben/Nachzahlung (-)" says.
    t->fieldByName(QStringLiteral("BezahlterBeitrag_Guthaben")).setAsFloat(-12.5);
    // Leaves the table in Browse state, so a later Edit state can only come from what a test does.
    t->post();
    return t;
}

// Searches the whole tree below the parent, and T also matches derived classes, so One<DbLineEdit>
// finds date edits too. A wrong number of hits is reported without stopping the test: with several
// hits the first is returned, with none a null pointer, which the caller has to check before use.
template <class T>
T* One(QWidget& parent, const QString& name)
{
    const QList<T*> found = parent.findChildren<T*>(name);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.isEmpty() ? nullptr : found.front();
}

// Collects the fixed captions only. Data-bound labels are left out because their text comes from
// the record and could be mistaken for a caption.
QStringList Captions(QWidget& w)
{
    QStringList out;
    for (QLabel* l : w.findChildren<QLabel*>())
        if (!qobject_cast<DbLabel*>(l) && !l->text().isEmpty())
            out << l->text();
    return out;
}

TEST(ModulFrames, GuthabenShowsEveryLineWithItsFieldAndRight)
{
    // One expected edit: its object name, the field it is bound to and whether the user may change
    // that field through it. Several edits may share a field with different rights;
    // BezahlterBeitragszeitrum_AenderungZum is editable in de_AenderungZum and read-only in two
    // others.
    struct Line {
        const char* name;
        const char* field;
        bool editable;
    };
    const Line lines[] = {
        {"de_BezahltVon", "BezahlterBeitragszeitrum_Von", true},
        {"de_BezahltBis", "BezahlterBeitragszeitrum_Bis", true},
        {"ce_BezahlterBeitrag", "BezahlterBeitrag", true},
        {"de_AenderungZum", "BezahlterBeitragszeitrum_AenderungZum", true},
        {"ce_Guthaben", "BezahlterBeitrag_Guthaben", false},
        {"de_AenderungVon", "BezahlterBeitragszeitrum_AenderungZum", false},
        {"de_AenderungBis", "Erstbeitragbis", false},
        {"ce_AenderungBeitrag", "BezahlterBeitrag_Aenderung_Beitrag", false},
        {"ce_AenderungGebuehren", "BezahlterBeitrag_Aenderung_Gebuehren", false},
        {"ce_AenderungGesamt", "BezahlterBeitrag_Aenderung_Gesamtbeitrag", false},
        {"ce_EinzahlungBeitrag", "BezahlterBeitrag_Einzahlung_Beitrag", true},
        {"ce_EinzahlungGebuehren", "BezahlterBeitrag_Einzahlung_Gebuehren", true},
        {"de_EinzahlungAenderungZum", "BezahlterBeitragszeitrum_AenderungZum", false},
        {"ce_EinzahlungGuthaben", "BezahlterBeitrag_Einzahlung_Guthaben", false},
    };
    auto antrag = AntragRecord();
    TframeGuthaben frame;
    frame.SetDataSet(antrag.get());
    EXPECT_EQ(frame.DataSet(), antrag.get());
    EXPECT_EQ(frame.ds->table(), antrag.get());
    // Works in the other direction from the loop: an edit on the frame that has no row in the
    // table makes the count differ from 14.
    EXPECT_EQ(frame.findChildren<DbLineEdit*>().size(), int(std::size(lines)));
    for (const Line& l : lines) {
        SCOPED_TRACE(l.name);
        DbLineEdit* e = One<DbLineEdit>(frame, QLatin1String(l.name));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->dataSource(), frame.ds);
        EXPECT_EQ(e->dataField(), QLatin1String(l.field));
        // dataField() only returns the configured name; a field that is not null shows that the
        // name was found in the record.
        EXPECT_NE(e->field(), nullptr);
        EXPECT_EQ(e->link()->canModify(), l.editable);
        // Ties the prefix to the class: an edit is a DbDateEdit exactly when its name starts with
        // "de_".
        EXPECT_EQ(qobject_cast<DbDateEdit*>(e) != nullptr, QByteArray(l.name).startsWith("de_"));
    }
    const QStringList captions = Captions(frame);
    for (const char* c : {"Bezahlter Beitragszeitraum", "bis", "Bezahlter Beitrag (ohne Geb.)", "Änderung ab",
                          "Guthaben/Nachzahlung (-)", "Änderungszeitraum", "Änderungsbeitrag", "Gebühren", "Gesamt",
                          "Beitrag"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c))) << c;
    QStringList groups;
    for (QGroupBox* g : frame.findChildren<QGroupBox*>())
        groups << g->title();
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Berechnung Guthaben bei Änderung"),
                                   QStringLiteral("Neuer Beitrag nach Änderung"),
                                   QStringLiteral("Einzahlung nach Änderung")}));
    // The stored -12.5 is shown with a decimal comma, two places and the euro sign.
    EXPECT_EQ(One<DbLineEdit>(frame, QStringLiteral("ce_Guthaben"))->text(), QStringLiteral("-12,50 €"));

    // Detaching leaves the edits in place but without a field, so the frame can stay alive without
    // a record.
    frame.SetDataSet(nullptr);
    EXPECT_EQ(frame.DataSet(), nullptr);
    EXPECT_EQ(One<DbLineEdit>(frame, QStringLiteral("ce_Guthaben"))->field(), nullptr);
}

TEST(ModulFrames, GuthabenPostsADateAtOnceButNotAnAmount)
{
    RecordingPresenter messages;
    auto antrag = AntragRecord();
    TframeGuthaben frame;
    frame.SetDataSet(antrag.get());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, zl24::test::kWaitMs));

    // Enters a value as a user does: selecting everything makes the typed keys replace the old
    // text, and Return commits it. The keyboard focus is the reason why the frame is shown first.
    auto enter = [&](const char* name, const char* text) {
        DbLineEdit* e = One<DbLineEdit>(frame, QLatin1String(name));
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, QString::fromLatin1(text));
        QTest::keyClick(e, Qt::Key_Return);
    };
    enter("de_AenderungZum", "01.07.2024");
    // Browse means the change has already been posted, not merely written to the edit buffer.
    EXPECT_EQ(antrag->state(), TableState::Browse);
    EXPECT_EQ(DateToStr(antrag->fieldByName(QStringLiteral("BezahlterBeitragszeitrum_AenderungZum")).asDateTime()),
              QStringLiteral("01.07.2024"));
    // The other views of the same field follow.
    EXPECT_EQ(One<DbLineEdit>(frame, QStringLiteral("de_EinzahlungAenderungZum"))->text(), QStringLiteral("01.07.2024"));

    // Typed with a decimal comma and read back as 120.5. The record stays in Edit: the amount is
    // in the field but not yet posted, unlike the date above.
    enter("ce_BezahlterBeitrag", "120,5");
    EXPECT_EQ(antrag->state(), TableState::Edit);
    EXPECT_DOUBLE_EQ(antrag->fieldByName(QStringLiteral("BezahlterBeitrag")).asFloat(), 120.5);
    EXPECT_TRUE(messages.requests().empty()) << messages.lastText().toStdString();
}

TEST(ModulFrames, StatusShowsItsControlsOnTheRecord)
{
    auto antrag = AntragRecord();
    TframeStatus frame;
    frame.SetDataSet(antrag.get());
    EXPECT_EQ(frame.DataSet(), antrag.get());
    frame.show();

    DbRadioGroup* rg = frame.rg_Policenversand;
    // Asserted because the lines below access the items 0 and 1 directly.
    ASSERT_EQ(rg->itemCount(), 2);
    EXPECT_EQ(rg->itemButton(0)->text(), QStringLiteral("Per Post"));
    // Position and stored value differ: item 0 stands for 2 and item 1 for 1. The record holds 2,
    // so the group starts with index 0 selected.
    EXPECT_EQ(rg->itemValue(0).toInt(), 2);
    EXPECT_EQ(rg->itemButton(1)->text(), QStringLiteral("Per E-Mail"));
    EXPECT_EQ(rg->itemValue(1).toInt(), 1);
    EXPECT_EQ(rg->itemIndex(), 0);
    // The click reaches the field at once; the test does not post before reading it.
    rg->itemButton(1)->click();
    EXPECT_EQ(antrag->fieldByName(QStringLiteral("IstPolicenversandPerEmail")).asInteger(), 1);

    EXPECT_EQ(frame.chk_Stornierung->text(), QStringLiteral("Stornierung zum Vertragsende "));
    // Two clicks take the field from 0 to 1 and back to 0, so both directions of the binding are
    // covered.
    frame.chk_Stornierung->click();
    EXPECT_EQ(antrag->fieldByName(QStringLiteral("IstStornierung")).asInteger(), 1);
    frame.chk_Stornierung->click();
    EXPECT_EQ(antrag->fieldByName(QStringLiteral("IstStornierung")).asInteger(), 0);

    struct Text {
        const char* field;
        // The widget in which the label is searched. Finding it there proves that it sits inside
        // the right panel and not just somewhere on the frame.
        QWidget* panel;
    };
    for (const Text& t : {Text{"Status_TXT", &frame}, Text{"VertragsStatus_TXT", &frame},
                          Text{"Datum_BegleitscheindruckAnzeige", &frame}, Text{"PoliceGedrucktAm", frame.p_policen_druck},
                          Text{"PoliceGedrucktDurch", frame.p_policen_druck},
                          Text{"PoliceVersendetAm", frame.p_policen_versand},
                          Text{"PoliceVersendetDurch", frame.p_policen_versand}}) {
        DbLabel* l = One<DbLabel>(*t.panel, QStringLiteral("lbl_") + QLatin1String(t.field));
        ASSERT_NE(l, nullptr) << t.field;
        EXPECT_EQ(l->dataField(), QLatin1String(t.field));
        EXPECT_EQ(l->dataSource(), frame.ds);
    }
    EXPECT_EQ(One<DbLabel>(frame, QStringLiteral("lbl_Status_TXT"))->text(), QStringLiteral("Policiert"));
    EXPECT_EQ(One<DbLabel>(frame, QStringLiteral("lbl_PoliceGedrucktDurch"))->text(), QStringLiteral("h12.nutzer"));
    EXPECT_EQ(frame.p_policen_druck->objectName(), QStringLiteral("p_policen_druck"));
    EXPECT_EQ(frame.p_policen_versand->objectName(), QStringLiteral("p_policen_versand"));
    EXPECT_EQ(qobject_cast<DbLabel*>(frame.l_zuletztGeoeffnet), nullptr);   // filled by the windows

    const QStringList captions = Captions(frame) + Captions(*frame.p_policen_druck);
    // Checks that each caption is present; further captions on the frame do not make the test
    // fail.
    for (const char* c : {"Policenversand", "Bearbeitungsstatus", "Vertragsstatus", "Druckdatum Begleitschein",
                          "Police gedruckt am", "von", "Police an Kunde gesendet am", "Zuletzt geöffnet"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(c))) << c;
}

TEST(ModulFrames, ScrollBoxMovesByHalfTheWheelDelta)
{
    TFrameScrollBox box;
    auto* content = new QWidget;
    // Far taller than the 400 pixels of the box, so the positions used below stay clear of both
    // ends of the scroll range and are not clamped.
    content->setMinimumSize(300, 3000);
    box.setWidget(content);
    box.resize(320, 400);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, zl24::test::kWaitMs));
    QScrollBar* bar = box.verticalScrollBar();
    bar->setValue(500);
    // The steps build on each other: 500 + 60 = 560, 560 - 60 = 500, 500 - 120 = 380, 380 + 2 =
    // 382. The last one would end at 381 if the half were cut off instead of rounded.
    const std::pair<int, int> steps[] = {{-120, 560}, {120, 500}, {240, 380}, {-3, 382}};   // -3 / 2 rounds to -2
    for (const auto& [delta, expected] : steps) {
        // The pixel delta is left empty and only the vertical angle delta is set. The event goes
        // to the viewport, where a scroll area receives its wheel input, and sendEvent delivers it
        // before the value is read.
        QWheelEvent e(QPointF(10, 10), box.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(box.viewport(), &e);
        EXPECT_EQ(bar->value(), expected) << delta;
    }
}

}  // namespace
