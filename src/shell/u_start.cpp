/*
 * Runs the frame of the program: the main window with its ribbon and MDI area, the wait message,
 * and the start and end of the session. Ribbon actions go through RunCommand, which refuses a
 * command while the counter behind TBusyGuard is above zero; the event filter drops user input to
 * the main window for the same time. Server waits reach the wait message through callbacks that
 * the constructor hangs on dm_start. TProgramStart expects CreateModules, CreateMainWindow and
 * Exec in this order. FormClose can be reached by several routes but does its work once, child
 * windows before the session.
 */
#include "shell/u_start.h"

#include "base/ZL24_ClientModule.h"
#include "base/d_configuration.h"
#include "platform/system/system.h"
#include "platform/widgets/application.h"
#include "shell/u_auswahladresse.h"
#include "shell/u_inputpwd.h"
#include "shell/u_maklerdaten.h"
#include "shell/u_menu.h"
#include "shell/u_modul.h"
#include "shell/u_updateChecker.h"
#include "shell/u_updateDokument.h"
#include "updater/updater_core.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <stdexcept>

namespace zl24 {

// Set by the first Tf_start that is constructed and cleared by that same object's destructor; a
// second instance does not take it over. Code that may run without a main window has to test it.
Tf_start* f_start = nullptr;

namespace {

// A counter and not a flag, because guards nest: a command holds one and the wait message it shows
// holds another. It is a plain int, so guards belong on one thread.
int g_busy = 0;

// The map is created at the first call, so a factory can be registered from a static initialiser
// in another source file without depending on the order of initialisation.
std::map<TModulTyp, Tf_start::ModulFactory>& Factories()
{
    static std::map<TModulTyp, Tf_start::ModulFactory> f;
    return f;
}

// Created at first use, like the factories. The members may be empty, which is why the ribbon
// actions test each one before they call it.
Tf_start::RecordWindows& Records()
{
    static Tf_start::RecordWindows r;
    return r;
}

const QString kVersionPolicierung = QStringLiteral("Version-Policierung: 1.0.0.186");
const QString kMarkerFile = QStringLiteral("Path_RN24.txt");
const QString kInstalled =
    QStringLiteral("Die neue Zelvanto24-Software wurde erfolgreich installiert. RN24 ist jetzt nicht mehr notwendig. ");

// The symbol of the wait message: a blue hourglass.
QPixmap WaitPixmap()
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1F, 0x5F, 0xA8), 3));
    p.setBrush(QColor(0xD6, 0xE6, 0xF7));
    QPolygonF glass;
    // The outline runs clockwise from the top left and narrows at y 24 to a waist of two units, x
    // 25 on the way down and x 23 on the way back up.
    glass << QPointF(12, 6) << QPointF(36, 6) << QPointF(25, 24) << QPointF(36, 42) << QPointF(12, 42)
          << QPointF(23, 24);
    p.drawPolygon(glass);
    p.drawLine(QPointF(9, 5), QPointF(39, 5));
    p.drawLine(QPointF(9, 43), QPointF(39, 43));
    return pm;
}

// Gives null for a missing, closed or empty table and for an unknown field, so the two readers
// below can be called without a check beforehand, also before anybody has logged in.
const Field* CurrentField(const MemTable* t, const char* name)
{
    return t && t->active() && !t->isEmpty() ? t->findField(QLatin1String(name)) : nullptr;
}

}  // namespace

// An absent field and a stored empty text both come back as an empty string; a caller that must
// tell them apart has to ask the table itself.
QString FieldText(const MemTable* t, const char* name)
{
    const Field* f = CurrentField(t, name);
    return f ? f->asString() : QString();
}

// Whatever cannot be read counts as false. ShowAdministration relies on this: a right that is
// missing from the clerk's record leaves its button disabled.
bool FieldFlag(const MemTable* t, const char* name)
{
    const Field* f = CurrentField(t, name);
    return f && f->asBoolean();
}

// ---------------------------------------------------------------------------------
TBusyGuard::TBusyGuard() { ++g_busy; }
TBusyGuard::~TBusyGuard() { --g_busy; }
// Stays true until the outermost guard is gone. Example: a command raises the count to 1, its wait
// message to 2; hiding the message brings it back to 1, and the window is still busy.
bool TBusyGuard::Busy() { return g_busy > 0; }

// ---------------------------------------------------------------------------------
TWaitAlert::TWaitAlert(QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("waitWindow"));
    // A click closes it, and "Abbrechen" ends a long run, also while a server call waits.
    TakeInputDuringOperations(this);
    // Together with the flag that refuses the focus and the NoFocus policies, this keeps the
    // keyboard focus where the user was working when the message appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::Box);
    setStyleSheet(QStringLiteral("TWaitAlert { background: white; border: 1px solid #9DB6D6; }"));
    setMinimumWidth(500);
    setFixedWidth(kWidth);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    m_icon = new QLabel(this);
    m_icon->setPixmap(WaitPixmap());
    m_icon->setAlignment(Qt::AlignTop);
    row->addWidget(m_icon);
    auto* col = new QVBoxLayout;
    m_caption = new QLabel(this);
    QFont cf(QStringLiteral("Segoe UI"));
    cf.setBold(true);
    cf.setPointSize(cf.pointSize() + 2);
    m_caption->setFont(cf);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    // Texts come from callers. As plain text, a character such as < is shown as it is; by default
    // QLabel would guess whether the text is rich text.
    m_text->setTextFormat(Qt::PlainText);
    m_caption->setTextFormat(Qt::PlainText);
    col->addWidget(m_caption);
    col->addWidget(m_text);
    col->addStretch(1);
    row->addLayout(col, 1);
    m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    m_cancel->setObjectName(QStringLiteral("b_abbrechen"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->hide();
    row->addWidget(m_cancel, 0, Qt::AlignBottom);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Disabled before the call, so that a second click cannot ask for the cancellation again
        // while the run is still winding down. The next setCancel enables it again.
        m_cancel->setEnabled(false);
        // Works on a copy: the callback may itself lead to setCancel, which would replace the
        // stored function while it is running.
        if (const auto onCancel = m_onCancel)
            onCancel();
    });

    // The message goes away by itself after the display time, even when the operation behind it is
    // still running. Code that needs to know whether an operation runs must therefore ask the busy
    // guard, not the visibility of this window.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(kDisplayTimeMs);
    connect(m_timer, &QTimer::timeout, this, &QWidget::close);
}

void TWaitAlert::setTexts(const QString& caption, const QString& text)
{
    m_caption->setText(caption);
    m_text->setText(text);
}

void TWaitAlert::setText(const QString& text) { m_text->setText(text); }

// While a cancel function is set, the display time is stopped, because a message that vanished
// would take the button with it. An empty function hides the button and lets the time run anew if
// the message is on the screen.
void TWaitAlert::setCancel(std::function<void()> onCancel)
{
    m_onCancel = std::move(onCancel);
    m_cancel->setVisible(bool(m_onCancel));
    m_cancel->setEnabled(true);
    if (m_onCancel)
        m_timer->stop();
    else if (isVisible())
        m_timer->start();
}
QString TWaitAlert::caption() const { return m_caption->text(); }
QString TWaitAlert::text() const { return m_text->text(); }

