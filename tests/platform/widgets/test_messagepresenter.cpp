// The real message dialogs: German captions, own captions in the order of the button
// set, default and escape buttons, plain text. Answered by clicking from a timer.
#include "platform/widgets/messagepresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace zl24;

namespace {

// What the dialog looked like when it was answered.
struct Seen {
    QString title;
    QString text;
    // This and the next default differ from what the tests expect (plain text, a specific icon),
    // so a field that was never filled fails the comparison.
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList captions;   // left to right
    QString defaultCaption;
    QString escapeCaption;
    // Stays false when the timer gave up, which tells a dialog that never came from one with empty
    // fields.
    bool shown = false;
};

// Waits for the modal message box, notes what it shows and lets `act` answer it.
void WhenShown(Seen& seen, std::function<void(QMessageBox*)> act)
{
    // The timer has no parent and frees itself with deleteLater() on both ways out. It has to be
    // started before show(), which returns only once the box is answered; the timer then fires
    // from the event loop of the box.
    auto* timer = new QTimer;
    timer->setInterval(10);
    int tries = 0;
    // `seen` is held by reference and must outlive the dialog. `act` and `tries` are copies,
    // because WhenShown has returned long before the first tick; `mutable` lets the copy of
    // `tries` count on from tick to tick.
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, act, tries]() mutable {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            // At 10 ms a tick this gives up on the 501st miss, after about five seconds.
            if (++tries > 500) {   // no dialog came; nothing to answer
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        // Stopped before the box is answered, so that no further tick can find the same box, or a
        // following one, and answer it again.
        timer->stop();
        timer->deleteLater();
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.format = box->textFormat();
        seen.icon = box->icon();
        QList<QAbstractButton*> buttons = box->buttons();
        // The order of buttons() need not be the order on the screen. Global x positions give the
        // order the user sees, whatever parent each button has.
        std::sort(buttons.begin(), buttons.end(),
                  [](QAbstractButton* a, QAbstractButton* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
        for (QAbstractButton* b : buttons)
            seen.captions << b->text();
        // The box may have no default or escape button; the caption then stays empty.
        if (box->defaultButton())
            seen.defaultCaption = box->defaultButton()->text();
        if (box->escapeButton())
            seen.escapeCaption = box->escapeButton()->text();
        // Comes last, since the answer closes the box and everything above has to be read while it
        // is still open.
        act(box);
    });
    timer->start();
}

std::function<void(QMessageBox*)> Click(const QString& caption)
{
    // The caption is copied into the function, which is called after Click has returned. The
    // comparison is exact, surrounding blanks included.
    return [caption](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == caption) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << caption.toStdString();
        // Without this the box would stay open and show() would never return; ADD_FAILURE only
        // records the failure and goes on.
        box->reject();
    };
}

// With `def` left at None the presenter picks the default button itself; the first test expects
// Yes in that case.
MessageRequest Request(MsgType type, const QString& text, MsgButtons buttons, QStringList captions = {},
                       MsgButton def = MsgButton::None)
{
    MessageRequest r;
    r.type = type;
    r.text = text;
    r.buttons = std::move(buttons);
    r.captions = std::move(captions);
    r.defaultButton = def;
    return r;
}

TEST(WidgetMessagePresenter, OwnCaptionsGoToTheButtonsInTheOrderOfTheSet)
{
    WidgetMessagePresenter p;
    // No is written first, yet "Makler" belongs to Yes: own captions are matched to the order of
    // the set, not to the order in this list.
    const auto r = Request(MsgType::Confirmation, QStringLiteral("Benutzen Sie den Zelvanto24-Rechner als Makler oder Kunde?"),
                           {MsgButton::No, MsgButton::Yes}, {QStringLiteral("   Makler   "), QStringLiteral("   Kunde   ")});
    // One round for each button, so a swapped mapping shows in the returned value and not just in
    // the captions.
    for (const auto& [click, expected] : {std::pair{QStringLiteral("   Makler   "), MsgButton::Yes},
                                          std::pair{QStringLiteral("   Kunde   "), MsgButton::No}}) {
        Seen seen;
        WhenShown(seen, Click(click));
        EXPECT_EQ(p.show(r), expected);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.captions, (QStringList{QStringLiteral("   Makler   "), QStringLiteral("   Kunde   ")}));
        EXPECT_EQ(seen.title, QStringLiteral("Bestätigung"));
        EXPECT_EQ(seen.icon, QMessageBox::Question);
        EXPECT_EQ(seen.defaultCaption, QStringLiteral("   Makler   "));
    }
}

