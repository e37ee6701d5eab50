// The contract XML of the accident data module: one element per line from an ordered
// entry list, the application's data in its display form and one block per active
// person, written for the back office into a folder of the server's parameters.
#include "tariffs/d_unfalltarif.h"

#include "base/d_start.h"
#include "platform/format/format.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"
#include "tariffs/d_unfalltarif_melden.h"
#include "tariffs/d_unfalltarif_util.h"
#include "tariffs/tarif_base.h"

#include <QSaveFile>

#include <vector>

namespace zl24 {

using namespace unfall;

namespace {

// One line of the output.
enum class TXMLKeyArt { kaNone, kaOpen, kaClose, kaValue, kaRepeat, kaStopRepeat };
// saDate makes content() write the field as dd.mm.yyyy and a null date as an empty element; saNone
// takes the field's own asString text.
enum class TXMLSpecArt { saNone, saDate };

// The member order matters: EntryList fills this struct by position in brace lists, so a new
// member belongs at the end or every push_back has to change with it.
struct TXMLKey {
    TXMLKeyArt Art = TXMLKeyArt::kaNone;
    QString Key;         // element name, lower case (a raw line for kaNone)
    QString TableName;   // empty: FieldName is the constant content
    // For a value entry this is a field name, a constant text when TableName is empty, or one of
    // the two "#" markers that Renderer::persons() resolves.
    QString FieldName;
    TXMLSpecArt SpecArt = TXMLSpecArt::saNone;
};

// EntryList::raw() lower-cases the line, so the literal is kept in lower case throughout. The
// declared encoding must stay in step with the byte ranges in Bytes().
const char* const kDeklaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" standalone=\"yes\"?>";
// These names are matched as text in Renderer::table(), where a name other than the first two
// falls through to Maklerdaten_Policierung. A further source table needs its own branch there.
const char* const kFormular = "Formulardaten";
const char* const kPerson = "Personendaten";
const char* const kMakler = "Maklerdaten";
// Person entries whose content is the person's own variant code and text.
const char* const kVarianteCode = "#VarianteCode";
// The markers work only between repeat() and stopRepeat(). Elsewhere line() would take them for
// field names and look them up in the table.
const char* const kVarianteText = "#VarianteText";

// Collects the entries in call order, which is the order of the lines in the file. Nothing checks
// nesting, so each open() needs its close() and each repeat() its stopRepeat() from the caller.
class EntryList {
public:
    std::vector<TXMLKey> keys;

