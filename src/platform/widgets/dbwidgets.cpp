/*
 * Connects form widgets to one field of a table, showing its value and writing the user's input
 * back. A widget holds a DbFieldLink: the link's onRefresh callback runs refresh(), which reads
 * the field, and input goes back through the link's write(), followed by valueWritten when it
 * succeeds. Text editors keep typed text pending under m_modified until commit() runs, while check
 * boxes, radio groups and combo boxes write with the click that chooses. m_settingText marks text
 * the program sets itself, so that it is not taken for typing. After a refusal a text editor keeps
 * the input and takes the focus back; a choice widget shows the field's value again.
 */
#include "platform/widgets/dbwidgets.h"

#include "platform/data/valueutil.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStandardItemModel>
#include <QScrollBar>
#include <QStyle>
#include <QStylePainter>
#include <QMouseEvent>
#include <QTableView>
#include <QHeaderView>
#include <QTimer>
#include <QToolButton>
#include <QStyleOptionFrame>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

namespace zl24 {

namespace {

// Leaving for another widget of the form writes; a popup (context menu, calendar) or
// another window (a message box, another program) does not.
bool LeavesEditor(const QFocusEvent* e)
{
    return e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason;
}

// True while a refused editor takes the focus back: the editor that had it meanwhile
// was never really entered, so it does not report an exit.
bool g_takingFocusBack = false;

// Takes the focus back after a refused value, once the focus change under way is done.
void TakeFocusBack(QWidget* w)
{
    if (w->hasFocus())
        return;
    QPointer<QWidget> p(w);
    // The zero timer waits for the event loop, so the focus events under way are delivered in full
    // before the focus moves again. The QPointer and the tests inside cover an editor that was
    // destroyed, hidden or disabled in the meantime.
    QTimer::singleShot(0, w, [p] {
        if (p && p->isVisible() && p->isEnabled()) {
            // setFocus() delivers the other editor's focusOutEvent before it returns, and that
            // handler reads this flag to hold back its exited() signal. The flag must therefore
            // enclose exactly this call.
            g_takingFocusBack = true;
            p->setFocus(Qt::OtherFocusReason);
            g_takingFocusBack = false;
        }
    });
}

// A small picture of a text for the buttons inside line edits.
QIcon TextIcon(const QString& text, const QWidget* w)
{
    const QFontMetrics fm(w->font());
    const int h = std::max(16, fm.height());
    // The picture is at least square and leaves 4 pixels beside the text, 2 on each side since it
    // is drawn centred. A line height of 14 still gives 16 pixels.
    const int wdt = std::max(h, fm.horizontalAdvance(text) + 4);
    QPixmap pm(wdt, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setFont(w->font());
    p.setPen(w->palette().color(QPalette::ButtonText));
    p.drawText(pm.rect(), Qt::AlignCenter, text);
    return QIcon(pm);
}

// The fallback of DbCheckBox::isChecking() for values that match neither of its two tick values.
// Null and values that are no number count as unticked, a number as ticked unless it is 0.
bool NumericChecked(const QVariant& v)
{
    if (data::IsNullValue(v))
        return false;
    if (v.metaType().id() == QMetaType::Bool)
        return v.toBool();
    if (data::IsNumericValue(v))
        return v.toDouble() != 0;
    return false;
}

}  // namespace

QColor ReadableTextColor(const QColor& background)
{
    // Perceived brightness (ITU-R BT.601 weights) against the middle of the scale.
    const QColor c = background.toRgb();
    // The weights add up to 1000, so the result stays between 0 and 255. Yellow (255, 255, 0)
    // gives 225930 / 1000 = 225 and black text; pure blue gives 29070 / 1000 = 29 and white text.
    const int helligkeit = (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
    return helligkeit < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

// ---------------------------------------------------------------------------------
// DbLineEdit

DbLineEdit::DbLineEdit(QWidget* parent) : QLineEdit(parent)
{
    init();
}

// Virtual calls made while this constructor runs reach DbLineEdit's own fieldText(). A subclass
// that formats differently therefore constructs with the parent alone and binds in its own
// constructor body, as DbDateEdit and DbSpinEdit do, or refreshes once more afterwards, as
// DbCurrencyEdit does.
DbLineEdit::DbLineEdit(DbDataSource* source, const QString& fieldName, QWidget* parent) : QLineEdit(parent)
{
    init();
    bind(source, fieldName);
}

DbLineEdit::~DbLineEdit() = default;

void DbLineEdit::init()
{
    m_link = new DbFieldLink(this, this);
    m_link->onRefresh = [this](Field*) { refresh(); };
    // QLineEdit sends textEdited for user input but not for setText(). Code that stands in for the
    // user has to go through setUserText(), which does the marking by hand.
    connect(this, &QLineEdit::textEdited, this, &DbLineEdit::onTextEdited);
}

void DbLineEdit::setEditMask(const QString& mask)
{
    m_maskText = mask;
    m_mask = TranslateEditMask(mask);
    // Setting the mask makes QLineEdit rearrange its content, which is the program's change and
    // not the user's. The field's text is then shown again inside the new mask, unless input is
    // pending, which refresh() would discard.
    m_settingText = true;
    setInputMask(m_mask.inputMask);
    m_settingText = false;
    if (!m_modified)
        refresh();
}

void DbLineEdit::setRegExMask(const QString& pattern)
{
    m_regex = pattern;
    // QLineEdit does not own its validator, so the replaced one is deleted here, but only if this
    // widget is its parent. The new one is set first so that the line edit does not keep a deleted
    // validator. An empty pattern leaves it without any.
    QValidator* old = const_cast<QValidator*>(validator());
    setValidator(pattern.isEmpty() ? nullptr : NewRegExValidator(pattern, this));
    if (old && old->parent() == this)
        delete old;
    if (!m_modified)
        refresh();
}

// Together with writeText() this is the hook for subclasses with another text format. refresh()
// passes editing as true while the widget has the focus, so the user edits the edit text and
// otherwise reads the display text. An exception thrown here leaves the editor blank.
QString DbLineEdit::fieldText(const Field& f, bool editing) const
{
    return editing ? f.editText() : f.displayText();
}

// Called by commit() from inside the link's write(), with the mask's blanks already resolved.
// Overrides refuse a value by throwing DataError, as the date and spin editors do for values
// outside their limits.
void DbLineEdit::writeText(Field& f, const QString& text)
{
    SetFieldText(f, text);
}

void DbLineEdit::showText(const QString& t)
{
    m_settingText = true;
    // Setting equal text is skipped because it would move the cursor and drop the undo history.
    // With a mask an empty text is set even if text() compares equal, so the mask starts out with
    // fresh blanks.
    if (text() != t || (!m_mask.isEmpty() && t.isEmpty())) {
        setText(t);
        // A value shown, not typed, is read from its start: the cursor that setText puts
        // behind the text (behind the mask's blanks) would scroll a long value's start away.
        if (!hasFocus())
            setCursorPosition(0);
    }
    m_settingText = false;
}

int DbLineEdit::widthForText(const QString& sample) const
{
    // As QLineEdit measures itself: the text, its inner margins, one button place (icon,
    // padding, spacing) per visible action button, then the frame the style adds.
    const QMargins tm = textMargins();
    int w = fontMetrics().horizontalAdvance(sample) + 2 * 2 + tm.left() + tm.right() + 1;
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    // With small icons of 16 pixels a button adds 16 + 6 + 4 = 26 pixels. isVisibleTo() also
    // counts buttons that will appear only once the line edit itself is shown, so the width is
    // already right before that.
    for (const QToolButton* b : findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (b->isVisibleTo(this))
            w += icon + 6 + icon / 4;
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(w, QLineEdit::minimumSizeHint().height()), this).width();
}

void DbLineEdit::refresh()
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource())
        return;   // a plain line edit
    // While the table's controls are disabled the widget keeps what it shows, pending input
    // included.
    if (m_link->controlsDisabled())
        return;
    // Only what differs is set: each of these makes the line edit lay its text out again.
    if (const bool ro = !m_link->canModify(); isReadOnly() != ro)
        setReadOnly(ro);
    Field* f = m_link->active() ? m_link->field() : nullptr;
    QString t;
    if (f) {
        try {
            t = fieldText(*f, hasFocus());
        } catch (const std::exception&) {
            t.clear();   // a text handler that fails shows nothing here; the error shows where the value is used
        }
    }
    // The limit must be set before the text: one of 10 left over from an earlier field would cut a
    // text of 30 characters. A string field limits typing to its size, anything else gets 32767,
    // QLineEdit's own default. With a mask the mask itself determines the length.
    if (m_mask.isEmpty()) {
        const int size = f && f->type() == FieldType::String ? f->size() : 0;
        if (const int most = size > 0 ? size : 32767; maxLength() != most)
            setMaxLength(most);
    }
    // From here on pending input is gone. Callers that must keep it test m_modified before they
    // call refresh(), as setEditMask() and focusInEvent() do.
    m_modified = false;
    showText(t);
}

void DbLineEdit::reset()
{
    // Cleared here as well, because refresh() can return early, for instance while the controls
    // are disabled, without reaching its own assignment.
    m_modified = false;
    refresh();
}

void DbLineEdit::onTextEdited()
{
    if (m_settingText)
        return;
    // Only the first change after a refresh opens the record for editing; later keystrokes find
    // m_modified set. If the record cannot be edited, the typed text is replaced by the field's
    // value at once.
    if (!m_modified) {
        m_modified = true;
        if (!m_link->editing() && !m_link->beginEdit()) {
            reset();
            return;
        }
    }
}

// Stands in for typing: sets the text, marks it as pending and puts the record into edit state. It
// writes nothing to the field; the calendar and the spin buttons call commit() right after it. On
// a read-only field it does nothing.
void DbLineEdit::setUserText(const QString& t)
{
    if (!m_link->canModify())
        return;
    m_settingText = true;
    setText(t);
    m_settingText = false;
    m_modified = true;
    if (!m_link->editing() && !m_link->beginEdit())
        reset();
}

void DbLineEdit::refused()
{
    // The input stays pending, so the next Return or the next attempt to leave checks it again,
    // and Escape can still drop it.
    m_modified = true;
    TakeFocusBack(this);
}

// Returns true when no input is left pending, which includes the case that there was none and the
// case that it was dropped because no active field exists. False means the value was refused and
// the editor still holds the typed text, so callers must not go on as if the user had left.
bool DbLineEdit::commit()
{
    if (!m_modified)
        return true;
    // write() can run code that leads back here, for example by moving the focus. The nested call
    // must neither write a second time nor report success before the outer one has its result.
    if (m_committing)
        return false;
    Field* f = m_link->field();
    if (!f || !m_link->active()) {
        reset();
        return true;
    }
    const QString typed = text();
    QString value = typed;
    // A mask has three outcomes: nothing filled in becomes an empty value, a partly filled mask is
    // refused, and a complete one is converted from the displayed text. The empty case is tested
    // first, because blank required places would otherwise make it impossible to clear the field.
    if (!m_mask.isEmpty()) {
        const QString shown = displayText();
        if (MaskedTextEmpty(m_mask, shown)) {
            value.clear();
        } else if (!hasAcceptableInput()) {
            Messages::ShowException(InvalidInputMessage());
            refused();
            return false;
        } else {
            value = MaskedValueText(m_mask, shown);
        }
    } else if (!m_regex.isEmpty() && !value.isEmpty() && !RegExMaskAccepts(m_regex, value)) {
        Messages::ShowException(InvalidInputMessage());
        refused();
        return false;
    }
    // The text typed was saved before this call, since a refresh during write() may replace what
    // the editor shows. On refusal it is compared and put back for correction.
    m_committing = true;
    const bool ok = m_link->write([&](Field& fl) { writeText(fl, value); });
    m_committing = false;
    if (!ok) {
        // The field keeps its value; the typed text stays for correction.
        if (text() != typed) {
            m_settingText = true;
            setText(typed);
            m_settingText = false;
        }
        refused();
        return false;
    }
    // Cleared before refresh(), which may return early. The signal comes last, so its receivers
    // find the editor unmodified.
    m_modified = false;
    refresh();
    Q_EMIT valueWritten();
    return true;
}

void DbLineEdit::focusInEvent(QFocusEvent* e)
{
    // Paired with the exchange in focusOutEvent(): exited() is reported at most once for each time
    // the editor was entered.
    m_entered = true;
    if (!m_modified)
        refresh();   // the edit text while the editor has the focus
    QLineEdit::focusInEvent(e);
}

void DbLineEdit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // A popup or another window returns before m_entered is taken, so the real exit later on is
    // still reported and pending input is not written too early.
    if (!LeavesEditor(e))
        return;
    // A focus change made while another one is under way can take the focus from an
    // editor that never got it: that is no exit.
    const bool entered = std::exchange(m_entered, false);
    if (m_modified) {
        // A refused value reports no exit even though m_entered is already cleared. When the focus
        // comes back, focusInEvent() sets it again.
        if (!commit())
            return;
    } else {
        refresh();   // back to the display text
    }
    if (entered && !g_takingFocusBack)
        Q_EMIT exited();
}

void DbLineEdit::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A refused Return is accepted here and goes no further, otherwise a dialog's default
        // button could act on a value that was never written. After a successful commit the key
        // goes on to QLineEdit as usual.
        if (m_modified && !commit()) {
            e->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape first undoes pending input and is used up by that. With nothing pending it passes
        // on, so a second Escape can close the dialog around it.
        if (m_modified) {
            reset();
            e->accept();
            return;
        }
        break;
    default:
        break;
    }
    if (!m_mask.isEmpty()) {
        // A masked editor pads with blanks up to its end: End goes where typing goes on,
        // not behind the blanks, and a character typed behind the last place that takes
        // input lands there instead of being dropped.
        const bool toEnd = e->matches(QKeySequence::MoveToEndOfLine) || e->matches(QKeySequence::MoveToEndOfDocument);
        const bool selectToEnd = e->matches(QKeySequence::SelectEndOfLine) || e->matches(QKeySequence::SelectEndOfDocument);
        if (toEnd || selectToEnd) {
            // cursorForward() takes a distance, not a position: with the cursor at 2 and typing
            // going on at 6, Shift+End selects 4 places.
            const int weiter = MaskedTypingPosition(m_mask, displayText());
            if (toEnd)
                setCursorPosition(weiter);
            else
                cursorForward(true, weiter - cursorPosition());
            e->accept();
            return;
        }
        // Only printable characters move the cursor, so Backspace and Delete act where it stands.
        // With a selection nothing is moved, because the typed character is to replace the
        // selection.
        if (!hasSelectedText() && !e->text().isEmpty() && e->text().at(0).isPrint())
            setCursorPosition(MaskedCursorPosition(m_mask, displayText(), cursorPosition()));
    }
    QLineEdit::keyPressEvent(e);
}

