#pragma once
// The binding between in-memory tables and the data-aware editors.
//
// A DbDataSource stands between one table and any number of editors, grids and labels:
// it listens to the table's data changes and passes them on, and it holds the auto-edit
// switch (an editor puts the table into edit state when the user starts a change).
// Each editor holds a DbFieldLink to one field of its source's table.
//
// Lifetime: a source removes its listener from the table when it is destroyed, so it must
// go before its table (declare it after the member that owns the table, or detach it
// with setTable(nullptr)). Editors, grids and labels may outlive their source: they
// notice its end and show nothing.
#include "platform/data/memtable.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class QWidget;

namespace zl24 {

class DbFieldLink;

class DbDataSource : public QObject {
    Q_OBJECT
public:
    explicit DbDataSource(QObject* parent = nullptr);
    explicit DbDataSource(MemTable* table, QObject* parent = nullptr);
    ~DbDataSource() override;

    // The table may be exchanged or removed (nullptr) at any time.
    void setTable(MemTable* table);
    MemTable* table() const { return m_table; }

    // On (the default): an editor starts editing the table when the user changes a value.
    // Off: editors are read-only until the table is put into edit state by code.
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool on);

    // Writes what the bound editors hold but have not written yet (an editor that still
    // has the focus when a command saves or posts). False when a value was refused; the
    // message has then been shown and the editor keeps its text.
    bool updateRecord();

Q_SIGNALS:
    // After a change of the table, once the bound editors show it: field is the field
    // whose value changed, or null when the whole record may have changed (move, edit,
    // post, cancel, open, close, the end of disabled controls).
    void dataChanged(zl24::Field* field);
    // Another table (or none) was set, or the auto-edit switch changed.
    void tableChanged();

private:
    friend class DbFieldLink;
    void attach();
    void detach();
    // Tells the bound editors of a change, straight (a form binds hundreds), then emits
    // dataChanged for everyone else.
    void tell(Field* f);
    void addLink(DbFieldLink* l);
    void removeLink(DbFieldLink* l);

    MemTable* m_table = nullptr;
    int m_listener = 0;
    bool m_autoEdit = true;
    std::vector<DbFieldLink*> m_links;   // a link that goes while they are told leaves a gap
    int m_telling = 0;
};

// What every data-aware editor offers besides its widget.
class DbEditor {
public:
    virtual ~DbEditor() = default;
    // Writes typed input that has not been written yet; false when the field refused it
    // (the message has been shown, the input stays for correction).
    virtual bool commit() = 0;
    // Shows the field's value again and drops typed input.
    virtual void reset() = 0;
    // Typed input not yet written.
    virtual bool isEditorModified() const = 0;
};

// Commits the editor that has the keyboard focus, if it is a data-aware editor (or a
// child of one). Commands that save or post call this first, since a tool button takes
// no focus and so the editor is not left. False when its value was refused.
bool CommitFocusedEditor();

// The binding of one editor to one field of a source's table.
class DbFieldLink : public QObject {
    Q_OBJECT
public:
    // editor: the widget (parent of the link); owner: its DbEditor side.
    DbFieldLink(QWidget* editor, DbEditor* owner);
    ~DbFieldLink() override;

    void setDataSource(DbDataSource* source);
    DbDataSource* dataSource() const { return m_source.data(); }
    void setFieldName(const QString& name);
    QString fieldName() const { return m_fieldName; }

    MemTable* table() const;
    Field* field() const;              // null without source, table or such a field
    bool active() const;               // the table is open
    bool controlsDisabled() const;     // the table's controls are disabled: no repaint
    bool editing() const;              // the table is in edit or insert state
    // The user may change the value: an open table, a data field that is not read-only,
    // an editor that is not read-only, and auto-edit or a table already editing.
    bool canModify() const;
    bool editorReadOnly() const { return m_editorReadOnly; }
    void setEditorReadOnly(bool on);

    // Puts the table into edit state (auto-edit); false when that was refused (the message
    // has been shown). The editor does not get the refresh that the edit state sends, so
    // that typed input stays.
    bool beginEdit();
    // beginEdit, then setter on the field; false when anything refused (message shown).
    bool write(const std::function<void(Field&)>& setter);

    DbEditor* owner() const { return m_owner; }

    // Cuts the link from its source without a refresh (the editor is going).
    void release();

    // Called when the editor should show the field again: changed is the field whose
    // value changed, or null for the whole record. Calculated and lookup fields are told
    // about every change, since their values follow other fields. A change that leaves
    // the editor's field, its value, its formats and whether it can be modified as they
    // were when the editor was last told is not passed on, unless the editor holds typed
    // input or the field has a get-text handler (its text may follow anything).
    std::function<void(Field* changed)> onRefresh;

    // The editor shows something other than its field (a value shown without writing
    // it): the next change is passed on whatever it is.
    void forgetShown() { m_shown.valid = false; }

private:
    friend class DbDataSource;
    void sourceChanged(Field* f);
    // Passes a change on, or not (see onRefresh).
    bool changedSinceShown(Field* mine);
    bool canModify(const MemTable* t, const Field* f) const;
    // Shows the field again at once, whatever was shown.
    void refreshNow();
    void disconnectSource();

    // What the editor was last told about.
    struct Shown {
        const Field* field = nullptr;
        QVariant value;
        QString displayFormat, editFormat;
        bool active = false;
        bool modifiable = false;
        bool valid = false;
    };

    QWidget* m_editor;
    DbEditor* m_owner;
    QPointer<DbDataSource> m_source;
    QString m_fieldName;
    // The field, looked up again when the table's structure stamp differs.
    mutable Field* m_field = nullptr;
    mutable bool m_fieldFollows = false;   // a calculated or lookup field: follows every change
    mutable quint64 m_fieldStamp = 0;
    Shown m_shown;
    bool m_editorReadOnly = false;
    bool m_ownEdit = false;
    QMetaObject::Connection m_tableConn, m_destroyConn;
};

// A member of each editor, after its link: when the editor goes, the link is cut from the
// source before the widget's base classes are torn down, so no change of the table can
// reach the half-destroyed editor.
class DbLinkRelease {
public:
    explicit DbLinkRelease(DbFieldLink* const* link) : m_link(link) {}
    ~DbLinkRelease()
    {
        if (*m_link)
            (*m_link)->release();
    }
    DbLinkRelease(const DbLinkRelease&) = delete;
    DbLinkRelease& operator=(const DbLinkRelease&) = delete;

private:
    DbFieldLink* const* m_link;
};

// Writes an editor's text into a field: text fields take it as it is, other types parse
// it with the German forms ("" gives null). Throws DataError or ConvertError.
void SetFieldText(Field& field, const QString& text);
// True when the field's current value equals value (converted to the field's type; null
// equals only null).
bool FieldValueMatches(const Field& field, const QVariant& value);
// The German text of an error thrown while writing a value.
QString ErrorText(const std::exception& e);

}  // namespace zl24
