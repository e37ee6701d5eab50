#pragma once
// The placeholder editor of an output file name ("Platzhalter anpassen"): the text on
// the left, the placeholders on the right; a double click inserts "[name]" at the
// cursor and selects it.
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

namespace zl24 {

class MemTable;

enum TPlaceholderType { PT_FILENAME };

class TfEditPlaceholders : public QDialog {
    Q_OBJECT
public:
    explicit TfEditPlaceholders(QWidget* parent = nullptr);

    QString Text() const;
    void setText(const QString& text);
    TPlaceholderType PlaceholderType() const { return m_type; }
    void setPlaceholderType(TPlaceholderType type);
    // The table whose fields are offered (not owned; may be null: dates only).
    MemTable* query() const { return m_query; }
    void setQuery(MemTable* query);

    // Inserts "[" + name + "]" at the cursor of the text (at the start of a selection,
    // whose text stays after it) and selects the inserted placeholder.
    void InsertPlaceholder(const QString& name);

    // The entries of the list: caption and placeholder name, in the list's order.
    static QList<QPair<QString, QString>> Entries(TPlaceholderType type, const MemTable* query);

    QPlainTextEdit* memo() const { return m_text; }
    QListWidget* list() const { return lb_platzhalter; }

private:
    void FillList();

    TPlaceholderType m_type = PT_FILENAME;
    MemTable* m_query = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QListWidget* lb_platzhalter = nullptr;
    QPushButton* b_uebernehmen = nullptr;
    QPushButton* b_abbruch = nullptr;
};

// Shows the editor modally; the edited text on OK, pText otherwise.
QString EditPlaceholders(const QString& pText, TPlaceholderType pType, MemTable* pQuery, QWidget* parent = nullptr);

}  // namespace zl24
