#pragma once
// The start data module: the one non-visual module that every part of the program
// reaches through the global dm_start. It holds the session state (active product,
// logged-in clerk), the broker record and the clerk record, the common lookups and the
// server parameters with the folder paths taken from them, the occupation list, the
// named report datasets, the queue of documents of a mass run, and the thin wrappers
// around the application server's methods for login, session, locks, deletion, status,
// counters, numbers and checks. It also carries the date and money rules that the three
// products share, the mail road through the server and the address check.
//
// The module never shows a window itself: messages and questions go through the
// message service (platform/system/messages.h), the wait message of the main window
// and the address picker are reached through the hooks below, which the main window
// installs and tests replace.
#include "base/ZL24_ClientModule.h"
#include "base/u_hilfsfunktionen.h"
#include "platform/data/memtable.h"
#include "platform/format/datetime.h"
#include "platform/report/report_datasets.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QObject;

namespace zl24 {

// The product an application, window, server call or document belongs to; sent to the
// server as 0, 1, 2 (-1 stands for all products where a call is not bound to one).
enum TModulTyp { mtRN24 = 0, mtKX24 = 1, mtWD24 = 2 };

// The origin of an application, sent as 0 to 6.
enum TAntragQuelle {
    AQ_NOT_SET = 0,
    AQ_ZL24 = 1,
    AQ_MRMONEY = 2,
    AQ_INNOSYSTEM = 3,
    AQ_COMFORTPLAN = 4,
    AQ_FINANZEN = 5,
    AQ_VERIVOX = 6
};

// The server's answer on a clerk's login name.
enum TUserExists { UE_NOT_EXISTING = 0, UE_NEW_PASSWORD = 1, UE_EXISTS = 2 };

// The kind of a generated document.
enum TDruckTyp { dtAngebot, dtAntrag, dtBegleitschein, dtBedingungen, dtPolice };

// A file that could not be copied or written. what() is UTF-8; message() German.
class FileError : public std::runtime_error {
public:
    explicit FileError(const QString& message);
    QString message() const;
};

class Tdm_start {
public:
    // client: the client module whose proxy the wrappers call; nullptr means the global
    // ZL24_ClientModule at the time of each call. loadAtCreate: load the common lookups
    // and the server parameters now (a failure of either is shown in the standard error
    // box and does not keep the other from loading). The first module created becomes
    // the global dm_start.
    explicit Tdm_start(TZL24_ClientModule* client = nullptr, bool loadAtCreate = true);
    ~Tdm_start();
    Tdm_start(const Tdm_start&) = delete;
    Tdm_start& operator=(const Tdm_start&) = delete;

    // ---------------------------------------------------------------------------------
    // Tables.

    // The user's own broker or customer record (one row), kept in the local broker file.
    MemTable Maklerdaten{QStringLiteral("Maklerdaten")};
    // The logged-in clerk with the seven rights (one row).
    MemTable Sachbearbeiter{QStringLiteral("Sachbearbeiter")};
    // Occupations of the accident product, sorted by Bezeichnung.
    MemTable q_berufe{QStringLiteral("q_berufe")};
    // Issue reasons (ID 0 to 28), sorted by Bezeichnung.
    MemTable lut_Ausfertigungsgrund{QStringLiteral("lut_Ausfertigungsgrund")};
    MemTable lut_Quelle{QStringLiteral("lut_Quelle")};
    MemTable lut_titel{QStringLiteral("lut_titel")};
    // The program's basic settings, one row, columns as the server sends them.
    MemTable Grundeinstellungen{QStringLiteral("Grundeinstellungen")};
    // Server parameters: Parameter (name), Wert (value).
    MemTable lut_parameter{QStringLiteral("lut_parameter")};
    // Documents generated in a mass run, with their pending mails.
    MemTable mt_erzeugte_dokumente{QStringLiteral("mt_erzeugte_dokumente")};

    // The named datasets that report templates address ("frxDBMakler", ...). The
    // tariff modules point the names without a table of their own at their tables.
    ReportDataSets reportDataSets;

