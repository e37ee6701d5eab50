#pragma once
// The main window of Zelvanto24 and the program's start and end.
//
// The main window is an MDI frame: the product menu and the three tariff windows are
// its children. Its ribbon (one page of five groups) reaches every function of the
// program; its wait message covers every long server call; and it owns the one busy
// guard of the program: while a command or a wait message runs, no input reaches the
// main window or its children, so a second server call cannot start from an event that
// the first one lets through.
#include "base/d_start.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/system/inputgate.h"
#include "platform/widgets/ribbon.h"

#include <QDialog>
#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMdiArea;
class QPushButton;
class QMdiSubWindow;
class QTimer;
class QToolButton;

namespace zl24 {

class TF_Menu;
class TF_Modul;
class Tdm_Configuration;
class TZL24_ClientModule;

// A field of a table's current record: its plain text, or whether it is set; empty or
// false without table, record or field.
QString FieldText(const MemTable* table, const char* field);
bool FieldFlag(const MemTable* table, const char* field);

// The busy guard. A command holds it while it runs; the wait message holds it while it
// is shown, at the longest until the operation that showed it ends (then the message
// goes with it). While it is held, the main window and its children take no input
// (clicks, keys, the wheel, closing; the input gate drops it, also input made before and
// still queued) and the update timer waits. Dialogs and message boxes of the running
// operation are windows of their own and keep working.

class TBusyGuard {
public:
    TBusyGuard();
    ~TBusyGuard();
    TBusyGuard(const TBusyGuard&) = delete;
    TBusyGuard& operator=(const TBusyGuard&) = delete;
    static bool Busy();

private:
    InputGate m_gate;
};

// The wait message: a small frameless window in the bottom-right corner of the screen
// with a caption and a text. It closes itself after 100 seconds or when it is clicked
// with the left mouse button; it never takes the focus.
class TWaitAlert : public QFrame {
    Q_OBJECT
public:
    static constexpr int kDisplayTimeMs = 100000;
    static constexpr int kWidth = 650;

    explicit TWaitAlert(QWidget* parent = nullptr);
    void setTexts(const QString& caption, const QString& text);
    void setText(const QString& text);
    QString caption() const;
    QString text() const;
    // Shows it in the bottom-right corner of the screen and starts the display time.
    void popup();
    QTimer* displayTimer() const { return m_timer; }
    // A long run offers "Abbrechen" (b_abbrechen): pressed once, it calls the function and
    // is disabled. While it is offered the message does not close by itself. An empty
    // function takes the button away.
    void setCancel(std::function<void()> onCancel);
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPushButton* m_cancel = nullptr;
    std::function<void()> m_onCancel;
    QLabel* m_icon = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_text = nullptr;
    QTimer* m_timer = nullptr;
};

// The clerk's data, read-only, shown when the user name in the ribbon is clicked.
class TfHintSachbearbeiter : public QDialog {
    Q_OBJECT
public:
    explicit TfHintSachbearbeiter(QWidget* parent = nullptr);
};

class Tf_start : public QMainWindow {
    Q_OBJECT
public:
    explicit Tf_start(QWidget* parent = nullptr);
    ~Tf_start() override;

    // The start-up checks: the marker of the old accident program, the start-up log on
    // the server, the broker file and the role question, the update timer. Errors go to
    // HandleStartupError. Afterwards StartAbandoned() tells whether the user ended the
    // program ("Nein" to the update question, "Beenden" in the broker dialog).
    void FormCreate();
    bool StartAbandoned() const { return m_abandoned; }

    // The end of the session: locks released and session closed (unless the start
    // failed), the child windows closed. Runs once; closing the window runs it, after
    // every other window has closed with its questions.
    void FormClose();

    // Ends the program: before the message loop runs, the start is abandoned; while it
    // runs, the main window closes (the other windows first, with their questions; when
    // one of them stays, the program goes on).
    void Terminate();

    // ---- Operations of other windows. ----
    void ShowLoadingMessage(const QString& pText);
    void ChangeLoadingMessage(const QString& pText);
    void HideLoadingMessage();
    bool GetLoadingMessageVisible() const;
    // The tariff window of the active product; false when it was never opened.
    bool GetActiveModul(TF_Modul*& pModul) const;
    void ShowAdministration();
    void ShowUsername(const QString& sUsername);
    void ShowUnfallTarif();
    void ShowHausratTarif();
    void ShowHaftpflichtTarif();
    void ShowMenu();
    void CheckForUpdate(bool pClose, bool pPolicierung);
    // The broker-data dialog over the start data module's broker record.
    void ShowMaklerdaten(TBeraterdaten art, int typ, bool closeable);
    void ShowMenuButtons();

    // The form with the focus when it is a tariff window, else null.
    TF_Modul* ActiveTariffWindow() const;
    // Opens a saved offer in the window of its product, chosen by the extension
    // (".KXA", ".RNF", ".WDA", in any case); any other extension does nothing.
    void OpenAntragFile(const QString& fileName);
    // Runs a command of the ribbon or a child window under the busy guard; ignored while
    // the guard is held. Errors go to the standard error box.
    bool RunCommand(const std::function<void()>& command);