void DbLineEdit::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    // A masked editor shows blanks up to its end; a click behind what was typed would put
    // the cursor where no character can go. It goes where typing goes on instead.
    if (m_mask.isEmpty() || e->button() != Qt::LeftButton || hasSelectedText())
        return;
    const int weiter = MaskedTypingPosition(m_mask, displayText());
    if (cursorPosition() > weiter)
        setCursorPosition(weiter);
}

// ---------------------------------------------------------------------------------
// DbMemo

DbMemo::DbMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    init();
}

DbMemo::DbMemo(DbDataSource* source, const QString& fieldName, QWidget* parent) : QPlainTextEdit(parent)
{
    init();
    bind(source, fieldName);
}

void DbMemo::init()
{
    m_link = new DbFieldLink(this, this);
    m_link->onRefresh = [this](Field*) { refresh(); };
    // Tab leaves the memo like any other editor of the form instead of inserting a tab character,
    // so leaving writes the text.
    setTabChangesFocus(true);
    // Unlike QLineEdit's textEdited, textChanged is also sent for changes made by the program. The
    // memo relies on m_settingText to tell the two apart; a setPlainText() without it would put
    // the record into edit state.
    connect(this, &QPlainTextEdit::textChanged, this, &DbMemo::onTextChanged);
}

