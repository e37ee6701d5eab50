/*
 * Forms the common base of the product windows inside an MDI area. It prepares the report and the
 * PDF export, and it runs the first-start step of a window when its subwindow is activated for the
 * first time. Its message methods answer by themselves in silent mode. The work lists of policy
 * mode take a count from the server, ask the user, let a hook pick an application and load the
 * chosen one. The hooks are shared by all windows and may be unset, in which case the step that
 * needs them is left out.
 */
#include "shell/u_modul.h"

#include "base/u_hilfsfunktionen.h"
#include "platform/report/report_functions.h"
#include "platform/system/messages.h"
#include "platform/widgets/dbwidgets.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QPalette>
#include <QResizeEvent>
#include <QScopeGuard>
#include <memory>

namespace zl24 {

namespace {

// Serves as the height of the header and as the top margin that keeps the form clear of it, so
// both change together.
constexpr int kHeaderHeight = 17;

// The search modes of the application search that the work lists use.
constexpr int ASM_FEHLENDE_POLICEN = 1;
constexpr int ASM_DOPPELTE_MITGLIEDSNUMMERN = 3;
// Records of kind 20 are policies.
constexpr int kAntragTypPolice = 20;
// The source argument of a load: the record is a policy.
constexpr int kQuellePolice = 2;

TModulRecordHooks& Hooks()
{
    // Created at the first call, so hooks can be set at any time, even before the first window
    // exists.
    static TModulRecordHooks hooks;
    return hooks;
}

const QString kPdfName = QStringLiteral("Zelvanto24");

}  // namespace

// Replaces the whole set for all windows; a hook left empty in the new set is gone.
void TF_Modul::SetRecordHooks(const TModulRecordHooks& hooks) { Hooks() = hooks; }
const TModulRecordHooks& TF_Modul::RecordHooks() { return Hooks(); }

TF_Modul::TF_Modul(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Modul"));
    setMinimumWidth(1000);
    setFont(QFont(QStringLiteral("Segoe UI Light"), 8));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // The header lies in the top margin, so that a product form laid out on the window
    // starts below it.
    p_header = new QWidget(this);
    p_header->setObjectName(QStringLiteral("p_header"));
    p_header->setFixedHeight(kHeaderHeight);
    setContentsMargins(0, kHeaderHeight, 0, 0);

    // Checked only here: a window built while dm_start is missing gets no data sets for its report
    // from this constructor.
    if (dm_start)
        report.setDataSets(&dm_start->reportDataSets);
    RegisterDateFunctions(report);

    frxPDFExport1.title = kPdfName;
    frxPDFExport1.author = kPdfName;
    frxPDFExport1.creator = kPdfName;
    frxPDFExport1.producer = kPdfName;
    frxPDFExport1.subject = QStringLiteral("Zelvanto - PDF");
    frxPDFExport1.openAfterExport = false;
}

TF_Modul::~TF_Modul() = default;

// ---------------------------------------------------------------------------------
// Activation

bool TF_Modul::event(QEvent* e)
{
    // An MDI area wraps a window by giving it a new parent, so this event tells when the subwindow
    // is known or has changed.
    if (e->type() == QEvent::ParentChange)
        WatchSubWindow();
    return QWidget::event(e);
}

void TF_Modul::WatchSubWindow()
{
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    // Without this test a repeated event would connect the same subwindow twice, and FormActivate
    // would run twice for each activation.
    if (sub == m_subWindow)
        return;
    // The old subwindow must no longer activate this form once it belongs to another one.
    if (m_subWindow)
        disconnect(m_subWindow, nullptr, this, nullptr);
    m_subWindow = sub;
    if (sub)
        connect(sub, &QMdiSubWindow::aboutToActivate, this, &TF_Modul::FormActivate);
}

void TF_Modul::FormActivate()
{
    if (!firstStart) {
        // Set before the call: if the first start opens a dialog and the window is activated again
        // meanwhile, the step does not run a second time.
        firstStart = true;
        ExecuteFirstStart();
    }
    // Checked at each activation, not just the first, so a window that was made smaller is
    // maximized again.
    if (m_subWindow && !m_subWindow->isMaximized())
        m_subWindow->showMaximized();
}

void TF_Modul::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The header lies in the margin, where no layout reaches it, so its width has to follow by
    // hand.
    p_header->setGeometry(0, 0, width(), kHeaderHeight);
}

// ---------------------------------------------------------------------------------
// Messages

void TF_Modul::ShowMessageForm(const QString& pMsg)
{
    if (!fSilence)
        Messages::ShowMessage(pMsg);
}

bool TF_Modul::ShowMessageFormQuestion(const QString& pMsg)
{
    // Silent mode agrees to the question, so a run without a user takes the same path as a "yes".
    if (fSilence)
        return true;
    return Messages::Question(pMsg);
}

bool TF_Modul::ShowMessageFormButtons(const QString& pMsg, const QStringList& pCaptions)
{
    // True stands for the second button only. Silent mode and other answers give false, the result
    // of the first button.
    if (fSilence)
        return false;
    return MessageDlgWithCaptions(pMsg, MsgType::Confirmation, {MsgButton::Yes, MsgButton::No}, pCaptions) ==
           MsgButton::No;
}

int TF_Modul::ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions)
{
    // The result is the position of the caption: 0, 1 or 2. Silent mode takes the first choice; an
    // answer other than Yes or No counts as 2.
    if (fSilence)
        return 0;
    switch (MessageDlgWithCaptions(pMsg, MsgType::Confirmation, {MsgButton::Yes, MsgButton::No, MsgButton::Cancel},
                                   pCaptions)) {
    case MsgButton::Yes: return 0;
    case MsgButton::No: return 1;
    default: return 2;
    }
}

