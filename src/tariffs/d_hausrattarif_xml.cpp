// Household data module: the contract XML, its upload to the insurer's folder and the
// removal of the file of the previous member number.
#include "tariffs/d_hausrattarif.h"

#include "base/u_FtpComm.h"

#include <QFile>
#include <QFileInfo>

namespace zl24 {

namespace {

// Turns the household tables into the contract XML, stores it in a local folder and keeps the copy
// on the insurer's FTP server in step. generateXml hands BuildXml to WriteXmlFile as a callback,
// gets the path of the written file back and uploads exactly that file. DeleteOldXML derives the
// previous path from Referenznummer through the same naming function and removes that file locally
// and remotely. Both give the FTP client a fresh error collector whose text ends the message to
// the user, and both treat a blank folder as success with nothing to do.
Field& F(const MemTable& t, const char* name) { return t.fieldByName(QLatin1String(name)); }

// Keeps the first error the FTP client reports.
class FtpFehlerSammler : public IFtpMeldungReceiver {
public:
    void FtpProgress(int, int) override {}
    void FtpMeldung(const QString&) override {}
    void FtpFehler(const QString& text) override
    {
        if (fehler.isEmpty())
            fehler = text;
    }
    QString fehler;
};

}  // namespace

TXmlElement Tdm_hausrattarif::BuildXml() const
{
    using namespace xmlwert;
    TXmlElement root(QStringLiteral("antrag"));
    AddSystemdaten(root);

    const MemTable& l = q_leistungen;
    TXmlElement& o = root.add(QStringLiteral("objektdaten"));
    auto text = [&](const char* element, const char* field) { o.add(QString::fromUtf8(element), Text(F(l, field))); };
    text("immobilienart", "cImmobilienartAnzeige");
    o.add(QStringLiteral("strasse"), F(l, "Strasse").asString() + QLatin1Char(' ') + F(l, "HNr").asString());
    text("plz", "PLZ");
    text("ort", "Ort");
    text("variante", "cVarianteAnzeige");
    text("bauartklasse", "cBauartKlasseAnzeige");
    o.add(QStringLiteral("wohnflaeche"), Number(F(l, "Wohnflaeche")));
    o.add(QStringLiteral("versicherungssumme"), Amount(F(l, "cVersicherungssumme")));
    text("tarifzone", "cTarifzone_GrundbeitragAnzeige");
    text("zuerszone", "cTarifzone_ElementarAnzeige");
    text("unterversicherungsverzicht", "cUnterversicherungsverAnzeige");
    // The first five codes are written for every contract. Codes 6 and 7 are also added every
    // time, with an empty text when the cover is not chosen, so each number keeps its meaning.
    o.add(QStringLiteral("versicherte_gefahren_1"), QStringLiteral("F"));
    o.add(QStringLiteral("versicherte_gefahren_2"), QStringLiteral("L"));
    o.add(QStringLiteral("versicherte_gefahren_3"), QStringLiteral("S"));
    o.add(QStringLiteral("versicherte_gefahren_4"), QStringLiteral("H"));
    o.add(QStringLiteral("versicherte_gefahren_5"), QStringLiteral("E"));
    o.add(QStringLiteral("versicherte_gefahren_6"),
          F(l, "Glasversicherung").asInteger() >= 1 ? QStringLiteral("G") : QString());
    o.add(QStringLiteral("versicherte_gefahren_7"),
          F(l, "ElementarVersicherung").asBoolean() ? QStringLiteral("M") : QString());
    text("versicherte_gefahren_elementar", "cElementarVersicherungAnzeige");
    // One field carries two meanings: in Prozentmodus its integer is written as it is, otherwise
    // it is only a switch, where 0 or less gives "Nein" and 1 or more gives "Ja".
    const Field& fahrrad = F(l, "Fahrraddiebstahl");
    if (Prozentmodus())
        o.add(QStringLiteral("versicherte_gefahren_fahrrad"), Integer(fahrrad));
    else
        o.add(QStringLiteral("versicherte_gefahren_fahrrad"),
              fahrrad.asInteger() < 1 ? QStringLiteral("Nein") : QStringLiteral("Ja"));
    o.add(QStringLiteral("entschaedigung_fahrrad"), Number(F(l, "cEntschaedigungFahrraddiebstahl")));
    text("versicherte_gefahren_glas", "cGlasversicherungAnzeige");
    text("anteil_wertsachen", "cWertsachenanteilAnzeige");
    // Any variant outside 0 to 3 adds no laenger_unbewohnt element at all.
    const int variante = F(l, "Variante").asInteger();
    if (variante == 0 || variante == 2)
        o.add(QStringLiteral("laenger_unbewohnt"), QStringLiteral("60 Tage"));
    else if (variante == 1 || variante == 3)
        o.add(QStringLiteral("laenger_unbewohnt"), QStringLiteral("180 Tage"));
    text("best_leistungsgarantie", "cBestLeistungsgarantieAnzeige");
    o.add(QStringLiteral("feuergefaehrlicher_betrieb"),
          F(l, "FeuergefaehrlicheBetriebeInNaehe").asBoolean() ? QStringLiteral("ja") : QStringLiteral("nein"));
    // The source is a display text, so the currency has to come off: "150 EUR" becomes "150". A
    // text without "EUR" is only trimmed.
    QString sb = F(l, "cSelbstbeteiligungAnzeige").asString();
    sb.remove(QStringLiteral("EUR"), Qt::CaseSensitive);
    o.add(QStringLiteral("selbstbeteiligung"), sb.trimmed());
    text("nachlass_junge_leute", "cJungeLeuteAnzeige");
    o.add(QStringLiteral("harte_dachung"), F(l, "KeineHarteDachung").asBoolean() ? QStringLiteral("ja") : QStringLiteral("nein"));
    return root;
}

bool Tdm_hausrattarif::generateXml(const QString& pPath, bool pUploadGVO, QString* pFileName)
{
    // Cleared before any return, so after a blank folder or a failed write the caller finds an
    // empty name and not one from an earlier call.
    if (pFileName)
        pFileName->clear();
    const QString folder = pPath.trimmed();
    if (folder.isEmpty())
        return true;
    QString datei;
    if (!WriteXmlFile(folder, [this] { return BuildXml(); }, false, datei))
        return false;
    // Set before the upload: if the transfer fails, the method returns false but the caller still
    // learns the name of the local file, which does exist.
    if (pFileName)
        *pFileName = datei;
    if (!pUploadGVO)
        return true;

    // The client receives a pointer to the collector, so the collector is declared first and
    // destroyed last. FtpEinstellungen, when set, takes precedence over the stored settings.
    FtpFehlerSammler sammler;
    FtpCommClass ftp(FtpEinstellungen ? *FtpEinstellungen : FtpSettings::FromSettings(), &sammler);
    if (!ftp.EnsureFolder(RemoteOrdner()) || !ftp.Upload(datei, RemoteOrdner())) {
        NotifyMessage(QStringLiteral("Die XML-Datei wurde gespeichert, konnte aber nicht übertragen werden: ") +
                      sammler.fehler);
        return false;
    }
    return true;
}

bool Tdm_hausrattarif::DeleteOldXML(const QString& pPath)
{
    const QString folder = pPath.trimmed();
    if (folder.isEmpty())
        return true;
    // Without a previous member number there is no earlier file to look for, which counts as
    // success.
    const QString referenz = F(q_antrag, "Referenznummer").asString().trimmed();
    if (referenz.isEmpty())
        return true;
    const QString alt = XmlFileName(folder, referenz);
    // The previous number naming the current file would remove what was just written.
    if (alt == XmlFileName(folder, F(q_antrag, "MitgliedsNrGesamt").asString()))
        return true;
    if (QFileInfo::exists(alt))
        QFile::remove(alt);
    // Remotely in any case: the old file may have been uploaded by an earlier issue, also
    // when the current one is not uploaded.
    FtpFehlerSammler sammler;
    FtpCommClass ftp(FtpEinstellungen ? *FtpEinstellungen : FtpSettings::FromSettings(), &sammler);
    if (!ftp.EnsureFolder(RemoteOrdner())) {
        NotifyMessage(QStringLiteral("Die alte XML-Datei konnte auf dem FTP-Server nicht gelöscht werden: ") +
                      sammler.fehler);
        return false;
    }
    // The server is reachable: a refused delete means that the old file is not there.
    ftp.DeleteFile(RemoteOrdner(), QFileInfo(alt).fileName());
    return true;
}

}  // namespace zl24