    // ---- Windows of later parts of the program. ----
    using ModulFactory = std::function<TF_Modul*(QWidget* parent)>;
    // Registers how the tariff window of a product is made; without one, showing that
    // product does nothing.
    static void RegisterModulFactory(TModulTyp typ, ModulFactory factory);
    struct RecordWindows {
        std::function<void(qint64 antragID)> showEmailUebersicht;
        std::function<void(bool administration)> showDokumentDefinitionen;
        std::function<void()> showEmailDefinitionen;
        std::function<void(TModulTyp typ)> showAuswertung;
        std::function<void(TModulTyp typ)> showEmailBestaetigungDesigner;
    };
    // The windows of application records, documents and mail; empty members do nothing.
    static void SetRecordWindows(const RecordWindows& windows);

    // ---- State. ----
    bool fStartupError = false;
    bool firstStart = false;
    TF_Menu* menu = nullptr;
    TF_Modul* rn24 = nullptr;
    TF_Modul* kx24 = nullptr;
    TF_Modul* wd24 = nullptr;

    // ---- Components. ----
    RibbonBar* dxRibbon = nullptr;
    RibbonGroup* ToolBar_Einstellungen = nullptr;
    RibbonGroup* ToolBar_Funktionen = nullptr;
    RibbonGroup* ToolBar_Produkte = nullptr;
    RibbonGroup* Toolbar_Vertrag = nullptr;
    RibbonGroup* ToolBar_Administration = nullptr;
    QAction* b_ShowMaklerdaten = nullptr;
    QAction* b_showUpdate = nullptr;
    QAction* b_show_antrag_neu = nullptr;
    QAction* b_show_antrag_save = nullptr;
    QAction* b_show_antrag_load = nullptr;
    QAction* b_ShowProdukte = nullptr;
    QAction* b_showRN24 = nullptr;
    QAction* b_showQM24 = nullptr;
    QAction* b_showDL24 = nullptr;
    QAction* b_Email_Uebersicht = nullptr;
    QAction* b_vertrag_historie = nullptr;
    QAction* b_vertragsdruck = nullptr;
    QAction* b_vertrag_Frist = nullptr;
    QAction* b_vertrag_dyn = nullptr;
    QAction* b_vmAbweichungen = nullptr;
    QAction* b_berichtsdesigner = nullptr;
    QAction* b_berichtsdesigner_email = nullptr;
    QAction* b_EMail_Definitionen = nullptr;
    QAction* b_update_installieren = nullptr;
    QAction* b_auswertung = nullptr;
    QToolButton* l_username = nullptr;
    QLabel* l_version_pol = nullptr;
    QLabel* p_ModulLoading = nullptr;
    QMdiArea* mdiArea = nullptr;
    TWaitAlert* waitWindow = nullptr;   // the alert while one is shown
    QTimer* timer_checkUpdate = nullptr;

    // The hint of l_username with its lines joined by "\n".
    QString UsernameHint() const;

Q_SIGNALS:
    // The first show has run (templates brought up to date, product menu shown).
    void FirstShowDone();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateRibbon();
    void FormShow();
    void HandleStartupError(const QString& message);
    void RemoveOldAccidentProgram();
    void timer_checkUpdateTimer();
    void ShowLoading();
    void HideLoading();
    void ShowTarif(TModulTyp typ);
    void OpenAntragDialog();
    void SetWaitDisabled(bool disabled);
    void EndWaitGuard();
    // Closes every other window on the screen, each with its own questions; false when
    // one stays.
    bool CloseOtherWindows();
    TF_Modul*& WindowOf(TModulTyp typ);
    QAction* ButtonOf(TModulTyp typ) const;
    QMdiSubWindow* AddChild(QWidget* child);
    void ActOnTariffWindow(const std::function<void(TF_Modul&)>& action);

    bool m_abandoned = false;
    bool m_closed = false;
    bool m_loopRunning = false;
    bool m_waitShown = false;
    std::unique_ptr<TBusyGuard> m_waitGuard;
    quint64 m_waitEnd = 0;   // the wait message's place at the end of its operation
    // The tariff window the wait message disabled, and the widget in it that had the focus.
    QPointer<TF_Modul> m_waitDisabled;
    QPointer<QWidget> m_waitFocus;
};

// The main window of the running program (null before it is created and after it is gone).
extern Tf_start* f_start;

// The program's start and end in their order: the configuration module, the client
// module, the start data module, the main window; then the message loop; at the end
// everything is freed in reverse order.
class TProgramStart {
public:
    TProgramStart();
    ~TProgramStart();
    TProgramStart(const TProgramStart&) = delete;
    TProgramStart& operator=(const TProgramStart&) = delete;

    // Before anything else: an update stopped between its swaps (the program folder
    // holds new and old files side by side) is finished, or its old files put back, and
    // the user is told; the program then ends, to be started again on whole files.
    // Then creates the three program-wide modules.
    void CreateModules();
    // Creates the main window and runs its start-up checks; null when the start was
    // abandoned (the closing steps have run then) or ended after a stopped update.
    Tf_start* CreateMainWindow();
    // Shows the main window maximized and runs the message loop; the exit code.
    int Exec();

private:
    bool m_endedForUpdate = false;
    std::unique_ptr<Tdm_Configuration> m_configuration;
    std::unique_ptr<TZL24_ClientModule> m_client;
    std::unique_ptr<Tdm_start> m_start;
    std::unique_ptr<Tf_start> m_main;
};

}  // namespace zl24