// ---------------------------------------------------------------------------------
// Documents and pictures

void TF_Modul::OpenDocumentByParameter(const QString& pParameter)
{
    Tdm_start* start = dm_start;
    if (start && start->loadingMessage.show)
        start->loadingMessage.show(QStringLiteral("Download"));
    // Hides the loading message on every way out, including the early return and an exception. The
    // local pointer makes sure that show and hide go to the same object.
    const auto hide = qScopeGuard([start] {
        if (start && start->loadingMessage.hide)
            start->loadingMessage.hide();
    });
    // Without dm_start the address stays empty and ends in the same message as an unknown
    // parameter.
    const QString url = start ? start->GetParameter(pParameter) : QString();
    if (url.trimmed().isEmpty()) {
        Messages::ShowMessage(QStringLiteral("Das Dokument konnte nicht gefunden werden!"));
        return;
    }
    // Only an https address, a ".pdf" name and PDF content are stored and opened.
    DownloadPdf(url.trimmed(), true);
}

void TF_Modul::ShowImageDialog(int pTyp)
{
    if (Hooks().showImage)
        Hooks().showImage(this, pTyp);
}

void TF_Modul::ShowCheckBoxesByPrefix(QWidget* pParent, const QString& pPrefix, bool pVisible)
{
    if (!pParent)
        return;
    // The search also covers boxes nested deeper in the parent. Boxes without the prefix keep
    // their state.
    const QList<DbCheckBox*> boxes = pParent->findChildren<DbCheckBox*>();
    for (DbCheckBox* box : boxes)
        if (box->objectName().startsWith(pPrefix, Qt::CaseInsensitive))
            box->setVisible(pVisible);
}

void TF_Modul::SyncComboWithField(DbLookupComboBox* pCombo)
{
    if (!pCombo)
        return;
    Field* f = pCombo->field();
    if (!f)
        return;
    // A combo that already shows the field's value is left untouched, so no needless change is set
    // off.
    if (!FieldValueMatches(*f, pCombo->editValue()))
        pCombo->setEditValue(f->value());
}

// ---------------------------------------------------------------------------------
// Work lists of policy mode

void TF_Modul::LoadChosen(qint64 antragID)
{
    // An id of 0 or below means that nothing was chosen, and the current record stays.
    if (antragID > 0)
        LoadAntragFromServer(antragID, kQuellePolice);
}

void TF_Modul::RunCountedWorkList(int count, const QString& question, int searchMode)
{
    // With a count of 0 the user is not bothered at all; the selection opens only after a "yes".
    if (count <= 0)
        return;
    if (!Messages::Question(question))
        return;
    if (!Hooks().selectAntrag)
        return;
    LoadChosen(Hooks().selectAntrag(GetModuleType(), searchMode, kAntragTypPolice, AQ_ZL24));
}

void TF_Modul::ShowAntragFehlendePolicen()
{
    // A missing dm_start counts as 0 records, so the question is not asked.
    const int n = dm_start ? dm_start->GetAntragKeinePoliceAnzahl() : 0;
    RunCountedWorkList(
        n, QStringLiteral("Es sind Vorgänge mit fehlenden Policen vorhanden. Sollen diese angezeigt werden?"),
        ASM_FEHLENDE_POLICEN);
}

void TF_Modul::ShowAntragDoppelteMitgliedsnummern()
{
    const int n = dm_start ? dm_start->GetAntragDoppelteMitgliedsnummernAnzahl() : 0;
    RunCountedWorkList(n,
                       QStringLiteral("Es sind ") + QString::number(n) +
                           QStringLiteral(" Vorgänge mit doppelten Mitgliedsnummern vorhanden. Sollen diese "
                                          "angezeigt werden?"),
                       ASM_DOPPELTE_MITGLIEDSNUMMERN);
}

void TF_Modul::ShowAntragVMNrDifferenzen()
{
    if (!dm_start)
        return;
    int n = 0;
    // The rows are copied at once: the answer belongs to the call and goes with the next.
    std::unique_ptr<MemTable> rows;
    try {
        // The call fills n as well as the list. The decision and the message rely on n, not on the
        // number of rows received.
        DataSetListPtr list = dm_start->Server().GetAntraegeAbweichendeVM_Nr(GetModuleType(), n);
        if (n <= 0)
            return;
        rows = std::make_unique<MemTable>(QStringLiteral("mt_abweichende_vm"));
        if (list && list->count() > 0) {
            MemTable& source = *list->table(0);
            rows->copyStructureFrom(source);
            CopyDataSetRows(*rows, source, true);
        }
        // Opens the table if copying has not done so, or if the answer held no table; the
        // selection then gets an open but empty list.
        if (!rows->active())
            rows->open();
    } catch (const std::exception& e) {
        // Policy mode goes on without this list.
        Messages::ShowMessage(QStringLiteral("Fehler bei der Serverkommunikation: ") + ErrorText(e));
        return;
    }
    const MsgButton answer = MessageDlgWithCaptions(
        QStringLiteral("Es gibt ") + QString::number(n) +
            QStringLiteral(" Vorgänge, bei denen der Vermittler von dem im TORVA hinterlegten Vermittler abweicht!") +
            QStringLiteral("\n\rBitte umgehend prüfen und korrigieren!"),
        MsgType::Information, {MsgButton::Ok}, {QStringLiteral("Vorgänge anzeigen ...")});
    if (answer != MsgButton::Ok || !Hooks().selectAntragFromDataSet)
        return;
    // The rows live only until this method ends. Loading stands outside the try block, so its
    // errors reach the caller and are not reported as a failure of the list.
    LoadChosen(Hooks().selectAntragFromDataSet(GetModuleType(), *rows));
}

}  // namespace zl24
