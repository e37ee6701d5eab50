// Shared part of the household and liability modules: the XML writer of the contract
// files (ISO-8859-1), the value forms, the file name and the block "systemdaten".
#include "tariffs/tarif_base.h"

#include "base/d_start.h"
#include "platform/format/format.h"
#include "platform/system/system.h"

#include <QDir>
#include <QSaveFile>

namespace zl24 {

namespace {

Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

// Turns text into ISO-8859-1 bytes for the XML writer. An ä (228) becomes the single byte E4,
// while the euro sign (8364) lies outside the character set and becomes the reference &#8364;.
void AppendEscaped(QByteArray& out, const QString& text)
{
    // Whole code points are needed: a character above FFFF takes two units in a QString, and
    // writing those one by one would give two invalid references. What is left in the surrogate
    // range below is an unpaired half.
    const QList<uint> codes = text.toUcs4();
    for (uint c : codes) {
        // The continue statements go on with the next character and skip the range tests below.
        // Quotation marks need no escape because Write produces no attributes.
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        default: break;
        }
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            out += '?';   // XML 1.0 has no form for these
        } else if (c <= 0xFF) {
            // The first 256 code points equal their ISO-8859-1 byte values, so no table is needed.
            out += char(c);
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
            out += '?';
        } else {
            out += "&#" + QByteArray::number(c) + ';';
        }
    }
}

// Writes an element and, by recursion, its children, each level indented by two more blanks. Text
// of an element without children stays on the line of its tags, since added blanks or breaks would
// become part of the value.
void Write(QByteArray& out, const TXmlElement& e, int level)
{
    const QByteArray indent(level * 2, ' ');
    QByteArray name;
    AppendEscaped(name, e.name);
    out += indent + '<' + name;
    if (e.children.empty()) {
        // An element without text and children is still written, in the short form, so a reader
        // finds the name even when the field was empty.
        if (e.text.isEmpty()) {
            out += "/>\r\n";
            return;
        }
        out += '>';
        AppendEscaped(out, e.text);
        out += "</" + name + ">\r\n";
        return;
    }
    out += ">";
    // An element that has both puts its own text directly behind the opening tag, before the
    // children.
    if (!e.text.isEmpty())
        AppendEscaped(out, e.text);
    out += "\r\n";
    for (const TXmlElement& c : e.children)
        Write(out, c, level + 1);
    out += indent + "</" + name + ">\r\n";
}

}  // namespace

// ---------------------------------------------------------------------------------------
TXmlElement& TXmlElement::add(const QString& childName, const QString& childText)
{
    children.emplace_back(childName, childText);
    // Hands back the stored child itself, so a caller can go on filling it, as AddSystemdaten does
    // with its block.
    return children.back();
}

// Looks at direct children only and compares names exactly, including case. With several of the
// same name the first is returned, with none a null pointer, which the caller must test.
const TXmlElement* TXmlElement::child(const QString& childName) const
{
    for (const TXmlElement& c : children)
        if (c.name == childName)
            return &c;
    return nullptr;
}

QByteArray XmlDocumentLatin1(const TXmlElement& root)
{
    // The declared encoding has to match what AppendEscaped produces; change one only together
    // with the other.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
    Write(out, root, 0);
    return out;
}

// Builds the whole document in memory and writes it through QSaveFile, which replaces the target
// only on commit. If writing fails, a file of that name from before is still there.
bool SaveXmlDocument(const TXmlElement& root, const QString& fileName, QString& error)
{
    const QByteArray bytes = XmlDocumentLatin1(root);
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {   // a short write is seen before the commit
        error = QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2").arg(QDir::toNativeSeparators(fileName), FileErrorReason(f, errno));
        return false;
    }
    // The order matters: commit is tried only when every byte was taken. The error text is formed
    // before cancelWriting, so that it describes the failed write.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        error = QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(QDir::toNativeSeparators(fileName), FileErrorReason(f, errno));
        f.cancelWriting();
        return false;
    }
    return true;
}

namespace xmlwert {
QString Text(const Field& f) { return f.asString(); }
// Null becomes empty text and not 0, so that a missing value can be told from a real zero. Date
// and Number do the same.
QString Integer(const Field& f) { return f.isNull() ? QString() : IntToStr(f.asLargeInt()); }
QString Date(const Field& f) { return f.isNull() ? QString() : DateTimeToStr(f.asDateTime()); }
QString Number(const Field& f) { return f.isNull() ? QString() : FloatToStr(f.asFloat()); }
// Unlike Number, a null amount is written as zero with two decimals.
QString Amount(const Field& f) { return FormatFloat(QStringLiteral("##0.00"), f.isNull() ? 0.0 : f.asFloat()); }
}  // namespace xmlwert

