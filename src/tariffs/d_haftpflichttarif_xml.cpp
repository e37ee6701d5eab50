// Liability data module: the contract XML ("systemdaten" of the shared base and the
// block "Leistungen" of the private liability). The file stays local; nothing is sent.
#include "tariffs/d_haftpflichttarif.h"

namespace zl24 {

namespace {

// Turns the private liability contract into an XML tree and writes it to a folder. generateXml
// hands BuildXml to the shared WriteXmlFile as a callback. BuildXml only reads the benefits row,
// the application and the tariff lookup, so the values go out as they stand at that moment.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

}  // namespace

TXmlElement Tdm_haftpflichttarif::BuildXml() const
{
    using namespace xmlwert;
    TXmlElement root(QStringLiteral("antrag"));
    AddSystemdaten(root);
    const MemTable& l = q_leistungen;
    // Without the private type the document ends after the shared system data; no "Leistungen"
    // element is added.
    if (!F(l, "Typ_Privat").asBoolean())
        return root;

    // The report label of the application's tariff; the first tariff when none matches.
    QVariant meldeliste;
    if (lut_tarif.active() && lut_tarif.recordCount() > 0) {
        const QVariant tarifID = F(q_antrag, "TarifID").value();
        const QVariant id = tarifID.isValid() && !tarifID.isNull()
                                ? lut_tarif.lookup(QStringLiteral("ID"), tarifID, QStringLiteral("ID"))
                                : QVariant();
        // Looking up the ID by itself tests whether the tariff exists. A tariff that matches keeps
        // its own label, even an empty one, and does not fall back to the first row.
        if (id.isValid() && !id.isNull())
            meldeliste = lut_tarif.lookup(QStringLiteral("ID"), tarifID, QStringLiteral("Bezeichnung_Meldeliste"));
        else
            meldeliste = lut_tarif.rowValue(0, F(lut_tarif, "Bezeichnung_Meldeliste").index());
    }

    TXmlElement& o = root.add(QStringLiteral("Leistungen"));
    auto text = [&](const char* element, const char* field) { o.add(QString::fromUtf8(element), Text(F(l, field))); };
    o.add(QStringLiteral("wagnisart"), QStringLiteral("9001"));
    o.add(QStringLiteral("strasse"), F(l, "Strasse").asString() + QLatin1Char(' ') + F(l, "HNr").asString());
    text("plz", "PLZ");
    text("ort", "Ort");
    text("tarif", "cTarifartAnzeige");
    o.add(QStringLiteral("variante"), F(l, "cVarianteAnzeige").asString() + QLatin1Char(' ') +
                                                meldeliste.toString());
    text("versicherungssumme", "cVersicherungssummeAnzeige");
    text("Opferhilfe", "cOpferhilfeAnzeige");
    text("Forderungsausfall", "cForderungsausfallAnzeige");
    text("BestLeistungsgarantie", "cBestLeistungAnzeige");
    text("Vorschadenfreiheit", "cVorschadenfreiheitAnzeige");
    QString sb = F(l, "cSelbstbeteiligungAnzeige").asString();
    // Only the upper-case "EUR" is cut out, then the blanks around the rest: "150 EUR" becomes
    // "150".
    sb.remove(QStringLiteral("EUR"), Qt::CaseSensitive);
    o.add(QStringLiteral("selbstbeteiligung"), sb.trimmed());
    return root;
}

bool Tdm_haftpflichttarif::generateXml(const QString& pPath, QString* pFileName)
{
    // Cleared first, so a blank folder or a failed write leaves the caller with an empty name.
    if (pFileName)
        pFileName->clear();
    const QString folder = pPath.trimmed();
    if (folder.isEmpty())
        return true;
    QString datei;
    if (!WriteXmlFile(folder, [this] { return BuildXml(); }, true, datei))
        return false;
    if (pFileName)
        *pFileName = datei;
    return true;
}

}  // namespace zl24
