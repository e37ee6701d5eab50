// Mail through the application server and the filing of generated documents.
#include "base/d_start.h"
#include "platform/system/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSet>

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace zl24 {

namespace {

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The server's reason for a refusal, or a plain text when it gives none.
QString RefusalText(TZL24_ServerMethodsClient& server, const QString& fallback)
{
    QString text;
    try {
        text = server.GetLastErrorMessage();
    } catch (const std::exception&) {
    }
    return text.trimmed().isEmpty() ? fallback : text;
}

class SendError : public std::runtime_error {
public:
    explicit SendError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

QVariant FieldValue(const MemTable& t, const char* name)
{
    const Field* f = t.findField(QLatin1String(name));
    return f ? f->value() : QVariant();
}

int IntOf(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toInt() : 0; }

// Texts as the server may give them back: line ends and surrounding blanks aside.
QString Comparable(QString s)
{
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s.trimmed();
}

// What the server holds of a mail that an earlier attempt prepared.
struct ServerMail {
    qint64 id = 0;
    bool sent = false;        // the server counts it as sent
    bool sameTexts = false;   // recipient, copy, subject and body as the queue row holds them
};

// The earlier mail of a queue row in the server's list of the application's mails: the one
// of that id, or, for an id that was never saved (below 0), a mail still waiting for its
// attachment with the row's texts that no other row has. Nothing when there is none;
// errors reach the caller.
std::optional<ServerMail> EarlierMail(TZL24_ServerMethodsClient& server, qint64 antragID, qint64 mailID,
                                      const QSet<qint64>& claimed, const QString& empfaenger, const QString& cc,
                                      const QString& betreff, const QString& body)
{
    DataSetListPtr list = server.GetEmailListe(antragID);
    MemTable* mails = list && !list->isEmpty() ? list->table(0) : nullptr;
    if (!mails)
        throw SendError(QStringLiteral("Der Server hat die Liste der E-Mails zum Antrag %1 nicht geliefert.").arg(antragID));
    if (!mails->active())
        mails->open();
    const Field* id = mails->findField(QStringLiteral("Email_ID"));
    if (!id)
        throw SendError(QStringLiteral("Die Liste der E-Mails des Servers enthält keine Spalte Email_ID."));
    auto column = [mails](const char* name) {
        const Field* f = mails->findField(QLatin1String(name));
        return f ? f->index() : -1;
    };
    const int status = column("Status_TXT");
    const int texts[] = {column("Empfaenger"), column("Empfaenger_CC"), column("Betreff"), column("Nachricht")};
    const QString wanted[] = {empfaenger, cc, betreff, body};
    for (int r = 0; r < mails->recordCount(); ++r) {
        ServerMail m;
        m.id = mails->rowValue(r, id->index()).toLongLong();
        m.sent = status >= 0 && mails->rowValue(r, status).toString() == QLatin1String("Gesendet");
        m.sameTexts = true;
        for (int k = 0; k < 4; ++k)
            m.sameTexts = m.sameTexts && texts[k] >= 0 &&
                          Comparable(mails->rowValue(r, texts[k]).toString()) == Comparable(wanted[k]);
        if (mailID > 0 && m.id == mailID)
            return m;
        if (mailID < 0 && !m.sent && m.sameTexts && !claimed.contains(m.id))
            return m;
    }
    return std::nullopt;
}

// The line of a queue row's "Fehler" that says why its mail did not go out.
const QString kMailNichtVersendet = QStringLiteral("E-Mail nicht versendet: ");

// A row's error text with its mail failure line replaced by one for grund (none when
// grund is empty); its other lines stay.
QString MitMailFehler(const QString& fehler, QString grund)
{
    QStringList lines;
    for (const QString& line : fehler.split(u'\n'))
        if (!line.startsWith(kMailNichtVersendet))
            lines << line;
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    grund.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    if (!grund.trimmed().isEmpty())
        lines << kMailNichtVersendet + grund.trimmed();
    return lines.join(u'\n');
}

}  // namespace

QString Tdm_start::EncodeAttachmentData(const QByteArray& bytes)
{
    const QByteArray b64 = bytes.toBase64();
    QString out;
    out.reserve(int(b64.size() + b64.size() / 76 * 2));
    for (qsizetype pos = 0; pos < b64.size(); pos += 76) {
        if (pos > 0)
            out += QStringLiteral("\r\n");
        out += QString::fromLatin1(b64.mid(pos, 76));
    }
    return out;
}

QString Tdm_start::MailOhneEmpfaenger()
{
    return QStringLiteral("Kein Empfänger: für diesen Vorgang ist keine E-Mail-Adresse hinterlegt; die E-Mail wird nicht "
                          "versendet.");
}

QString Tdm_start::MailOhneDokument()
{
    return QStringLiteral("Kein Dokument: das Dokument dieses Vorgangs konnte nicht erzeugt werden; die E-Mail wird nicht "
                          "versendet.");
}

namespace {

// A row's error text with the note added on a line of its own (once).
QString MitHinweis(const QString& fehler, const QString& hinweis)
{
    if (fehler.contains(hinweis))
        return fehler;
    return fehler.isEmpty() ? hinweis : fehler + u'\n' + hinweis;
}

}  // namespace

QString Tdm_start::MitMailOhneEmpfaenger(const QString& fehler) { return MitHinweis(fehler, MailOhneEmpfaenger()); }

bool Tdm_start::LoadEmail(const QString& definitionID, qint64 antragID, QString& empfaenger, QString& empfaengerCC,
                          QString& betreff, QString& body)
{
    return Server().GetEmail(definitionID, antragID, empfaenger, empfaengerCC, betreff, body);
}

bool Tdm_start::SendEmail(qint64 antragID, const QString& empfaenger, const QString& empfaengerCC,
                          const QString& betreff, const QString& body, const QStringList& attachments,
                          const QString& definitionID, bool quiet)
{
    qint64 mailID = 0;
    return SendEmail(antragID, empfaenger, empfaengerCC, betreff, body, attachments, definitionID, quiet, mailID);
}

bool Tdm_start::SendEmail(qint64 antragID, const QString& empfaenger, const QString& empfaengerCC,
                          const QString& betreff, const QString& body, const QStringList& attachments,
                          const QString& definitionID, bool quiet, qint64& mailID)
{
    if (!quiet)
        ShowLoading(QStringLiteral("Versende Email"));
    m_lastMailError.clear();
    bool ok = false;
    try {
        // Every attachment must be there before the mail is handed over: a mail that the
        // server waits for would otherwise never be completed.
        for (const QString& path : attachments) {
            if (!QFileInfo(path).isFile())
                throw SendError(QStringLiteral("Der Anhang \"%1\" wurde nicht gefunden.").arg(path));
        }
        TZL24_ServerMethodsClient& server = Server();
        const bool direktSenden = attachments.isEmpty();
        if (mailID <= 0) {
            mailID = server.PrepareEmail(antragID, empfaenger, empfaengerCC, betreff, body, direktSenden, definitionID);
            if (mailID == 0)
                throw SendError(RefusalText(server, QStringLiteral("Der Server hat die E-Mail abgelehnt.")));
            if (m_mailPrepared)
                m_mailPrepared(mailID);
        }
        for (const QString& path : attachments) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw SendError(QStringLiteral("Der Anhang \"%1\" kann nicht gelesen werden: %2")
                                    .arg(path, FileErrorReason(file, errno)));
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                throw SendError(QStringLiteral("Der Anhang \"%1\" kann nicht gelesen werden: %2")
                                    .arg(path, FileErrorReason(file, errno)));
            file.close();
            QJsonObject attachment;
            attachment.insert(QStringLiteral("Data"), EncodeAttachmentData(bytes));
            const QString name = QFileInfo(path).fileName();
            if (!server.PrepareAttachment(mailID, name, attachment))
                throw SendError(RefusalText(
                    server, QStringLiteral("Der Server hat den Anhang \"%1\" abgelehnt.").arg(name)));
        }
        ok = true;
    } catch (const std::exception& e) {
        m_lastMailError = ErrorText(e);
        Messages::ShowMessage(QStringLiteral("Fehler beim Versenden der Email: ") + m_lastMailError);
        ok = false;
    }
    if (!quiet)
        HideLoading();
    return ok;
}

bool Tdm_start::SendEmailDirect(qint64 antragID, const QString& definitionID)
{
    QString empfaenger, empfaengerCC, betreff, body;
    if (!LoadEmail(definitionID, antragID, empfaenger, empfaengerCC, betreff, body))
        return false;
    return SendEmail(antragID, empfaenger, empfaengerCC, betreff, body, QStringList(), definitionID, false);
}

bool Tdm_start::SendEmailOnce(qint64 antragID, const QString& empfaenger, const QString& empfaengerCC,
                              const QString& betreff, const QString& body, const QStringList& attachments,
                              const QString& definitionID, bool quiet, qint64& mailID)
{
    if (mailID > 0) {
        std::optional<ServerMail> known;
        try {
            known = EarlierMail(Server(), antragID, mailID, {}, empfaenger, empfaengerCC, betreff, body);
        } catch (const std::exception& e) {
            // The server could not be asked: nothing is sent twice.
            Messages::ShowMessage(QStringLiteral("Fehler beim Versenden der Email: ") + ErrorText(e));
            return false;
        }
        if (known && known->sent)
            return true;
        if (!known)
            mailID = 0;   // the server has no such mail: a new one
    }
    return SendEmail(antragID, empfaenger, empfaengerCC, betreff, body, attachments, definitionID, quiet, mailID);
}

bool Tdm_start::SendTempEmails()
{
    TempEmailBilanz bilanz;
    return SendTempEmails(bilanz);
}

bool Tdm_start::SendTempEmails(TempEmailBilanz& bilanz)
{
    bilanz = TempEmailBilanz();
    MemTable& t = mt_erzeugte_dokumente;
    ShowLoading(QStringLiteral("Versende E-Mails"));
    bool result = true;
    try {
        if (!t.active())
            t.open();
        t.checkBrowseMode();
        const int total = t.recordCount();
        // The rows are visited by identity, so marking one never moves the walk.
        std::vector<const void*> rows;
        rows.reserve(size_t(total));
        for (int i = 0; i < total; ++i)
            rows.push_back(t.rowBookmark(i));
        // The server's mails the queue already knows: a lost mail id is never looked up among them.
        QSet<qint64> claimed;
        const int serverIdIndex = t.fieldByName(QStringLiteral("Email_Server_ID")).index();
        for (int i = 0; i < total; ++i)
            if (const qint64 id = t.rowValue(i, serverIdIndex).toLongLong(); id > 0)
                claimed.insert(id);
        auto setServerID = [&t](const void* row, qint64 id) {
            if (!t.gotoBookmark(row) || t.fieldByName(QStringLiteral("Email_Server_ID")).asLargeInt() == id)
                return;
            t.edit();
            t.fieldByName(QStringLiteral("Email_Server_ID")).setAsInteger(id);
            t.post();
        };

        // A failed mail: the row and the summary say why.
        auto failed = [&](const void* row, qint64 antragID, const QString& empfaenger, const QString& grund) {
            result = false;
            bilanz.fehler << QStringLiteral("Antrag %1 (%2): %3").arg(antragID).arg(empfaenger.trimmed(), grund);
            if (!t.gotoBookmark(row))
                return;
            const QString fehler = t.fieldByName(QStringLiteral("Fehler")).asString();
            if (const QString neu = MitMailFehler(fehler, grund); neu != fehler) {
                t.edit();
                t.fieldByName(QStringLiteral("Fehler")).setAsString(neu);
                t.post();
            }
        };

        int count = 0;
        for (const void* row : rows) {
            if (!t.gotoBookmark(row))
                continue;
            if (!t.fieldByName(QStringLiteral("Email_Versand")).asBoolean())
                continue;
            ++bilanz.markiert;
            // A mail that went out in an earlier run is not sent again.
            if (t.fieldByName(QStringLiteral("EMail_Versendet")).asBoolean()) {
                ++bilanz.versendet;
                continue;
            }
            // Nothing the server could send (no document to carry, or no recipient): the row
            // keeps its reason and counts as done.
            auto nichtVersendbar = [&t](const QString& grund) {
                const QString fehler = t.fieldByName(QStringLiteral("Fehler")).asString();
                if (const QString mitGrund = MitHinweis(fehler, grund); mitGrund != fehler) {
                    t.edit();
                    t.fieldByName(QStringLiteral("Fehler")).setAsString(mitGrund);
                    t.post();
                }
            };
            if (t.fieldByName(QStringLiteral("Status")).asInteger() == rsFehler) {
                ++bilanz.ohneDokument;
                nichtVersendbar(MailOhneDokument());
                continue;
            }
            const QString empfaenger = t.fieldByName(QStringLiteral("Email_Empfaenger")).asString();
            if (empfaenger.trimmed().isEmpty()) {
                ++bilanz.ohneEmpfaenger;
                nichtVersendbar(MailOhneEmpfaenger());
                continue;
            }
            ++count;
            ChangeLoading(QStringLiteral("Versende E-Mail %1 von %2").arg(count).arg(total));
            const QString anhang = t.fieldByName(QStringLiteral("Email_Anhang")).asString();
            QStringList list;
            if (!anhang.isEmpty())
                list << anhang;
            const qint64 antragID = t.fieldByName(QStringLiteral("Antrag_ID")).asLargeInt();
            const QString cc = t.fieldByName(QStringLiteral("Email_EmpfaengerCC")).asString();
            const QString betreff = t.fieldByName(QStringLiteral("Email_Betreff")).asString();
            const QString body = t.fieldByName(QStringLiteral("Email_Body")).asString();
            const QString definitionID = t.fieldByName(QStringLiteral("Email_ID")).asString();
            qint64 mailID = t.fieldByName(QStringLiteral("Email_Server_ID")).asLargeInt();

            // An earlier attempt that reached the server (or may have: -1, the mail was being
            // prepared when the run broke off) is settled by what the server holds.
            bool sent = false;
            if (mailID != 0) {
                std::optional<ServerMail> known;
                try {
                    known = EarlierMail(Server(), antragID, mailID, claimed, empfaenger, cc, betreff, body);
                } catch (const std::exception& e) {
                    // The server could not be asked: nothing is sent twice.
                    Messages::ShowMessage(QStringLiteral("Fehler beim Versenden der Email: ") + ErrorText(e));
                    failed(row, antragID, empfaenger,
                           QStringLiteral("Ob die E-Mail eines früheren Versuchs schon versendet ist, konnte nicht geprüft "
                                          "werden: ") +
                               ErrorText(e));
                    Wait(TempEmailPause);
                    continue;
                }
                if (known && known->sent) {
                    sent = true;   // it went out: never a second mail
                    if (!known->sameTexts && t.gotoBookmark(row)) {
                        // It went out before the clerk's change reached it: the row says so.
                        t.edit();
                        t.fieldByName(QStringLiteral("Fehler"))
                            .setAsString(QStringLiteral("Die E-Mail war bereits mit dem früheren Betreff und Text versendet; "
                                                        "die Änderung wurde nicht mehr versendet."));
                        t.post();
                    }
                } else if (known && known->sameTexts) {
                    mailID = known->id;   // still waiting with the row's texts: it gets its attachment
                    claimed.insert(mailID);
                    setServerID(row, mailID);
                } else {
                    // Gone, or prepared with texts the clerk has changed since: the changed text
                    // goes out as a new mail; the unfinished one is left unsent on the server.
                    mailID = 0;
                }
            }
            if (!sent) {
                if (mailID == 0)
                    setServerID(row, -1);   // a mail is being prepared; its id follows
                // The mail id goes into the row before the attachments are sent, so that a
                // run broken off in between finds the mail on the server again.
                m_mailPrepared = [&setServerID, &claimed, row](qint64 id) {
                    claimed.insert(id);
                    setServerID(row, id);
                };
                const auto forget = qScopeGuard([this] { m_mailPrepared = nullptr; });
                sent = SendEmail(antragID, empfaenger, cc, betreff, body, list, definitionID, true, mailID);
            }
            if (mailID > 0)
                setServerID(row, mailID);
            if (sent) {
                ++bilanz.versendet;
                t.gotoBookmark(row);
                t.edit();
                t.fieldByName(QStringLiteral("EMail_Versendet")).setAsBoolean(true);
                const QString fehler = t.fieldByName(QStringLiteral("Fehler")).asString();
                if (const QString ohne = MitMailFehler(fehler, QString()); ohne != fehler)
                    t.fieldByName(QStringLiteral("Fehler")).setAsString(ohne);
                t.post();
                // The attachment has reached the server; a failed mail keeps its file
                // so that it can be sent again.
                if (!anhang.isEmpty() && QFileInfo::exists(anhang))
                    QFile::remove(anhang);
            } else {
                failed(row, antragID, empfaenger,
                       m_lastMailError.isEmpty() ? QStringLiteral("Der Versand ist fehlgeschlagen.") : m_lastMailError);
            }
            Wait(TempEmailPause);
        }
    } catch (...) {
        HideLoading();
        throw;
    }
    HideLoading();
    return result;
}

QString Tdm_start::TempEmailMeldung(const TempEmailBilanz& bilanz)
{
    if (bilanz.alleVersendet())
        return QStringLiteral("Die Dokumente wurden erfolgreich per E-Mail versendet");
    const int nicht = bilanz.markiert - bilanz.versendet;
    QStringList lines;
    lines << QStringLiteral("Das Versenden der Dokumente war fehlerhaft");
    lines << QStringLiteral("Versendet: %1 von %2 %3, nicht versendet: %4.")
                 .arg(bilanz.versendet)
                 .arg(bilanz.markiert)
                 .arg(bilanz.markiert == 1 ? QStringLiteral("E-Mail") : QStringLiteral("E-Mails"))
                 .arg(nicht);
    if (bilanz.ohneDokument > 0)
        lines << QStringLiteral("- ohne Dokument (das Dokument des Vorgangs konnte nicht erzeugt werden): %1")
                     .arg(bilanz.ohneDokument);
    if (bilanz.ohneEmpfaenger > 0)
        lines << QStringLiteral("- ohne Empfänger (für den Vorgang ist keine E-Mail-Adresse hinterlegt): %1")
                     .arg(bilanz.ohneEmpfaenger);
    if (!bilanz.fehler.isEmpty()) {
        lines << QStringLiteral("- fehlgeschlagen: %1").arg(bilanz.fehler.size());
        // A long run's failures are named in part; the rest stand in the preview's rows.
        constexpr int kGenannt = 10;
        for (int i = 0; i < bilanz.fehler.size() && i < kGenannt; ++i)
            lines << QStringLiteral("   ") + bilanz.fehler[i];
        if (bilanz.fehler.size() > kGenannt)
            lines << QStringLiteral("   … und %1 weitere").arg(bilanz.fehler.size() - kGenannt);
    }
    lines << QStringLiteral("Die Gründe stehen auch in der Spalte \"Fehler\" der Vorschau.");
    return lines.join(u'\n');
}

void Tdm_start::SavePolicenDokumente(TDruckTyp kind, MemTable& antrag, const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    auto copyInto = [&](const QString& folder) {
        if (folder.trimmed().isEmpty())
            return;   // no such folder configured
        if (!QFileInfo(folder).isDir()) {
            Messages::Warning(QStringLiteral("Der Ordner \"%1\" ist nicht erreichbar. Das Dokument \"%2\" wurde dort "
                                             "nicht abgelegt.")
                                  .arg(folder, name));
            return;
        }
        const QString target = QDir(folder).filePath(name);
        std::error_code ec;
        std::filesystem::copy_file(std::filesystem::path(QFile::encodeName(fileName).toStdString()),
                                   std::filesystem::path(QFile::encodeName(target).toStdString()),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            throw FileError(QStringLiteral("Die Datei \"%1\" kann nicht nach \"%2\" kopiert werden: %3")
                                .arg(fileName, target, FileErrorReason(ec)));
    };

    if (kind == dtBegleitschein) {
        copyInto(Pfad_Begleitschein);
        return;
    }
    if (kind != dtPolice)
        return;

    const int zahlart = IntOf(FieldValue(antrag, "Zahlart"));
    const int grund = IntOf(FieldValue(antrag, "Ausfertigungsgrund"));
    const int versand = IntOf(FieldValue(antrag, "IstPolicenversandPerEmail"));
    const QVariant erstbeitrag = FieldValue(antrag, "Erstbeitrag");

    static const QList<int> endingReasons = {12, 13, 14, 15, 16, 21, 23, 26, 28};
    static const QList<int> postReasons = {4, 10, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27};

    copyInto(Pfad_Policierung);
    if (zahlart == 1)
        copyInto(Pfad_Policierung_Rechnungszahler);
    else if (endingReasons.contains(grund))
        copyInto(Pfad_Policierung_Kuendigung);
    if (versand == 2 && postReasons.contains(grund))
        copyInto(Pfad_Policierung_Poststelle);
    if (erstbeitrag.isValid() && !erstbeitrag.isNull() && erstbeitrag.toDouble() < 0)
        copyInto(Pfad_Policierung_Rueckzahlung);
}

}  // namespace zl24