    // ---------------------------------------------------------------------------------
    // Session state and folders.

    TModulTyp ActiveModule = mtRN24;
    QString CurrentUser;   // the clerk's user name after a successful login

    QString Pfad_Begleitschein;
    QString Pfad_Policierung;
    QString Pfad_Policierung_Rechnungszahler;
    QString Pfad_Policierung_Rueckzahlung;
    QString Pfad_Policierung_Poststelle;
    QString Pfad_Policierung_Kuendigung;
    QString Pfad_XML_Export;
    QString Pfad_XML_Export_Belgeitschein;

    // Shared editor looks (style sheets for the windows' editors): the normal editors,
    // the editors of policy mode and the boxes of policy mode.
    static QString cxEditStyleController();
    static QString styleController_Edit_policierung();
    static QString styleController_Boxen_policierung();

    // ---------------------------------------------------------------------------------
    // Hooks of the user interface (installed by the main window; tests record them).

    // The main window's wait message; an empty function does nothing.
    struct LoadingMessage {
        std::function<void(const QString& text)> show;
        std::function<void(const QString& text)> change;
        std::function<void()> hide;
        // Offers a cancel button on the shown message that calls the function once pressed
        // (an empty function takes the button away again).
        std::function<void(std::function<void()> onCancel)> cancel;
    };
    LoadingMessage loadingMessage;

    // Chooses one of several address variants: the index, or -1 when the user cancels.
    // The main window installs the address picker window, owned by pickerOwner (or the
    // active window); empty, nobody can choose and the choice counts as cancelled.
    std::function<int(const QString& title, const QJsonArray& variants)> adressChooser;
    QObject* pickerOwner = nullptr;

    // Waits the given milliseconds while the user interface stays responsive (the pause
    // between mails of a mass run, between retries at close). Tests replace it.
    std::function<void(int ms)> pause;

    // ---------------------------------------------------------------------------------
    // Start and lookups.

    void loadParameter();
    QString GetParameter(const QString& name);
    void LoadCommonLookUpTables();
    // Reads the occupation list (first line a header, "Bezeichnung;gefahrengruppe"; UTF-8,
    // else Windows-1252, see DecodeTextFile; lines end with CR LF, LF or CR). Lines
    // without two parts are skipped; a trailing end-of-file mark is dropped and other
    // control characters read as blanks. Returns the number of rows read. A file with
    // binary content (a NUL, or control characters in more than one character in ten) or
    // without a single occupation throws FileError; the list read before stays.
    int loadBerufe(const QString& fileName);
    // Loads the local person file into Maklerdaten (Sachbearbeiter for bSachbearbeiter);
    // true when the file did not exist.
    bool loadMaklerData(TBeraterdaten kind);
    bool IsKunde();

    // ---------------------------------------------------------------------------------
    // Session and login.

    bool Log_User_StartUp(const QString& user);
    TUserExists LoginUserExists(const QString& user);
    bool LoginUserAndGetData(const QString& user, const QString& passwordHash);
    bool LoginUserSavePassword(const QString& user, const QString& passwordHash);
    bool ResetREST_UsernameAndPassword(const QString& user, const QString& password);
    void CloseSession();
    void ReleaseAllLocks(int product);
    bool OkForThreads() const { return true; }

    // ---------------------------------------------------------------------------------
    // Application records on the server.

    bool DelAntrag(qint64 antragID, const QString& clientCode);
    // A delete that the server refuses shows the server's reason.
    bool DelAntragAdmin(qint64 antragID, bool alleVorgaenge);
    bool SetAntragStatus(qint64 antragID, int art, int status);
    int GetAntragKeinePoliceAnzahl();
    int GetAntragDoppelteMitgliedsnummernAnzahl();
    QString GetNextMitgliedsNummer();
    qint64 GetNextRisikotraegerID(int product);
    // Errors reach the caller.
    bool SetLastChangeDate(qint64 antragID);
    bool SetLastOpenDate(qint64 antragID);

