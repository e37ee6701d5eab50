/*
 * Shows a downloaded PDF and lets the dialog end with accept only after its last page was reached
 * and the box ticked. The constructor builds the controls, picks the wording for broker or
 * customer, locks the way on and then fetches the file, all before the dialog is shown. Page
 * changes lead to CheckLastPage, which unlocks the check box and the button; b_weiterClick then
 * tests the tick. When the download or the loading fails, the button stays disabled and the dialog
 * can only be left without acceptance.
 */
#include "records/u_einwilligungserklaerung.h"

#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "records/u_records.h"
#include "shell/u_start.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zl24 {

namespace {

// The size is given in pixels, not points, so the text keeps its proportion to the controls with
// fixed pixel sizes.
QFont PixelFont(const QString& family, int pixels, bool bold)
{
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

}  // namespace

QString TfEinwilligungserklaerung::MaklerText()
{
    return QStringLiteral(
        "Hiermit bestätige ich, dass mir eine Einwilligungserklärung und Schweigepflichtentbindung zur "
        "Datenverarbeitung des Kunden vorliegt. Der Kunde wurde darüber hinaus gemäß Artikel 14 DSGVO informiert, "
        "dass dieser Antrag und alle dazugehörigen Vorgänge beim Quintara verarbeitet werden.");
}

QString TfEinwilligungserklaerung::KundenText()
{
    return QStringLiteral(
        "Ich habe die Einwilligungserklärung gelesen und akzeptiert. Mir ist bekannt, das gemäß Artikel 14 DSGVO "
        "dieser Antrag und alle dazugehörigen Vorgänge beim Quintara verarbeitet werden.");
}

bool TfEinwilligungserklaerung::IstMakler()
{
    // The record is read at the moment of the call. The constructor asks once, so a broker record
    // that changes later does not alter the wording of an open dialog.
    const QString vmNr = FieldText(dm_start ? &dm_start->Maklerdaten : nullptr, "VM_Nr").trimmed();
    return !vmNr.isEmpty() && vmNr != QLatin1String("00000-00");
}

// Qt::CustomizeWindowHint switches off the default title bar buttons; only the title and the close
// button are added back.
TfEinwilligungserklaerung::TfEinwilligungserklaerung(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("fEinwilligungserklaerung"));
    setWindowTitle(QStringLiteral("Einwilligungserklärung zur Eingabe persönlicher Daten"));
    resize(849, 593);
    // The selectors match by object name, so renaming the dialog or p_unten would lose the white
    // background. Naming them also keeps the rule away from the other controls.
    setStyleSheet(QStringLiteral("QDialog#fEinwilligungserklaerung, QWidget#p_unten { background: white; }"));

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    m_doc = new QPdfDocument(this);
    pdfView = new QPdfView(this);
    pdfView->setObjectName(QStringLiteral("pdfView"));
    pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    pdfView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    main->addWidget(pdfView, 1);

    p_unten = new QWidget(this);
    p_unten->setObjectName(QStringLiteral("p_unten"));
    p_unten->setFixedHeight(101);
    main->addWidget(p_unten);
    auto* row = new QHBoxLayout(p_unten);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(14);

    const QIcon image = RecordsIcon(QStringLiteral("dokument.svg"));
    b_download = new QToolButton(p_unten);
    b_download->setObjectName(QStringLiteral("b_download"));
    b_download->setFixedSize(41, 41);
    b_download->setIcon(image);
    b_download->setIconSize(QSize(32, 32));
    b_download->setToolTip(QStringLiteral("Vereinbarung herunterladen"));
    b_download->setAutoRaise(true);
    row->addWidget(b_download, 0, Qt::AlignVCenter);

    // The acceptance and the scroll note share one place.
    auto* middle = new QWidget(p_unten);
    auto* stack = new QGridLayout(middle);
    stack->setContentsMargins(0, 0, 0, 0);
    p_akzeptanz = new QWidget(middle);
    p_akzeptanz->setObjectName(QStringLiteral("p_akzeptanz"));
    auto* box = new QHBoxLayout(p_akzeptanz);
    box->setContentsMargins(0, 0, 0, 0);
    chk_einwilligung = new QCheckBox(p_akzeptanz);
    chk_einwilligung->setObjectName(QStringLiteral("chk_einwilligung"));
    l_einwilligung = new QLabel(p_akzeptanz);
    l_einwilligung->setObjectName(QStringLiteral("l_einwilligung"));
    l_einwilligung->setWordWrap(true);
    l_einwilligung->setFont(PixelFont(QStringLiteral("Segoe UI"), 15, true));
    l_einwilligung->installEventFilter(this);   // a click on the text ticks the box
    box->addWidget(chk_einwilligung, 0, Qt::AlignVCenter);
    box->addWidget(l_einwilligung, 1);
    l_scrollen = new QLabel(QStringLiteral("Bitte bis zum Ende scrollen"), middle);
    l_scrollen->setObjectName(QStringLiteral("l_scrollen"));
    l_scrollen->setFont(PixelFont(QStringLiteral("Segoe UI"), 27, true));
    l_scrollen->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    l_scrollen->setContentsMargins(0, 0, 0, 6);
    stack->addWidget(p_akzeptanz, 0, 0);
    stack->addWidget(l_scrollen, 0, 0);
    row->addWidget(middle, 1);