// Puts the message into the lower right corner of the parent's screen, or of the primary screen
// without a parent, 8 pixels off the edges of the area the task bar leaves free. With an area from
// 0 to 1919 and a message 500 wide, x becomes 1919 - 500 - 8 = 1411.
void TWaitAlert::popup()
{
    // The size has to be settled first, since the position below is counted back from it and the
    // height depends on how the text wraps.
    adjustSize();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (parentWidget() && parentWidget()->screen())
        screen = parentWidget()->screen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        move(area.right() - width() - 8, area.bottom() - height() - 8);
    }
    show();
    raise();
    // Each popup starts the display time from the beginning. A cancel function therefore has to be
    // set after the popup if it is to keep the message open.
    m_timer->start();
}

void TWaitAlert::mousePressEvent(QMouseEvent* event)
{
    // A left click closes the message; a right click does not.
    if (event->button() == Qt::LeftButton)
        close();
    else
        QFrame::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------
TfHintSachbearbeiter::TfHintSachbearbeiter(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fHintSachbearbeiter"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowOpacity(220.0 / 255.0);
    setWindowTitle(QStringLiteral("Sachbearbeiter"));
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("QUINTARA Sachbearbeiterdaten"), this);
    auto* form = new QFormLayout(group);
    struct Line {
        const char* label;
        const char* field;
    };
    // The second entry serves twice, as column of the clerk's table and as ending of the edit's
    // object name: "Tel" is read from the column Tel and shown in e_Tel.
    static const Line lines[] = {{"Anrede:", "Anrede"}, {"Name:", "Name"},       {"Strasse:", "Strasse"},
                                 {"PLZ:", "PLZ"},       {"Ort:", "Ort"},         {"Telefon:", "Tel"},
                                 {"Fax:", "Fax"},       {"E-Mail:", "Email"},    {"Abteilung:", "abteilung"}};
    for (const Line& l : lines) {
        auto* e = new QLineEdit(group);
        e->setObjectName(QStringLiteral("e_") + QLatin1String(l.field));
        e->setReadOnly(true);
        e->setMinimumWidth(280);
        // The values are read once, while the dialog is built; a later change of the clerk's
        // record does not show in an open dialog. Without the start module the lines stay empty.
        if (dm_start)
            e->setText(FieldText(&dm_start->Sachbearbeiter, l.field));
        // The labels are read as Latin-1, which suits them because they are pure ASCII. A label
        // with an umlaut would need fromUtf8, as the ribbon captions use it.
        form->addRow(QLatin1String(l.label), e);
    }
    outer->addWidget(group);
}

// ---------------------------------------------------------------------------------
void Tf_start::RegisterModulFactory(TModulTyp typ, ModulFactory factory) { Factories()[typ] = std::move(factory); }
// Replaces the whole set and does not merge: a member left empty in the new set is empty
// afterwards, and its button does nothing.
void Tf_start::SetRecordWindows(const RecordWindows& windows) { Records() = windows; }

Tf_start::Tf_start(QWidget* parent) : QMainWindow(parent)
{
    if (!f_start)
        f_start = this;
    setObjectName(QStringLiteral("f_start"));
    setWindowTitle(QStringLiteral("Zelvanto24"));
    QFont f(QStringLiteral("Segoe UI Light"));
    setFont(f);
    resize(1280, 860);

    CreateRibbon();

    auto* central = new QWidget(this);
    auto* col = new QVBoxLayout(central);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    p_ModulLoading = new QLabel(QStringLiteral("Modul wird geladen ..."), central);
    p_ModulLoading->setObjectName(QStringLiteral("p_ModulLoading"));
    p_ModulLoading->setFixedHeight(53);
    p_ModulLoading->setAlignment(Qt::AlignCenter);
    QFont lf(QStringLiteral("Segoe UI Light"));
    lf.setBold(true);
    lf.setPointSize(14);
    p_ModulLoading->setFont(lf);
    p_ModulLoading->setAutoFillBackground(true);
    p_ModulLoading->setStyleSheet(QStringLiteral("background: #F3F7FC; color: #1F3F6F;"));
    p_ModulLoading->hide();
    col->addWidget(p_ModulLoading);
    mdiArea = new QMdiArea(central);
    mdiArea->setObjectName(QStringLiteral("MDIClient"));
    mdiArea->setBackground(QColor(0xEE, 0xF2, 0xF7));
    mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    col->addWidget(mdiArea, 1);
    setCentralWidget(central);

    // Runs at each change of the active child window, also with a null window when none is left.
    // The buttons are refreshed in that case too, because they depend on which window is in front.
    connect(mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        // The product menu is maximized again whenever it becomes active.
        if (w && menu && w->widget() == menu && !w->isMaximized())
            w->showMaximized();
        ShowMenuButtons();
    });

    timer_checkUpdate = new QTimer(this);
    timer_checkUpdate->setObjectName(QStringLiteral("timer_checkUpdate"));
    // Single shot, so the check does not repeat by itself. FormCreate or HandleStartupError starts
    // it, and its handler starts it again as long as an operation is running.
    timer_checkUpdate->setSingleShot(true);
    timer_checkUpdate->setInterval(2000);
    connect(timer_checkUpdate, &QTimer::timeout, this, &Tf_start::timer_checkUpdateTimer);

    // The busy guard watches the input of the whole application.
    qApp->installEventFilter(this);

    // The module has to exist before this window is constructed, as TProgramStart arranges it.
    // Without it no callbacks are installed and server waits show no message through this window.
    if (dm_start) {
        dm_start->loadingMessage.show = [this](const QString& t) { ShowLoadingMessage(t); };
        dm_start->loadingMessage.change = [this](const QString& t) { ChangeLoadingMessage(t); };
        dm_start->loadingMessage.hide = [this] { HideLoadingMessage(); };
        // The cancel function belongs to a message that exists already: without a wait window it
        // is dropped, so the message has to be shown first.
        dm_start->loadingMessage.cancel = [this](std::function<void()> onCancel) {
            if (waitWindow)
                waitWindow->setCancel(std::move(onCancel));
        };
        dm_start->pickerOwner = this;
        // A chooser installed earlier is kept. The new one captures the module and not this
        // window, because it stays installed after the window is gone; the owner is read from
        // pickerOwner at the moment of the call and may have changed by then.
        if (!dm_start->adressChooser) {
            Tdm_start* module = dm_start;
            module->adressChooser = [module](const QString& title, const QJsonArray& variants) {
                return ShowAuswahlAdresse(qobject_cast<QWidget*>(module->pickerOwner), title, variants);
            };
        }
    }

    UpdateHooks hooks;
    // Both hooks look at f_start when they are called instead of capturing this object, and fall
    // back to ending the application when there is no main window.
    hooks.closeMainWindow = [] {
        if (f_start)
            f_start->close();
        else
            QApplication::closeAllWindows();
    };
    hooks.endProgram = [] {
        if (f_start)
            f_start->Terminate();
        else
            QCoreApplication::quit();
    };
    SetUpdateHooks(hooks);
}

