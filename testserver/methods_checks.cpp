// Address and IBAN checks, due dates and number counters.
#include "appserver.h"

#include "platform/format/datetime.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace zl24::server {

// A street name reduced for comparison: lower case, "ß" as "ss", "str." as "strasse",
// without blanks, hyphens and dots.
QString NormalStreet(const QString& s)
{
    // Lower-casing comes first because the replacements below look for lower-case text only.
    // "Lange Str." becomes "lange str.", "lange strasse" and then "langestrasse", the same as
    // "Langestraße" gives.
    QString t = s.trimmed().toLower();
    t.replace(QStringLiteral("ß"), QStringLiteral("ss"));
    // At the end of the name the dot is optional; elsewhere "str" counts as an abbreviation only
    // with a dot and a blank after it. This has to run before dots and blanks are removed, since
    // the pattern depends on them.
    static const QRegularExpression strAbbrev(QStringLiteral("str\\.?$|str\\.(?=\\s)"));
    t.replace(strAbbrev, QStringLiteral("strasse"));
    t.remove(u' ');
    t.remove(u'-');
    t.remove(u'.');
    return t;
}

namespace {

// simplified() turns tabs and other white space into blanks, so removing blanks is enough: "12 A"
// and "12a" both give "12a".
QString NormalNumber(const QString& s) { return s.simplified().remove(u' ').toLower(); }

// "Musterstraße 12a" -> ("Musterstraße", "12a").
void SplitHouseNumber(const QString& street, QString& name, QString& number)
{
    // The number must follow a blank or comma and reach to the end of the text, so "Straße des 17.
    // Juni 135" splits before 135, not before 17. Ranges such as "12a - 14" stay in one piece.
    static const QRegularExpression re(
        QStringLiteral("^(.*?)[\\s,]+(\\d+\\s*[a-zA-Z]?(?:\\s*[-/]\\s*\\d+\\s*[a-zA-Z]?)?)\\s*$"));
    const auto m = re.match(street.trimmed());
    if (m.hasMatch()) {
        name = m.captured(1).trimmed();
        number = m.captured(2).trimmed();
    } else {
        // Without a recognisable number the whole text is the street, as with "Musterweg12", where
        // no blank separates the two.
        name = street.trimmed();
        number.clear();
    }
}

QJsonObject Address(const QString& plz, const QString& ort, const QString& strasse, const QString& hnr)
{
    QJsonObject o;
    o.insert(QStringLiteral("PLZ"), plz);
    o.insert(QStringLiteral("Ort"), ort);
    o.insert(QStringLiteral("Strasse"), strasse);
    o.insert(QStringLiteral("Hnr"), hnr);
    return o;
}

// ISO 13616: move the first four characters to the end, letters as 10..35, mod 97 = 1.
bool IbanChecksumOk(const QString& iban)
{
    // Expects upper-case letters and ASCII digits only; CheckIBAN ensures this with its pattern
    // before calling.
    const QString moved = iban.mid(4) + iban.left(4);
    int rest = 0;
    for (QChar ch : moved) {
        const int v = ch.isDigit() ? ch.digitValue() : ch.unicode() - 'A' + 10;
        // Only the remainder is carried along, so the value stays below 10000 however long the
        // IBAN is. A letter stands for two digits and therefore shifts by 100: remainder 5
        // followed by D (13) gives 513, and 513 mod 97 = 28.
        rest = (v >= 10 ? rest * 100 + v : rest * 10 + v) % 97;
    }
    return rest == 1;
}

// Counts separately for each pair of key and modul. A missing row is created with 0 and then
// raised, so the first number handed out is 1. Raising and reading share one transaction, so the
// value returned is the one this call produced.
qint64 NextCounter(Db& db, const QString& key, int modul)
{
    qint64 next = 0;
    db.transaction([&] {
        db.run(QStringLiteral("INSERT OR IGNORE INTO Zaehler (Schluessel, Modul, Wert) VALUES (?, ?, 0)"), {key, modul});
        db.run(QStringLiteral("UPDATE Zaehler SET Wert = Wert + 1 WHERE Schluessel = ? AND Modul = ?"), {key, modul});
        next = db.scalar(QStringLiteral("SELECT Wert FROM Zaehler WHERE Schluessel = ? AND Modul = ?"), {key, modul})
                   .toLongLong();
    });
    return next;
}

}  // namespace