    b_weiter = new QPushButton(QStringLiteral("Weiter"), p_unten);
    b_weiter->setObjectName(QStringLiteral("b_weiter"));
    b_weiter->setFixedSize(121, 41);
    b_weiter->setIcon(image);
    b_weiter->setIconSize(QSize(24, 24));
    QFont semibold = PixelFont(QStringLiteral("Segoe UI Semibold"), 19, true);
    b_weiter->setFont(semibold);
    // Keeps Enter elsewhere in the dialog from pressing this button.
    b_weiter->setAutoDefault(false);
    row->addWidget(b_weiter, 0, Qt::AlignVCenter);

    connect(b_weiter, &QPushButton::clicked, this, [this] { RunHandler([this] { b_weiterClick(); }); });
    connect(b_download, &QToolButton::clicked, this, [this] { RunHandler([this] { b_downloadClick(); }); });
    connect(pdfView->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this, [this] { CheckLastPage(); });

    l_einwilligung->setText(IstMakler() ? MaklerText() : KundenText());
    // The locked state has to be set before the document is loaded: CheckLastPage may unlock at
    // the end of this constructor, and locking afterwards would undo that.
    p_akzeptanz->hide();
    b_weiter->setEnabled(false);
    l_scrollen->show();

    const QString url = dm_start ? dm_start->GetParameter(QStringLiteral("URL_RN24_KX24_Einwilligungserklaerung")) : QString();
    m_file = DownloadPdf(url, false);   // shows its own message when it fails
    // This button depends on the file alone. If the PDF arrived but cannot be loaded into the
    // view, the user can still open it, while "Weiter" stays locked.
    b_download->setEnabled(!m_file.isEmpty());
    if (!m_file.isEmpty() && m_doc->load(m_file) == QPdfDocument::Error::None) {
        pdfView->setDocument(m_doc);
        CheckLastPage();   // a declaration of one page is read to its end at once
    }
}

TfEinwilligungserklaerung::~TfEinwilligungserklaerung()
{
    // View and document are both children of the dialog, and the document was created first.
    // Detaching it while both still exist keeps the view from holding a document that is deleted
    // before it.
    pdfView->setDocument(nullptr);
}

void TfEinwilligungserklaerung::CheckLastPage()
{
    try {
        // A document that is not ready counts as having no pages, so nothing is unlocked while it
        // loads or after it failed.
        const int pages = m_doc->status() == QPdfDocument::Status::Ready ? m_doc->pageCount() : 0;
        // currentPage counts from 0: of three pages the last is 2, and 2 + 1 equals the page
        // count.
        if (pages <= 0 || pdfView->pageNavigator()->currentPage() + 1 != pages)
            return;
        // The unlocking is one-way. Scrolling back to an earlier page returns above and leaves the
        // acceptance and the button as they are.
        p_akzeptanz->show();
        b_weiter->setEnabled(true);
        l_scrollen->hide();
    } catch (const std::exception&) {
        // Nothing to do: the user scrolls on.
    }
}

void TfEinwilligungserklaerung::b_weiterClick()
{
    // Without the tick the dialog stays open, so the user can tick the box and press again.
    if (chk_einwilligung->isChecked())
        accept();
    else
        Messages::ShowMessage(QStringLiteral("Sie müssen die Einwilligungserklärung akzeptieren um fortzufahren!"));
}

void TfEinwilligungserklaerung::b_downloadClick()
{
    // Only the file the download checked (a ".pdf" name, PDF content) is handed on.
    if (!m_file.isEmpty())
        Shell::OpenFile(m_file);
}

bool TfEinwilligungserklaerung::eventFilter(QObject* watched, QEvent* event)
{
    // The event type is tested before the cast, because only a mouse event may be treated as
    // QMouseEvent. The label lies in p_akzeptanz, which is hidden at first, so a click on the text
    // cannot tick the box before the last page was reached. A second click takes the tick away
    // again.
    if (watched == l_einwilligung && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        chk_einwilligung->toggle();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace zl24
