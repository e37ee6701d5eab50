// Mail through the application server and the filing of generated documents.
#include "base/d_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QScopeGuard>

#include <filesystem>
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
                                    .arg(path, file.errorString()));
            const QByteArray bytes = file.readAll();
            if (file.error() != QFileDevice::NoError)
                throw SendError(QStringLiteral("Der Anhang \"%1\" kann nicht gelesen werden: %2")
                                    .arg(path, file.errorString()));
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
        Messages::ShowMessage(QStringLiteral("Fehler beim Versenden der Email: ") + ErrorText(e));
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

QString Tdm_start::ServerMailStatus(qint64 antragID, qint64 mailID)
{
    try {
        DataSetListPtr list = Server().GetEmailListe(antragID);
        MemTable* mails = list && !list->isEmpty() ? list->table(0) : nullptr;
        if (!mails)
            return QString();
        if (!mails->active())
            mails->open();
        if (!mails->locate(QStringLiteral("Email_ID"), mailID))
            return QLatin1String("");
        const QString status = mails->fieldByName(QStringLiteral("Status_TXT")).asString();
        return status.isNull() ? QLatin1String("") : status;
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Versenden der Email: ") + ErrorText(e));
        return QString();
    }
}

bool Tdm_start::SendEmailOnce(qint64 antragID, const QString& empfaenger, const QString& empfaengerCC,
                              const QString& betreff, const QString& body, const QStringList& attachments,
                              const QString& definitionID, bool quiet, qint64& mailID)
{
    if (mailID > 0) {
        const QString status = ServerMailStatus(antragID, mailID);
        if (status.isNull())
            return false;   // the server could not be asked: nothing is sent twice
        if (status == QLatin1String("Gesendet"))
            return true;
        if (status.isEmpty())
            mailID = 0;   // the server has no such mail: a new one
    }
    return SendEmail(antragID, empfaenger, empfaengerCC, betreff, body, attachments, definitionID, quiet, mailID);
}

bool Tdm_start::SendTempEmails()
{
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

        int count = 0;
        for (const void* row : rows) {
            if (!t.gotoBookmark(row))
                continue;
            if (!t.fieldByName(QStringLiteral("Email_Versand")).asBoolean())
                continue;
            // A mail that went out in an earlier run is not sent again.
            if (t.fieldByName(QStringLiteral("EMail_Versendet")).asBoolean())
                continue;
            ++count;
            ChangeLoading(QStringLiteral("Versende E-Mail %1 von %2").arg(count).arg(total));
            const QString anhang = t.fieldByName(QStringLiteral("Email_Anhang")).asString();
            QStringList list;
            if (!anhang.isEmpty())
                list << anhang;
            const qint64 antragID = t.fieldByName(QStringLiteral("Antrag_ID")).asLargeInt();
            qint64 mailID = t.fieldByName(QStringLiteral("Email_Server_ID")).asLargeInt();
            bool sent = false;
            {
                // The mail id goes into the row before the attachments are sent, so that a
                // run broken off in between finds the mail on the server again.
                m_mailPrepared = [&t, row](qint64 id) {
                    if (!t.gotoBookmark(row))
                        return;
                    t.edit();
                    t.fieldByName(QStringLiteral("Email_Server_ID")).setAsInteger(id);
                    t.post();
                };
                const auto forget = qScopeGuard([this] { m_mailPrepared = nullptr; });
                // An earlier attempt that reached the server is asked after first.
                sent = SendEmailOnce(antragID, t.fieldByName(QStringLiteral("Email_Empfaenger")).asString(),
                                     t.fieldByName(QStringLiteral("Email_EmpfaengerCC")).asString(),
                                     t.fieldByName(QStringLiteral("Email_Betreff")).asString(),
                                     t.fieldByName(QStringLiteral("Email_Body")).asString(), list,
                                     t.fieldByName(QStringLiteral("Email_ID")).asString(), true, mailID);
            }
            if (mailID > 0 && t.gotoBookmark(row) && t.fieldByName(QStringLiteral("Email_Server_ID")).asLargeInt() != mailID) {
                t.edit();
                t.fieldByName(QStringLiteral("Email_Server_ID")).setAsInteger(mailID);
                t.post();
            }
            if (sent) {
                t.gotoBookmark(row);
                t.edit();
                t.fieldByName(QStringLiteral("EMail_Versendet")).setAsBoolean(true);
                t.post();
                // The attachment has reached the server; a failed mail keeps its file
                // so that it can be sent again.
                if (!anhang.isEmpty() && QFileInfo::exists(anhang))
                    QFile::remove(anhang);
            } else {
                result = false;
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
                                .arg(fileName, target, QString::fromLocal8Bit(ec.message().c_str())));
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
