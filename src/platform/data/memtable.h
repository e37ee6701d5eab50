#pragma once
// The in-memory table that carries all application data and the business rules bound
// to its fields: typed nullable fields, a current record with browse/edit/insert
// states, field and table events, calculated and lookup fields, filters, sorting and a
// change log of the rows inserted, modified and deleted since the table was filled.
//
// Values travel as QVariant: an invalid QVariant is null; text fields hold QString,
// integers qint64 (int16/int32 are range-checked), floats double, Booleans bool,
// date-times a double day number (TDateTime), memos QString and blobs QByteArray.
#include "platform/format/datetime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zl24 {

class MemTable;

// Errors of the table layer. what() is UTF-8; message() the German text.
class DataError : public std::runtime_error {
public:
    explicit DataError(const QString& message);
    QString message() const;
};

// The most fields a table may have. The widest tables of the program and the widest
// datasets of the server have a few hundred; a file or an answer with more is refused
// before anything is built (docs/table-file-format.md).
inline constexpr int kMaxTableFields = 10000;
// The reason for refusing more: "eine Tabelle dieses Programms hat höchstens 10.000 Felder".
QString FieldLimitText();

enum class FieldType { String, Int16, Int32, Int64, Float, Bool, DateTime, Memo, Blob };
enum class FieldKind { Data, Calculated, Lookup };
enum class TableState { Inactive, Browse, Edit, Insert };

QString FieldTypeName(FieldType t);   // "string", "int16", ... (file format and wire names)
bool FieldTypeFromName(const QString& name, FieldType& out);

class Field {
public:
    // Handlers carry the business rules.
    // validate: runs before a value is taken; throw (DataError) to refuse it.
    using ValidateHandler = std::function<void(Field& field, const QVariant& newValue)>;
    // change: runs after a value was taken.
    using ChangeHandler = std::function<void(Field& field)>;
    // get-text: the text to show; displayText is true for display, false for editing.
    // The text starts empty (as in the original): a handler that sets nothing shows nothing.
    using GetTextHandler = std::function<void(Field& field, QString& text, bool displayText)>;

    const QString& name() const { return m_name; }
    FieldType type() const { return m_type; }
    FieldKind kind() const { return m_kind; }
    int size() const { return m_size; }          // text fields: the most characters kept
    int index() const { return m_index; }        // position in the table's field order
    MemTable& dataSet() const { return *m_table; }
    bool isCalculated() const { return m_kind == FieldKind::Calculated; }
    bool isLookup() const { return m_kind == FieldKind::Lookup; }
    int slot() const { return m_slot; }           // position in rowValues()/appendRowRaw(); -1 for lookups

    // Value of the current record (edit buffer while editing).
    bool isNull() const;
    QVariant value() const;
    void setValue(const QVariant& v);   // needs edit/insert state (or calculated fields in OnCalcFields)
    void clear() { setValue(QVariant()); }

    QString asString() const;           // plain text: numbers as FloatToStr, dates as DateTimeToStr, null ""
    void setAsString(const QString& s); // parsed by type with German formats; "" gives null for non-text
    qint64 asLargeInt() const;          // null gives 0
    int asInteger() const;
    double asFloat() const;             // null gives 0
    bool asBoolean() const;             // null gives false
    TDateTime asDateTime() const;       // null gives 0
    QByteArray asBytes() const;
    void setAsInteger(qint64 v) { setValue(QVariant(v)); }
    void setAsFloat(double v) { setValue(QVariant(v)); }
    void setAsBoolean(bool v) { setValue(QVariant(v)); }
    void setAsDateTime(TDateTime v) { setValue(QVariant(v)); }

    // True when the field's current value is v (a value as value() gives it; null only
    // equals null), compared where it is stored, without a copy: cheap enough to ask
    // whether a value shown somewhere is still current.
    bool valueIs(const QVariant& v) const;

    // The value the field had when the current record was last posted (or filled).
    QVariant oldValue() const;

    // Display: get-text handler, else display format, else the plain text.
    QString displayText() const;
    // Editing: get-text handler (displayText false), else edit format, else plain text.
    QString editText() const;

    QString displayFormat;   // FormatFloat / FormatDateTime pattern
    QString editFormat;
    QString displayLabel;
    QString editMask;
    bool readOnly = false;
    bool required = false;
    bool visible = true;
    int tag = 0;

    ValidateHandler onValidate;
    ChangeHandler onChange;
    GetTextHandler onGetText;