// Replaces each unsuitable character by one underscore, so the length stays the same: A/B:1
// becomes A_B_1.
QString SafeFileNamePart(const QString& part)
{
    QString s;
    s.reserve(part.size());
    for (QChar c : part) {
        static const QString bad = QStringLiteral("/\\:*?\"<>|");
        const char16_t u = c.unicode();
        // Control characters (C0, DEL, C1) and the marks and overrides of bidirectional
        // text, which show a name reversed or garbled in a file manager.
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        const bool bidi = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
                          (u >= 0x2066 && u <= 0x2069);
        if (control || bidi || bad.contains(c))
            s += QLatin1Char('_');
        else
            s += c;
    }
    return s;
}

// ---------------------------------------------------------------------------------------
QString VertragsXmlDatei(const QString& pFolder, const QString& mitgliedsNr, const QString& name, const QString& vmNr)
{
    // Joins folder, member number, name and broker number. Only the parts of the name are cleaned,
    // since the folder needs its separators. Number 123, name Meier and broker 12345-01 in /out
    // give /out/123_Meier_12345-01.xml, provided CorrectNameForFilename leaves the name as it is.
    QString folder = pFolder.trimmed();
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder + SafeFileNamePart(mitgliedsNr) + QLatin1Char('_') +
           SafeFileNamePart(Tdm_start::CorrectNameForFilename(name)) + QLatin1Char('_') + SafeFileNamePart(vmNr) +
           QStringLiteral(".xml");
}

// ---------------------------------------------------------------------------------------
QString TKXWDTarifBase::XmlFileName(const QString& pFolder, const QString& pMitgliedsNr) const
{
    return VertragsXmlDatei(pFolder, pMitgliedsNr, F(q_antrag, "name").asString(),
                            F(Maklerdaten_Policierung, "VM_Nr").asString());
}