    void raw(const QString& line) { keys.push_back({TXMLKeyArt::kaNone, line.toLower(), {}, {}, TXMLSpecArt::saNone}); }
    // open() and close() keep the key as spelled, while value() and constant() lower-case it. XML
    // names are case-sensitive, so both calls of a pair must use the same spelling.
    void open(const char* key) { keys.push_back({TXMLKeyArt::kaOpen, QLatin1String(key), {}, {}, TXMLSpecArt::saNone}); }
    void close(const char* key) { keys.push_back({TXMLKeyArt::kaClose, QLatin1String(key), {}, {}, TXMLSpecArt::saNone}); }
    void value(const char* key, const char* table, const char* field, TXMLSpecArt art = TXMLSpecArt::saNone)
    {
        keys.push_back({TXMLKeyArt::kaValue, QString::fromLatin1(key).toLower(), QLatin1String(table),
                        QLatin1String(field), art});
    }
    // The empty table name is what marks the entry as a constant. Pass the content unescaped,
    // because the renderer escapes it on output.
    void constant(const char* key, const QString& content)
    {
        keys.push_back({TXMLKeyArt::kaValue, QString::fromLatin1(key).toLower(), {}, content, TXMLSpecArt::saNone});
    }
    // Entries from here to the next stopRepeat() are written once per active person. Blocks cannot
    // be nested, since the renderer ends the block at the first stop entry it meets.
    void repeat(const char* table) { keys.push_back({TXMLKeyArt::kaRepeat, {}, QLatin1String(table), {}, TXMLSpecArt::saNone}); }
    void stopRepeat(const char* table)
    {
        keys.push_back({TXMLKeyArt::kaStopRepeat, {}, QLatin1String(table), {}, TXMLSpecArt::saNone});
    }
};

// The texts cover reasons 12 to 16, the same range for which Eintraege() adds the element.
// Extending one range means extending the other.
QString Abgangsgrund(int grund)
{
    switch (grund) {
    case 12: return QStringLiteral("Kündigung VU zum Ablauf");
    case 13: return QStringLiteral("Kündigung VN zum Ablauf");
    case 14: return QStringLiteral("Kündigung VU mangels Beitragszahlung (Erstbeitrag)");
    case 15: return QStringLiteral("Kündigung VU mangels Beitragszahlung (Folgebeitrag §38 VVG)");
    case 16: return QStringLiteral("Widerruf des VN ab Beginn");
    default: return QString();
    }
}

// "&", "<" and ">" as entities.
QString Escape(const QString& s)
{
    QString out;
    out.reserve(s.size());
    // One pass over the source characters, so the "&" of an entity just appended is not escaped
    // again. Quotation marks stay as they are, because values are written only as element content
    // and not inside attributes.
    for (QChar c : s) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

// One line in bytes that read the same in Windows-1252 and in the declared ISO-8859-1:
// ASCII and the characters from U+00A0 to U+00FF as themselves, every other character
// as a character reference. A line break inside a content stays inside its line as a
// reference; other control characters have no XML form and become "?".
QByteArray Bytes(const QString& line)
{
    QByteArray out;
    out.reserve(line.size() + 16);
    // Going through UCS-4 joins surrogate pairs, so U+1F600 gives the single reference for 128512
    // instead of two halves. Field contents have been through Escape() before, so the ampersands
    // added here are not escaped a second time.
    for (char32_t c : line.toUcs4()) {
        // generateXml() ends each entry with CR LF, so a raw break in a remark would split the
        // entry. A line feed becomes the reference for 10, a carriage return the one for 13.
        if (c == U'\r' || c == U'\n')
            out += "&#" + QByteArray::number(uint(c)) + ';';
        else if (c == U'\t' || (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF))
            out += char(uchar(c));
        else if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
            out += '?';
        else
            out += "&#" + QByteArray::number(uint(c)) + ';';
    }
    return out;
}

// Variant code (empty: no element) and variant text of one person.
void Variante(const Tdm_unfalltarif& m, int gruppe, int variante, QString& code, QString& text)
{
    // Groups 4 and 5 have a fixed code and text whatever the variant number is. Their codes 5 and
    // 6 lie above the variant codes 0 to 4, so the values do not collide.
    if (gruppe == 4) {
        code = QStringLiteral("5");
        text = QStringLiteral("ZLA");
        return;
    }
    if (gruppe == 5) {
        code = QStringLiteral("6");
        text = QStringLiteral("ZLB");
        return;
    }
    // The group counts from 1 and the array from 0, so group 1 reads LeistungBeitrag[0]. The range
    // check keeps a group of 0 or a negative one from indexing outside the array; such a group
    // gets no postfix.
    const QString postfix = gruppe >= 1 && gruppe <= 5 ? m.LeistungBeitrag[gruppe - 1].PostfixVariante : QString();
    static const char* const kNamen[] = {"Normal", "Premium (2017)", "Standard", "Exclusiv", "Premium"};
    // The variant number is both the code and the index into kNamen, so the order of the names is
    // fixed. Variant 2 gives code "2" and the text "Standard" followed by the group's postfix.
    if (variante >= 0 && variante <= 4) {
        code = QString::number(variante);
        text = QString::fromUtf8(kNamen[variante]) + postfix;
    } else {
        // An empty code makes persons() leave out the code element, while the text element is
        // still written with the postfix alone.
        code.clear();
        text = postfix;
    }
}

// Turns the entry list into text lines. Fields are read from whichever record is current in their
// table, so the caller positions Formulardaten first; for Personendaten, persons() moves the
// cursor itself.
class Renderer {
public:
    Renderer(Tdm_unfalltarif& m) : m_m(m) {}

    QStringList render(const std::vector<TXMLKey>& keys)
    {
        QStringList lines;
        size_t i = 0;
        while (i < keys.size()) {
            const TXMLKey& k = keys[i];
            if (k.Art == TXMLKeyArt::kaRepeat) {
                // Finds the end of the block. Without a stop entry the block runs to the end of
                // the list, and the i = end + 1 below then also ends the outer loop.
                size_t end = i + 1;
                while (end < keys.size() && keys[end].Art != TXMLKeyArt::kaStopRepeat)
                    ++end;
                persons(keys, i + 1, end, lines);
                i = end + 1;
                continue;
            }
            line(k, lines);
            ++i;
        }
        return lines;
    }

private:
    void persons(const std::vector<TXMLKey>& keys, size_t from, size_t to, QStringList& lines)
    {
        MemTable& p = m_m.Personendaten;
        p.checkBrowseMode();
        ControlsOff controls(p);
        // Declared after the controls guard and therefore destroyed before it: the cursor is back
        // on its old record before the controls are attached again, also when a missing field
        // throws inside the loop.
        KeepCursor cursor(p);
        int n = 0;
        for (p.first(); !p.eof(); p.next()) {
            // Counted before the inactive check, so the number is the person's position in the
            // table. With three persons and the second inactive, the file holds person1 and
            // person3.
            ++n;
            if (F(p, "IstInaktiv").asInteger() != 0)
                continue;
            QString code;
            QString text;
            Variante(m_m, F(p, "gefahrengruppe").asInteger(), F(p, "ZusatzpaketPremium").asInteger(), code, text);
            const QString tag = QStringLiteral("person") + QString::number(n);
            lines << u'<' + tag + u'>';
            for (size_t i = from; i < to; ++i) {
                const TXMLKey& k = keys[i];
                // The two markers have to be caught before line() is reached, because no table
                // lookup can supply them; their values come from Variante() above.
                if (k.Art == TXMLKeyArt::kaValue && k.FieldName == QLatin1String(kVarianteCode)) {
                    if (!code.isEmpty())
                        lines << element(k.Key, Escape(code));
                } else if (k.Art == TXMLKeyArt::kaValue && k.FieldName == QLatin1String(kVarianteText)) {
                    lines << element(k.Key, Escape(text));
                } else {
                    // The shared line() works here because content() reads the current record of
                    // Personendaten, which is the person this loop stands on.
                    line(k, lines);
                }
            }
            lines << QStringLiteral("</") + tag + u'>';
        }
    }

    void line(const TXMLKey& k, QStringList& lines)
    {
        switch (k.Art) {
        case TXMLKeyArt::kaNone:
            lines << k.Key;
            break;
        case TXMLKeyArt::kaOpen:
            lines << u'<' + k.Key + u'>';
            break;
        case TXMLKeyArt::kaClose:
            lines << QStringLiteral("</") + k.Key + u'>';
            break;
        case TXMLKeyArt::kaValue:
            // Constants are only escaped. The conversions in content(), such as "inklusive" to 1,
            // apply to table fields alone.
            lines << element(k.Key, k.TableName.isEmpty() ? Escape(k.FieldName) : content(k));
            break;
        case TXMLKeyArt::kaRepeat:
        case TXMLKeyArt::kaStopRepeat:
            break;
        }
    }

    // Expects content that is already escaped and adds it unchanged.
    static QString element(const QString& key, const QString& content)
    {
        return u'<' + key + u'>' + content + QStringLiteral("</") + key + u'>';
    }

    MemTable& table(const QString& name) const
    {
        if (name == QLatin1String(kFormular))
            return m_m.Formulardaten;
        if (name == QLatin1String(kPerson))
            return m_m.Personendaten;
        return m_m.Maklerdaten_Policierung;
    }

    QString content(const TXMLKey& k) const
    {
        // The name is a runtime string, so F() cannot be used: its cache goes by the address of a
        // literal. An unknown field throws, which abandons the whole file instead of writing it
        // with a gap.
        const Field* f = table(k.TableName).findField(k.FieldName);
        if (!f)
            throw DataError(QStringLiteral("Feld ") + k.TableName + u'.' + k.FieldName + QStringLiteral(" nicht gefunden!"));
        QString s;
        if (k.SpecArt == TXMLSpecArt::saDate)
            s = f->isNull() ? QString() : FormatDateTime(QStringLiteral("dd.mm.yyyy"), f->asDateTime());
        else
            s = f->asString();
        // Amounts shown with " EUR" become plain numbers with a decimal point. Only the
        // module's own display texts are amounts; stored texts are written as entered.
        if (f->isCalculated() && f->type() == FieldType::String && s.contains(QLatin1String(" EUR"))) {
            // The order matters: "1.234,50 EUR" becomes "1.234,50", then "1234,50", then
            // "1234.50". Turning the comma into a point first would lose it again with the
            // grouping points and give 123450.
            s.remove(QStringLiteral(" EUR"));
            s.remove(u'.');
            s.replace(u',', u'.');
        }
        if (f->type() == FieldType::Float)
            s.replace(u',', u'.');
        // Whole texts are compared, after the amount conversion. Agreed benefits become 1 and
        // declined ones 0, while the text for a benefit that does not exist leaves an empty
        // element, not a missing one.
        if (s == QLatin1String("vereinbart") || s == QLatin1String("inklusive"))
            s = QStringLiteral("1");
        else if (s == QStringLiteral("nicht gewünscht"))
            s = QStringLiteral("0");
        else if (s == m_m.NichtVorhandenText())
            s.clear();
        // Escaping comes last, so the comparisons above see the plain text.
        return Escape(s);
    }

    Tdm_unfalltarif& m_m;
};

// The entry list in the order of the file; the constants are decided here.
std::vector<TXMLKey> Eintraege(Tdm_unfalltarif& m)
{
    const MemTable& a = m.Formulardaten;
    MemTable& r = m.q_Risikotraeger;
    const int risikotraeger = F(a, "RisikotraegerID").asInteger();
    // Besides checking that the carrier exists, locate() places the cursor of r on its record. The
    // risikotraeger constants further down read from that record.
    if (!r.active() || !r.locate(QStringLiteral("Risikotraeger_ID"), QVariant(risikotraeger)))
        throw DataError(QStringLiteral("Der Risikoträger %1 ist nicht bekannt.").arg(risikotraeger));

    const int grund = F(a, "Ausfertigungsgrund").asInteger();
    // A cancellation takes precedence over the status number. Otherwise 11 and above count as a
    // contract, and 10 is still an application.
    QString status = QStringLiteral("Antrag");
    if (F(a, "IstStornierung").asInteger() != 0)
        status = QStringLiteral("Storniert");
    else if (F(a, "Status").asInteger() > 10)
        status = QStringLiteral("Vertrag");

    EntryList e;
    e.raw(QString::fromLatin1(kDeklaration));
    e.open("antrag");
    e.open("systemdaten");
    e.value("mitgliedsnr", kFormular, "MitgliedsNrGesamt");
    e.value("referenznummer", kFormular, "Referenznummer");
    e.constant("sparte", QStringLiteral("030"));
    e.constant("status", status);
    // The leaving date depends on the reason: terminations (12 to 15) take the contract end, while
    // a withdrawal from the start (16) takes the contract start. For other reasons neither this
    // element nor the reason text appears.
    if (grund >= 12 && grund <= 15)
        e.value("abgangsdatum", kFormular, "vertragsende");
    else if (grund == 16)
        e.value("abgangsdatum", kFormular, "vertragsbeginn");
    if (grund >= 12 && grund <= 16)
        e.constant("abgangsgrund", Abgangsgrund(grund));
    e.value("iban", kFormular, "iban");
    e.value("bic", kFormular, "bic");
    e.value("bank", kFormular, "bank");
    e.value("name", kFormular, "name");
    e.value("vorname", kFormular, "vorname");
    e.value("geschlecht", kFormular, "GeschlechtAnzeige");
    e.value("titel", kFormular, "TitelAnzeige");
    e.value("adresse", kFormular, "Adresse");
    e.value("plz", kFormular, "plz");
    e.value("ort", kFormular, "ort");
    e.value("email", kFormular, "email");
    e.value("telefon", kFormular, "telefon");
    e.value("mobil", kFormular, "telefon_mobil");
    e.value("fax", kFormular, "fax");
    e.value("antragsart", kFormular, "AntragsartAnzeige");
    e.value("berufsstatus", kFormular, "BerufsstatusAnzeige");
    e.value("geburtsdatum", kFormular, "GeburtsdatumAnzeige");
    e.value("antragdatum", kFormular, "AntragDatum");
    e.value("antragort", kFormular, "AntragOrt");
    e.value("antragvmnummer", kFormular, "AntragVMNummer");
    e.value("kontoinhaber", kFormular, "kontoinhaber");
    e.value("zahlart", kFormular, "ZahlartAnzeige");
    e.value("vertragsbeginn", kFormular, "vertragsbeginn");
    // The only entry with a forced date format; a contract without an end date gives an empty
    // element.
    e.value("vertragsende", kFormular, "vertragsende", TXMLSpecArt::saDate);
    e.value("vertragsendemanuell", kFormular, "VertragsendeManuell");
    e.value("aenderungab", kFormular, "AenderungAb");
    e.value("zahlweise", kFormular, "ZahlweiseAnzeige");
    e.value("dynamisierung", kFormular, "dynamisierungAnzeige");
    e.value("vorversicherung", kFormular, "VorversicherungAnzeige");
    e.value("vorversicherungvon", kFormular, "VorversicherungVonAnzeige");
    e.value("vorversicherunggesellschaft", kFormular, "VorversicherungGesellschaft");
    e.value("tarifart", kFormular, "TarifartAnzeige");
    e.value("gesamtsummejahr", kFormular, "GesamtsummeJahr");
    e.value("gesamtsummehalbjahr", kFormular, "GesamtsummeHalbjahr");
    e.value("gesamtsummevierteljahr", kFormular, "GesamtsummeVierteljahr");
    e.value("gesamtsummemonatlich", kFormular, "GesamtsummeMonatlich");
    e.value("beitragsbefreiungarbeitslosigkeit", kFormular, "BeitragsbefreieungArAnzeige");
    e.value("auftragsnummer", kFormular, "Auftragsnummer");
    e.value("guthaben", kFormular, "Guthaben");
    e.value("vertragsart", kFormular, "Vertragsart");
    e.value("erstbeitrag", kFormular, "ErstbeitragAnzeige");
    e.value("bemerkung", kFormular, "Bemerkung");
    e.value("ausfertigungsgrund", kFormular, "AusfertigungsgrundAnzeige");
    e.value("folgebeitragab", kFormular, "FolgebeitragAbAnzeige");
    e.value("erstbeitragbis", kFormular, "ErstbeitragBisAnzeige");
    e.value("ratenzuschlag", kFormular, "RatenzuschlagAnzeige");
    e.value("beitragzahlweise", kFormular, "BeitragZahlweiseAnzeige");
    e.value("steuer", kFormular, "SteuerAnzeige");
    e.value("bruttozahlweise", kFormular, "BruttoZahlweiseAnzeige");
    e.value("gesamtsummezahlweise", kFormular, "GesamtsummeZahlweiseAnzeige");
    e.value("ausfertigunggebuehr", kFormular, "AusfertigungGebuehrAnzeige");
    e.value("erstbeitragmanuell", kFormular, "ErstbeitragManuell");
    e.value("vorvernichtzahlung", kFormular, "VorverNichtZahlungAnzeige");
    e.value("dynamikdatum", kFormular, "DynamikDatum");
    e.value("ausfertigungsgrundbemerkung", kFormular, "AusfertigungsgrundBemerkung");
    e.value("sepa_datum", kFormular, "SEPA_Datum");
    e.value("jahresbeitragnetto", kFormular, "JahresbeitragrNetto");
    e.value("tagderabbuchung", kFormular, "AbbuchungTag");
    e.value("vm_nummer_makler", kMakler, "VM_Nr");
    // Only the exact value 1 selects e-mail; every other value means post.
    e.constant("versandtyp",
               F(a, "IstPolicenversandPerEmail").asInteger() == 1 ? QStringLiteral("email") : QStringLiteral("post"));
    // These values are copied while the list is built, not when it is rendered, so r must still
    // stand on the located record here.
    e.constant("risikotraeger", F(r, "Name").asString());
    e.constant("risikotraegerstrasse", F(r, "Strasse").asString());
    // Number and addition are joined without a separator, so "12" and "a" give "12a".
    e.constant("risikotraegerhausnummer", F(r, "HNr").asString() + F(r, "HNrErg").asString());
    e.constant("risikotraegerplz", F(r, "PLZ").asString());
    e.constant("risikotraegerort", F(r, "Ort").asString());
    e.constant("risikotraegerhomepage", F(r, "Website").asString());
    e.close("systemdaten");

    e.repeat(kPerson);
    e.value("name", kPerson, "name");
    e.value("vorname", kPerson, "vorname");
    e.value("gefahrengruppe", kPerson, "gefahrengruppeAnzeige");
    e.value("geschlecht", kPerson, "geschlechtAnzeige");
    e.value("titel", kPerson, "TitelAnzeige");
    // Empty constants keep the three address elements present in each person block, just without
    // content.
    e.constant("strasse", QString());
    e.constant("plz", QString());
    e.constant("ort", QString());
    e.value("geburtsdatum", kPerson, "Geburtsdatum");
    e.value("taetigkeit", kPerson, "taetigkeit");
    // The marker replaces a field name here: the element is missing when the variant has no code,
    // whereas the variant text on the next line is written for each active person.
    e.value("zusatzpaketpremiumanzeige", kPerson, kVarianteCode);
    e.value("variante", kPerson, kVarianteText);
    e.value("progression", kPerson, "progressionAnzeige");
    e.value("grundinvaliditaet", kPerson, "grundinvaliditaetAnzeige");
    e.value("verbessgliedertaxe", kPerson, "verbessGliedertaxeAnzeige");
    e.value("vollinvaliditaet", kPerson, "vollinvaliditaetAnzeige");
    e.value("sorglospaket", kPerson, "SorglosPaketAnzeige");
    e.value("mitwirkungsanteil", kPerson, "MitwirkungsanteilAnzeige");
    e.value("khtg", kPerson, "khtgAnzeige");
    e.value("uebergangsleistung", kPerson, "uebergangsleistungAnzeige");
    e.value("unfalltod", kPerson, "UnfalltodAnzeige");
    e.value("unfallrente", kPerson, "unfallrenteAnzeige");
    e.value("unfallrenteverdopplung", kPerson, "unfallrenteVerdopplungAnzeige");
    e.value("unfallrenteverdreifachung", kPerson, "unfallrenteVerdreifachungAnzeige");
    e.value("knochenbruchklausel", kPerson, "knochenbruchklauselAnzeige");
    e.value("familienhilfe", kPerson, "FamilienhilfeAnzeige");
    e.value("rehamanagement", kPerson, "RehaManagementAnzeige");
    e.value("rehamanagementbetrag", kPerson, "RehaManagementBetrag");
    e.value("ambulantehilfeleistung", kPerson, "AmbulanteHilfeleistungAnzeige");
    e.value("schulausfallgeld", kPerson, "schulausfallgeldAnzeige");
    e.value("oberschenkelhalsbruch", kPerson, "OberschenkelhalsbruchAnzeige");
    e.value("kosmetischeoperationen", kPerson, "kosmetischeOperationenAnzeige");
    e.value("einmalzahlungerkrankung", kPerson, "einmalzahlungErkrankungAnzeige");
    e.value("kurkostenbeihilfe", kPerson, "KurkostenbeihilfeAnzeige");
    e.value("bergungskosten", kPerson, "BergungskostenAnzeige");
    e.value("beitragsbefreiungal", kPerson, "BeitragsbefreieungArAnzeige");
    e.value("bezugsrechttod", kPerson, "BezugsrechtTod");
    e.value("bezugsrechttodgeborenam", kPerson, "BezugsrechtTodGeborenAmAnzeige");
    e.value("jahresbrutto", kPerson, "JahresbruttoAnzeige");
    e.value("jahresbruttobetrag", kPerson, "Jahresbrutto");
    // Must precede the closing of antrag; inside the block, the closing tag would be written once
    // per person.
    e.stopRepeat(kPerson);
    e.close("antrag");
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // vector would be copied.
    return std::move(e.keys);
}

}  // namespace

// Returns true only after the file has been committed. An empty folder gives false without a
// message; failures caught below are reported through Melden() and then give false.
bool Tdm_unfalltarif::generateXml(const QString& pPath)
{
    const QString folder = pPath.trimmed();
    if (folder.isEmpty())
        return false;
    try {
        // Declared outside the inner block so that the guards end there: cursor and controls are
        // restored before the disk is touched, and a data error comes up before any file is
        // opened.
        QString path;
        QStringList lines;
        {
            MemTable& a = Formulardaten;
            a.checkBrowseMode();
            ControlsOff controls(a);
            KeepCursor cursor(a);
            // The contract fields are read from the first record, by Eintraege() and the renderer
            // as well, so this has to come before both.
            a.first();
            const QString nummer = F(a, "MitgliedsNrGesamt").asString();
            // The number goes into the file path through VertragsXmlDatei(), so a blank one stops
            // the export here.
            if (nummer.trimmed().isEmpty())
                throw DataError(QStringLiteral("Der Vertrag hat keine Mitgliedsnummer."));
            const MemTable& b = Maklerdaten_Policierung;
            // A missing broker record is allowed at this point and passes an empty number on to
            // the path.
            const QString vmNr = b.active() && !b.isEmpty() ? F(b, "VM_Nr").asString() : QString();
            path = VertragsXmlDatei(folder, nummer, F(a, "name").asString(), vmNr);
            lines = Renderer(*this).render(Eintraege(*this));
        }
        QByteArray bytes;
        for (const QString& l : lines)
            bytes += Bytes(l) + "\r\n";

        // Written beside the target and renamed over it: the back office never sees a
        // half-written file, and a failure keeps the file that was there. Unbuffered,
        // so that a short write (full share, size limit) is seen before the rename.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw DataError(QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2").arg(path, FileErrorReason(file, errno)));
        qint64 geschrieben = 0;
        // A write may accept only part of the data. If 4096 of 10000 bytes are taken, the next
        // pass offers the remaining 5904 from that offset; a result of 0 or less ends the loop and
        // leaves the count short.
        while (geschrieben < bytes.size()) {
            const qint64 n = file.write(bytes.constData() + geschrieben, bytes.size() - geschrieben);
            if (n <= 0)
                break;
            geschrieben += n;
        }
        // The short-circuit keeps commit() from running on incomplete data, so the rename happens
        // only when the byte count matches.
        if (geschrieben != bytes.size() || !file.commit()) {
            // The reason is put together before cancelWriting(), because further file calls may
            // overwrite errno.
            const QString reason = geschrieben != bytes.size()
                                       ? FileErrorReason(file, errno) + QStringLiteral(" (nur %1 von %2 Bytes geschrieben)").arg(geschrieben).arg(bytes.size())
                                       : FileErrorReason(file, errno);
            file.cancelWriting();
            throw DataError(QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(path, reason));
        }
        return true;
    } catch (const std::exception& e) {
        Melden(*this, QStringLiteral("Fehler beim Erstellen der XML-Datei: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace zl24