Tf_start::~Tf_start()
{
    qApp->removeEventFilter(this);
    // The children go after this object's own part: they must not call back into it.
    disconnect(mdiArea, nullptr, this, nullptr);
    // The destroyed handlers of these windows capture this object and write its members. QWidget
    // deletes the children after the members of this class are gone, so the connections have to be
    // cut here.
    for (QObject* child : {static_cast<QObject*>(menu), static_cast<QObject*>(rn24), static_cast<QObject*>(kx24),
                           static_cast<QObject*>(wd24), static_cast<QObject*>(waitWindow)})
        if (child)
            disconnect(child, nullptr, this, nullptr);
    EndWaitGuard();
    if (dm_start) {
        // The callbacks capture this window. The start module outlives it, and a later server wait
        // would otherwise call into a deleted object.
        dm_start->loadingMessage = {};
        if (dm_start->pickerOwner == this)
            dm_start->pickerOwner = nullptr;
    }
    // Only the instance that the global pointer names removes the hooks and the pointer; another
    // instance leaves them to their owner.
    if (f_start == this) {
        SetUpdateHooks({});
        f_start = nullptr;
    }
}

void Tf_start::CreateRibbon()
{
    dxRibbon = new RibbonBar(this);
    dxRibbon->setObjectName(QStringLiteral("dxRibbon"));
    dxRibbon->setFont(QFont(QStringLiteral("Segoe UI"), 8));

    QStyle* st = style();
    auto group = [&](const char* name, const char* caption) {
        return dxRibbon->addGroup(QLatin1String(name), QString::fromUtf8(caption));
    };
    // Makes a button whose click goes through RunCommand. A new button made this way is covered by
    // the busy guard without further code; a directly connected QAction would not be.
    auto item = [&](RibbonGroup* g, const char* name, const char* caption, QStyle::StandardPixmap icon,
                    const std::function<void()>& action, bool large = false) {
        auto* a = new QAction(st->standardIcon(icon), QString::fromUtf8(caption), this);
        a->setObjectName(QLatin1String(name));
        // The action is captured by value because the lambda is called long after this helper and
        // its reference parameter are gone.
        connect(a, &QAction::triggered, this, [this, action] { RunCommand(action); });
        g->addAction(a, large);
        return a;
    };
    // Turns a method of the common tariff window into a button action. The call through the member
    // pointer is still virtual, so the product window's own version runs, or the base's neutral
    // one where the product does not offer the operation.
    auto onTariff = [this](void (TF_Modul::*op)()) { return [this, op] { ActOnTariffWindow([op](TF_Modul& m) { (m.*op)(); }); }; };

    ToolBar_Einstellungen = group("ToolBar_Einstellungen", "Einstellungen");
    b_ShowMaklerdaten = item(ToolBar_Einstellungen, "b_ShowMaklerdaten", "Maklerdaten", QStyle::SP_DirHomeIcon,
                             [this] { ShowMaklerdaten(bMaklerdaten, 1, true); });
    b_ShowMaklerdaten->setToolTip(QStringLiteral("Maklerdaten eingeben"));
    b_showUpdate = item(ToolBar_Einstellungen, "b_showUpdate", "Update suchen", QStyle::SP_BrowserReload,
                        [this] { CheckForUpdate(false, false); });
    b_showUpdate->setToolTip(QStringLiteral("Update"));

    ToolBar_Funktionen = group("ToolBar_Funktionen", "Datei     ");
    b_show_antrag_neu = item(ToolBar_Funktionen, "b_show_antrag_neu", "Neues Angebot", QStyle::SP_FileIcon,
                             onTariff(&TF_Modul::Antrag_New));
    b_show_antrag_save = item(ToolBar_Funktionen, "b_show_antrag_save", "Angebot speichern", QStyle::SP_DialogSaveButton,
                              onTariff(&TF_Modul::Antrag_Save));
    b_show_antrag_load = item(ToolBar_Funktionen, "b_show_antrag_load", "Angebot öffnen", QStyle::SP_DialogOpenButton,
                              [this] {
                                  // With a tariff window in front, that window asks for the file
                                  // itself. From the product menu there is no such window, so the
                                  // main window asks and picks the product from the file's
                                  // extension.
                                  if (ActiveTariffWindow())
                                      ActOnTariffWindow([](TF_Modul& m) { m.Antrag_Load(QString()); });
                                  else
                                      OpenAntragDialog();
                              });

    ToolBar_Produkte = group("ToolBar_Produkte", "Produkte");
    b_ShowProdukte = item(ToolBar_Produkte, "b_ShowProdukte", "Produktauswahl", QStyle::SP_FileDialogListView,
                          [this] { ShowMenu(); }, true);
    b_showRN24 = item(ToolBar_Produkte, "b_showRN24", "RONDAVIA24", QStyle::SP_ArrowRight, [this] { ShowUnfallTarif(); });
    b_showQM24 = item(ToolBar_Produkte, "b_showQM24", "KEXOMAR24", QStyle::SP_ArrowRight, [this] { ShowHausratTarif(); });
    b_showDL24 = item(ToolBar_Produkte, "b_showDL24", "WENDORAK24", QStyle::SP_ArrowRight,
                      [this] { ShowHaftpflichtTarif(); });
    // ShowTarif enables a product's button once it has created the window. Until then these two
    // cannot open one; later they bring it back to the front, or create a new one if it has been
    // destroyed.
    b_showRN24->setEnabled(false);
    b_showQM24->setEnabled(false);
    b_showDL24->setVisible(false);   // the liability window opens only from a saved offer

    Toolbar_Vertrag = group("Toolbar_Vertrag", "Vertrag");
    b_Email_Uebersicht = item(Toolbar_Vertrag, "b_Email_Uebersicht", "E-Mail Historie", QStyle::SP_MessageBoxInformation,
                              [this] {
                                  ActOnTariffWindow([](TF_Modul& m) {
                                      // An application without a server id answers 0 here, and the
                                      // click then does nothing.
                                      const qint64 id = m.GetCurrentAntragID();
                                      if (id > 0 && Records().showEmailUebersicht)
                                          Records().showEmailUebersicht(id);
                                  });
                              });
    b_vertrag_historie = item(Toolbar_Vertrag, "b_vertrag_historie", "Vertrags Historie", QStyle::SP_FileDialogDetailedView,
                              onTariff(&TF_Modul::ShowAntragHistorie));
    // Passes on whether the clerk may use the report designer; without the start module or the
    // field this is false. The button itself hangs on another right, which ShowAdministration
    // reads.
    b_vertragsdruck = item(Toolbar_Vertrag, "b_vertragsdruck", "Vertragsdruck", QStyle::SP_DriveFDIcon, [] {
        if (Records().showDokumentDefinitionen)
            Records().showDokumentDefinitionen(dm_start && FieldFlag(&dm_start->Sachbearbeiter, "Zugriff_Berichtsdesigner"));
    });
    b_vertragsdruck->setEnabled(false);
    b_vertrag_Frist = item(Toolbar_Vertrag, "b_vertrag_Frist", "Fehlende Policen", QStyle::SP_MessageBoxWarning,
                           onTariff(&TF_Modul::ShowAntragFehlendePolicen));
    b_vertrag_dyn = item(Toolbar_Vertrag, "b_vertrag_dyn", "Dynamisierungen", QStyle::SP_ArrowUp,
                         onTariff(&TF_Modul::ShowAntragNotwendigeDynamisierung));
    b_vmAbweichungen = item(Toolbar_Vertrag, "b_vmAbweichungen", "VM-Abw. TORVA", QStyle::SP_MessageBoxQuestion,
                            onTariff(&TF_Modul::ShowAntragVMNrDifferenzen));

    ToolBar_Administration = group("ToolBar_Administration", "Administration");
    b_berichtsdesigner = item(ToolBar_Administration, "b_berichtsdesigner", "Berichtsdesigner ZL",
                              QStyle::SP_FileDialogContentsView, onTariff(&TF_Modul::ShowBerichtsdesigner));
    b_berichtsdesigner_email = item(ToolBar_Administration, "b_berichtsdesigner_email", "Berichtsdesigner Emailbest.",
                                    QStyle::SP_FileDialogContentsView, [] {
                                        if (Records().showEmailBestaetigungDesigner)
                                            Records().showEmailBestaetigungDesigner(dm_start ? dm_start->ActiveModule : mtRN24);
                                    });
    b_EMail_Definitionen = item(ToolBar_Administration, "b_EMail_Definitionen", "E-Mail Definitionen",
                                QStyle::SP_DialogApplyButton, [] {
                                    if (Records().showEmailDefinitionen)
                                        Records().showEmailDefinitionen();
                                });
    b_update_installieren = item(ToolBar_Administration, "b_update_installieren", "Update installieren",
                                 QStyle::SP_BrowserReload, [this] { CheckForUpdate(false, true); }, true);
    b_auswertung = item(ToolBar_Administration, "b_auswertung", "Auswertung", QStyle::SP_FileDialogInfoView, [] {
        if (Records().showAuswertung)
            Records().showAuswertung(dm_start ? dm_start->ActiveModule : mtRN24);
    }, true);
    // These stay disabled until ShowAdministration has read the clerk's rights. The group as a
    // whole is hidden by FormCreate and shown there as well.
    b_berichtsdesigner->setEnabled(false);
    b_berichtsdesigner_email->setEnabled(false);
    b_EMail_Definitionen->setEnabled(false);

    auto* userBox = new QWidget(ToolBar_Administration);
    auto* userCol = new QVBoxLayout(userBox);
    userCol->setContentsMargins(6, 2, 6, 2);
    l_username = new QToolButton(userBox);
    l_username->setObjectName(QStringLiteral("l_username"));
    l_username->setAutoRaise(true);
    l_username->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(l_username, &QToolButton::clicked, this, [this] {
        // The busy guard is held for as long as the dialog is open. The dialog can still be used,
        // because the event filter blocks input to the main window and not to windows of their
        // own.
        RunCommand([this] {
            TfHintSachbearbeiter hint(this);
            hint.exec();
        });
    });
    l_version_pol = new QLabel(userBox);
    l_version_pol->setObjectName(QStringLiteral("l_version_pol"));
    userCol->addWidget(l_username);
    userCol->addWidget(l_version_pol);
    userCol->addStretch(1);
    ToolBar_Administration->addWidget(userBox);

    setMenuWidget(dxRibbon);
}

