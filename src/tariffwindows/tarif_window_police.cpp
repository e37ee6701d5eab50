/*
 * Carries out the server calls and clerk dialogues of a policy issue and turns their outcomes,
 * exceptions included, into plain values and German message texts. A lock attempt fills a
 * TAntragSperre; AntragSperreMeldung words it for the clerk, and AntragSperreFreigeben reads from
 * it whether there is a lock to give back. The two date saves share one helper, which runs the
 * caller's save while its messages are collected and then reports through the caller's callback.
 * Apart from the click counter, nothing here keeps state between calls.
 */
#include "tariffwindows/tarif_window_police.h"

#include "base/ZL24_ClientClasses.h"
#include "platform/system/messages.h"

#include <QDateTime>
#include <cmath>
#include <exception>
#include <optional>

namespace zl24 {

namespace {
// Blanks around a name are ignored as well as case, so "ABC " and "abc" are one user. A padded
// name from the server would otherwise shut clerks out of their own records.
bool GleicherBenutzer(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}
QString Fehlertext(const std::exception& e) { return QString::fromUtf8(e.what()); }
}  // namespace

TAntragSperre AntragSperreUebernehmen(TZL24_ServerMethodsClient& server, qint64 pAntragID, const QString& pUser)
{
    TAntragSperre s;
    try {
        QString inhaber;
        if (server.GetAntragLock(pAntragID, inhaber)) {
            // The clerk's own lock leaves genommen false, so AntragSperreFreigeben will not
            // release a lock that this call did not take.
            s.schreibgeschuetzt = !GleicherBenutzer(inhaber, pUser);
            if (s.schreibgeschuetzt)
                s.inhaber = inhaber.trimmed();
            return s;
        }
        if (server.SetAntragLock(pAntragID, pUser)) {
            s.genommen = true;
            return s;
        }
        // Refused: most likely another clerk took the lock in between; ask who.
        s.schreibgeschuetzt = true;
        QString jetzt;
        // The holder is named only if it is somebody else. When the second query finds no lock, or
        // names pUser, inhaber stays empty and the fixed reason below is used; the record stays
        // read-only either way.
        if (server.GetAntragLock(pAntragID, jetzt) && !GleicherBenutzer(jetzt, pUser))
            s.inhaber = jetzt.trimmed();
        if (s.inhaber.isEmpty())
            s.fehler = QStringLiteral("Der Server hat die Sperre verweigert.");
    } catch (const std::exception& e) {
        s.schreibgeschuetzt = true;
        // The exception may come from the second query, so any holder is dropped:
        // AntragSperreMeldung prefers inhaber and would otherwise hide the reason.
        s.inhaber.clear();
        s.fehler = Fehlertext(e);
    }
    return s;
}

void AntragSperreFreigeben(TZL24_ServerMethodsClient& server, qint64 pAntragID, TAntragSperre& sperre)
{
    if (!sperre.genommen)
        return;
    // Cleared before the call, so a second release with the same sperre does nothing, even if this
    // one throws.
    sperre.genommen = false;
    try {
        server.ReleaseAntragLock(pAntragID, QString(), -1);
    } catch (const std::exception&) {
    }
}

QString AntragSperreMeldung(const TAntragSperre& sperre)
{
    if (!sperre.inhaber.isEmpty())
        return QStringLiteral("Der Vertrag wird bereits von [") + sperre.inhaber +
               QStringLiteral("] bearbeitet. Es ist kein Speichern möglich!");
    return QStringLiteral("Der Vertrag konnte nicht für Sie gesperrt werden (") + sperre.fehler +
           QStringLiteral("). Es ist kein Speichern möglich!");
}

TReaktivierungsKlicks::TReaktivierungsKlicks(Uhr uhr) { setUhr(std::move(uhr)); }

void TReaktivierungsKlicks::setUhr(Uhr uhr)
{
    // An empty function is replaced by the system clock, because calling an empty std::function in
    // Klick would throw.
    m_uhr = uhr ? std::move(uhr) : Uhr([] { return QDateTime::currentMSecsSinceEpoch(); });
    // Times of the old and the new clock cannot be compared, so a running count is dropped.
    m_anzahl = 0;
}

bool TReaktivierungsKlicks::Klick()
{
    const qint64 jetzt = m_uhr();
    // Only the gap to the previous click counts, not the total time: clicks at 0, 900 and 1800 ms
    // make three, while at 0, 900 and 1900 ms the last gap is 1000 and the count is 1 again. With
    // a count of 0, m_letzter is not looked at.
    if (m_anzahl == 0 || jetzt - m_letzter >= 1000)
        m_anzahl = 1;
    else
        ++m_anzahl;
    m_letzter = jetzt;
    if (m_anzahl < 3)
        return false;
    // A fourth quick click therefore counts as the first of a new series.
    m_anzahl = 0;
    return true;
}

QString PoliceOhneDokumentMeldung(TXmlStand pXml)
{
    QString xmlText;
    switch (pXml) {
    case TXmlStand::Erstellt: xmlText = QStringLiteral(" Die XML-Datei des Vertrags wurde erstellt."); break;
    case TXmlStand::NichtUebertragen:
        xmlText = QStringLiteral(" Die XML-Datei des Vertrags wurde geschrieben, aber nicht übertragen.");
        break;
    case TXmlStand::NichtErstellt:
        xmlText = QStringLiteral(" Die XML-Datei des Vertrags konnte ebenfalls nicht erstellt werden.");
        break;
    }
    return QStringLiteral("Die Police wurde gespeichert, das Policen-Dokument konnte aber nicht "
                          "erstellt werden; es wurde keine E-Mail mit der Police versandt.") +
           xmlText;
}

bool CourtageMailNoetig(int pVersand, double pAusfertigungGebuehr, double pSonstigeGebuehren, int pAusfertigungsgrund)
{
    // Amounts are compared in whole cents, so tiny rounding errors in the doubles do not count as
    // a deviation.
    auto cent = [](double v) { return qRound64(v * 100); };
    const bool gebuehren = cent(pAusfertigungGebuehr) != 0 || cent(pSonstigeGebuehren) != 0;
    // With 2.50 and no other fees, pVersand 1 gives true and any other value false; with no fees
    // at all it is the reverse, since 0 is not 250.
    bool f = pVersand == 1 ? gebuehren : cent(pAusfertigungGebuehr) != 250 || cent(pSonstigeGebuehren) != 0;
    // This can only add a mail: 2.50 by post gives false above but true here. For pVersand 1 it
    // changes nothing.
    if (pAusfertigungsgrund == 10)
        f = f || gebuehren;
    return f;
}

QString MitGruenden(const QString& text, const QStringList& gruende)
{
    QString out = text;
    for (const QString& g : gruende)
        out += u'\n' + g;
    return out;
}

namespace {
// A date of the policy issue saved after its step: meldung says what was done and that
// its date is not stored yet.
bool DatumNachSchrittSpeichern(const QString& meldung, const std::function<bool()>& speichern,
                               const std::function<void(const QString&)>& melden)
{
    QStringList gruende;
    bool gespeichert = false;
    {
        // The inner block destroys the collector before melden is called, so its texts are copied
        // to gruende first.
        CollectingPresenter sammler;
        try {
            gespeichert = speichern();
        } catch (const std::exception& e) {
            // An exception counts as a failed save; its text follows whatever was collected before
            // it.
            sammler.texts << Fehlertext(e);
        }
        gruende = sammler.texts;
    }
    if (gespeichert) {
        // Saved: whatever the save had to say stands on its own.
        for (const QString& t : gruende)
            melden(t);
        return true;
    }
    melden(MitGruenden(meldung + QStringLiteral(" Es bleibt im Vertrag eingetragen und wird mit dem nächsten Speichern "
                                                "übertragen; bitte speichern Sie den Vertrag erneut."),
                       gruende));
    return false;
}
}  // namespace

bool VersanddatumSpeichern(const std::function<bool()>& speichern, const std::function<void(const QString&)>& melden)
{
    return DatumNachSchrittSpeichern(QStringLiteral("Die Police wurde per E-Mail versandt, das Versanddatum („Police an "
                                                    "Kunde gesendet am“) ist aber noch nicht gespeichert."),
                                     speichern, melden);
}

bool DruckdatumSpeichern(const std::function<bool()>& speichern, const std::function<void(const QString&)>& melden)
{
    return DatumNachSchrittSpeichern(QStringLiteral("Die Police wurde gedruckt, das Druckdatum („Police gedruckt am“) "
                                                    "ist aber noch nicht gespeichert."),
                                     speichern, melden);
}

bool FrageErstbeitragBisManuell()
{
    return Messages::Question(
        QStringLiteral("Möchten Sie wirklich das Datum „Erstbeitrag bis“ manuell korrigieren?"));
}

TErstbeitragBisEingabe ErstbeitragBisEingabe(const QVariant& pVorher, const QVariant& pEingabe)
{
    // Dates as day numbers; an empty date is a day of its own.
    auto tag = [](const QVariant& v) -> std::optional<qint64> {
        if (!v.isValid() || v.isNull())
            return std::nullopt;
        // The time of day is cut off, so 45000.25 and 45000.75 are the same day. Two empty dates
        // are equal, but an empty one differs from every day, day 0 included, so emptying a set
        // date also brings up the question.
        return qint64(std::floor(v.toDouble()));
    };
    if (tag(pVorher) == tag(pEingabe))
        return TErstbeitragBisEingabe::Unveraendert;
    return FrageErstbeitragBisManuell() ? TErstbeitragBisEingabe::Manuell : TErstbeitragBisEingabe::Zuruecknehmen;
}

bool FrageReaktivierungPolicierung()
{
    return Messages::Question(QStringLiteral(
        "Achtung, wir befinden uns außerhalb des letzten Abrechnungszeitraumes. Soll die Policierung für diese "
        "Erstausfertigung wirklich wieder freigeschalten werden?"));
}

}  // namespace zl24