    // ---------------------------------------------------------------------------------
    // Checks and small helpers.

    // True when the caller must stop (the policy holder has applications already).
    bool ExistsAntragForVN(qint64 currentAntragID, MemTable& person, bool ask);
    bool IBANcheck(MemTable& record);
    TAntragQuelle GetCorrectQuelle(const QString& vmNr, TAntragQuelle oldQuelle) const;
    // Ten random decimal digits from the system's cryptographic source.
    static QString GetClientCode();
    static QString CorrectNameForFilename(const QString& name);

    // ---------------------------------------------------------------------------------
    // Mail and documents through the server.

    bool LoadEmail(const QString& definitionID, qint64 antragID, QString& empfaenger, QString& empfaengerCC,
                   QString& betreff, QString& body);
    // attachments: full paths; empty means the mail goes out at once.
    bool SendEmail(qint64 antragID, const QString& empfaenger, const QString& empfaengerCC, const QString& betreff,
                   const QString& body, const QStringList& attachments, const QString& definitionID,
                   bool quiet = false);
    // The same, with the server's mail id: written as soon as the server has given it; a
    // mail id above 0 is used again instead of preparing a new mail (the mail is on the
    // server and waits for its attachments, which are sent).
    bool SendEmail(qint64 antragID, const QString& empfaenger, const QString& empfaengerCC, const QString& betreff,
                   const QString& body, const QStringList& attachments, const QString& definitionID, bool quiet,
                   qint64& mailID);
    // The same for a mail whose earlier attempt may have reached the server (mailID above
    // 0): a mail the server already counts as sent is not sent again (true), one still
    // waiting gets only its attachments, one the server lacks is prepared anew. False,
    // sending nothing, when the server cannot be asked.
    bool SendEmailOnce(qint64 antragID, const QString& empfaenger, const QString& empfaengerCC, const QString& betreff,
                       const QString& body, const QStringList& attachments, const QString& definitionID, bool quiet,
                       qint64& mailID);
    bool SendEmailDirect(qint64 antragID, const QString& definitionID);
    // The "Status" of a row of mt_erzeugte_dokumente: its document still to be made, made,
    // or not made.
    enum DokumentStatus : int { rsOffen = 0, rsErzeugt = 1, rsFehler = 2 };
    // Sends the queue's ticked mails not yet sent. A row whose document could not be made,
    // or without a recipient, is not sent: it keeps the reason MailOhneDokument() or
    // MailOhneEmpfaenger() and counts as done. A mail that fails keeps its reason in the
    // row's "Fehler" until it goes out. True when every mail that was tried went out.
    bool SendTempEmails();
    // What a send came to over the queue's ticked rows.
    struct TempEmailBilanz {
        int markiert = 0;         // ticked rows
        int versendet = 0;        // their mails that went out, now or in an earlier send
        int ohneDokument = 0;     // rows whose document could not be made, never sent
        int ohneEmpfaenger = 0;   // rows without a recipient, never sent
        QStringList fehler;       // mails that failed now: "Antrag <id> (<recipient>): <reason>"
        bool alleVersendet() const { return versendet == markiert; }
    };
    bool SendTempEmails(TempEmailBilanz& bilanz);
    // The clerk's message on a send: success only when every ticked mail went out,
    // otherwise how many went out, how many did not, and why.
    static QString TempEmailMeldung(const TempEmailBilanz& bilanz);
    static QString MailOhneEmpfaenger();
    static QString MailOhneDokument();
    // A row's error text with MailOhneEmpfaenger() added on a line of its own (once).
    static QString MitMailOhneEmpfaenger(const QString& fehler);
    // The pause after each mail of SendTempEmails, in milliseconds.
    int TempEmailPause = 2000;
    void SavePolicenDokumente(TDruckTyp kind, MemTable& antrag, const QString& fileName);
    // The "Data" value of an attachment: Base64 in lines of 76 characters joined by CR LF.
    static QString EncodeAttachmentData(const QByteArray& bytes);