// ---------------------------------------------------------------------------------
// Start

void Tf_start::FormCreate()
{
    // Runs before the main window is shown and before the message loop: login first, then the
    // broker data, then the timer of the update check. Each failure, thrown or returned, ends in
    // HandleStartupError, which sets the flag again; FormClose then leaves out the locks and the
    // session.
    fStartupError = false;
    try {
        ToolBar_Administration->hide();
        Toolbar_Vertrag->hide();

        // The hourglass while the program waits for the server; tool tips at once, for
        // ten seconds.
        ShowWaitCursorDuringServerCalls();
        SetHintTimes(0, 10000);

        RemoveOldAccidentProgram();

        const QString user = TGlobalFunctions::GetCurrentWindowsUsername();
        // A missing start module is treated like a refused login. Without a login none of the
        // steps below is reached.
        if (!dm_start || !dm_start->Log_User_StartUp(user)) {
            HandleStartupError(QStringLiteral("Fehler beim Anmelden am Server! Starten nicht möglich!"));
            return;
        }

        // The question comes when no broker data could be found or when the type is still 0, that
        // is, not chosen yet. The answer Makler gives type 1; anything else gives type 2.
        const bool missing = dm_start->loadMaklerData(bMaklerdaten);
        if (missing || dm_start->Maklerdaten.fieldByName(QStringLiteral("Typ")).asInteger() == 0) {
            const MsgButton answer =
                MessageDlgWithCaptions(QStringLiteral("Benutzen Sie den Zelvanto24-Rechner als Makler oder Kunde?"),
                                       MsgType::Confirmation, {MsgButton::Yes, MsgButton::No},
                                       {QStringLiteral("   Makler   "), QStringLiteral("   Kunde   ")});
            // Not closeable here, unlike the call from the ribbon, because the start cannot go on
            // without a choice.
            ShowMaklerdaten(bMaklerdaten, answer == MsgButton::Yes ? 1 : 2, false);
            // The dialog can ask for the end of the program. Terminate has then just set this
            // flag, since no message loop is running that it could end, and the rest of the start
            // must be skipped.
            if (m_abandoned)
                return;
        }

        timer_checkUpdate->start();
        if (dm_Configuration && dm_Configuration->IstTestsystem())
            setWindowTitle(windowTitle() + QStringLiteral(" - TESTSYSTEM"));
    } catch (const std::exception& e) {
        HandleStartupError(QString::fromUtf8(e.what()));
    }
}

void Tf_start::RemoveOldAccidentProgram()
{
    // The marker that the old accident program's setup leaves: its folder on the first
    // line. We tell the user that the old program can go and remove the marker; nothing
    // named in the file is ever run.
    const QString marker = SystemInfo::DocumentsDir() + QStringLiteral("/ZL24/") + kMarkerFile;
    if (!QFileInfo::exists(marker))
        return;
    QFile file(marker);
    // An unreadable marker is not passed over: the exception reaches the handler in FormCreate and
    // becomes a startup error, with the question whether to look for an update.
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2")
                                     .arg(marker, FileErrorReason(file, errno))
                                     .toStdString());
    QString line = QString::fromLocal8Bit(file.readLine());
    file.close();
    // readLine keeps the line end. The loop removes both characters of a Windows line end and also
    // copes with a last line that has none.
    while (line.endsWith(u'\n') || line.endsWith(u'\r'))
        line.chop(1);
    if (line.trimmed().isEmpty())
        return;   // a marker without a folder stays
    // The line is joined to the file name as it stands, so the uninstaller is found when the
    // folder comes with its trailing separator: C:/RN24/ gives C:/RN24/unins000.exe. Blanks in the
    // line are kept; the trimming above serves the test alone.
    const QString uninstaller = line + QStringLiteral("unins000.exe");
    if (QFileInfo::exists(uninstaller))
        Messages::ShowMessage(kInstalled + QStringLiteral("Bitte entfernen Sie RN24 mit seinem Deinstallationsprogramm: ") +
                              QDir::toNativeSeparators(uninstaller));
    else
        Messages::ShowMessage(kInstalled + QStringLiteral("Das Deinstallationsprogramm konnte nicht gefunden werden. "
                                                          "Bitte entfernen Sie RN24 manuell."));
    // Removed whether or not the uninstaller was found, so that the hint appears once. If the
    // removal fails, this is ignored and the hint comes again at the next start.
    QFile::remove(marker);
}

