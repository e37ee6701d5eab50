#pragma once
// The mails the server has recorded for one application: a read-only grid with a filter
// row and the HTML view of the selected mail's body.
#include "platform/data/memtable.h"

#include <QDialog>
#include <memory>

namespace zl24 {

class DbDataSource;
class DbGridView;
class TEmailHtmlView;

class TF_EmailUebersicht : public QDialog {
    Q_OBJECT
public:
    explicit TF_EmailUebersicht(QWidget* parent = nullptr);
    ~TF_EmailUebersicht() override;

    qint64 AntragID = 0;
    // Loads the application's mails; server errors reach the caller.
    void init();

    MemTable* q_email_uebersicht() const { return m_mails.get(); }

private:
    void ShowMessage();

    std::unique_ptr<MemTable> m_mails;
    DbDataSource* m_source = nullptr;
    DbGridView* g_emails = nullptr;
    TEmailHtmlView* hv_nachricht = nullptr;
};

void ShowEmailUebersicht(qint64 antragID, QWidget* parent = nullptr);

}  // namespace zl24
