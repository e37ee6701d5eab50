#pragma once
// "Parameter für den Test" of the mass document run: the output folder and the one
// recipient of a test run. An empty folder keeps the PDFs in the documents folder; an
// empty recipient queues no mail.
//
// Controls (u_massentest.ui): ed_pfad with b_pfad (folder choice), ed_email,
// b_ausfuehren, b_abbrechen.
#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class TF_Vertragsdokument_MassenTest;
}

namespace zl24 {

class TF_Vertragsdokument_MassenTest : public QDialog {
    Q_OBJECT
public:
    explicit TF_Vertragsdokument_MassenTest(QWidget* parent = nullptr);
    ~TF_Vertragsdokument_MassenTest() override;

    // Set by "Ausführen": the folder with a trailing separator (empty stays empty) and the
    // recipient.
    QString Pfad;
    QString EMail_Empfaenger;

    void b_pfadClick();
    void b_ausfuehrenClick();

    // The folder choice (tests replace it); empty: cancelled.
    std::function<QString()> chooseFolder;

private:
    std::unique_ptr<Ui::TF_Vertragsdokument_MassenTest> ui;
};

}  // namespace zl24
