#pragma once
// The server's e-mail definitions: a grid of the definitions, editors for recipient,
// copy recipient, subject and body with an HTML preview, and the placeholders the server
// offers, inserted by double click at the cursor of the editor last entered. "Speichern"
// sends the change log to the server.
#include "platform/data/memtable.h"

#include <QDialog>
#include <QString>
#include <memory>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zl24 {

class DbDataSource;
class DbGridView;
class DbLineEdit;
class DbMemo;
class DbNavigator;
class TEmailHtmlView;

class TfEmailDefinition : public QDialog {
    Q_OBJECT
public:
    // Loads the definitions and placeholders; server errors reach the caller.
    explicit TfEmailDefinition(QWidget* parent = nullptr);
    ~TfEmailDefinition() override;

    // The definitions as the server sent them, with their change log (named "Emails").
    MemTable& q_emails() const { return *m_emails; }
    QListWidget* placeholders() const { return lb_platzhalter; }

    // Inserts a placeholder entry's text at the cursor of the current editor.
    void InsertPlaceholder(const QString& text);
    // "Speichern": posts, sends the change log; false (window stays open with the edits)
    // when the server refused it.
    bool Save();

    // The names of the placeholder text, each in brackets, in the server's order.
    static QStringList PlaceholderEntries(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load();
    void BuildUi();
    void RefreshPreview();
    void UpdateCount();

    std::unique_ptr<MemTable> m_emails;
    DbDataSource* m_source = nullptr;
    DbGridView* g_emails = nullptr;
    DbNavigator* nav_emails = nullptr;
    QLabel* l_anzahl = nullptr;
    DbLineEdit* e_empfaenger = nullptr;
    DbLineEdit* e_empfaenger_cc = nullptr;
    DbLineEdit* e_betreff = nullptr;
    DbMemo* m_body = nullptr;
    TEmailHtmlView* hv_preview = nullptr;
    QListWidget* lb_platzhalter = nullptr;
    QPushButton* b_speichern = nullptr;
    QWidget* m_currentEditor = nullptr;
    QString m_currentField;
    bool m_bodyChanged = false;
};

void ShowEmailDefinitionen(QWidget* parent = nullptr);

}  // namespace zl24