    // Lookup fields: the value is lookupDataSet.lookup(lookupKeyFields, value of keyFields, lookupResultField).
    MemTable* lookupDataSet = nullptr;
    QString lookupKeyFields;
    QString lookupResultField;
    QString keyFields;

private:
    friend class MemTable;
    Field(MemTable* table, QString name, FieldType type, int size, FieldKind kind, int index);
    QVariant coerce(const QVariant& v) const;   // to the field's type and size; throws DataError

    MemTable* m_table;
    QString m_name;
    FieldType m_type;
    int m_size;
    FieldKind m_kind;
    int m_index;
    int m_slot;   // position in the row's value vector (-1 for lookup fields)
};

// One declared field; a table's structure is a list of these.
struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;   // text fields; 0 means 20 for String and unlimited for Memo
    FieldKind kind = FieldKind::Data;
};

enum class RowStatus { Unmodified, Inserted, Modified, Deleted };

// One entry of the change log.
struct ChangeEntry {
    RowStatus status;
    QList<QVariant> values;      // current values in slot order (for deletes: as deleted)
    QList<QVariant> oldValues;   // values when the table was filled (empty for inserts)
};

struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

class MemTable {
public:
    using TableHandler = std::function<void(MemTable& table)>;
    using FilterHandler = std::function<bool(MemTable& table)>;
    // field is null when the whole record changed (scroll, post, cancel, fill).
    using DataChangeListener = std::function<void(MemTable& table, Field* field)>;

    explicit MemTable(QString name = QString());
    ~MemTable();
    MemTable(const MemTable&) = delete;
    MemTable& operator=(const MemTable&) = delete;

    QString name() const { return m_name; }
    void setName(const QString& n) { m_name = n; }

    // Structure (only while closed, or before first open).
    Field& addField(const QString& name, FieldType type, int size = 0, FieldKind kind = FieldKind::Data);
    Field& addLookupField(const QString& name, FieldType type, int size, const QString& keyFields,
                          MemTable* lookupDataSet, const QString& lookupKeyFields, const QString& lookupResultField);
    // Replaces all fields (table closed afterwards, rows dropped) in one step; a
    // definition that is refused (a name empty or twice, more than kMaxTableFields
    // fields) throws DataError and leaves the table as it was.
    void setFieldDefs(const QList<FieldDef>& defs);
    // In the order the fields were created (the stored order); lookups included.
    // setFieldOrder changes the enumeration order (field(i), fieldNames()) only.
    QList<FieldDef> fieldDefs() const;
    // Moves fields into the given order (names not listed keep their relative order at the end).
    void setFieldOrder(const QStringList& names);

    // Changes whenever fields are added or replaced, to a value no table has had before:
    // whoever keeps Field pointers of the table looks them up again when it differs.
    quint64 structureStamp() const { return m_structureStamp; }

    int fieldCount() const;
    Field& field(int index) const;
    Field* findField(const QString& name) const;   // case-insensitive, nullptr when missing
    Field& fieldByName(const QString& name) const; // throws DataError "Feld '<name>' nicht gefunden"
    Field& operator[](const QString& name) const { return fieldByName(name); }
    QStringList fieldNames() const;

    // Open/close. Opening an empty table is allowed; closing drops nothing (rows stay).
    void open();
    void close();
    bool active() const { return m_state != TableState::Inactive; }
    TableState state() const { return m_state; }

    // Records (respecting filter and sort).
    int recordCount() const;
    int recNo() const;                  // 1-based, 0 when empty
    void setRecNo(int recNo);
    bool isEmpty() const { return recordCount() == 0; }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
    void prior();

    void append();                      // new record at the end, state insert
    void insert();                      // new record before the current one, state insert
    void edit();                        // state edit (no-op while already editing)
    void post();                        // before post, write, after post
    void cancel();
    void deleteRecord();                // the current record
    void emptyTable();                  // drops all rows and the change log
    void checkBrowseMode();             // posts a pending edit
    bool modified() const { return m_modified; }

    // Fills rows without events and without change log entries (server results, files).
    // values are in stored-field order (fieldDefs() without lookups, i.e. data and
    // calculated fields); a list with just the data fields is taken as well, and a
    // shorter list leaves the remaining fields null. Values are converted like setValue
    // (text cut, integers range-checked; DataError on a value the field cannot take).
    void appendRowRaw(const QList<QVariant>& values);
    void appendRowRaw(QList<QVariant>&& values);
    void reserve(int rows);
    // Replaces the rows of this table by all rows of source (entry order), which must
    // have the same stored fields (types and sizes, in slot order; DataError otherwise);
    // source is left without rows. A fill that moves the rows instead of copying them:
    // it takes no memory, so it cannot stop half way.
    void takeRowsFrom(MemTable& source);

