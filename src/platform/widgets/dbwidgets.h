#pragma once
// Data-aware editors: each shows one field of the current record of a DbDataSource's
// table and writes what the user enters back into that field.
//
// Binding: editor->bind(&source, "FieldName") (or the constructor taking both).
// An unbound editor (no source and no field name) is a plain widget.
//
// Posting, as data-aware controls do it:
// - When the user starts a change, the table goes into edit state (the source's
//   auto-edit switch); with auto-edit off an editor is read-only until code edits.
// - Text editors (line, memo, number, date, spin) write when they lose the focus or on
//   Enter; Esc drops the typed text. Check box, radio group, combo boxes and the date
//   and spin buttons write at once.
// - A value the field refuses (its validate handler throws, or the text is no valid
//   number or date) shows the German error through the message service; a text editor
//   keeps the typed text and takes the focus back, the others show the field's value.
// - The editors follow the table: record moves, edit/post/cancel, changes of their field
//   by code. While the table's controls are disabled nothing is repainted; the editors
//   catch up when the controls are enabled again.
// - Read-only: the editor's own switch (setEditorReadOnly), a read-only field, a
//   calculated or lookup field, or a closed table.
//
// The table is not posted by the editors: the form posts (or the next record move does).
// A command that posts, saves or moves without taking the focus (a tool button, a
// shortcut, a menu) first calls CommitFocusedEditor() or the source's updateRecord(),
// and stops when that answers false; otherwise the typed text of the editor that still
// has the focus is dropped by the move. An OK button of a dialog does the same before
// it accepts, since a refused value cannot stop the click that took the focus.
//
// Masks: setEditMask takes a form's edit mask ("00000;1;_", see editmask.h);
// regular-expression masks ("[a-zA-Z\x20-]+") go to setRegExMask.
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/editmask.h"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>
#include <vector>

class QAction;
class QCalendarWidget;
class QGridLayout;
class QRadioButton;

namespace zl24 {

// The text colour that stays readable on a background a colour rule gives a control:
// white on a dark background, black on a light one.
QColor ReadableTextColor(const QColor& background);

// The binding calls every editor shares; Base is the Qt widget class.
#define ZL24_DB_EDITOR_BINDING                                                        \
public:                                                                               \
    void bind(DbDataSource* source, const QString& fieldName)                         \
    {                                                                                 \
        m_link->setFieldName(fieldName);                                              \
        m_link->setDataSource(source);                                                \
    }                                                                                 \
    void setDataSource(DbDataSource* source) { m_link->setDataSource(source); }       \
    DbDataSource* dataSource() const { return m_link->dataSource(); }                 \
    void setDataField(const QString& name) { m_link->setFieldName(name); }            \
    QString dataField() const { return m_link->fieldName(); }                         \
    Field* field() const { return m_link->field(); }                                  \
    DbFieldLink* link() const { return m_link; }                                      \
    void setEditorReadOnly(bool on) { m_link->setEditorReadOnly(on); }                \
    bool editorReadOnly() const { return m_link->editorReadOnly(); }                  \
                                                                                      \
private:                                                                              \
    DbFieldLink* m_link = nullptr;                                                    \
    DbLinkRelease m_linkRelease{&m_link};

// ---------------------------------------------------------------------------------
// Text editors

class DbLineEdit : public QLineEdit, public DbEditor {
    Q_OBJECT
    ZL24_DB_EDITOR_BINDING
public:
    explicit DbLineEdit(QWidget* parent = nullptr);
    DbLineEdit(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);
    ~DbLineEdit() override;

    // A form's edit mask (editmask.h), e.g. "00000;1;_"; "" removes it.
    void setEditMask(const QString& mask);
    QString editMask() const { return m_maskText; }
    // A regular-expression mask, e.g. "[a-zA-Z\x20-]+"; "" removes it.
    void setRegExMask(const QString& pattern);
    QString regExMask() const { return m_regex; }

    bool commit() override;
    void reset() override;
    bool isEditorModified() const override { return m_modified; }

    // Shows the field again (the editors call it on every change they follow).
    void refresh();

