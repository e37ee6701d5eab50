/*
 * Asks for the folder and recipient of a test run and keeps both in public members, which the
 * caller reads after the dialog was accepted.
 */
#include "records/u_massentest.h"

#include "ui_u_massentest.h"

#include "platform/system/inputgate.h"
#include "platform/system/messages.h"

#include <QDir>
#include <QFileDialog>

namespace zl24 {

TF_Vertragsdokument_MassenTest::TF_Vertragsdokument_MassenTest(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TF_Vertragsdokument_MassenTest>())
{
    ui->setupUi(this);
    chooseFolder = [this] { return QFileDialog::getExistingDirectory(this, QStringLiteral("Ausgabepfad")); };
    connect(ui->b_pfad, &QToolButton::clicked, this, [this] { RunHandler([this] { b_pfadClick(); }); });
    connect(ui->b_ausfuehren, &QPushButton::clicked, this, [this] { RunOperation(this, [this] { b_ausfuehrenClick(); }); });
    connect(ui->b_abbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

TF_Vertragsdokument_MassenTest::~TF_Vertragsdokument_MassenTest() = default;

void TF_Vertragsdokument_MassenTest::b_pfadClick()
{
    // A cancelled choice returns an empty text and leaves the entered path as it was. Qt returns
    // forward slashes, hence the conversion to native separators.
    const QString folder = chooseFolder ? chooseFolder() : QString();
    if (!folder.isEmpty())
        ui->ed_pfad->setText(QDir::toNativeSeparators(folder));
}

void TF_Vertragsdokument_MassenTest::b_ausfuehrenClick()
{
    QString folder = ui->ed_pfad->text().trimmed();
    // Appends the separator only to a non-empty folder: "C:\Test" becomes "C:\Test\", while an
    // empty text must not turn into a path of its own.
    if (!folder.isEmpty() && !folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    Pfad = folder;
    EMail_Empfaenger = ui->ed_email->text().trimmed();
    accept();
}

}  // namespace zl24