    // Search.
    bool locate(const QString& keyFields, const QVariantList& keyValues, LocateOptions opts = {});
    bool locate(const QString& keyField, const QVariant& keyValue, LocateOptions opts = {}) {
        return locate(keyField, QVariantList{keyValue}, opts);
    }
    // Result of the first matching record, without moving; null when none.
    // resultFields may list several names separated by ';' (then a QVariantList).
    QVariant lookup(const QString& keyFields, const QVariantList& keyValues, const QString& resultFields) const;
    QVariant lookup(const QString& keyField, const QVariant& keyValue, const QString& resultFields) const {
        return lookup(keyField, QVariantList{keyValue}, resultFields);
    }

    // Record identities: an opaque token of the current (or a visible) row that stays
    // valid while the row exists, whatever the sort; gotoBookmark makes that row current
    // (like locate: a pending edit is posted, after-scroll runs) and is false when the
    // row is no longer visible.
    const void* bookmark() const;
    const void* rowBookmark(int row) const;
    bool gotoBookmark(const void* bookmark);

    // Sorting by index field names, "A;B" (ascending, text case-insensitive). Empty: entry order.
    void setIndexFieldNames(const QString& names);
    QString indexFieldNames() const { return m_indexFieldNames; }
    // Text keys of the index in German dictionary order (umlauts with their base letters)
    // instead of by character codes. Off at first; stays with the table.
    void setIndexGermanOrder(bool on);
    bool indexGermanOrder() const;

    // Filters: an expression (see filter.h) and/or a predicate; both apply when filtered is on.
    void setFilter(const QString& expression);     // throws DataError on a syntax error
    QString filter() const { return m_filterText; }
    void setFiltered(bool on);
    bool filtered() const { return m_filtered; }
    void setFilterCaseInsensitive(bool on);
    FilterHandler onFilterRecord;

    // Controls and automatic calculation.
    void disableControls();
    void enableControls();              // a whole-record data change when the counter reaches 0
    bool controlsDisabled() const { return m_disableCount > 0; }
    int disableControlsCount() const { return m_disableCount; }
    bool autoCalcFields = true;
    void refreshCalcFields();           // recomputes the calculated fields of the current record
    void refresh();                     // recomputes all calculated fields, notifies listeners

    // Events carrying business rules (one handler each).
    TableHandler beforeInsert, afterInsert, onNewRecord;
    TableHandler beforeEdit, afterEdit;
    TableHandler beforePost, afterPost;
    TableHandler beforeCancel, afterCancel;
    TableHandler beforeDelete, afterDelete;
    TableHandler afterScroll, afterOpen, beforeClose;
    TableHandler onCalcFields;

    // Observers (grids, report bindings): any number; the id removes one.
    int addDataChangeListener(DataChangeListener l);
    void removeDataChangeListener(int id);

    // Change log since the last fill/clearChanges.
    bool cachedUpdates = true;
    QList<ChangeEntry> changes() const;
    bool hasChanges() const;
    void clearChanges();                // the current rows become the unmodified base
    RowStatus rowStatus() const;        // of the current record

    // Direct row access (stored fields, in stored order) of the visible rows, for models
    // and codecs; row is 0-based in the current filter/sort order.
    QVariant rowValue(int row, int fieldIndex) const;   // any field kind; computes lookups
    QList<QVariant> rowValues(int row) const;           // stored + calculated, in slot order
    int storedFieldCount() const;                       // slots: data + calculated fields
    int dataFieldCount() const;                         // data fields only
    // Texts of a visible row as a grid shows them (get-text handlers see that row).
    QString rowDisplayText(int row, int fieldIndex) const;
    QString rowEditText(int row, int fieldIndex) const;
    // All rows in entry order, ignoring filter and sort (files, SQL): slot order values.
    int allRowCount() const;
    QList<QVariant> allRowValues(int entryRow) const;

    // Copies structure (fields and kinds, not handlers) from another table.
    void copyStructureFrom(const MemTable& other);

private:
    friend class Field;
    void filterChanged();
    struct Row;
    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_name;
    TableState m_state = TableState::Inactive;
    bool m_eof = true;
    bool m_bof = true;
    bool m_modified = false;
    bool m_filtered = false;
    int m_disableCount = 0;
    quint64 m_structureStamp = 0;
    QString m_filterText;
    QString m_indexFieldNames;
};

// A value of a field type written with a display format: numbers with FormatFloat
// patterns, date-times with FormatDateTime patterns; null gives "". False (text left
// alone) without a format or for the other types, which keep their plain text.
bool FormatValue(FieldType type, const QVariant& value, const QString& format, QString& text);

// Puts the table into edit state unless it is already editing or inserting.
void EnsureEditing(MemTable& t);

}  // namespace zl24