// Refreshes the calculated fields if asked, forms the file name, then builds and saves the
// document. pBuild runs inside the try, so an error while collecting the data also ends in a
// message and false. pDatei is set before saving and may name a file that was not written.
bool TKXWDTarifBase::WriteXmlFile(const QString& pFolder, const std::function<TXmlElement()>& pBuild, bool pRefresh,
                                  QString& pDatei)
{
    try {
        // Both the file name and the document read calculated fields, so the refresh has to come
        // before either.
        if (pRefresh)
            for (MemTable* t : {&q_leistungen, &q_antrag})
                if (t->active())
                    t->refreshCalcFields();
        pDatei = XmlFileName(pFolder, F(q_antrag, "MitgliedsNrGesamt").asString());
        QString fehler;
        if (!SaveXmlDocument(pBuild(), pDatei, fehler)) {
            NotifyMessage(QStringLiteral("Fehler beim Erstellen der XML-Datei: ") + fehler);
            return false;
        }
    } catch (const std::exception& e) {
        NotifyMessage(QStringLiteral("Fehler beim Erstellen der XML-Datei: ") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// Appends the block to root; the order of the calls is the order of the elements in the file. The
// element name comes first in each call and the table's field name second, and the two often
// differ, as with mobil and telefon_mobil.
void TKXWDTarifBase::AddSystemdaten(TXmlElement& root) const
{
    using namespace xmlwert;
    const MemTable& a = q_antrag;
    // s refers to the child stored inside root, so nothing else is added to root while it is in
    // use.
    TXmlElement& s = root.add(QStringLiteral("systemdaten"));
    auto text = [&](const char* element, const char* field) { s.add(QString::fromUtf8(element), Text(F(a, field))); };
    auto date = [&](const char* element, const char* field) { s.add(QString::fromUtf8(element), Date(F(a, field))); };
    auto number = [&](const char* element, const char* field) { s.add(QString::fromUtf8(element), Number(F(a, field))); };
    auto amount = [&](const char* element, const char* field) { s.add(QString::fromUtf8(element), Amount(F(a, field))); };

    s.add(QStringLiteral("Sparte"), Sparte());
    // A cancellation outranks the status number. Otherwise 10 still counts as an application and
    // 11 as a contract.
    QString status = QStringLiteral("Antrag");
    if (F(a, "IstStornierung").asInteger() != 0)
        status = QStringLiteral("Storniert");
    else if (F(a, "Status").asInteger() > 10)
        status = QStringLiteral("Vertrag");
    s.add(QStringLiteral("Status"), status);

    // Reasons 12 to 15 end the contract at its Vertragsende, while 16, the withdrawal, undoes it
    // from the start and so takes vertragsbeginn. For other reasons neither the date nor the
    // reason element is written.
    const int grund = F(a, "Ausfertigungsgrund").asInteger();
    if (grund >= 12 && grund <= 15)
        date("Abgangsdatum", "Vertragsende");
    else if (grund == 16)
        date("Abgangsdatum", "vertragsbeginn");
    switch (grund) {
    case 12: s.add(QStringLiteral("Abgangsgrund"), QStringLiteral("Kündigung VU zum Ablauf")); break;
    case 13: s.add(QStringLiteral("Abgangsgrund"), QStringLiteral("Kündigung VN zum Ablauf")); break;
    case 14:
        s.add(QStringLiteral("Abgangsgrund"), QStringLiteral("Kündigung VU mangels Beitragszahlung (Erstbeitrag)"));
        break;
    case 15:
        s.add(QStringLiteral("Abgangsgrund"),
              QStringLiteral("Kündigung VU mangels Beitragszahlung (Folgebeitrag §38 VVG)"));
        break;
    case 16: s.add(QStringLiteral("Abgangsgrund"), QStringLiteral("Widerruf des VN ab Beginn")); break;
    default: break;
    }

    text("mitgliedsnr", "MitgliedsNrGesamt");
    text("referenznummer", "Referenznummer");
    text("iban", "iban");
    text("bic", "bic");
    text("bank", "bank");
    text("name", "name");
    text("vorname", "vorname");
    text("geschlecht", "GeschlechtAnzeige");
    text("titel", "TitelAnzeige");
    text("adresse", "Adresse");
    text("plz", "plz");
    text("ort", "ort");
    text("email", "email");
    text("telefon", "telefon");
    text("mobil", "telefon_mobil");
    text("fax", "fax");
    text("antragsart", "AntragsartAnzeige");
    text("geburtsdatum", "GeburtsdatumAnzeige");
    date("antragdatum", "AntragDatum");
    text("antragort", "AntragOrt");
    text("antragvmnummer", "AntragVMNummer");
    text("kontoinhaber", "kontoinhaber");
    text("zahlart", "ZahlartAnzeige");
    date("vertragsbeginn", "vertragsbeginn");
    date("vertragsende", "Vertragsende");
    date("vertragsendemanuell", "VertragsendeManuell");
    date("AenderungAb", "AenderungAb");
    text("zahlweise", "ZahlweiseAnzeige");
    text("tarifart", "TarifartAnzeige");
    // The yearly and part-year sums use number, so a missing one gives an empty element; the
    // fields written with amount show zero instead.
    number("gesamtsummejahr", "GesamtsummeJahr");
    number("gesamtsummehalbjahr", "GesamtsummeHalbjahr");
    number("gesamtsummevierteljahr", "GesamtsummeVierteljahr");
    number("gesamtsummemonatlich", "GesamtsummeMonatlich");
    text("beitragsbefreiungarbeitslosigkeit", "BeitragsbefreieungArAnzeige");
    text("auftragsnummer", "Auftragsnummer");
    number("guthaben", "Guthaben");
    text("vertragsart", "Vertragsart");
    amount("erstbeitrag", "Erstbeitrag");
    text("bemerkung", "Bemerkung");
    text("ausfertigungsgrund", "AusfertigungsgrundAnzeige");
    text("folgebeitragab", "FolgebeitragAbAnzeige");
    text("erstbeitragbis", "ErstbeitragBisAnzeige");
    amount("ratenzuschlag", "Ratenzuschlag");
    amount("beitragzahlweise", "GesamtsummeZahlweise");
    amount("steuer", "Steuer");
    amount("bruttozahlweise", "BruttoZahlweise");
    amount("nettozahlweise", "NettoZahlweise");
    // These three elements are written by name alone, with no field behind them.
    s.add(QStringLiteral("erstbeitrag_netto"));
    s.add(QStringLiteral("erstbeitrag_steuer_grundgefahren_zw"));
    s.add(QStringLiteral("erstbeitrag_steuer_glas_fahrrad_zw"));
    amount("folgebeitrag_steuer_grundgefahren_zw", "Steuer_GrundgefahrElementar");
    amount("folgebeitrag_steuer_glas_fahrrad_zw", "Steuer_GlasFahrraddiebstahl");
    // Steuer and, on the next line, GesamtsummeZahlweise appear a second time under another
    // element name, so a change to either field shows in two places.
    amount("steuer_gesamt_zw", "Steuer");
    amount("gesamtsummezahlweise", "GesamtsummeZahlweise");
    amount("ausfertigunggebuehr", "AusfertigungGebuehr");
    number("erstbeitragmanuell", "ErstbeitragManuell");
    text("vorvernichtzahlung", "VorverNichtZahlungAnzeige");
    text("ausfertigungsgrundbemerkung", "AusfertigungsgrundBemerkung");
    date("sepa_datum", "SEPA_Datum");
    text("jahresbeitragnetto", "JahresbeitragrNetto");
    s.add(QStringLiteral("tagderabbuchung"), Integer(F(a, "AbbuchungTag")));
    // Taken from the contract's own broker record and not from q_antrag, as in the file name.
    s.add(QStringLiteral("vm_nummer_makler"), Text(F(Maklerdaten_Policierung, "VM_Nr")));
    // Only the value 1, as set by BearbeiteMaklerKennzeichen, gives email; any other value means
    // post.
    s.add(QStringLiteral("versandtyp"),
          F(a, "IstPolicenversandPerEmail").asInteger() == 1 ? QStringLiteral("email") : QStringLiteral("post"));
}

}  // namespace zl24
