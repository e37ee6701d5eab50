#pragma once
// Steps of policy mode that the tariff windows of all products share: the edit lock of a
// record loaded from the server, the hidden reactivation of policy issue outside the
// settlement period, the question before a manual first-premium date, and the saves of the
// print and dispatch dates of a policy issue with their one message when the save fails.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace zl24 {

class TZL24_ServerMethodsClient;

// The edit lock of one record for the current clerk.
struct TAntragSperre {
    bool schreibgeschuetzt = false;   // the record may not be saved from this window
    QString inhaber;                  // who holds the lock, when known
    QString fehler;                   // why the lock could not be taken, when a call failed
    bool genommen = false;            // this call took the lock (nobody held it before)
};

// Asks who holds the lock of pAntragID and takes it for pUser when nobody does. A lock of
// another user, a lock the server refuses to hand over (another clerk was quicker) and
// any failed call leave the record read-only; a lock that pUser already holds leaves it
// editable. User names are compared without regard to case, as the server does.
TAntragSperre AntragSperreUebernehmen(TZL24_ServerMethodsClient& server, qint64 pAntragID, const QString& pUser);

// The message for a read-only record: the holder named when known, else the reason.
QString AntragSperreMeldung(const TAntragSperre& sperre);

// Gives back the lock that AntragSperreUebernehmen took for pAntragID (a load that failed
// after taking it); a lock held before stays. Errors are dropped: the lock then ends with
// the clerk's session.
void AntragSperreFreigeben(TZL24_ServerMethodsClient& server, qint64 pAntragID, TAntragSperre& sperre);

// Counts clicks on the hidden reactivation area: a click one second or more after the
// previous one starts the count again at 1. The clock gives milliseconds; tests install
// their own.
class TReaktivierungsKlicks {
public:
    using Uhr = std::function<qint64()>;
    explicit TReaktivierungsKlicks(Uhr uhr = {});
    void setUhr(Uhr uhr);
    // One click; true when it is the third in a row (the count starts again then).
    bool Klick();
    int Anzahl() const { return m_anzahl; }
    void Zuruecksetzen() { m_anzahl = 0; }

private:
    Uhr m_uhr;
    int m_anzahl = 0;
    qint64 m_letzter = 0;
};

// Whether the commission ("Courtage") mail goes out after a policy issue: the fees
// deviate from the standard of the dispatch kind (e-mail, pVersand 1: no fees; post: an
// issue fee of 2.50 and no other fees), or, for reason of issue 10, there are any fees.
bool CourtageMailNoetig(int pVersand, double pAusfertigungGebuehr, double pSonstigeGebuehren, int pAusfertigungsgrund);

// How far the contract XML of a policy issue got: written (and, where the product uploads
// it, transmitted), written but not transmitted, or not written.
enum class TXmlStand { Erstellt, NichtUebertragen, NichtErstellt };

// The closing message of a policy issue whose policy document could not be made: the
// contract is saved, no policy mail went out, and how far the contract XML got.
QString PoliceOhneDokumentMeldung(TXmlStand pXml);

// text, then each reason on a line of its own.
QString MitGruenden(const QString& text, const QStringList& gruende);

// The saves that store a date of the policy issue once the step it records is done: the
// print date ("Police gedruckt am") after the policy document was made, the dispatch date
// ("Police an Kunde gesendet am") after the policy mail went out. speichern is the
// module's save, true when the server took it. A failed save is told in one message
// through melden: the step was done, its date is not stored yet and stays in the contract
// for its next save, and why the save failed (what the module showed of it while it ran
// is taken into this message instead of a box of its own; a question still reaches the
// clerk). True when the date was stored.
bool DruckdatumSpeichern(const std::function<bool()>& speichern, const std::function<void(const QString&)>& melden);
bool VersanddatumSpeichern(const std::function<bool()>& speichern, const std::function<void(const QString&)>& melden);

// The question before the first-premium date is corrected by hand; true on Yes.
bool FrageErstbeitragBisManuell();

// What the clerk's entry in "Erstbeitrag bis" means. It is held against the date the field
// showed before the entry, which is the calculated first-premium date as long as no
// extended first premium applies (with one, the date shown beside the editor is a month
// later and is no value the editor ever held). The same day: nothing to do. Another one:
// the question; Yes makes it a manual date, No takes the entry back.
enum class TErstbeitragBisEingabe { Unveraendert, Manuell, Zuruecknehmen };
TErstbeitragBisEingabe ErstbeitragBisEingabe(const QVariant& pVorher, const QVariant& pEingabe);

// The question of the reactivation of policy issue outside the settlement period.
bool FrageReaktivierungPolicierung();

}  // namespace zl24