void DbMemo::refresh()
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource())
        return;
    if (m_link->controlsDisabled())
        return;
    if (const bool ro = !m_link->canModify(); isReadOnly() != ro)
        setReadOnly(ro);
    Field* f = m_link->active() ? m_link->field() : nullptr;
    QString t;
    if (f) {
        try {
            const bool blob = f->type() == FieldType::Memo || f->type() == FieldType::Blob;
            t = blob ? f->asString() : f->displayText();
        } catch (const std::exception&) {
            t.clear();
        }
    }
    m_modified = false;
    // setPlainText() resets the cursor, the scroll position and the undo history, so an unchanged
    // text is left alone.
    if (toPlainText() != t) {
        m_settingText = true;
        setPlainText(t);
        m_settingText = false;
    }
}

void DbMemo::reset()
{
    m_modified = false;
    refresh();
}

void DbMemo::onTextChanged()
{
    if (m_settingText)
        return;
    // Text fields keep at most their size: the end of what was just typed or pasted goes.
    if (const Field* f = m_link->field(); f && f->type() == FieldType::String && f->size() > 0) {
        const QString t = toPlainText();
        if (t.size() > f->size()) {
            QTextCursor c = textCursor();
            const int pos = c.position();
            // The surplus is taken from just before the cursor, where the new characters ended up,
            // and the text behind it stays. With a size of 10, a text of 12 and the cursor at 7,
            // the characters from 5 to 7 go. The removal sends textChanged again, hence the flag
            // around it.
            const int excess = int(t.size()) - f->size();
            m_settingText = true;
            c.setPosition(std::max(0, pos - excess));
            c.setPosition(pos, QTextCursor::KeepAnchor);
            c.removeSelectedText();
            m_settingText = false;
        }
    }
    if (!m_modified) {
        m_modified = true;
        if (!m_link->editing() && !m_link->beginEdit())
            reset();
    }
}

// Follows the same contract as DbLineEdit::commit(), without mask or pattern. Return starts a new
// line in a memo and does not commit, so the text is written when the focus leaves or when other
// code calls this.
bool DbMemo::commit()
{
    if (!m_modified)
        return true;
    if (m_committing)
        return false;
    if (!m_link->field() || !m_link->active()) {
        reset();
        return true;
    }
    const QString typed = toPlainText();
    m_committing = true;
    const bool ok = m_link->write([&](Field& f) { SetFieldText(f, typed); });
    m_committing = false;
    if (!ok) {
        if (toPlainText() != typed) {
            m_settingText = true;
            setPlainText(typed);
            m_settingText = false;
        }
        m_modified = true;
        TakeFocusBack(this);
        return false;
    }
    m_modified = false;
    refresh();
    Q_EMIT valueWritten();
    return true;
}

void DbMemo::focusOutEvent(QFocusEvent* e)
{
    QPlainTextEdit::focusOutEvent(e);
    if (!LeavesEditor(e))
        return;
    const bool entered = std::exchange(m_entered, false);
    // An unmodified memo needs no refresh here, since it shows the same text with and without the
    // focus.
    if (m_modified && !commit())
        return;
    if (entered && !g_takingFocusBack)
        Q_EMIT exited();
}

void DbMemo::focusInEvent(QFocusEvent* e)
{
    m_entered = true;
    QPlainTextEdit::focusInEvent(e);
}

void DbMemo::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && m_modified) {
        reset();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------
// DbDateEdit

DbDateEdit::DbDateEdit(QWidget* parent) : DbLineEdit(parent)
{
    init();
}

DbDateEdit::DbDateEdit(DbDataSource* source, const QString& fieldName, QWidget* parent) : DbLineEdit(parent)
{
    init();
    bind(source, fieldName);
}

void DbDateEdit::init()
{
    m_button = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    m_button->setToolTip(QStringLiteral("Kalender"));
    connect(m_button, &QAction::triggered, this, &DbDateEdit::showCalendar);
}

QSize DbDateEdit::minimumSizeHint() const
{
    QSize s = DbLineEdit::minimumSizeHint();
    s.setWidth(std::max(s.width(), widthForText(QStringLiteral("00.00.0000"))));
    return s;
}

// Ignores the editing flag: the date looks the same while it is typed and while it is read. Null
// is tested first so that it shows as empty and not as a date.
QString DbDateEdit::fieldText(const Field& f, bool) const
{
    if (f.isNull())
        return QString();
    switch (f.type()) {
    case FieldType::DateTime:
    case FieldType::Float:
        return DateToStr(f.asDateTime());
    default:
        return f.asString();
    }
}

void DbDateEdit::writeText(Field& f, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        f.clear();
        return;
    }
    const TDateTime d = StrToDate(t);   // "'<text>' ist kein gültiges Datum"
    // The limits are compared as calendar days and both belong to the allowed range. An invalid
    // limit means that side is open. String fields receive the date formatted anew, so different
    // ways of typing one day are stored alike.
    const QDate qd = ToQDate(d);
    if (m_min.isValid() && qd < m_min)
        throw DataError(QStringLiteral("Das Datum darf nicht vor dem %1 liegen.").arg(DateToStr(FromQDate(m_min))));
    if (m_max.isValid() && qd > m_max)
        throw DataError(QStringLiteral("Das Datum darf nicht nach dem %1 liegen.").arg(DateToStr(FromQDate(m_max))));
    if (f.type() == FieldType::String)
        f.setValue(DateToStr(d));
    else
        f.setValue(QVariant(d));
}