    // ---------------------------------------------------------------------------------
    // Address check.

    // True with the checked address in the four values; false when the server refuses
    // it or sends no address. When the user cancels the choice of a variant, the four
    // values stay as entered and the result is true.
    bool AdressePruefen(const QString& title, QString& plz, QString& ort, QString& strasse, QString& hnr);
    int SelectAdressVariante(const QString& title, const QJsonArray& variants);

    // ===================================================================================
    // Shared contract calculations (d_start_calc.cpp). Each works on the application
    // record that the calling tariff module passes in and keeps no state of its own.
    // ===================================================================================

    // Age in years at the reference date; exact: completed years, else the age reached
    // in the reference date's year. Never negative; 0 for a reference date up to 1.1.1900.
    static int CalcAlter(TDateTime geburtsdatum, TDateTime stichtag, bool pMonatlich);
    // The share of the annual amount from the change date to the end of Erstbeitragbis
    // (30/360); 0 without Erstbeitragbis or for a change after it.
    static double CalcErstebeitrag(double pWert, TDateTime aenderungsdatum, MemTable& antrag);
    // Main and next due date from the server and Erstbeitragbis from them; only in policy
    // mode. Server errors reach the caller with the record untouched.
    void CalcFaelligkeiten(MemTable& antrag, bool policierung);
    // The instalment factor is taken for the callers' sake and not used.
    static void CalcGuthaben(MemTable& antrag, double ratenfaktor = 1.0);
    static void ClearGuthaben(MemTable& antrag);
    static void CalcUeberweisungBis(MemTable& antrag, TDateTime aenderungsdatum);
    // A date from 23 December to 1 January becomes the 2 January after it.
    static TDateTime CheckWeihnachtsfrieden(TDateTime datum);
    bool CorrectDataForAusfertigungsGrund(MemTable& antrag);
    static void CheckZahlungFaellig(MemTable& antrag);
    static void GetAbrechnungszeitraum(TDateTime stichtag, TDateTime& von, TDateTime& bis);
    void CheckRueckzahlungEMail(MemTable& antrag, qint64 antragID);
    bool CheckAntragstellerInaktiv(MemTable& person, bool mitFrage);
    static bool CheckHausnummerForAdresse(const QString& strasse);

    // The parts of the rules above that need no record.
    // What remains of the premium paid for von..bis when the contract changes at
    // aenderungZum (30/360); 0 for a period without length.
    static double CalcRestguthaben(double bezahlt, TDateTime von, TDateTime bis, TDateTime aenderungZum);
    // Erstbeitragbis from the next due date; aenderungAb 0 when there is no change date.
    static TDateTime CalcErstbeitragBisAusFaelligkeit(TDateTime naechsteFaelligkeit, TDateTime aenderungAb,
                                                      int zahlweise);

    // ===================================================================================
    // End of the shared contract calculations.
    // ===================================================================================

    // The proxy of the client module (throws RestError when there is none).
    TZL24_ServerMethodsClient& Server();
    // After a method answered false: shows the server's reason for the refusal, or the
    // fallback when it gives none. Errors of the call reach the caller.
    void ShowServerRefusal(const QString& fallback);
    // The main window's wait message through loadingMessage (nothing without its hooks).
    void ShowLoading(const QString& text);
    void ChangeLoading(const QString& text);
    void HideLoading();
    // The cancel button of the wait message (nothing without its hook).
    void OfferLoadingCancel(std::function<void()> onCancel);

private:
    void CreateTables();
    // The lookups and the parameters at creation; their errors in one error box.
    void LoadAtStart();
    void Wait(int ms);

    TZL24_ClientModule* m_client = nullptr;
    // Told the server's mail id by SendEmail as soon as PrepareEmail has given it.
    std::function<void(qint64 mailID)> m_mailPrepared;
    // Why the last SendEmail failed (without the message's prefix).
    QString m_lastMailError;
};

// The module of the running program (null before it is created and after it is gone).
extern Tdm_start* dm_start;

}  // namespace zl24