// Yes keeps the program alive without a session, so that the update check can still run two
// seconds later; the main window then opens as usual. Any other answer abandons the start.
void Tf_start::HandleStartupError(const QString& message)
{
    fStartupError = true;
    const MsgButton answer = Messages::Dlg(QStringLiteral("Beim Starten der Software ist ein Fehler aufgetreten: ") +
                                               message + QStringLiteral("\r\nSoll nach einem Update gesucht werden?"),
                                           MsgType::Confirmation, {MsgButton::Yes, MsgButton::No});
    if (answer == MsgButton::Yes)
        timer_checkUpdate->start();
    else
        Terminate();
}

void Tf_start::Terminate()
{
    // Set in every case, because before the message loop runs quit would have no effect; the start
    // code sees the flag and stops by itself. It stays set even if a window refuses to close
    // below.
    m_abandoned = true;
    // A window that stays at the main window's close (its question answered
    // "Abbrechen") keeps the program.
    if (m_loopRunning && close())
        QCoreApplication::quit();
}

void Tf_start::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Exec shows the window immediately before it enters the message loop, so from here on
    // Terminate may close and quit.
    m_loopRunning = true;
    // Show events come again, for instance after the window has been minimised. The flag keeps the
    // template update and the opening of the menu to the first one.
    if (!firstStart) {
        firstStart = true;
        // After the window is on the screen.
        QTimer::singleShot(0, this, [this] { FormShow(); });
    }
}

void Tf_start::FormShow()
{
    // Held over both steps, although they wait on the server and process events meanwhile: clicks
    // into the main window are dropped and the timer of the update check puts itself off.
    TBusyGuard busy;
    RunHandler([this] { UpdateDokumente(ufVorlage, this); });
    RunHandler([this] { ShowMenu(); });
    // Emitted while the guard is still held. A directly connected slot that calls RunCommand is
    // refused; such work has to be queued.
    Q_EMIT FirstShowDone();
}

void Tf_start::timer_checkUpdateTimer()
{
    // An operation that runs now (the template update, a server call) finishes first.
    if (TBusyGuard::Busy()) {
        // Tries again after the full interval. If the program is busy for the first five seconds
        // after the start of the timer, the attempts come at 2, 4 and 6 seconds, and the third one
        // goes through.
        timer_checkUpdate->start();
        return;
    }
    timer_checkUpdate->stop();
    RunCommand([] { UpdateCheckOnStart(); });
}

// The namespace in front is needed: it names the free function. Without it the method would call
// itself without end.
void Tf_start::CheckForUpdate(bool pClose, bool pPolicierung) { zl24::CheckForUpdate(pClose, pPolicierung); }

// ---------------------------------------------------------------------------------
// End

void Tf_start::closeEvent(QCloseEvent* event)
{
    // A close request while an operation runs never comes here: the input gate refuses
    // it, as it refuses a click.
    // The other windows go first, with their questions and saves, while the session
    // still holds; one that stays (its question answered "Abbrechen", its save failed)
    // keeps the program and its session.
    if (!m_closed && !CloseOtherWindows()) {
        // Nothing of the session has been touched at this point, so the user can go on working.
        // Windows that had already agreed to close stay closed.
        event->ignore();
        return;
    }
    // Also called again by Exec after the loop has ended; the second call returns at once.
    FormClose();
    event->accept();
}

bool Tf_start::CloseOtherWindows()
{
    // Closing one window may close or delete others (its own dialogs): the list is
    // taken again after each.
    QList<QPointer<QWidget>> done;
    for (;;) {
        QWidget* next = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Hidden windows have nothing to ask. The wait message is left out because FormClose
            // closes it itself.
            if (w == this || w == waitWindow || done.contains(QPointer<QWidget>(w)) || !w->isVisible())
                continue;
            if (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip || w->windowType() == Qt::Desktop)
                continue;
            next = w;
            break;
        }
        if (!next)
            return true;
        done << QPointer<QWidget>(next);
        // The first refusal ends the round; the remaining windows are not asked any more.
        if (!next->close())
            return false;
    }
}

// Reached from closeEvent, from Exec, from an abandoned start and from the destructor of
// TProgramStart. The order inside matters: locks are released and the windows closed while the
// session is still open, then the session ends.
void Tf_start::FormClose()
{
    if (m_closed)
        return;
    // Set before the work and not after it, because closing the children can lead back here; the
    // nested call then returns at once.
    m_closed = true;
    timer_checkUpdate->stop();
    try {
        if (!fStartupError && dm_start)
            dm_start->ReleaseAllLocks(-1);
        // The program may end while a call waits outside any window's operation (a quit
        // then ends the call at once): a window whose code may wait in it is only hidden
        // and goes with the main window, not under the call.
        const bool callWaits = InputGate::Closed();
        auto closeChild = [callWaits](QWidget*& w) {
            if (!w)
                return;
            QWidget* child = w;
            // The caller's pointer is cleared before the window closes, so nothing that runs
            // during the close finds it through that pointer.
            w = nullptr;
            QWidget* sub = child->parentWidget();
            child->close();
            // A window in the MDI area sits in a frame that owns it, and deleting the frame
            // deletes both. A window without such a frame is deleted itself.
            QWidget* window = qobject_cast<QMdiSubWindow*>(sub) ? sub : child;
            if (callWaits) {
                window->hide();
            } else {
                delete window;
            }
        };
        // A separate variable is needed because the helper takes a reference to QWidget*, which
        // cannot bind to the menu's own pointer type.
        QWidget* m = menu;
        closeChild(m);
        menu = nullptr;
        for (TModulTyp t : {mtRN24, mtKX24, mtWD24}) {
            QWidget* w = WindowOf(t);
            // Cleared through the reference that WindowOf returns, before the window goes. Its
            // destroyed handler then finds another value in the member and leaves it alone.
            WindowOf(t) = nullptr;
            closeChild(w);
        }
        if (!fStartupError && dm_start)
            dm_start->CloseSession();
    } catch (...) {
        // Nothing at the end of a session keeps the program from ending.
    }
    if (waitWindow) {
        // Closing also deletes it, since ShowLoadingMessage sets WA_DeleteOnClose. The member is
        // cleared at once, without waiting for the destroyed signal.
        waitWindow->close();
        waitWindow = nullptr;
    }
    EndWaitGuard();
}