void DbDateEdit::showCalendar()
{
    if (!modifiable())
        return;
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setFirstDayOfWeek(Qt::Monday);
        m_calendar->setGridVisible(true);
        // The popup is hidden before the value is written, so a message about a refused date does
        // not meet an open popup. calendarPicked is sent only once the field has taken the date.
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate& d) {
            m_calendar->hide();
            setUserText(DateToStr(FromQDate(d)));
            if (commit())
                Q_EMIT calendarPicked();
        });
    }
    // The calendar is built once and reused, so the limits are set at each opening in case they
    // changed. They come before the selected date because the calendar keeps its selection within
    // them. Text that is no date selects today.
    m_calendar->setMinimumDate(m_min.isValid() ? m_min : QDate(100, 1, 1));
    m_calendar->setMaximumDate(m_max.isValid() ? m_max : QDate(9999, 12, 31));
    TDateTime cur = 0;
    m_calendar->setSelectedDate(ToQDate(TryStrToDate(text().trimmed(), cur) ? cur : Clock::Date()));
    m_calendar->adjustSize();
    QPoint pos = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect avail = s->availableGeometry();
        // The calendar opens below the editor and moves above it when the screen ends too early.
        // Sideways it is pushed back in: with a screen from 0 to 1919 and a calendar 300 wide,
        // 1800 becomes 1619. The inner max keeps the upper bound of clamp from falling below the
        // lower one on a narrow screen.
        if (pos.y() + m_calendar->height() > avail.bottom())
            pos.setY(mapToGlobal(QPoint(0, 0)).y() - m_calendar->height());
        pos.setX(std::clamp(pos.x(), avail.left(), std::max(avail.left(), avail.right() - m_calendar->width())));
    }
    m_calendar->move(pos);
    m_calendar->show();
    m_calendar->setFocus(Qt::PopupFocusReason);
}

void DbDateEdit::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F4 || (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier))) {
        showCalendar();
        e->accept();
        return;
    }
    DbLineEdit::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------
// DbNumberEdit / DbCurrencyEdit

DbNumberEdit::DbNumberEdit(QWidget* parent) : DbLineEdit(parent)
{
    init();
}

DbNumberEdit::DbNumberEdit(DbDataSource* source, const QString& fieldName, QWidget* parent) : DbLineEdit(parent)
{
    init();
    bind(source, fieldName);
}

void DbNumberEdit::init()
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setDecimals(-1);
}

// Restricts what can be typed: digits and dots with an optional leading minus, then the decimals.
// A negative count allows any number of them, 0 allows no comma at all, and 2 accepts 1.234,56 but
// not 1,255. The pattern does not check where the dots stand.
void DbNumberEdit::setDecimals(int decimals)
{
    m_decimals = decimals;
    QString frac;
    if (decimals < 0)
        frac = QStringLiteral("(,[0-9]*)?");
    else if (decimals > 0)
        frac = QStringLiteral("(,[0-9]{0,%1})?").arg(decimals);
    const QRegularExpression re(QStringLiteral("-?[0-9.]*") + frac);
    QValidator* old = const_cast<QValidator*>(validator());
    setValidator(new QRegularExpressionValidator(re, this));
    if (old && old->parent() == this)
        delete old;
}

void DbNumberEdit::setDisplayFormat(const QString& pattern)
{
    m_displayFormat = pattern;
    if (!isEditorModified())
        refresh();
}

// The first source that applies decides: the edit text while editing, this editor's own pattern,
// the field's text handler or format, and last plainDisplay(), which DbCurrencyEdit overrides to
// show an amount of money. A null shows as blank and not as 0, unless the field has a text handler
// that supplies something.
QString DbNumberEdit::fieldText(const Field& f, bool editing) const
{
    if (editing)
        return f.editText();
    if (f.isNull())
        return f.onGetText ? f.displayText() : QString();
    if (!m_displayFormat.isEmpty())
        return FormatFloat(m_displayFormat, f.asFloat());
    if (f.onGetText || !f.displayFormat.isEmpty())
        return f.displayText();
    return plainDisplay(f);
}

QString DbNumberEdit::plainDisplay(const Field& f) const
{
    return f.displayText();
}

DbCurrencyEdit::DbCurrencyEdit(QWidget* parent) : DbNumberEdit(parent) {}

DbCurrencyEdit::DbCurrencyEdit(DbDataSource* source, const QString& fieldName, QWidget* parent) : DbNumberEdit(source, fieldName, parent)
{
    refresh();   // the base was bound before this class took over the display
}

QSize DbCurrencyEdit::minimumSizeHint() const
{
    QSize s = DbNumberEdit::minimumSizeHint();
    s.setWidth(std::max(s.width(), widthForText(QStringLiteral("-99.999,99 EUR"))));
    return s;
}

QString DbCurrencyEdit::plainDisplay(const Field& f) const
{
    return FormatCurrency(f.asFloat());
}

// ---------------------------------------------------------------------------------
// DbSpinEdit

DbSpinEdit::DbSpinEdit(QWidget* parent) : DbLineEdit(parent)
{
    init();
}

DbSpinEdit::DbSpinEdit(DbDataSource* source, const QString& fieldName, QWidget* parent) : DbLineEdit(parent)
{
    init();
    bind(source, fieldName);
}

void DbSpinEdit::init()
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), this));
    QAction* down = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    QAction* up = addAction(style()->standardIcon(QStyle::SP_ArrowUp), QLineEdit::TrailingPosition);
    connect(up, &QAction::triggered, this, [this] { stepBy(1); });
    connect(down, &QAction::triggered, this, [this] { stepBy(-1); });
}

void DbSpinEdit::setRange(qint64 minimum, qint64 maximum)
{
    // Limits given in the wrong order are swapped, because std::clamp in stepBy() needs the lower
    // one first. A value already in the field is not changed by a new range.
    m_min = std::min(minimum, maximum);
    m_max = std::max(minimum, maximum);
}

void DbSpinEdit::stepBy(int steps)
{
    if (!modifiable() || steps == 0)
        return;
    qint64 v = 0;
    // The steps are subtracted here and added again below. With a range of 0 to 100, a step of 5
    // and one step up, v becomes -5 and the result 0; with a range of 10 to 100 the result is 10.
    // Text that is no number is treated like an empty editor.
    if (!TryStrToInt64(text().trimmed(), v))
        v = std::clamp<qint64>(0, m_min, m_max) - qint64(steps) * m_step;   // empty: the first step lands on 0 (or the range)
    // The sum is formed in floating point because in qint64 a step near the end of the type could
    // overflow before it is compared. The result is then held to the range: with a step of 1 and a
    // maximum of 100, ten steps up from 95 give 100.
    const long double next = (long double)v + (long double)steps * (long double)m_step;
    const qint64 n = next < (long double)m_min ? m_min : next > (long double)m_max ? m_max : qint64(next);
    // Each step is written to the field at once, unlike typed digits, which wait for commit().
    setUserText(IntToStr(n));
    commit();
}