// Input that fails a check in the address, IBAN and due date methods ends in c.refuse with a text;
// a bad counter name or product throws ServerError instead.
void RegisterCheckMethods(Registry& r)
{
    // Confirms, corrects or offers variants of an address. A postcode outside the
    // address table's area cannot be checked and is confirmed as entered.
    r.insert(QStringLiteral("CheckAdress"), [](Call& c) {
        const QString plz = c.str("pPLZ").trimmed();
        const QString ort = c.str("pOrt").trimmed();
        QString street, number = c.str("pHnr").trimmed();
        // A house number in its own field wins, and the street is then taken whole, digits
        // included. Only without one is the number looked for in the street text.
        if (number.isEmpty())
            SplitHouseNumber(c.str("pStrasse"), street, number);
        else
            street = c.str("pStrasse").trimmed();

        QJsonArray found;
        auto answer = [&](const QJsonArray& list) {
            QJsonObject o;
            o.insert(QStringLiteral("Anzahl"), list.size());
            o.insert(QStringLiteral("Adressen"), list);
            c.out("pResult", o);
            c.result(true);
        };
        // An empty postcode counts as known, so the search goes on by street and town alone.
        const bool areaKnown =
            plz.isEmpty() || c.db.scalar(QStringLiteral("SELECT COUNT(*) FROM Adressen WHERE PLZ = ?"), {plz}).toLongLong() > 0;
        if (!areaKnown) {
            answer(QJsonArray{Address(plz, ort, street, number)});
            return;
        }
        const Rows all = c.db.query(QStringLiteral("SELECT PLZ, Ort, Strasse, Hnr FROM Adressen ORDER BY PLZ, Strasse, Hnr"));
        const QString wanted = NormalStreet(street);
        // Points into all.rows, which therefore must stay unchanged until the answer is built.
        std::vector<const QList<QVariant>*> streetRows;
        for (const auto& row : all.rows)
            if (NormalStreet(row[2].toString()) == wanted)
                streetRows.push_back(&row);
        // Only when no street matches exactly does the entry count as a beginning, so "Haupt"
        // offers both "Hauptstraße" and "Hauptplatz". An empty entry is left out because every
        // name starts with it and the whole table would match.
        if (streetRows.empty() && !wanted.isEmpty())
            for (const auto& row : all.rows)
                if (NormalStreet(row[2].toString()).startsWith(wanted))
                    streetRows.push_back(&row);
        // Prefer the entered postcode, then the entered town.
        auto narrow = [&](int column, const QString& value) {
            if (value.isEmpty())
                return;
            std::vector<const QList<QVariant>*> keep;
            for (const auto* row : streetRows)
                if ((*row)[column].toString().compare(value, Qt::CaseInsensitive) == 0)
                    keep.push_back(row);
            // A filter without hits is dropped instead of emptying the list. That is how a wrong
            // postcode gets corrected: the street's rows remain and the answer carries their
            // postcode.
            if (!keep.empty())
                streetRows = keep;
        };
        narrow(0, plz);
        narrow(1, ort);
        if (streetRows.empty()) {
            c.refuse(QStringLiteral("Die Adresse %1, %2, %3 %4 ist unbekannt.").arg(plz, ort, street, number));
            return;
        }
        QSet<QString> seen;
        if (!number.isEmpty()) {
            for (const auto* row : streetRows)
                if (NormalNumber((*row)[3].toString()) == NormalNumber(number)) {
                    // Rows that agree in postcode and street yield one suggestion, even if the
                    // table holds the number as both "12a" and "12 a".
                    const QString key = (*row)[0].toString() + u'|' + (*row)[2].toString();
                    if (!seen.contains(key)) {
                        seen.insert(key);
                        found << Address((*row)[0].toString(), (*row)[1].toString(), (*row)[2].toString(), (*row)[3].toString());
                    }
                }
        }
        // seen is still empty here, since the loop above fills it only together with found.
        if (found.isEmpty()) {
            // Known street, unknown house number: the street (per postcode) with the number as entered.
            for (const auto* row : streetRows) {
                const QString key = (*row)[0].toString() + u'|' + (*row)[2].toString();
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                found << Address((*row)[0].toString(), (*row)[1].toString(), (*row)[2].toString(), number);
            }
        }
        answer(found);
    });

    r.insert(QStringLiteral("CheckIBAN"), [](Call& c) {
        QString iban = c.str("pCheckIBAN").toUpper();
        iban.remove(QRegularExpression(QStringLiteral("[\\s-]")));
        auto fail = [&](const QString& text) {
            c.out("pErrMsg", text);
            c.refuse(text);
        };
        static const QRegularExpression form(QStringLiteral("^[A-Z]{2}[0-9]{2}[A-Z0-9]+$"));
        if (iban.isEmpty()) {
            fail(QStringLiteral("Bitte geben Sie eine IBAN ein."));
            return;
        }
        if (!form.match(iban).hasMatch()) {
            fail(QStringLiteral("Die IBAN %1 enthält ungültige Zeichen.").arg(iban));
            return;
        }
        // The checks build on each other: the pattern guarantees two leading letters for this
        // lookup, and the length is compared before the checksum so that the message can name the
        // more obvious mistake.
        const QVariant length = c.db.scalar(QStringLiteral("SELECT Laenge FROM IBAN_Laender WHERE Land = ?"), {iban.left(2)});
        if (!length.isValid()) {
            fail(QStringLiteral("Das Länderkennzeichen %1 der IBAN ist unbekannt.").arg(iban.left(2)));
            return;
        }
        if (iban.size() != length.toInt()) {
            fail(QStringLiteral("Die IBAN muss %1 Zeichen lang sein, sie hat %2.").arg(length.toInt()).arg(iban.size()));
            return;
        }
        if (!IbanChecksumOk(iban)) {
            fail(QStringLiteral("Die Prüfziffer der IBAN %1 ist falsch.").arg(iban));
            return;
        }
        if (iban.startsWith(QLatin1String("DE"))) {
            // In a German IBAN the eight characters after the check digits are the BLZ. An unknown
            // bank is no reason to refuse; pBIC and pBank are then simply not set.
            const Rows bank = c.db.query(QStringLiteral("SELECT BIC, Name FROM Banken WHERE BLZ = ?"), {iban.mid(4, 8)});
            if (!bank.isEmpty()) {
                c.out("pBIC", bank.rows[0][0].toString());
                c.out("pBank", bank.rows[0][1].toString());
            }
        }
        c.out("pIBAN", iban);
        c.result(true);
    });

    // Main due date: the contract begin; next due date: one payment period later
    // (12, 6, 3 or 1 months for payment frequency 1 to 4), none after the contract end.
    r.insert(QStringLiteral("GetFaelligkeiten"), [](Call& c) {
        const TDateTime begin = DateOf(c.dt("pBeginn"));
        const TDateTime end = DateOf(c.dt("pEnde"));
        const int zahlweise = c.i32("pZahlweise");
        // Indexed directly by payment frequency, with entry 0 as a filler; the range check below
        // must stay ahead of the access.
        static const int months[] = {0, 12, 6, 3, 1};
        if (zahlweise < 1 || zahlweise > 4) {
            c.refuse(QStringLiteral("Unbekannte Zahlweise %1").arg(zahlweise));
            return;
        }
        if (begin <= 0 || end < begin) {
            c.refuse(QStringLiteral("Der Vertragszeitraum ist ungültig."));
            return;
        }
        const TDateTime next = IncMonth(begin, months[zahlweise]);
        c.outDate("pHauptfaelligkeit", begin);
        // The day after the end still counts: a yearly contract from 1 January to 31 December
        // reports the following 1 January, while one ending on 30 December gets 0, meaning no
        // date.
        c.outDate("pNaechsteFaelligkeit", next <= IncDay(end, 1) ? next : TDateTime(0));
        c.result(true);
    });

    r.insert(QStringLiteral("GetNextNK_Nummer"), [](Call& c) {
        // Upper-casing makes "nk" and "NK" share one counter.
        const QString key = c.str("pKey").trimmed().toUpper();
        static const QRegularExpression form(QStringLiteral("^[A-Z0-9_]{1,50}$"));
        if (!form.match(key).hasMatch())
            throw ServerError(QStringLiteral("Ungültiger Zählername %1").arg(c.str("pKey")));
        c.result(QString::number(NextCounter(c.db, key, c.modul())));
    });

    // The insurer of the product's next contract: one of the carriers the server holds for
    // the product, in turn where there are several.
    r.insert(QStringLiteral("GetNextRisikotraegerID"), [](Call& c) {
        const int modul = c.modul();
        if (!ValidModul(modul))
            throw ServerError(QStringLiteral("Unbekanntes Produkt %1").arg(modul));
        const Rows carriers = c.db.query(
            QStringLiteral("SELECT Risikotraeger_ID FROM Risikotraeger WHERE Modul = ? ORDER BY Risikotraeger_ID"), {modul});
        // Checked before the counter is raised, so a product without carriers uses up no turn.
        if (carriers.isEmpty())
            throw ServerError(QStringLiteral("Für das Produkt %1 ist kein Risikoträger hinterlegt.").arg(ModulName(modul)));
        const qint64 turn = NextCounter(c.db, QStringLiteral("RISIKOTRAEGER_ID"), modul);
        const qint64 n = qint64(carriers.rows.size());
        // Turns start at 1, list positions at 0: with three carriers, turns 1, 2, 3 and 4 pick
        // positions 0, 1, 2 and 0. Adding n before the second modulo keeps the index from going
        // negative should the counter hold 0 or less.
        c.result(carriers.rows[size_t(((turn - 1) % n + n) % n)][0].toLongLong());
    });
}

}  // namespace zl24::server