// ---------------------------------------------------------------------------------
// Busy guard and commands

bool Tf_start::RunCommand(const std::function<void()>& command)
{
    // A refused command is dropped, not queued. The result tells the caller whether the command
    // was started, not whether it succeeded.
    if (TBusyGuard::Busy())
        return false;
    TBusyGuard busy;
    RunHandler(command);
    return true;
}

bool Tf_start::eventFilter(QObject* watched, QEvent* event)
{
    // This filter sees the events of the whole application, so the cheap test of the counter comes
    // first and ends most calls when nothing is running.
    if (!TBusyGuard::Busy() || !InputGate::IsUserInput(event))
        return false;
    QWidget* widget = qobject_cast<QWidget*>(watched);
    if (!widget) {
        // Shortcut events go to a QAction or QShortcut object instead of a widget. Its parent
        // widget tells which window it belongs to; without this step keyboard shortcuts would get
        // past the guard.
        if (auto* a = qobject_cast<QAction*>(watched))
            widget = qobject_cast<QWidget*>(a->parent());
        else if (auto* s = qobject_cast<QShortcut*>(watched))
            widget = qobject_cast<QWidget*>(s->parent());
    }
    // Dialogs and message boxes of the running operation are windows of their own.
    if (widget && widget->window() == this) {
        // Returning true stops the event from reaching its target. The wait message is a window of
        // its own, so its cancel button still works while the main window is locked.
        event->ignore();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------
// Wait message

void Tf_start::SetWaitDisabled(bool disabled)
{
    // Done before the tariff window is looked for, so the ribbon is locked and released also when
    // no tariff window is open.
    dxRibbon->setEnabled(!disabled);
    if (disabled) {
        TF_Modul* m = nullptr;
        // Asks for the product shown last, not for the window in front. If it is disabled already,
        // nothing is remembered, so that the window stored by the first call is not lost.
        if (!GetActiveModul(m) || !m->isEnabled())
            return;
        // A disabled window loses the focus. When a message box of the running operation
        // closes, the main window would hand the focus to the first widget that takes it,
        // the product menu's tile panel, and the menu would come to the front. So the
        // focus waits on the main window itself, outside every child, and goes back when
        // the wait ends.
        auto* sub = qobject_cast<QMdiSubWindow*>(m->parentWidget());
        QWidget* focus = focusWidget();
        // Focus outside the tariff window is not remembered; there is nothing to give back in that
        // case.
        m_waitFocus = focus && m->isAncestorOf(focus) ? focus : nullptr;
        if (sub && mdiArea->activeSubWindow() == sub)
            setFocus(Qt::OtherFocusReason);
        // Comes after the focus has been moved, because disabling the window first would let Qt
        // look for the next widget by itself.
        m->setEnabled(false);
        m_waitDisabled = m;
        return;
    }
    TF_Modul* m = m_waitDisabled;
    m_waitDisabled = nullptr;
    // Nothing was disabled, for example when the message is hidden without having been shown.
    // HideLoadingMessage can therefore be called at any time.
    if (!m)
        return;
    m->setEnabled(true);
    QWidget* focus = m_waitFocus;
    m_waitFocus = nullptr;
    auto* sub = qobject_cast<QMdiSubWindow*>(m->parentWidget());
    // The user or the operation has brought another child window to the front in the meantime; it
    // keeps the focus.
    if (!sub || mdiArea->activeSubWindow() != sub)
        return;
    // The focus is still where it waited (or nowhere): it goes back to its widget.
    QWidget* now = focusWidget();
    if (now && now != this && now != sub && !m->isAncestorOf(now))
        return;
    // The operation may have disabled or hidden the remembered widget, so it is tested again. If
    // it cannot take the focus, the frame gets it, provided the focus is still parked on the main
    // window or nowhere.
    if (focus && m->isAncestorOf(focus) && focus->isEnabled() && focus->isVisible() && focus->focusPolicy() != Qt::NoFocus)
        focus->setFocus(Qt::OtherFocusReason);
    else if (!now || now == this)
        sub->setFocus(Qt::OtherFocusReason);
}

void Tf_start::ShowLoadingMessage(const QString& pText)
{
    // A failure to show the message must not stop the operation it accompanies, so exceptions end
    // here. The same holds for changing and hiding it.
    try {
        if (GetLoadingMessageVisible()) {
            ChangeLoadingMessage(pText);
            return;
        }
        SetWaitDisabled(true);
        // Kept apart from the visibility: a click or the display time may have closed the message
        // while the operation still runs. Showing it again then brings up a window but takes no
        // second guard.
        if (!m_waitShown) {
            m_waitShown = true;
            // The message and its guard end with the operation that shows them at the
            // latest: an exception between show and hide leaves neither behind.
            m_waitEnd = InputGate::AtEnd([self = QPointer<Tf_start>(this)] {
                // The number is cleared first because this handler is the entry it stands for;
                // HideLoadingMessage goes on to EndWaitGuard, which should not try to drop it
                // again.
                if (self) {
                    self->m_waitEnd = 0;
                    self->HideLoadingMessage();
                }
            });
            // Keeps the program busy until the message is hidden by code, even after the user has
            // clicked it away.
            m_waitGuard = std::make_unique<TBusyGuard>();
        }
        if (!waitWindow) {
            waitWindow = new TWaitAlert(this);
            waitWindow->setAttribute(Qt::WA_DeleteOnClose);
            // The message deletes itself when it is closed, so the pointer has to follow. The
            // comparison keeps the end of an old message from clearing the pointer to a new one.
            connect(waitWindow, &QObject::destroyed, this, [this](QObject* o) {
                if (waitWindow == o)
                    waitWindow = nullptr;
            });
        }
        waitWindow->setTexts(QStringLiteral("Bitte warten..."),
                             pText.isEmpty() ? QStringLiteral("Antrag/Police laden") : pText);
        waitWindow->popup();
        // The call that follows may block the message loop, so the message has to be painted now.
        // Waiting clicks are delivered as well, which is why the guard is taken before this line.
        QCoreApplication::processEvents();
    } catch (...) {
    }
}

void Tf_start::ChangeLoadingMessage(const QString& pText)
{
    try {
        // A message that has been closed already is not brought back by a new text.
        if (waitWindow && waitWindow->isVisible())
            waitWindow->setText(pText);
        QCoreApplication::processEvents();
    } catch (...) {
    }
}

void Tf_start::HideLoadingMessage()
{
    try {
        // The window is released before the message closes, so that the focus can return to it.
        SetWaitDisabled(false);
        m_waitShown = false;
        EndWaitGuard();
        // Lets go of the cancel function of the finished run, along with whatever it has captured.
        if (waitWindow)
            waitWindow->setCancel(nullptr);
        if (waitWindow && waitWindow->isVisible())
            waitWindow->close();
        QCoreApplication::processEvents();
    } catch (...) {
    }
}

bool Tf_start::GetLoadingMessageVisible() const { return waitWindow && waitWindow->isVisible(); }

// Releases the guard and takes back the handler for the end of the operation. It may be called
// when neither exists, as the destructor and FormClose do.
void Tf_start::EndWaitGuard()
{
    InputGate::DropAtEnd(m_waitEnd);
    m_waitEnd = 0;
    m_waitGuard.reset();
}

// ---------------------------------------------------------------------------------
// Child windows

TF_Modul*& Tf_start::WindowOf(TModulTyp typ)
{
    switch (typ) {
    case mtKX24: return kx24;
    case mtWD24: return wd24;
    case mtRN24: break;
    }
    // Any value other than the two others lands at the accident product. The result is a reference
    // to the member itself, so callers also store and clear windows through it.
    return rn24;
}

QAction* Tf_start::ButtonOf(TModulTyp typ) const
{
    switch (typ) {
    case mtKX24: return b_showQM24;
    case mtWD24: return b_showDL24;
    case mtRN24: break;
    }
    return b_showRN24;
}

bool Tf_start::GetActiveModul(TF_Modul*& pModul) const
{
    // Names the product that was shown last, which remains set while the product menu is in front.
    // ActiveTariffWindow answers the other question, which window is in front now.
    const TModulTyp typ = dm_start ? dm_start->ActiveModule : mtRN24;
    // The cast is needed because WindowOf hands out a writable reference; here the pointer is just
    // read.
    pModul = const_cast<Tf_start*>(this)->WindowOf(typ);
    return pModul != nullptr;
}

TF_Modul* Tf_start::ActiveTariffWindow() const
{
    // The current window and not the active one: in Qt no MDI child counts as active while another
    // top-level window is, but the current one is still known.
    QMdiSubWindow* sub = mdiArea->currentSubWindow();
    // The product menu is no TF_Modul, so with the menu in front the cast gives null and the
    // tariff commands do nothing.
    return sub ? qobject_cast<TF_Modul*>(sub->widget()) : nullptr;
}

void Tf_start::ActOnTariffWindow(const std::function<void(TF_Modul&)>& action)
{
    // An operation of the window: nothing while one runs there.
    TF_Modul* m = ActiveTariffWindow();
    if (!m)
        return;
    // Marks the window as being in an operation until the end of this method. If the scope cannot
    // be entered, the action is left out without a message.
    const OperationScope operation(m);
    if (operation)
        action(*m);
}

QMdiSubWindow* Tf_start::AddChild(QWidget* child)
{
    // Compares with the member, so the menu has to be stored there before this call; otherwise it
    // would get a frame with a title bar.
    const bool isMenu = child == menu;
    Qt::WindowFlags flags = isMenu ? (Qt::SubWindow | Qt::FramelessWindowHint) : Qt::SubWindow;
    QMdiSubWindow* sub = mdiArea->addSubWindow(child, flags);
    sub->showMaximized();
    // Activating the window emits subWindowActivated, so ShowMenuButtons already runs once from in
    // here.
    mdiArea->setActiveSubWindow(sub);
    return sub;
}

void Tf_start::ShowLoading()
{
    p_ModulLoading->show();
    // Painted at once, because creating a product window keeps the message loop from running and
    // the band would otherwise appear too late.
    p_ModulLoading->repaint();
    QCoreApplication::processEvents();
}

void Tf_start::HideLoading() { p_ModulLoading->hide(); }

void Tf_start::ShowTarif(TModulTyp typ)
{
    // A reference to the member, so storing the new window below makes it known to the whole main
    // window.
    TF_Modul*& window = WindowOf(typ);
    const auto factory = Factories().find(typ);
    // Until the product's window exists in the program, there is nothing to show.
    if (!window && (factory == Factories().end() || !factory->second))
        return;

    ShowLoading();
    // Takes the band away on every way out, also when the factory gives no window or throws.
    const auto hideAtEnd = qScopeGuard([this] { HideLoading(); });

    if (window) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
            sub->show();
            mdiArea->setActiveSubWindow(sub);
        }
        window->raise();
    } else {
        TF_Modul* created = factory->second(nullptr);
        if (!created)
            return;
        // Stored before the window is added, because the activation inside AddChild already asks
        // for it.
        window = created;
        connect(created, &QObject::destroyed, this, [this, typ, created] {
            if (WindowOf(typ) == created)
                WindowOf(typ) = nullptr;
        });
        AddChild(created);
        ButtonOf(typ)->setEnabled(true);
    }
    // Needed at each showing and not just after creation: the tariff windows share the report
    // datasets of the start module, which may still point at the tables of the window shown
    // before.
    window->EnableDatasets(true);
    if (dm_start)
        dm_start->ActiveModule = typ;
    // Called again although the activation has done it: at that time ActiveModule still named the
    // previous product, and the button for the dynamic increases depends on it.
    ShowMenuButtons();
}