    // The smallest width that shows sample whole beside the editor's buttons.
    int widthForText(const QString& sample) const;

Q_SIGNALS:
    // The typed value was written into the field.
    void valueWritten();
    // The editor lost the focus and its value is written (the form's exit handler).
    void exited();

protected:
    // The text shown for the field: editing (the editor has the focus) gives the edit
    // text, otherwise the display text.
    virtual QString fieldText(const Field& f, bool editing) const;
    // Writes the editor's value text; throws DataError/ConvertError to refuse it.
    virtual void writeText(Field& f, const QString& text);
    // Takes text as if the user had typed it (pickers, spin buttons).
    void setUserText(const QString& text);
    bool modifiable() const { return m_link->canModify(); }

    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void init();
    void onTextEdited();
    void showText(const QString& t);
    void refused();

    EditMaskInfo m_mask;
    QString m_maskText;
    QString m_regex;
    bool m_modified = false;
    bool m_settingText = false;
    bool m_committing = false;
    bool m_entered = false;
};

// A multi-line text (memo fields). Writes when it loses the focus; Tab moves on.
class DbMemo : public QPlainTextEdit, public DbEditor {
    Q_OBJECT
    ZL24_DB_EDITOR_BINDING
public:
    explicit DbMemo(QWidget* parent = nullptr);
    DbMemo(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    bool commit() override;
    void reset() override;
    bool isEditorModified() const override { return m_modified; }
    void refresh();

Q_SIGNALS:
    void valueWritten();
    void exited();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void init();
    void onTextChanged();

    bool m_modified = false;
    bool m_settingText = false;
    bool m_committing = false;
    bool m_entered = false;
};

// A date that may be empty: shown and typed as "dd.mm.yyyy" (German forms such as
// "1.2.24" are read too), empty text is null; a button opens a calendar.
class DbDateEdit : public DbLineEdit {
    Q_OBJECT
public:
    explicit DbDateEdit(QWidget* parent = nullptr);
    DbDateEdit(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    // The earliest and latest date the user may choose (invalid: no limit).
    void setMinimumDate(const QDate& d) { m_min = d; }
    void setMaximumDate(const QDate& d) { m_max = d; }
    QDate minimumDate() const { return m_min; }
    QDate maximumDate() const { return m_max; }

    // Opens the calendar (also F4 and Alt+Down).
    void showCalendar();
    QCalendarWidget* calendar() const { return m_calendar; }

Q_SIGNALS:
    // A date was chosen from the calendar and written.
    void calendarPicked();

public:
    // Wide enough for a whole date beside the calendar button.
    QSize minimumSizeHint() const override;

protected:
    QString fieldText(const Field& f, bool editing) const override;
    void writeText(Field& f, const QString& text) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void init();

    QDate m_min, m_max;
    QAction* m_button = nullptr;
    QCalendarWidget* m_calendar = nullptr;
};

// A number in German form ("1.234,50"): shown with the editor's display format, else the
// field's; edited with the field's edit text. Only digits, sign, dots and comma can be
// typed.
class DbNumberEdit : public DbLineEdit {
    Q_OBJECT
public:
    explicit DbNumberEdit(QWidget* parent = nullptr);
    DbNumberEdit(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    // Digits after the comma that can be typed (-1: any, 0: whole numbers).
    void setDecimals(int decimals);
    int decimals() const { return m_decimals; }
    // FormatFloat pattern for the shown value (empty: the field's display text).
    void setDisplayFormat(const QString& pattern);
    QString displayFormat() const { return m_displayFormat; }

protected:
    QString fieldText(const Field& f, bool editing) const override;
    // The shown text when neither editor nor field format it (currency edit).
    virtual QString plainDisplay(const Field& f) const;

private:
    void init();
    int m_decimals = -1;
    QString m_displayFormat;
};

// An amount: like DbNumberEdit, shown as "#,##0.00 €" when the field has no format.
class DbCurrencyEdit : public DbNumberEdit {
    Q_OBJECT
public:
    explicit DbCurrencyEdit(QWidget* parent = nullptr);
    DbCurrencyEdit(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    // Wide enough for a five-digit amount with sign, cents and currency.
    QSize minimumSizeHint() const override;

protected:
    QString plainDisplay(const Field& f) const override;
};

// A whole number with up and down buttons (also arrow keys, page keys and the wheel);
// a step writes at once. Values outside the range are refused with a message.
class DbSpinEdit : public DbLineEdit {
    Q_OBJECT
public:
    explicit DbSpinEdit(QWidget* parent = nullptr);
    DbSpinEdit(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    void setRange(qint64 minimum, qint64 maximum);
    qint64 minimum() const { return m_min; }
    qint64 maximum() const { return m_max; }
    void setSingleStep(qint64 step) { m_step = step; }
    qint64 singleStep() const { return m_step; }
    void stepBy(int steps);

protected:
    void writeText(Field& f, const QString& text) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void init();
    qint64 m_min = -2147483647 - 1;
    qint64 m_max = 2147483647;
    qint64 m_step = 1;
};

// A line edit with buttons at its right end (the first one is added by the constructor);
// buttonClicked tells which. Bound or not, as the form needs.
class DbButtonEdit : public DbLineEdit {
    Q_OBJECT
public:
    explicit DbButtonEdit(QWidget* parent = nullptr);
    DbButtonEdit(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    // Adds a button showing text (default "…"); returns its index.
    int addButton(const QString& text = QString());
    QAction* button(int index) const;
    int buttonCount() const { return int(m_buttons.size()); }

Q_SIGNALS:
    void buttonClicked(int index);

private:
    std::vector<QAction*> m_buttons;
};

// ---------------------------------------------------------------------------------
// Choices

// A check box writing valueChecked or valueUnchecked (default true/false; for integer
// switches -1/0). A value other than both shows as ticked when it is a non-zero number;
// null shows as cleared.
class DbCheckBox : public QCheckBox, public DbEditor {
    Q_OBJECT
    ZL24_DB_EDITOR_BINDING
public:
    explicit DbCheckBox(QWidget* parent = nullptr);
    DbCheckBox(const QString& text, DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    void setValueChecked(const QVariant& v);
    void setValueUnchecked(const QVariant& v);
    QVariant valueChecked() const { return m_checked; }
    QVariant valueUnchecked() const { return m_unchecked; }

    // Shows a value without writing it.
    void setEditValue(const QVariant& v);

    bool commit() override { return true; }
    void reset() override { refresh(); }
    bool isEditorModified() const override { return false; }
    void refresh();

Q_SIGNALS:
    void valueWritten();

protected:
    void nextCheckState() override;

private:
    void init();
    bool shownChecked(const Field& f) const;
    bool isChecking(const QVariant& v) const;
    void showChecked(bool on);

    QVariant m_checked = QVariant(true);
    QVariant m_unchecked = QVariant(false);
};

// A group of radio buttons, each with a value; the one whose value the field holds is
// checked (none for null or an unknown value). A click writes that item's value.
class DbRadioGroup : public QGroupBox, public DbEditor {
    Q_OBJECT
    ZL24_DB_EDITOR_BINDING
public:
    explicit DbRadioGroup(QWidget* parent = nullptr);
    DbRadioGroup(const QString& title, DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    int addItem(const QString& caption, const QVariant& value);
    void clearItems();
    int itemCount() const { return int(m_items.size()); }
    QRadioButton* itemButton(int index) const;
    QVariant itemValue(int index) const;
    void setItemCaption(int index, const QString& caption);
    void setItemEnabled(int index, bool on);
    bool itemEnabled(int index) const;
    void setItemVisible(int index, bool on);
    // Buttons are placed top to bottom, then in the next column.
    void setColumns(int columns);
    int columns() const { return m_columns; }

    // The checked item (-1 when none).
    int itemIndex() const;
    // Shows a value without writing it.
    void setEditValue(const QVariant& v);

    bool commit() override { return true; }
    void reset() override { refresh(); }
    bool isEditorModified() const override { return false; }
    void refresh();

Q_SIGNALS:
    void valueWritten();
    // The user clicked an item (after its value was written, or refused).
    void itemClicked(int index);

private:
    void init();
    void relayout();
    void showIndex(int index);
    void onClicked(int index);

    struct Item {
        QRadioButton* button;
        QVariant value;
    };
    std::vector<Item> m_items;
    QGridLayout* m_grid = nullptr;
    int m_columns = 1;
};

// A drop-down list of captions with values (QComboBox::addItem(caption, value); without
// a value the caption is the value). Choosing an item writes its value at once.
class DbComboBox : public QComboBox, public DbEditor {
    Q_OBJECT
    ZL24_DB_EDITOR_BINDING
public:
    explicit DbComboBox(QWidget* parent = nullptr);
    DbComboBox(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);