void DbSpinEdit::writeText(Field& f, const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        f.clear();
        return;
    }
    const qint64 v = StrToInt64(t);   // "'<text>' ist kein gültiger Integerwert"
    // A typed value outside the range is refused and stays for correction, whereas stepBy()
    // quietly stops at the limit.
    if (v < m_min || v > m_max)
        throw DataError(QStringLiteral("Der Wert muss zwischen %1 und %2 liegen.").arg(m_min).arg(m_max));
    f.setValue(QVariant(v));
}

void DbSpinEdit::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Up: stepBy(1); e->accept(); return;
    case Qt::Key_Down: stepBy(-1); e->accept(); return;
    case Qt::Key_PageUp: stepBy(10); e->accept(); return;
    case Qt::Key_PageDown: stepBy(-10); e->accept(); return;
    default: break;
    }
    DbLineEdit::keyPressEvent(e);
}

void DbSpinEdit::wheelEvent(QWheelEvent* e)
{
    // Without the focus the event is ignored and reaches the surrounding scroll area, so scrolling
    // a form does not change values under the mouse.
    if (!hasFocus()) {
        e->ignore();
        return;
    }
    // One notch of a usual wheel is 120 units: 240 gives two steps, while a fine movement of 40
    // gives none but is still accepted, so the form does not scroll along.
    const int steps = e->angleDelta().y() / 120;
    if (steps != 0)
        stepBy(steps);
    e->accept();
}

// ---------------------------------------------------------------------------------
// DbButtonEdit

DbButtonEdit::DbButtonEdit(QWidget* parent) : DbLineEdit(parent)
{
    addButton();
}

DbButtonEdit::DbButtonEdit(DbDataSource* source, const QString& fieldName, QWidget* parent) : DbLineEdit(source, fieldName, parent)
{
    addButton();
}

int DbButtonEdit::addButton(const QString& text)
{
    const QString caption = text.isEmpty() ? QStringLiteral("…") : text;
    QAction* a = addAction(TextIcon(caption, this), QLineEdit::TrailingPosition);
    a->setText(caption);
    // The index is the button's place in m_buttons and is copied into the click handler, so the
    // order of the entries must not change later. The constructor adds the first button, which
    // gets index 0; later calls continue from 1.
    const int index = int(m_buttons.size());
    m_buttons.push_back(a);
    connect(a, &QAction::triggered, this, [this, index] { Q_EMIT buttonClicked(index); });
    return index;
}

QAction* DbButtonEdit::button(int index) const
{
    return index >= 0 && index < int(m_buttons.size()) ? m_buttons[size_t(index)] : nullptr;
}

// ---------------------------------------------------------------------------------
// DbCheckBox

DbCheckBox::DbCheckBox(QWidget* parent) : QCheckBox(parent)
{
    init();
}

DbCheckBox::DbCheckBox(const QString& text, DbDataSource* source, const QString& fieldName, QWidget* parent)
    : QCheckBox(text, parent)
{
    init();
    bind(source, fieldName);
}

void DbCheckBox::init()
{
    m_link = new DbFieldLink(this, this);
    m_link->onRefresh = [this](Field*) { refresh(); };
}

void DbCheckBox::setValueChecked(const QVariant& v)
{
    m_checked = v;
    refresh();
}

void DbCheckBox::setValueUnchecked(const QVariant& v)
{
    m_unchecked = v;
    refresh();
}

// Decides whether a value means ticked. The ticked value is tried first, then the unticked one,
// and a null among them is passed over. With 5 and 0 as the two values in an integer field, 3
// matches neither and counts as ticked because it is not 0. A failed conversion also ends in this
// numeric fallback.
bool DbCheckBox::isChecking(const QVariant& v) const
{
    if (data::IsNullValue(v))
        return false;
    if (const Field* f = m_link->field()) {
        // Compare in the field's type, as the field would hold it.
        try {
            const QVariant c = data::CoerceValue(f->type(), 0, f->name(), m_checked, false);
            const QVariant u = data::CoerceValue(f->type(), 0, f->name(), m_unchecked, false);
            const QVariant x = data::CoerceValue(f->type(), 0, f->name(), v, false);
            if (!data::IsNullValue(c) && data::CompareValues(x, c, false) == 0)
                return true;
            if (!data::IsNullValue(u) && data::CompareValues(x, u, false) == 0)
                return false;
        } catch (const std::exception&) {
        }
    }
    return NumericChecked(v);
}

bool DbCheckBox::shownChecked(const Field& f) const
{
    return isChecking(f.value());
}

void DbCheckBox::showChecked(bool on)
{
    if (isChecked() != on)
        setChecked(on);
}

void DbCheckBox::refresh()
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource())
        return;
    if (m_link->controlsDisabled())
        return;
    Field* f = m_link->active() ? m_link->field() : nullptr;
    showChecked(f ? shownChecked(*f) : false);
}

// Shows a value without writing it to the field. A later refresh that gets through replaces it
// with the field's own value.
void DbCheckBox::setEditValue(const QVariant& v)
{
    m_link->forgetShown();
    showChecked(isChecking(v));
}

void DbCheckBox::nextCheckState()
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource()) {
        QCheckBox::nextCheckState();
        return;
    }
    if (!m_link->canModify())
        return;
    // QCheckBox calls this on a click, before its state has changed, so the value to write is the
    // opposite of what is shown. The tick moves only after the field has taken the value;
    // read-only boxes stay as they are.
    const QVariant v = isChecked() ? m_unchecked : m_checked;
    if (m_link->write([&](Field& f) { f.setValue(v); })) {
        showChecked(isChecking(v));   // also while the table's controls are disabled
        Q_EMIT valueWritten();
    } else {
        refresh();
    }
}

// ---------------------------------------------------------------------------------
// DbRadioGroup

namespace {

// A radio button that never changes its own state: the group sets it from the field.
class RadioItem : public QRadioButton {
public:
    // Auto-exclusive buttons would not let the last tick be removed, but the group must show none
    // for a null or unknown value. showIndex() keeps the choice to a single button instead.
    RadioItem(const QString& text, QWidget* parent) : QRadioButton(text, parent) { setAutoExclusive(false); }

protected:
    void nextCheckState() override {}
};

}  // namespace

DbRadioGroup::DbRadioGroup(QWidget* parent) : QGroupBox(parent)
{
    init();
}

DbRadioGroup::DbRadioGroup(const QString& title, DbDataSource* source, const QString& fieldName, QWidget* parent)
    : QGroupBox(title, parent)
{
    init();
    bind(source, fieldName);
}

void DbRadioGroup::init()
{
    m_link = new DbFieldLink(this, this);
    m_link->onRefresh = [this](Field*) { refresh(); };
    m_grid = new QGridLayout(this);
}