void Tf_start::ShowUnfallTarif() { ShowTarif(mtRN24); }
void Tf_start::ShowHausratTarif() { ShowTarif(mtKX24); }
void Tf_start::ShowHaftpflichtTarif() { ShowTarif(mtWD24); }

void Tf_start::ShowMenu()
{
    ShowLoading();
    const auto hideAtEnd = qScopeGuard([this] { HideLoading(); });

    if (menu) {
        if (auto* sub = qobject_cast<QMdiSubWindow*>(menu->parentWidget())) {
            sub->showMaximized();
            mdiArea->setActiveSubWindow(sub);
        }
        menu->raise();
    } else {
        // The member has to be set before AddChild, which recognises the menu by it. ActiveModule
        // is left as it is, so the last product stays the active one behind the menu.
        menu = new TF_Menu(nullptr);
        connect(menu, &QObject::destroyed, this, [this](QObject* o) {
            if (menu == o)
                menu = nullptr;
        });
        AddChild(menu);
    }
    ShowMenuButtons();
}

void Tf_start::ShowMenuButtons()
{
    // The buttons follow two different sources: new and save need a tariff window in front, while
    // the dynamic increases follow the product shown last, also from the menu.
    const bool tariff = ActiveTariffWindow() != nullptr;
    b_show_antrag_neu->setEnabled(tariff);
    b_show_antrag_save->setEnabled(tariff);
    b_vertrag_dyn->setEnabled(dm_start && dm_start->ActiveModule == mtRN24);
}

void Tf_start::OpenAntragFile(const QString& fileName)
{
    // Only the part after the last dot counts, in either case: "offer.v2.rnf" gives RNF and opens
    // the accident window. A file with another extension is passed over without a message.
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    TModulTyp typ;
    if (ext == QLatin1String("KXA"))
        typ = mtKX24;
    else if (ext == QLatin1String("RNF"))
        typ = mtRN24;
    else if (ext == QLatin1String("WDA"))
        typ = mtWD24;
    else
        return;
    ShowTarif(typ);
    // Still null when no factory is registered for the product or the factory gave no window.
    if (TF_Modul* w = WindowOf(typ))
        w->Antrag_Load(fileName);
}