    QVariant valueAt(int index) const;
    void setItemEnabled(int index, bool on);
    // The value shown (the current item's, or null) and showing one without writing it.
    QVariant editValue() const;
    void setEditValue(const QVariant& v);

    bool commit() override { return true; }
    void reset() override { refresh(); }
    bool isEditorModified() const override { return false; }
    void refresh();
    void showPopup() override;

Q_SIGNALS:
    void valueWritten();

private:
    void init();
    int indexOfValue(const Field* f, const QVariant& v) const;
    void onActivated(int index);
};

// A drop-down list over a lookup table: it shows the list field of the row whose key
// field equals the bound field's value, and choosing a row writes its key. The list
// follows the lookup table (its filter and sort); it is read again when it opens.
// Several list fields ("ID;Beschreibung") are columns of the drop-down; the box shows
// the one at listFieldIndex.
class DbLookupComboBox : public QComboBox, public DbEditor {
    Q_OBJECT
    ZL24_DB_EDITOR_BINDING
public:
    explicit DbLookupComboBox(QWidget* parent = nullptr);
    DbLookupComboBox(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);
    ~DbLookupComboBox() override;

    void setListSource(DbDataSource* list, const QString& keyField, const QString& listFields, int listFieldIndex = 0);
    DbDataSource* listSource() const { return m_list.data(); }
    QString keyField() const { return m_keyField; }
    QString listField() const { return m_listField; }