TEST(WidgetMessagePresenter, GermanCaptionsWhereNoOwnCaptionIsLeft)
{
    WidgetMessagePresenter p;
    Seen seen;
    WhenShown(seen, Click(QStringLiteral("Abbrechen")));
    // One own caption for three buttons: "Speichern" goes to Yes, the first of the set, while No
    // and Cancel fall back to "Nein" and "Abbrechen".
    EXPECT_EQ(p.show(Request(MsgType::Warning, QStringLiteral("Speichern?"),
                             {MsgButton::Cancel, MsgButton::No, MsgButton::Yes}, {QStringLiteral("Speichern")})),
              MsgButton::Cancel);
    EXPECT_EQ(seen.captions, (QStringList{QStringLiteral("Speichern"), QStringLiteral("Nein"), QStringLiteral("Abbrechen")}));
    EXPECT_EQ(seen.title, QStringLiteral("Warnung"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.escapeCaption, QStringLiteral("Abbrechen"));
}

TEST(WidgetMessagePresenter, EscapeAnswersCancelElseNo)
{
    WidgetMessagePresenter p;
    // Escape takes Cancel where there is one, otherwise No; a lone Ok is answered with Ok.
    const struct {
        MsgButtons buttons;
        MsgButton expected;
    } cases[] = {{{MsgButton::Yes, MsgButton::No, MsgButton::Cancel}, MsgButton::Cancel},
                 {{MsgButton::Yes, MsgButton::No}, MsgButton::No},
                 {{MsgButton::Ok}, MsgButton::Ok}};
    for (const auto& c : cases) {
        Seen seen;
        WhenShown(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        EXPECT_EQ(p.show(Request(MsgType::Confirmation, QStringLiteral("Frage"), c.buttons)), c.expected);
        EXPECT_TRUE(seen.shown);
    }
}

TEST(WidgetMessagePresenter, DefaultButtonAndPlainText)
{
    WidgetMessagePresenter p;
    Seen seen;
    WhenShown(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); });
    // Tags, an ampersand and quotes: as rich text the name would turn bold and the tags would
    // vanish, so the text must come back unchanged.
    const QString text = QStringLiteral("Fehler vom Server: <b>Name</b> & \"Vorname\"");
    // Ignore is neither first in the list nor first on the screen, so Return can only give it if
    // the requested default was set.
    EXPECT_EQ(p.show(Request(MsgType::Error, text, {MsgButton::Retry, MsgButton::Abort, MsgButton::Ignore}, {},
                             MsgButton::Ignore)),
              MsgButton::Ignore);
    EXPECT_EQ(seen.text, text);
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.title, QStringLiteral("Fehler"));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    // Abort is shown before Retry although the list names Retry first, and it has the same caption
    // as Cancel, "Abbrechen".
    EXPECT_EQ(seen.captions,
              (QStringList{QStringLiteral("Abbrechen"), QStringLiteral("Wiederholen"), QStringLiteral("Ignorieren")}));
    EXPECT_EQ(seen.defaultCaption, QStringLiteral("Ignorieren"));
}

TEST(WidgetMessagePresenter, InstalledItAnswersTheMessageService)
{
    InstallWidgetMessagePresenter();
    {
        Seen seen;
        WhenShown(seen, Click(QStringLiteral("Ja")));
        EXPECT_TRUE(Messages::Question(QStringLiteral("Wirklich löschen?")));
        EXPECT_EQ(seen.captions, (QStringList{QStringLiteral("Ja"), QStringLiteral("Nein")}));
        EXPECT_EQ(seen.text, QStringLiteral("Wirklich löschen?"));
    }
    {
        // A fresh Seen for each dialog, so nothing noted from the previous one can satisfy a
        // check.
        Seen seen;
        WhenShown(seen, Click(QStringLiteral("Nein")));
        EXPECT_FALSE(Messages::Question(QStringLiteral("Noch einmal?")));
    }
    {
        Seen seen;
        WhenShown(seen, Click(QStringLiteral("OK")));
        Messages::Information(QStringLiteral("Speichern erfolgreich!"));
        EXPECT_EQ(seen.captions, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(seen.title, QStringLiteral("Information"));
    }
    // The presenter is installed for the whole program; taking it out keeps later tests from
    // opening real dialogs.
    Messages::setPresenter(nullptr);
}

}  // namespace
