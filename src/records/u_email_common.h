#pragma once
// Small pieces that the mail windows share: the HTML view of a mail body, which shows
// the text it is given and never loads anything (no images, style sheets or links from
// outside); the frame of the two send dialogs (header, a page per mail, "Ja" and
// "Nein"); and for their grids a filter row (one entry per column, filtering at once
// without regard to case) and a navigator (append, delete, post, cancel).
#include <QDialogButtonBox>
#include <QString>
#include <QTextBrowser>
#include <QToolBar>
#include <QWidget>
#include <vector>

class QAction;
class QDialog;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace zl24 {

class DbGridView;
class DbDataSource;
class MemTable;

// A field's plain text in the current record; empty without table or field.
QString RecordText(const MemTable* table, const char* field);

// The send dialogs: window title and header "E-Mail Versand"; the dialog's layout.
QVBoxLayout* MailDialogFrame(QDialog* dialog, const QString& objectName);
// "Ja" and "Nein" at the bottom, named b_ja and b_nein.
void MailDialogButtons(QDialog* dialog, QVBoxLayout* root, QDialogButtonBox::ButtonRole ja,
                       QDialogButtonBox::ButtonRole nein, QPushButton*& b_ja, QPushButton*& b_nein);

// One mail on a page: recipient, subject and body, named e_empfaenger_<suffix>,
// e_betreff_<suffix> and m_body_<suffix>; an optional bold header text above.
struct TMailPage {
    QWidget* page = nullptr;
    QFormLayout* form = nullptr;
    QLineEdit* empfaenger = nullptr;
    QLineEdit* betreff = nullptr;
    QPlainTextEdit* body = nullptr;
};
TMailPage BuildMailPage(const QString& name, const QString& suffix, const QString& headerText = QString());

class TEmailHtmlView : public QTextBrowser {
    Q_OBJECT
public:
    explicit TEmailHtmlView(QWidget* parent = nullptr);
    // Nothing outside the text itself is ever loaded.
    QVariant loadResource(int type, const QUrl& name) override;
};

// A row of entries above a grid, one per column; a row passes when every entry's text is
// part of the column's display text, ignoring case.
class TEmailFilterRow : public QWidget {
    Q_OBJECT
public:
    TEmailFilterRow(DbGridView* grid, const QString& hint, QWidget* parent = nullptr);
    ~TEmailFilterRow() override;
    // The entry of a grid column (null outside).
    QLineEdit* entry(int column) const;
    // Builds the entries anew (after the grid's columns changed).
    void rebuild();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();
    void layoutEntries();

    DbGridView* m_grid;
    QString m_hint;
    std::vector<QLineEdit*> m_entries;
    std::vector<int> m_fields;   // field index per entry
};

class TEmailNavigator : public QToolBar {
    Q_OBJECT
public:
    TEmailNavigator(DbDataSource* source, QWidget* parent = nullptr);
    QAction* appendAction() const { return m_append; }
    QAction* deleteAction() const { return m_delete; }
    QAction* postAction() const { return m_post; }
    QAction* cancelAction() const { return m_cancel; }
    void updateState();

private:
    DbDataSource* m_source;
    QAction* m_append;
    QAction* m_delete;
    QAction* m_post;
    QAction* m_cancel;
};

}  // namespace zl24
