#pragma once
// The broker-data dialog: the user's own broker or customer record (name, salutation,
// role, and for brokers the address block with the broker number), edited in place in
// the start data module's record and stored in the local broker file.
#include "base/u_hilfsfunktionen.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace zl24 {

class DbComboBox;
class DbDataSource;
class DbLineEdit;
class DbRadioGroup;
class MemTable;

class Tf_maklerdaten : public QDialog {
    Q_OBJECT
public:
    explicit Tf_maklerdaten(QWidget* parent = nullptr);
    ~Tf_maklerdaten() override;

    // The record to edit (set before init); not owned.
    void setDataSet(MemTable* table);
    // typ: the role preset when the record has none yet (1 broker, 2 customer).
    // closeable: "Schließen" (the edits stay in the record for this run, unsaved) instead
    // of "Beenden" (the program ends).
    void init(TBeraterdaten art, int typ, bool closeable);

    // "Speichern": checks the record, posts it and writes the broker file.
    void b_speichernClick();
    // "Schließen" / "Beenden".
    void b_schliessenClick();

    // True after "Beenden": the caller ends the program.
    bool EndProgramRequested() const { return m_endProgram; }

    // Esc and the window's close request do nothing: only the two buttons close it.
    void reject() override;

    DbDataSource* ds_maklerdaten = nullptr;
    DbLineEdit* e_name = nullptr;
    DbComboBox* cb_anrede = nullptr;
    DbRadioGroup* rgp_typ_makler = nullptr;
    DbRadioGroup* rgp_typ_kunde = nullptr;
    QWidget* p_rolle = nullptr;
    QWidget* p_adresse = nullptr;
    DbLineEdit* e_ort = nullptr;
    DbLineEdit* e_plz = nullptr;
    DbLineEdit* e_strasse = nullptr;
    DbLineEdit* e_email = nullptr;
    DbLineEdit* e_fax = nullptr;
    DbLineEdit* e_tel = nullptr;
    DbLineEdit* e_firma = nullptr;
    DbLineEdit* e_ihk = nullptr;
    DbLineEdit* e_vmnr = nullptr;
    QWidget* p_ihk = nullptr;
    QWidget* p_vmnr = nullptr;
    QToolButton* b_vmnr_link = nullptr;
    QPushButton* b_speichern = nullptr;
    QPushButton* b_schliessen = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowAddress();
    void Changed();
    bool KeepTyped();
    int Typ() const;

    MemTable* m_table = nullptr;
    TBeraterdaten m_art = bMaklerdaten;
    bool m_closeable = true;
    bool m_endProgram = false;
    bool m_closing = false;
};

}  // namespace zl24
