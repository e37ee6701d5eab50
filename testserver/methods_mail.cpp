// Mails: definitions resolved for an application, prepared mails and their attachments.
// A mail counts as sent when it was prepared to be sent at once, or when an attachment
// of it arrived (docs/reference-server.md).
#include "appserver.h"
#include "records.h"

#include "platform/format/format.h"
#include "platform/system/system.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace zl24::server {

namespace {

// Replaces each [key] found in values and copies an unknown one unchanged: with name = Muster,
// "[Name] [x]" becomes "Muster [x]". Keys are trimmed and lowered before the search, so the hash
// needs lower-case keys. The text is read once from left to right, so brackets inside an inserted
// value are not resolved again.
QString Resolve(const QString& text, const QHash<QString, QString>& values)
{
    static const QRegularExpression ph(QStringLiteral("\\[([^\\[\\]]+)\\]"));
    QString out;
    qsizetype last = 0;
    auto it = ph.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString key = m.captured(1).trimmed().toLower();
        // Tests contains and not the value, so a known key with an empty value disappears from the
        // text instead of staying as written.
        out += values.contains(key) ? values.value(key) : m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// The greeting of a mail to the customer: by the salutation with the surname when the
// record holds both, by the name when it holds no salutation, and to a firm or an unknown
// addressee "Sehr geehrte Damen und Herren".
QString Briefanrede(const QJsonObject& o)
{
    const QString code = MemberText(o, QStringLiteral("Geschlecht")).trimmed();
    QString anrede = MemberText(o, QStringLiteral("GeschlechtTmp")).trimmed();
    // The code is a fallback for a missing GeschlechtTmp: "2" with the name Muster leads to "Sehr
    // geehrte Frau Muster".
    if (anrede.isEmpty())
        anrede = code == u"1" ? QStringLiteral("Herr") : code == u"2" ? QStringLiteral("Frau") : QString();
    const QString name = MemberText(o, QStringLiteral("name")).trimmed();
    const QString voll = (MemberText(o, QStringLiteral("vorname")).trimmed() + u' ' + name).trimmed();
    // Stands before the salutation tests, so code 3 wins over a "Herr" in GeschlechtTmp, and no
    // greeting can end without a surname.
    if (code == u"3" || name.isEmpty())
        return QStringLiteral("Sehr geehrte Damen und Herren");
    if (anrede == u"Herr")
        return QStringLiteral("Sehr geehrter Herr ") + name;
    if (anrede == u"Frau")
        return QStringLiteral("Sehr geehrte Frau ") + name;
    // A salutation other than Herr or Frau gets the neutral form; the line after it is reached
    // just when there is none at all.
    if (!anrede.isEmpty())
        return QStringLiteral("Sehr geehrte Damen und Herren");
    return QStringLiteral("Guten Tag ") + voll;
}

}  // namespace

void RegisterMailMethods(Registry& r)
{
    r.insert(QStringLiteral("GetEmail"), [](Call& c) {
        const QString defId = c.str("pID").trimmed();
        const qint64 antragId = c.i64("pAntragID");
        const Rows def = c.db.query(
            QStringLiteral("SELECT Empfaenger, Empfaenger_CC, Betreff, Body FROM Email_Definitionen WHERE ID = ?"), {defId});
        if (def.isEmpty()) {
            c.refuse(QStringLiteral("Die E-Mail-Definition %1 gibt es nicht.").arg(defId));
            return;
        }
        QHash<QString, QString> values;
        values.insert(QStringLiteral("datum_heute"), DateToStr(FromQDate(QDate::currentDate())));
        // The greeting for a mail without an application; with one, Briefanrede replaces it
        // further down.
        values.insert(QStringLiteral("briefanrede"), QStringLiteral("Sehr geehrte Damen und Herren"));
        if (antragId > 0) {
            const Rows a = c.db.query(QStringLiteral("SELECT Antrag_JSON, COALESCE(Mitgliedsprefix, '') || COALESCE(MitgliedsNr, ''), "
                                                     "Makler_JSON, Modul FROM Antraege WHERE Antrag_ID = ?"),
                                      {antragId});
            if (a.isEmpty()) {
                c.refuse(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(antragId));
                return;
            }
            // Text that is not a JSON object gives an empty object: the loop then adds nothing,
            // and Briefanrede falls back to the neutral greeting for want of a name.
            const QJsonObject o = QJsonDocument::fromJson(a.rows[0][0].toString().toUtf8()).object();
            const int modul = a.rows[0][3].toInt();
            // For an unknown product there is no field list, and the values then go through
            // DisplayText, dates included.
            const FieldList* fields = ValidModul(modul) ? &c.app.fieldList(ModulName(modul) + QStringLiteral("_Antrag")) : nullptr;
            for (auto it = o.begin(); it != o.end(); ++it) {
                // A date field reads as the day alone ("18.12.2026"), as a customer writes it,
                // whatever time of day the record holds.
                const auto pos = fields ? fields->index.constFind(it.key().toLower()) : QHash<QString, int>::const_iterator();
                if (fields && pos != fields->index.constEnd() && fields->fields[*pos].type == FieldType::DateTime) {
                    // A value that does not convert to a date falls through to DisplayText below
                    // and is not lost.
                    const QVariant day = FieldValueFromJson(*it, FieldType::DateTime);
                    if (day.isValid()) {
                        values.insert(it.key().toLower(), DateToStr(day.toDouble()));
                        continue;
                    }
                }
                values.insert(it.key().toLower(), DisplayText(*it));
            }
            // Inserted after the record's own fields, because a later insert replaces an earlier
            // one: the id, number and broker read from the table columns win over members of the
            // same name in the JSON.
            values.insert(QStringLiteral("antrag_id"), QString::number(antragId));
            values.insert(QStringLiteral("mitgliedsnr_gesamt"), a.rows[0][1].toString());
            // The broker's address and name, for the mails to the broker.
            const QJsonObject m = QJsonDocument::fromJson(a.rows[0][2].toString().toUtf8()).object();
            values.insert(QStringLiteral("makler_email"), MemberText(m, QStringLiteral("Email")).trimmed());
            values.insert(QStringLiteral("makler_name"), MemberText(m, QStringLiteral("Name")).trimmed());
            const QString anrede = MemberText(o, QStringLiteral("GeschlechtTmp")).trimmed();
            values.insert(QStringLiteral("anrede_name"),
                          (anrede.isEmpty() ? QString() : anrede + u' ') + MemberText(o, QStringLiteral("name")));
            values.insert(QStringLiteral("briefanrede"), Briefanrede(o));
        }
        // Only the placeholders the server offers are resolved; others stay as written.
        QHash<QString, QString> offered;
        // Each row maps a placeholder's Name to the Feld whose value it shows. A Feld that values
        // does not hold, as for record fields when no application was given, yields an empty text,
        // so an offered placeholder vanishes while one not offered stays in its brackets.
        const Rows ph = c.db.query(QStringLiteral("SELECT Name, Feld FROM Email_Platzhalter"));
        for (const auto& row : ph.rows)
            offered.insert(row[0].toString().toLower(), values.value(row[1].toString().toLower()));
        // The recipients are resolved like subject and body, so a definition can take an address
        // from the record or the broker.
        c.out("pEmpfaenger", Resolve(def.rows[0][0].toString(), offered));
        c.out("pEmpfaengerCC", Resolve(def.rows[0][1].toString(), offered));
        c.out("pBetreff", Resolve(def.rows[0][2].toString(), offered));
        c.out("pBody", Resolve(def.rows[0][3].toString(), offered));
        c.result(true);
    });

    r.insert(QStringLiteral("PrepareEmail"), [](Call& c) {
        const QString to = c.str("adress").trimmed();
        if (!to.contains(u'@')) {
            c.refuse(QStringLiteral("Die E-Mail hat keinen gültigen Empfänger."));
            return;
        }
        const qint64 antragId = c.i64("antrag_id");
        // 0 names no application; any other id must be one the server holds.
        if (antragId != 0 &&
            c.db.scalar(QStringLiteral("SELECT COUNT(*) FROM Antraege WHERE Antrag_ID = ?"), {antragId}).toLongLong() == 0) {
            c.refuse(QStringLiteral("Der Antrag %1 wurde nicht gefunden.").arg(antragId));
            return;
        }
        const bool direkt = c.flag("pDirektSenden");
        // Read once, so a mail sent at once carries the same time as created and as sent.
        const QString now = NowDb();
        // Without pDirektSenden, Datum_Gesendet stays NULL, which GetEmailListe shows as waiting
        // for an attachment. Erstellt_Von keeps the login name, against which PrepareAttachment
        // checks who may add files.
        c.db.run(QStringLiteral("INSERT INTO Emails (Antrag_ID, Definition, Empfaenger, Empfaenger_CC, Betreff, Nachricht, "
                                "DirektSenden, Datum_Erstellt, Datum_Gesendet, Erstellt_Von) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {antragId, c.str("pDefinitionID").trimmed(), to, c.str("adressCC").trimmed(), c.str("subject"),
                  c.str("Msg"), direkt ? 1 : 0, now, direkt ? QVariant(now) : QVariant(), c.who.user});
        // The id of the row just inserted, which the client passes to PrepareAttachment; another
        // insert on this connection before this line would change it.
        c.result(c.db.lastInsertId());
    });

    r.insert(QStringLiteral("PrepareAttachment"), [](Call& c) {
        const qint64 id = c.i64("id");
        const Rows mail = c.db.query(QStringLiteral("SELECT COALESCE(DirektSenden, 0), COALESCE(Erstellt_Von, '') "
                                                    "FROM Emails WHERE Email_ID = ?"),
                                     {id});
        if (mail.isEmpty()) {
            c.refuse(QStringLiteral("Die E-Mail %1 gibt es nicht.").arg(id));
            return;
        }
        // A mail prepared to go at once has gone: nothing can be added to it.
        if (mail.rows[0][0].toLongLong() != 0) {
            // The test reads DirektSenden and not Datum_Gesendet, so a mail that already got its
            // first attachment still accepts further ones.
            c.refuse(QStringLiteral("Die E-Mail %1 wurde bereits gesendet; ein Anhang kann nicht mehr hinzugefügt werden.").arg(id));
            return;
        }
        if (mail.rows[0][1].toString().compare(c.who.user, Qt::CaseInsensitive) != 0) {
            c.refuse(QStringLiteral("Die E-Mail %1 wurde von einem anderen Benutzer vorbereitet; "
                                    "nur er kann ihr Anhänge hinzufügen.").arg(id));
            return;
        }
        const QString name = SafeFileName(c.str("filename"));
        const QJsonValue data = c.obj("aAttachment").value(QStringLiteral("Data"));
        QByteArray encoded = data.toString().toLatin1();
        // Line breaks are taken out first, because the strict decoding below fails on any
        // character outside the Base64 alphabet.
        encoded.replace("\r", "").replace("\n", "");
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // isString is tested on its own: a missing Data member would become an empty text, which
        // decodes without an error and would be stored as an empty file.
        if (name.isEmpty() || !data.isString() || !decoded) {
            c.refuse(QStringLiteral("Der Anhang %1 ist ungültig.").arg(c.str("filename")));
            return;
        }
        const QString now = NowDb();
        // Both writes succeed or fail together; otherwise a mail could hold an attachment and
        // still be listed as waiting. With several attachments Datum_Gesendet ends up as the time
        // of the last one.
        c.db.transaction([&] {
            c.db.run(QStringLiteral("INSERT INTO Email_Anhaenge (Email_ID, Dateiname, Groesse, Daten, Eingang) VALUES (?, ?, ?, ?, ?)"),
                     {id, name, qint64(decoded.decoded.size()), decoded.decoded, now});
            c.db.run(QStringLiteral("UPDATE Emails SET Datum_Gesendet = ? WHERE Email_ID = ?"), {now, id});
        });
        c.result(true);
    });

    r.insert(QStringLiteral("GetEmailListe"), [](Call& c) {
        // The status follows from Datum_Gesendet alone. A mail whose definition is not found stays
        // in the list and shows the stored definition id as its description. Application id 0
        // lists the mails prepared without an application.
        auto t = c.db.queryTable(
            QStringLiteral("Emails"),
            QStringLiteral("SELECT e.Email_ID, COALESCE(d.Beschreibung, e.Definition) AS \"Email_Definition_Beschreibung|TEXT(255)\", "
                           "e.Datum_Erstellt, e.Datum_Gesendet, e.Empfaenger, e.Empfaenger_CC, e.Betreff, "
                           "CASE WHEN e.Datum_Gesendet IS NULL THEN 'Wartet auf Anhang' ELSE 'Gesendet' END AS \"Status_TXT|TEXT(50)\", "
                           "e.Nachricht, (SELECT COUNT(*) FROM Email_Anhaenge h WHERE h.Email_ID = e.Email_ID) AS \"Anzahl_Anhaenge|INT32\" "
                           "FROM Emails e LEFT JOIN Email_Definitionen d ON d.ID = e.Definition WHERE e.Antrag_ID = ? "
                           "ORDER BY e.Email_ID"),
            {c.i64("pAntragID")});
        c.resultList({t.get()});
    });
}

}  // namespace zl24::server