int DbRadioGroup::addItem(const QString& caption, const QVariant& value)
{
    auto* b = new RadioItem(caption, this);
    const int index = int(m_items.size());
    m_items.push_back({b, value});
    // The captured index stays right because single items are never removed: clearItems() deletes
    // all the buttons, and their connections go with them. The refresh below ticks the new item if
    // the field already holds its value.
    connect(b, &QAbstractButton::clicked, this, [this, index] { onClicked(index); });
    relayout();
    refresh();
    return index;
}

void DbRadioGroup::clearItems()
{
    for (Item& it : m_items)
        delete it.button;
    m_items.clear();
    relayout();
}

QRadioButton* DbRadioGroup::itemButton(int index) const
{
    return index >= 0 && index < itemCount() ? m_items[size_t(index)].button : nullptr;
}

QVariant DbRadioGroup::itemValue(int index) const
{
    return index >= 0 && index < itemCount() ? m_items[size_t(index)].value : QVariant();
}

void DbRadioGroup::setItemCaption(int index, const QString& caption)
{
    if (QRadioButton* b = itemButton(index))
        b->setText(caption);
}

void DbRadioGroup::setItemEnabled(int index, bool on)
{
    if (QRadioButton* b = itemButton(index))
        b->setEnabled(on);
}

bool DbRadioGroup::itemEnabled(int index) const
{
    const QRadioButton* b = itemButton(index);
    return b && b->isEnabled();
}

void DbRadioGroup::setItemVisible(int index, bool on)
{
    if (QRadioButton* b = itemButton(index))
        b->setVisible(on);
}

void DbRadioGroup::setColumns(int columns)
{
    // At least one column, since relayout() divides by this number.
    m_columns = std::max(1, columns);
    relayout();
}

void DbRadioGroup::relayout()
{
    // takeAt() hands over the layout's entry, which has to be deleted; the button it refers to
    // stays alive and is added again below.
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    const int n = itemCount();
    // Items fill a column from top to bottom before the next one begins. Seven items in three
    // columns give (7 + 2) / 3 = 3 rows, so item 4 goes to row 1 of column 1 and item 6 stands
    // alone in column 2.
    const int perColumn = std::max(1, (n + m_columns - 1) / m_columns);
    for (int i = 0; i < n; ++i)
        m_grid->addWidget(m_items[size_t(i)].button, i % perColumn, i / perColumn);
}

int DbRadioGroup::itemIndex() const
{
    for (int i = 0; i < itemCount(); ++i)
        if (m_items[size_t(i)].button->isChecked())
            return i;
    return -1;
}

void DbRadioGroup::showIndex(int index)
{
    for (int i = 0; i < itemCount(); ++i) {
        QRadioButton* b = m_items[size_t(i)].button;
        if (b->isChecked() != (i == index))
            b->setChecked(i == index);
    }
}

void DbRadioGroup::refresh()
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource())
        return;
    if (m_link->controlsDisabled())
        return;
    Field* f = m_link->active() ? m_link->field() : nullptr;
    int index = -1;
    // A null field ticks nothing, even if an item has an empty value. If several items match, the
    // first one is ticked.
    if (f && !f->isNull())
        for (int i = 0; i < itemCount() && index < 0; ++i)
            if (FieldValueMatches(*f, m_items[size_t(i)].value))
                index = i;
    showIndex(index);
}

void DbRadioGroup::setEditValue(const QVariant& v)
{
    m_link->forgetShown();
    int index = -1;
    for (int i = 0; i < itemCount() && index < 0; ++i) {
        const QVariant& iv = m_items[size_t(i)].value;
        if (!data::IsNullValue(v) && !data::IsNullValue(iv) && data::CompareValues(iv, v, false) == 0)
            index = i;
    }
    showIndex(index);
}

void DbRadioGroup::onClicked(int index)
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource()) {
        showIndex(index);   // unbound: a plain choice
        Q_EMIT itemClicked(index);
        return;
    }
    if (m_link->canModify()) {
        const QVariant v = itemValue(index);
        if (m_link->write([&](Field& f) { f.setValue(v); })) {
            showIndex(index);
            Q_EMIT valueWritten();
        } else {
            refresh();
        }
    }
    // Sent for a click in any case, also when the field is read-only or refused the value.
    // Receivers that need the stored value should listen to valueWritten instead.
    Q_EMIT itemClicked(index);
}

// ---------------------------------------------------------------------------------
// DbComboBox

DbComboBox::DbComboBox(QWidget* parent) : QComboBox(parent)
{
    init();
}

DbComboBox::DbComboBox(DbDataSource* source, const QString& fieldName, QWidget* parent) : QComboBox(parent)
{
    init();
    bind(source, fieldName);
}

void DbComboBox::init()
{
    m_link = new DbFieldLink(this, this);
    m_link->onRefresh = [this](Field*) { refresh(); };
    // activated comes only from a choice by the user, also when the same item is chosen again.
    // setCurrentIndex() in refresh() does not send it, so showing a value never writes it back.
    connect(this, qOverload<int>(&QComboBox::activated), this, &DbComboBox::onActivated);
    // Items added later show the field's value as soon as they match it.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { refresh(); });
}

QVariant DbComboBox::valueAt(int index) const
{
    if (index < 0 || index >= count())
        return QVariant();
    const QVariant v = itemData(index);
    // An item added without data stands for its own caption, so choosing it writes the caption
    // into the field.
    return v.isValid() ? v : QVariant(itemText(index));
}

void DbComboBox::setItemEnabled(int index, bool on)
{
    if (auto* m = qobject_cast<QStandardItemModel*>(model()))
        if (QStandardItem* it = m->item(index))
            it->setEnabled(on);
}

// With a field, the items are compared the way the field holds values, and v serves only for the
// null test. Without one, v is compared with the items directly. The first match wins; null and
// unknown values give -1, which shows the box blank.
int DbComboBox::indexOfValue(const Field* f, const QVariant& v) const
{
    if (data::IsNullValue(v))
        return -1;
    for (int i = 0; i < count(); ++i) {
        const QVariant iv = valueAt(i);
        if (f) {
            if (FieldValueMatches(*f, iv))
                return i;
        } else if (!data::IsNullValue(iv) && data::CompareValues(iv, v, false) == 0) {
            return i;
        }
    }
    return -1;
}

void DbComboBox::refresh()
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource())
        return;
    if (m_link->controlsDisabled())
        return;
    Field* f = m_link->active() ? m_link->field() : nullptr;
    const int index = f ? indexOfValue(f, f->value()) : -1;
    if (currentIndex() != index)
        setCurrentIndex(index);
}

QVariant DbComboBox::editValue() const
{
    return valueAt(currentIndex());
}

void DbComboBox::setEditValue(const QVariant& v)
{
    m_link->forgetShown();
    setCurrentIndex(indexOfValue(nullptr, v));
}

void DbComboBox::showPopup()
{
    // A bound box whose field cannot be modified does not open its list at all, while an unbound
    // one always does.
    if ((m_link->fieldName().isEmpty() && !m_link->dataSource()) || m_link->canModify())
        QComboBox::showPopup();
}