void Tf_start::OpenAntragDialog()
{
    const QString folder = SystemInfo::Zl24Dir() + QStringLiteral("/Angebote");
    // Creates the folder if it is missing, so that the dialog can start in it.
    QDir().mkpath(folder);
    QFileDialog dialog(this, QStringLiteral("Angebot öffnen"), folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(QStringLiteral("KXA"));
    // The extensions in either case: on this system file names tell them apart.
    dialog.setNameFilters({QStringLiteral("Antrag Hausrat (*.KXA *.kxa)"), QStringLiteral("Antrag Unfalltarif (*.RNF *.rnf)"),
                           QStringLiteral("Antrag Haftpflicht (*.WDA *.wda)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    OpenAntragFile(dialog.selectedFiles().constFirst());
}

// ---------------------------------------------------------------------------------
// Clerk and broker

void Tf_start::ShowAdministration()
{
    ToolBar_Administration->show();
    Toolbar_Vertrag->show();
    MemTable* clerk = dm_start ? &dm_start->Sachbearbeiter : nullptr;
    // Rights are read from the clerk's record at this moment. After a change of the clerk this
    // method has to run again, or the buttons keep the old rights.
    const bool designer = FieldFlag(clerk, "Zugriff_Berichtsdesigner");
    b_berichtsdesigner->setEnabled(designer);
    b_berichtsdesigner_email->setEnabled(designer);
    b_EMail_Definitionen->setEnabled(designer);
    b_vertragsdruck->setEnabled(FieldFlag(clerk, "Zugriff_Vertragsdruck"));
}

QString Tf_start::UsernameHint() const
{
    if (!dm_start)
        return QString();
    MemTable& t = dm_start->Sachbearbeiter;
    QStringList lines;
    lines << FieldText(&t, "Anrede") + QLatin1Char(' ') + FieldText(&t, "Name");
    lines << FieldText(&t, "Strasse") + QStringLiteral(", ") + FieldText(&t, "PLZ") + QLatin1Char(' ') + FieldText(&t, "Ort");
    lines << QStringLiteral("Abteilung: ") + FieldText(&t, "abteilung");
    lines << QStringLiteral("Tel.: ") + FieldText(&t, "Tel");
    lines << QStringLiteral("Fax.: ") + FieldText(&t, "Fax");
    lines << QStringLiteral("E-Mail: ") + FieldText(&t, "Email");
    return lines.join(u'\n');
}

void Tf_start::ShowUsername(const QString& sUsername)
{
    l_username->setText(QStringLiteral("User: ") + sUsername);
    l_username->setToolTip(UsernameHint());
    l_version_pol->setText(kVersionPolicierung);
}

void Tf_start::ShowMaklerdaten(TBeraterdaten art, int typ, bool closeable)
{
    if (!dm_start)
        return;
    Tf_maklerdaten dialog(this);
    // The dialog gets the module's own table and not a copy.
    dialog.setDataSet(&dm_start->Maklerdaten);
    dialog.init(art, typ, closeable);
    dialog.exec();
    // Asked after exec has returned, so the dialog is hidden by then and is not among the windows
    // that Terminate has to close.
    if (dialog.EndProgramRequested())
        Terminate();
}

// ---------------------------------------------------------------------------------
// The program

TProgramStart::TProgramStart() = default;

// The main window goes first because its destructor still uses the start module; the modules
// follow in the reverse order of their creation. FormClose does nothing here when Exec has already
// called it.
TProgramStart::~TProgramStart()
{
    if (m_main)
        m_main->FormClose();
    m_main.reset();
    m_start.reset();
    m_client.reset();
    m_configuration.reset();
}

namespace {

// Finishes an update that was stopped between its swaps; false when the program must end
// (it runs from files that are no longer those in place, or the folder is still mixed,
// also while the updater is still at work in it).
bool RepairStoppedUpdateAtStart()
{
    const updater::StoppedUpdateRepair r =
        updater::RepairStoppedUpdate(SystemInfo::ProgramDir(), updater::StagingFolder(SystemInfo::DocumentsDir()));
    // Only the first result lets the program start. The four others, even a repair that succeeded,
    // show their message and return false, because this process was loaded before the files were
    // put in order.
    switch (r.kind) {
    case updater::StoppedUpdateRepair::Nothing:
        return true;
    case updater::StoppedUpdateRepair::Finished:
        Messages::Information(QStringLiteral("Ein unterbrochenes Update wurde jetzt abgeschlossen: alle neuen "
                                             "Programmdateien sind an ihrem Platz. Bitte starten Sie Zelvanto24 erneut."));
        break;
    case updater::StoppedUpdateRepair::PutBack:
        Messages::Information(QStringLiteral("Ein unterbrochenes Update wurde zurückgenommen: die bisherigen "
                                             "Programmdateien sind wieder an ihrem Platz. Bitte starten Sie Zelvanto24 "
                                             "erneut."));
        break;
    case updater::StoppedUpdateRepair::UpdaterAtWork:
        // The folder holds new and old files side by side until the updater is done; it
        // starts the program itself then.
        Messages::Information(QStringLiteral("Ein Update von Zelvanto24 wird gerade installiert. Zelvanto24 wird jetzt "
                                             "beendet; nach dem Update wird es neu gestartet."));
        break;
    case updater::StoppedUpdateRepair::Failed:
        Messages::Error(QStringLiteral("Ein unterbrochenes Update konnte nicht abgeschlossen werden: %1 Zelvanto24 wird "
                                       "beendet; bitte starten Sie das Update erneut.")
                            .arg(r.error));
        break;
    }
    return false;
}

}  // namespace

void TProgramStart::CreateModules()
{
    // Comes before any module is created, so a start that has to end again has opened no session.
    // The flag makes CreateMainWindow return null, and Exec then returns 0.
    if (!RepairStoppedUpdateAtStart()) {
        m_endedForUpdate = true;
        return;
    }
    m_configuration = std::make_unique<Tdm_Configuration>();
    m_client = std::make_unique<TZL24_ClientModule>();
    // Its errors are shown in the standard error box; the start goes on.
    m_start = std::make_unique<Tdm_start>();
}

Tf_start* TProgramStart::CreateMainWindow()
{
    // Null means that the program should end and not that an error is still to be shown; the
    // message has been given already.
    if (m_endedForUpdate)
        return nullptr;
    m_main = std::make_unique<Tf_start>();
    m_main->FormCreate();
    if (m_main->StartAbandoned()) {
        // Ended before the message loop: the session ends here.
        m_main->FormClose();
        return nullptr;
    }
    return m_main.get();
}

int TProgramStart::Exec()
{
    // Lets the caller run Exec without looking at the earlier result: an abandoned start gives the
    // exit code 0.
    if (!m_main || m_main->StartAbandoned())
        return 0;
    // Triggers showEvent, which marks the loop as running and queues FormShow; that one runs once
    // the loop below has started.
    m_main->showMaximized();
    const int rc = QApplication::exec();
    // The loop can also end through a quit that sends no close event to the main window. The
    // session is closed here in that case, while the modules still exist.
    m_main->FormClose();
    return rc;
}

}  // namespace zl24
