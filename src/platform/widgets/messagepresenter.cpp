/*
 * Shows a message request as a modal QMessageBox with German captions and returns the button
 * chosen. The requested set is first put into a fixed order, and that ordered list then drives the
 * captions, the default button and the escape button. Each created button is remembered with its
 * MsgButton, so the answer is found by the button's identity and not by its caption.
 * InstallWidgetMessagePresenter registers the one presenter with Messages.
 */
#include "platform/widgets/messagepresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <vector>

namespace zl24 {

namespace {

// The order in which the buttons of a set appear, left to right, and take own captions.
constexpr MsgButton kButtonOrder[] = {MsgButton::Yes,   MsgButton::No,       MsgButton::Ok,       MsgButton::Cancel,
                                      MsgButton::Abort, MsgButton::Retry,    MsgButton::Ignore,   MsgButton::All,
                                      MsgButton::NoToAll, MsgButton::YesToAll, MsgButton::Close};

bool Contains(const std::vector<MsgButton>& v, MsgButton b) { return std::find(v.begin(), v.end(), b) != v.end(); }

// Walking the fixed order instead of the request drops duplicates and MsgButton::None: Cancel, No,
// Yes comes out as Yes, No, Cancel. The result has at least one button, which DefaultOf relies on.
std::vector<MsgButton> OrderedButtons(const MsgButtons& requested)
{
    std::vector<MsgButton> out;
    for (MsgButton b : kButtonOrder)
        if (std::find(requested.begin(), requested.end(), b) != requested.end())
            out.push_back(b);
    if (out.empty())
        out.push_back(MsgButton::Ok);
    return out;
}

// A wanted button that is not in the set is ignored. Abort, Retry, Ignore without a wish gives
// Retry; a set with none of the three preferred buttons gives its first. The list must not be
// empty.
MsgButton DefaultOf(const std::vector<MsgButton>& buttons, MsgButton wanted)
{
    if (wanted != MsgButton::None && Contains(buttons, wanted))
        return wanted;
    for (MsgButton b : {MsgButton::Ok, MsgButton::Yes, MsgButton::Retry})
        if (Contains(buttons, b))
            return b;
    return buttons.front();
}

// The least committing answer comes first: Yes and No give No. None means that the set has no such
// button, as with Abort, Retry, Ignore.
MsgButton EscapeOf(const std::vector<MsgButton>& buttons)
{
    for (MsgButton b : {MsgButton::Cancel, MsgButton::No, MsgButton::Ok})
        if (Contains(buttons, b))
            return b;
    return MsgButton::None;
}

QMessageBox::Icon IconOf(MsgType t)
{
    switch (t) {
    case MsgType::Information: return QMessageBox::Information;
    case MsgType::Warning: return QMessageBox::Warning;
    case MsgType::Error: return QMessageBox::Critical;
    case MsgType::Confirmation: return QMessageBox::Question;
    case MsgType::Custom: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

// Cancel and Abort share a caption, so a caption cannot be traced back to its button.
QString WidgetMessagePresenter::ButtonCaption(MsgButton b)
{
    switch (b) {
    case MsgButton::Yes: return QStringLiteral("Ja");
    case MsgButton::No: return QStringLiteral("Nein");
    case MsgButton::Ok: return QStringLiteral("OK");
    case MsgButton::Cancel: return QStringLiteral("Abbrechen");
    case MsgButton::Abort: return QStringLiteral("Abbrechen");
    case MsgButton::Retry: return QStringLiteral("Wiederholen");
    case MsgButton::Ignore: return QStringLiteral("Ignorieren");
    case MsgButton::All: return QStringLiteral("Alle");
    case MsgButton::NoToAll: return QStringLiteral("Nein für alle");
    case MsgButton::YesToAll: return QStringLiteral("Ja für alle");
    case MsgButton::Close: return QStringLiteral("Schließen");
    case MsgButton::None: break;
    }
    return {};
}

QString WidgetMessagePresenter::TypeTitle(MsgType t)
{
    switch (t) {
    case MsgType::Information: return QStringLiteral("Information");
    case MsgType::Warning: return QStringLiteral("Warnung");
    case MsgType::Error: return QStringLiteral("Fehler");
    case MsgType::Confirmation: return QStringLiteral("Bestätigung");
    case MsgType::Custom: break;
    }
    // Custom messages have no title of their own kind and carry the application's name.
    return QApplication::applicationName();
}

MsgButton WidgetMessagePresenter::show(const MessageRequest& request)
{
    // Without an active window the parent is null and the box stands on its own.
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(IconOf(request.type));
    box.setWindowTitle(request.title.isEmpty() ? TypeTitle(request.type) : request.title);
    // Messages may quote server or user texts; they are never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);

    const std::vector<MsgButton> buttons = OrderedButtons(request.buttons);
    std::vector<std::pair<QAbstractButton*, MsgButton>> map;
    int next = 0;
    for (MsgButton b : buttons) {
        QString caption = ButtonCaption(b);
        // Own captions go by display order, not by the order of the request: for No and Yes the
        // first caption lands on Yes. When there are fewer captions than buttons, the rest keep
        // the German default.
        const bool own = next < request.captions.size();
        if (own)
            caption = request.captions.at(next++);
        // One role for all keeps the buttons in the order of the set, left to right.
        QPushButton* pb = box.addButton(caption, QMessageBox::ActionRole);
        // Reserves 7 pixels per character, so a caption of 20 characters gets at least 140.
        if (own)
            pb->setMinimumWidth(7 * int(caption.size()));
        map.emplace_back(pb, b);
    }
    // The cast is valid because the loop above puts nothing but QPushButton pointers into map.
    auto buttonOf = [&map](MsgButton b) -> QPushButton* {
        for (auto& [w, m] : map)
            if (m == b)
                return static_cast<QPushButton*>(w);
        return nullptr;
    };
    // DefaultOf picks from the same list that filled map, so the lookup finds a button.
    box.setDefaultButton(buttonOf(DefaultOf(buttons, request.defaultButton)));
    const MsgButton escape = EscapeOf(buttons);
    // Without an escape button set here, QMessageBox looks for one itself; a lone button such as
    // Close then serves.
    if (escape != MsgButton::None)
        box.setEscapeButton(buttonOf(escape));

    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    // Esc reports the escape button as clicked, so it is normally found here like a mouse click.
    for (auto& [w, m] : map)
        if (w == clicked)
            return m;
    // Closed without a button.
    return escape != MsgButton::None ? escape : MsgButton::Cancel;
}

void InstallWidgetMessagePresenter()
{
    // Static, so that the pointer given to Messages stays valid after this function returns; a
    // second call passes the same object.
    static WidgetMessagePresenter presenter;
    Messages::setPresenter(&presenter);
}

}  // namespace zl24