void DbComboBox::onActivated(int index)
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource())
        return;
    const QVariant v = valueAt(index);
    if (m_link->canModify() && m_link->write([&](Field& f) { f.setValue(v); })) {
        // If a refresh during write() selected an earlier item with the same value, the item the
        // user chose is put back.
        if (currentIndex() != index)
            setCurrentIndex(index);
        Q_EMIT valueWritten();
        return;
    }
    refresh();   // refused or read-only: the field's value again
}

// ---------------------------------------------------------------------------------
// DbLookupComboBox

DbLookupComboBox::DbLookupComboBox(QWidget* parent) : QComboBox(parent)
{
    init();
}

DbLookupComboBox::DbLookupComboBox(DbDataSource* source, const QString& fieldName, QWidget* parent) : QComboBox(parent)
{
    init();
    bind(source, fieldName);
}

DbLookupComboBox::~DbLookupComboBox()
{
    // QObject would cut these connections only in its own destructor, after this class's members
    // are gone. Until then a notification of the list table could still run the handlers on a
    // half-destroyed box.
    disconnect(m_listConn);
    disconnect(m_listTableConn);
}

void DbLookupComboBox::init()
{
    m_link = new DbFieldLink(this, this);
    m_link->onRefresh = [this](Field*) { refresh(); };
    connect(this, qOverload<int>(&QComboBox::activated), this, &DbLookupComboBox::onActivated);
}

void DbLookupComboBox::setListSource(DbDataSource* list, const QString& keyField, const QString& listFields, int listFieldIndex)
{
    disconnect(m_listConn);
    disconnect(m_listTableConn);
    m_list = list;
    m_keyField = keyField;
    m_listField = listFields;
    m_listFieldIndex = std::max(0, listFieldIndex);
    if (list) {
        // m_dirty marks the loaded items as outdated. While the list is open they are not replaced
        // under the user; the next refresh or the next opening loads them.
        m_listConn = connect(list, &DbDataSource::dataChanged, this, [this](Field*) {
            m_dirty = true;
            if (!view()->isVisible())
                refresh();
        });
        m_listTableConn = connect(list, &DbDataSource::tableChanged, this, [this] {
            m_dirty = true;
            refresh();
        });
    }
    // Several list fields: the drop-down shows them as columns.
    const int columns = int(data::SplitFieldNames(listFields).size());
    // The view is replaced once and stays a table view even if a later list has a single field.
    // setView() hands the view over to the combo box.
    if (columns > 1 && !qobject_cast<QTableView*>(view())) {
        auto* v = new QTableView;
        v->horizontalHeader()->hide();
        v->verticalHeader()->hide();
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setShowGrid(false);
        v->setWordWrap(false);
        setView(v);
    }
    m_dirty = true;
    refresh();
}

void DbLookupComboBox::reloadList()
{
    m_dirty = false;
    // Clearing the model loses the current item, so its key is kept and looked up again at the
    // end. The box's signals are blocked meanwhile, so listeners do not see the index jump to -1
    // and back.
    const QVariant shown = editValue();
    auto* m = qobject_cast<QStandardItemModel*>(model());
    const QSignalBlocker block(this);
    if (m)
        m->clear();   // rows and columns: the new items go into column 0
    else
        clear();
    MemTable* t = m_list ? m_list->table() : nullptr;
    const Field* key = t ? t->findField(m_keyField) : nullptr;
    QStringList names = data::SplitFieldNames(m_listField);
    // Without list fields the key itself is shown. Names the table does not have are skipped, and
    // if none is left the list stays empty.
    if (names.isEmpty())
        names << m_keyField;
    std::vector<const Field*> texts;
    for (const QString& n : names)
        if (const Field* f = t ? t->findField(n) : nullptr)
            texts.push_back(f);
    if (!t || !t->active() || !key || texts.empty() || !m)
        return;
    const int rows = t->recordCount();
    // The model is filled column by column, and each cell carries the row's key in UserRole.
    // itemData() therefore finds the key no matter which column is the model column.
    for (const Field* text : texts) {
        QList<QStandardItem*> items;
        items.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            auto* it = new QStandardItem;
            // A row whose text or key cannot be read still gets its item, because the columns must
            // stay equally long and the rows in the table's order. Without a key it is passed over
            // by indexOfKey().
            try {
                it->setText(t->rowDisplayText(r, text->index()));
                it->setData(t->rowValue(r, key->index()), Qt::UserRole);
            } catch (const std::exception&) {
            }
            it->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            items.append(it);
        }
        if (!items.isEmpty())
            m->appendColumn(items);
    }
    // An index beyond the fields found falls back to the last one: 5 with two columns becomes 1.
    setModelColumn(std::min(m_listFieldIndex, int(texts.size()) - 1));
    if (auto* v = qobject_cast<QTableView*>(view())) {
        v->resizeColumnsToContents();
        int w = 0;
        for (int c = 0; c < m->columnCount(); ++c)
            w += v->columnWidth(c);
        // The drop-down becomes wide enough for all columns and the scroll bar, even if the box
        // itself is narrow.
        v->setMinimumWidth(w + v->verticalScrollBar()->sizeHint().width() + 4);
    }
    setCurrentIndex(indexOfKey(shown));
}

int DbLookupComboBox::indexOfKey(const QVariant& key) const
{
    if (data::IsNullValue(key))
        return -1;
    // The key field of the list and the bound field may differ in type, so each key is converted
    // to the bound field's type before it is compared. A key that cannot be converted cannot be
    // the field's value and is skipped.
    const Field* f = m_link->field();
    for (int i = 0; i < count(); ++i) {
        QVariant k = itemData(i, Qt::UserRole);
        if (data::IsNullValue(k))
            continue;
        if (f) {
            // The list's key as the bound field would hold it.
            try {
                k = data::CoerceValue(f->type(), 0, f->name(), k, false);
            } catch (const std::exception&) {
                continue;
            }
            if (data::IsNullValue(k))
                continue;
        }
        if (data::CompareValues(k, key, false) == 0)
            return i;
    }
    return -1;
}

void DbLookupComboBox::refresh()
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource())
        return;
    if (m_link->controlsDisabled())
        return;
    // The items must be current before the key is looked up, otherwise a record added to the list
    // table would show as blank.
    if (m_dirty)
        reloadList();
    Field* f = m_link->active() ? m_link->field() : nullptr;
    const int index = f ? indexOfKey(f->value()) : -1;
    if (currentIndex() != index)
        setCurrentIndex(index);
}

QVariant DbLookupComboBox::editValue() const
{
    const int i = currentIndex();
    return i >= 0 ? itemData(i, Qt::UserRole) : QVariant();
}

void DbLookupComboBox::setEditValue(const QVariant& key)
{
    m_link->forgetShown();
    if (m_dirty)
        reloadList();
    int index = -1;
    for (int i = 0; i < count() && index < 0 && !data::IsNullValue(key); ++i) {
        const QVariant k = itemData(i, Qt::UserRole);
        if (!data::IsNullValue(k) && data::CompareValues(k, key, false) == 0)
            index = i;
    }
    setCurrentIndex(index);
}

