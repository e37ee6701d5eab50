#pragma once
// The address picker: when the application server offers several variants of an
// address, the user chooses one of them here.
#include "platform/data/memtable.h"

#include <QDialog>
#include <QJsonArray>
#include <QString>

class QLabel;
class QPushButton;
class QTableView;

namespace zl24 {

class MemTableModel;

class Tf_auswahladresse : public QDialog {
    Q_OBJECT
public:
    explicit Tf_auswahladresse(QWidget* parent = nullptr);
    ~Tf_auswahladresse() override;

    // Shows the title, forgets an earlier choice and lists the variants in their order
    // (id = position in the array). A member that is not a string raises WireError.
    void Init(const QString& title, const QJsonArray& variants);
    // The id of the chosen variant after "Ok", else -1.
    int ChosenIndex() const { return m_chosen; }

    // The variants: id, plz, ort, strasse, hnr.
    MemTable vt_adresse{QStringLiteral("vt_adresse")};

    QLabel* lbl_Titel() const { return m_title; }
    QTableView* grid() const { return m_grid; }
    QPushButton* btn_Ok() const { return m_ok; }
    QPushButton* btn_Abbrechen() const { return m_cancel; }

private:
    void OkClick();

    MemTableModel* m_model = nullptr;
    QLabel* m_title = nullptr;
    QTableView* m_grid = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_chosen = -1;
};

// Creates the picker owned by owner (the active window when null), shows it modally
// and returns the chosen index, or -1 when the user cancels.
int ShowAuswahlAdresse(QWidget* owner, const QString& title, const QJsonArray& variants);

}  // namespace zl24