    // The key shown (null when none) and showing one without writing it.
    QVariant editValue() const;
    void setEditValue(const QVariant& key);
    // Reads the lookup table again.
    void reloadList();

    bool commit() override { return true; }
    void reset() override { refresh(); }
    bool isEditorModified() const override { return false; }
    void refresh();
    void showPopup() override;

Q_SIGNALS:
    void valueWritten();

private:
    void init();
    int indexOfKey(const QVariant& key) const;
    void onActivated(int index);

    QPointer<DbDataSource> m_list;
    QString m_keyField, m_listField;
    int m_listFieldIndex = 0;
    QMetaObject::Connection m_listConn, m_listTableConn;
    bool m_dirty = true;
};

// A drop-down list of items with tick boxes (QComboBox::addItem(caption, tag); without a
// tag the item's position is its tag). The field holds the tags of the ticked items in
// item order, joined by ","; an item shows as ticked when its tag is one of the field's
// comma-separated parts. Each tick writes at once. The box shows the ticked captions.
class DbCheckComboBox : public QComboBox, public DbEditor {
    Q_OBJECT
    ZL24_DB_EDITOR_BINDING
public:
    explicit DbCheckComboBox(QWidget* parent = nullptr);
    DbCheckComboBox(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);
    ~DbCheckComboBox() override;

    QString tagAt(int index) const;
    bool isItemChecked(int index) const;
    // Ticks or clears an item as the user does (writes the field).
    bool setItemChecked(int index, bool on);
    // The tags of the ticked items, and showing tags without writing them.
    QStringList checkedTags() const;
    void setCheckedTags(const QStringList& tags);
    // The captions of the ticked items, joined by "; " (what the box shows).
    QString checkedText() const;

    bool commit() override { return true; }
    void reset() override { refresh(); }
    bool isEditorModified() const override { return false; }
    void refresh();

Q_SIGNALS:
    void valueWritten();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void init();
    void showTags(const QStringList& tags);
    bool bound() const;
};

// ---------------------------------------------------------------------------------
// Display

// Shows a field's display text (read-only), e.g. the texts that rules compute.
class DbLabel : public QLabel {
    Q_OBJECT
    ZL24_DB_EDITOR_BINDING
public:
    explicit DbLabel(QWidget* parent = nullptr);
    DbLabel(DbDataSource* source, const QString& fieldName, QWidget* parent = nullptr);
    void refresh();

private:
    void init();
};

#undef ZL24_DB_EDITOR_BINDING

}  // namespace zl24