void DbLookupComboBox::showPopup()
{
    const bool bound = !m_link->fieldName().isEmpty() || m_link->dataSource();
    if (bound && !m_link->canModify())
        return;
    // Loads the list at every opening, whether it is marked as outdated or not. An unbound box
    // keeps its choice because reloadList() looks its key up again; a bound one is set to the
    // field's value by the refresh below.
    reloadList();   // the lookup table may have been filtered since
    if (bound)
        refresh();
    QComboBox::showPopup();
}

void DbLookupComboBox::onActivated(int index)
{
    if (m_link->fieldName().isEmpty() && !m_link->dataSource())
        return;
    const QVariant key = index >= 0 ? itemData(index, Qt::UserRole) : QVariant();
    if (m_link->canModify() && m_link->write([&](Field& f) { f.setValue(key); })) {
        if (currentIndex() != index)
            setCurrentIndex(index);
        Q_EMIT valueWritten();
        return;
    }
    refresh();
}

// ---------------------------------------------------------------------------------
// DbCheckComboBox

DbCheckComboBox::DbCheckComboBox(QWidget* parent) : QComboBox(parent)
{
    init();
}

DbCheckComboBox::DbCheckComboBox(DbDataSource* source, const QString& fieldName, QWidget* parent) : QComboBox(parent)
{
    init();
    bind(source, fieldName);
}

DbCheckComboBox::~DbCheckComboBox()
{
    view()->viewport()->removeEventFilter(this);
}

void DbCheckComboBox::init()
{
    m_link = new DbFieldLink(this, this);
    m_link->onRefresh = [this](Field*) { refresh(); };
    // Mouse events arrive at the view's viewport, keys at the view itself, so eventFilter() has to
    // watch both.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
    // New items are tick items and show the field's ticks at once.
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        if (auto* m = qobject_cast<QStandardItemModel*>(model()))
            for (int i = first; i <= last; ++i)
                if (QStandardItem* it = m->item(i)) {
                    // Items are not selectable, because in this box a choice is a tick and not a
                    // current item. The tick state has to be stored explicitly, since an item
                    // without one would be drawn without a tick box.
                    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
                    it->setData(Qt::Unchecked, Qt::CheckStateRole);
                }
        refresh();
    });
}

bool DbCheckComboBox::bound() const
{
    return !m_link->fieldName().isEmpty() || m_link->dataSource();
}

QString DbCheckComboBox::tagAt(int index) const
{
    if (index < 0 || index >= count())
        return QString();
    const QVariant v = itemData(index);
    // An item without data uses its position as its tag, so the third item is stored as "2".
    // Changing the order of such items changes the meaning of values already stored.
    return v.isValid() ? v.toString() : QString::number(index);
}

bool DbCheckComboBox::isItemChecked(int index) const
{
    return index >= 0 && index < count() && itemData(index, Qt::CheckStateRole).toInt() == Qt::Checked;
}

QStringList DbCheckComboBox::checkedTags() const
{
    QStringList tags;
    for (int i = 0; i < count(); ++i)
        if (isItemChecked(i))
            tags << tagAt(i);
    return tags;
}

QString DbCheckComboBox::checkedText() const
{
    QStringList captions;
    for (int i = 0; i < count(); ++i)
        if (isItemChecked(i))
            captions << itemText(i);
    return captions.join(QStringLiteral("; "));
}

void DbCheckComboBox::showTags(const QStringList& tags)
{
    bool changed = false;
    for (int i = 0; i < count(); ++i) {
        const Qt::CheckState st = tags.contains(tagAt(i)) ? Qt::Checked : Qt::Unchecked;
        if (itemData(i, Qt::CheckStateRole).toInt() != st) {
            setItemData(i, st, Qt::CheckStateRole);
            changed = true;
        }
    }
    if (changed)
        update();
}

void DbCheckComboBox::setCheckedTags(const QStringList& tags)
{
    m_link->forgetShown();
    showTags(tags);
}

void DbCheckComboBox::refresh()
{
    if (!bound() || m_link->controlsDisabled())
        return;
    Field* f = m_link->active() ? m_link->field() : nullptr;
    QStringList tags;
    if (f)
        for (const QString& part : f->asString().split(u','))
            if (!part.trimmed().isEmpty())
                tags << part.trimmed();
    showTags(tags);
}

bool DbCheckComboBox::setItemChecked(int index, bool on)
{
    if (index < 0 || index >= count())
        return false;
    if (!bound()) {
        setItemData(index, on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        update();
        return true;
    }
    if (!m_link->canModify())
        return false;
    QStringList tags;
    // The new value is put together from the ticks shown, with the clicked item taking its new
    // state. Tags follow the order of the items, not of the clicks: ticking A after C stores
    // "A,C". The ticks change only once the field has taken the value.
    for (int i = 0; i < count(); ++i)
        if (i == index ? on : isItemChecked(i))
            tags << tagAt(i);
    const QString value = tags.join(u',');
    if (m_link->write([&](Field& f) { SetFieldText(f, value); })) {
        showTags(tags);   // also while the table's controls are disabled
        Q_EMIT valueWritten();
        return true;
    }
    refresh();
    return false;
}

bool DbCheckComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // A click on an item ticks it and keeps the list open.
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QModelIndex idx = view()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (idx.isValid())
            setItemChecked(idx.row(), !isItemChecked(idx.row()));
        // Swallowing the release keeps QComboBox from choosing the item and closing the list. This
        // also holds for a click beside the items.
        return true;
    }
    if (watched == view() && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // Space ticks the current item in the open list and goes no further; other keys keep their
        // usual effect.
        if (k->key() == Qt::Key_Space) {
            const QModelIndex idx = view()->currentIndex();
            if (idx.isValid())
                setItemChecked(idx.row(), !isItemChecked(idx.row()));
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void DbCheckComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    p.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Painted as QComboBox does it, but with the captions of all ticked items in place of the
    // current item's text. The icon is cleared because it would belong to a single item.
    opt.currentText = checkedText();
    opt.currentIcon = QIcon();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

// ---------------------------------------------------------------------------------
// DbLabel

DbLabel::DbLabel(QWidget* parent) : QLabel(parent)
{
    init();
}

DbLabel::DbLabel(DbDataSource* source, const QString& fieldName, QWidget* parent) : QLabel(parent)
{
    init();
    bind(source, fieldName);
}

void DbLabel::init()
{
    m_link = new DbFieldLink(this, nullptr);
    m_link->onRefresh = [this](Field*) { refresh(); };
    // Field text is shown literally: a value such as <b>x</b> would otherwise be taken for
    // formatting.
    setTextFormat(Qt::PlainText);
}

void DbLabel::refresh()
{
    if (m_link->controlsDisabled())
        return;
    // The label goes blank when there is no active field and also when a text handler throws,
    // since t is then still empty.
    Field* f = m_link->active() ? m_link->field() : nullptr;
    QString t;
    if (f) {
        try {
            t = f->displayText();
        } catch (const std::exception&) {
        }
    }
    if (text() != t)
        setText(t);
}

}  // namespace zl24
