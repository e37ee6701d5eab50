// Household window: creation, its two pages, the notifier and the product rules.
#include "tariffwindows/u_hausrattarif.h"

#include "platform/system/messages.h"
#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbwidgets.h"
#include "shell/u_start.h"

#include "ui_u_hausrattarif_info.h"
#include "ui_u_hausrattarif_leistungen.h"

#include <QColor>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>
#include <cmath>

namespace zl24 {

namespace {

// A colour value of the program: red, green and blue as bytes 0, 1 and 2.
QColor ProgramColor(quint32 value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// The test in MitRisikoErgaenzungsbogen is "greater than", so a sum of exactly 149999 needs no
// questionnaire while 149999.01 or 150000 does. The message in UebersichtProduktSchritt spells out
// the same limit as text, so the two have to change together.
constexpr double kRisikoGrenze = 149999;   // sum insured above which the questionnaire is needed

}  // namespace

// Static, because the constructor needs the description for the base class before this object
// exists. The shared window code branches on these values instead of on the window's class: kurz
// goes into template names and document folders, and the flags switch optional checks and steps
// on.
TKXWDProdukt TF_HausratTarif::Traits()
{
    TKXWDProdukt p;
    p.typ = mtKX24;
    p.kurz = QStringLiteral("KX24");
    p.caption = QStringLiteral("Kexomar24");
    p.objectName = QStringLiteral("f_hausrattarif");
    p.highlights = QStringLiteral("highlights_qm24");
    p.lockProdukt = 1;
    p.arbeitslisten = true;
    // Lets ErzeugeVertragsXml ask for an upload of the contract file, and makes it call
    // DeleteOldXml once the new file has been written.
    p.xmlUpload = true;
    // Stands in front of MitRisikoErgaenzungsbogen when the application mail is prepared: without
    // the flag the sum insured is not looked at there.
    p.risikoErgaenzungsbogen = true;
    // Makes CheckAntragsteller insist on an answer about earlier claims, unless
    // ShowVorschadenfreiheit has disabled that question.
    p.vorschaedenFrage = true;
    p.tarifzonen = true;
    p.leistungenNachPlz = true;
    return p;
}

// Has to run before a window for mtKX24 is requested. The factory passes no start module, so
// windows made this way work with dm_start; a given Qt parent owns the returned window.
void TF_HausratTarif::Register()
{
    Tf_start::RegisterModulFactory(mtKX24, [](QWidget* parent) { return new TF_HausratTarif(parent); });
}

// The data module is created here with its concrete type and handed over to the base, which M()
// later relies on. A null start makes the module use dm_start.
TF_HausratTarif::TF_HausratTarif(QWidget* parent, Tdm_start* start)
    : TF_KXWDTarifBase(Traits(), std::make_unique<Tdm_hausrattarif>(start ? start : dm_start), parent, start)
{
    // Set before CreateWindow, so that a notification the module sends while the pages are being
    // built already finds its window.
    M().Viewer = this;
    // Called here and not in the base constructor: while the base is being constructed, virtual
    // calls do not reach the overrides of this class, such as SetUpProductPages.
    CreateWindow();
}

// The release happens while this object is still a whole TF_HausratTarif. In the base destructor
// the page members would already be gone, and a virtual call such as ForgetViewer would no longer
// arrive here.
TF_HausratTarif::~TF_HausratTarif() { ReleaseModule(); }

// An unchecked downcast. It holds because the constructor gives the base a Tdm_hausrattarif;
// handing over a module of another type would make each use of M() undefined behaviour.
Tdm_hausrattarif& TF_HausratTarif::M() const { return static_cast<Tdm_hausrattarif&>(Module()); }
Tdm_hausrattarif* TF_HausratTarif::GetDatamodule() const { return &M(); }

// Undoes the assignment made in the constructor, so that the module keeps no pointer to a window
// that is going away.
void TF_HausratTarif::ForgetViewer() { M().Viewer = nullptr; }

void TF_HausratTarif::SetUpProductPages(QWidget* tsInfo, QWidget* tsLeistungen)
{
    uiInfo = std::make_unique<Ui::HausratInfoPage>();
    uiLeistungen = std::make_unique<Ui::HausratLeistungenPage>();
    // setupUi creates the widgets, so the connections and settings below, and the later hooks that
    // use the two pages, depend on these calls coming first.
    uiInfo->setupUi(tsInfo);
    uiLeistungen->setupUi(tsLeistungen);
    Tdm_hausrattarif& m = M();
    // The tables registered here by name belong to the data module, not to the window; their
    // addresses are valid for as long as that module lives.
    AddSource(QStringLiteral("Immobilienart"), &m.lut_Immobilienart);
    AddSource(QStringLiteral("Bauartklasse"), &m.lut_Bauartklasse);
    AddSource(QStringLiteral("Selbstbeteiligung"), &m.lut_Selbstbeteiligung);
    AddSource(QStringLiteral("Glasversicherung"), &m.lut_Glasversicherung);
    AddSource(QStringLiteral("Fahrraddiebstahl"), &m.lut_fahrraddiebstahl);
    AddSource(QStringLiteral("Tarifzone"), &m.lut_tarifzone_anzeige);

    connect(uiLeistungen->b_delAnpassung, &QPushButton::clicked, this, [this] { RunHandler([this] { M().DelVSAnpassung(); }); });
    // ShowVorschadenfreiheit reads the table field and not the check box, hence the signal for a
    // written value. Ticking the box thus locks the question about earlier claims at once.
    connect(uiLeistungen->chk_vorschaeden, &DbCheckBox::valueWritten, this,
            [this] { RunHandler([this] { ShowVorschadenfreiheit(); }); });
    uiInfo->img_hausrat->setText(QStringLiteral("Bild ansehen"));
    uiInfo->img_hausrat->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    uiInfo->img_hausrat->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    uiInfo->img_hausrat->setIconSize(QSize(48, 48));
    uiLeistungen->img_bauartklasse->setToolTip(QStringLiteral("Bauartklassen ansehen"));
}

void TF_HausratTarif::InitModule()
{
    M().init();
}

void TF_HausratTarif::InitLeistungen() { M().initLeistungen(); }

void TF_HausratTarif::ProductFormCreate()
{
    uiLeistungen->gb_tarifart->hide();
    // As long as no rate record is loaded, the discount counts as 0 and the no-claims panel starts
    // hidden. AfterRatesChanged repeats the call when there is something to show.
    ShowVorschadenfreiheit();
}

// ---------------------------------------------------------------------------------------
// Overview grid

QStringList TF_HausratTarif::UebersichtKategorien() const
{
    // The position in this list matches the number at the end of the rows in UebersichtZeilen: 0
    // for the risk address, 1 for the benefits. Reordering the headings means renumbering the
    // rows.
    return {QStringLiteral("Risikoanschrift"), QStringLiteral("Leistungen - VS-Summe / Jahresbruttobeitrag")};
}

// A row holds a caption, a field name and the index of its heading. The field names are plain
// text, so the compiler does not notice when a field is renamed.
QList<TF_KXWDTarifBase::UebersichtZeile> TF_HausratTarif::UebersichtZeilen() const
{
    return {
        {QStringLiteral("Straße"), QStringLiteral("Strasse"), 0},
        {QStringLiteral("Hausnummer"), QStringLiteral("HNr"), 0},
        {QStringLiteral("PLZ"), QStringLiteral("PLZ"), 0},
        {QStringLiteral("Ort"), QStringLiteral("Ort"), 0},
        {QStringLiteral("Geburtsdatum VN"), QStringLiteral("Geburtsdatum_VN"), 0},
        {QStringLiteral("Variante"), QStringLiteral("cVarianteAnzeige"), 1},
        {QStringLiteral("Wohnfläche"), QStringLiteral("Wohnflaeche"), 1},
        {QStringLiteral("Versicherungssumme"), QStringLiteral("cVersicherungssumme"), 1},
        {QStringLiteral("Immobilienart"), QStringLiteral("cImmobilienartAnzeige"), 1},
        {QStringLiteral("Bauartklasse"), QStringLiteral("cBauartKlasseAnzeige"), 1},
        {QStringLiteral("Elementarversicherung"), QStringLiteral("cElementarVersicherungAnzeige"), 1},
        {QStringLiteral("Wertsachen"), QStringLiteral("cWertsachenanteilAnzeige"), 1},
        {QStringLiteral("Fahrraddiebstahl"), QStringLiteral("cFahrraddiebstahlAnzeige"), 1},
        {QStringLiteral("Entschädigung Fahrraddiebstahl"), QStringLiteral("cEntschaedigungFahrraddiebstahl"), 1},
        {QStringLiteral("Glasversicherung"), QStringLiteral("cGlasversicherungAnzeige"), 1},
        {QStringLiteral("Unbewohnte Wohnung"), QStringLiteral("cUnbewohnteWohnung"), 1},
        {QStringLiteral("Best-Leistungsgarantie"), QStringLiteral("cBestLeistungsgarantieAnzeige"), 1},
        {QStringLiteral("Feuergefährliche Betriebe"), QStringLiteral("cFeuergefBetriebeAnzeige"), 1},
        {QStringLiteral("Keine harte Bedachung"), QStringLiteral("cKeineHarteDachungAnzeige"), 1},
        {QStringLiteral("Junge Leute"), QStringLiteral("cJungeLeuteAnzeige"), 1},
        {QStringLiteral("Selbstbeteiligung"), QStringLiteral("cSelbstbeteiligungAnzeige"), 1},
        {QStringLiteral("5 Jahre Vorschadenfreiheit"), QStringLiteral("cVorschadenfreiheitAnzeige"), 1},
        {QStringLiteral("Jahresbrutto-Beitrag"), QStringLiteral("cJahresbruttobeitrag"), 1},
    };
}

// ---------------------------------------------------------------------------------------
// Product hooks

bool TF_HausratTarif::LoadRates(TDateTime datum, qint64 tarifID) { return M().LoadLeistungenBeitrag(datum, tarifID); }

// On a false result the caller looks at datei: empty means that no file was written, a path means
// that the file exists and its upload failed.
bool TF_HausratTarif::GenerateXml(const QString& path, bool upload, QString* datei)
{
    return M().generateXml(path, upload, datei);
}

bool TF_HausratTarif::DeleteOldXml(const QString& path) { return M().DeleteOldXML(path); }

// Both numbers are in the program's byte order. 10797551 splits into red 239, green 193 and blue
// 164 for tariff type 2; 16181982 gives 222, 234 and 246 for the others.
QColor TF_HausratTarif::BoxColor(int tarifart) const
{
    return ProgramColor(tarifart == 2 ? 10797551u : 16181982u);
}

// Locks or unlocks the options as a group, depending on whether a living area is known. The hint
// asking for the area is visible exactly while they are locked.
void TF_HausratTarif::EnableLeistungen(bool pEnable)
{
    uiLeistungen->l_wohnflaecheErfassen->setVisible(!pEnable);
    for (QWidget* w : {static_cast<QWidget*>(uiLeistungen->cb_selbstbeteiligung),
                       static_cast<QWidget*>(uiLeistungen->chk_HarteDachung),
                       static_cast<QWidget*>(uiLeistungen->chk_FeuerBetriebe),
                       static_cast<QWidget*>(uiLeistungen->chk_bestLeistungsgarantie),
                       static_cast<QWidget*>(uiLeistungen->cb_glasversicherung),
                       static_cast<QWidget*>(uiLeistungen->cb_fahrraddiebstahl),
                       static_cast<QWidget*>(uiLeistungen->chk_elementarversicherung),
                       static_cast<QWidget*>(uiLeistungen->cb_bauartklasse),
                       static_cast<QWidget*>(uiLeistungen->cb_immobilienart),
                       static_cast<QWidget*>(uiLeistungen->e_VS_Anpassung),
                       static_cast<QWidget*>(uiLeistungen->b_delAnpassung)})
        w->setEnabled(pEnable);
    // The loop has just enabled chk_bestLeistungsgarantie whatever the variant is, so the variant
    // rule must be applied after it. Without a record 0 is passed, which leaves the box usable.
    if (pEnable)
        VarianteChanged(M().q_leistungen.active() && !M().q_leistungen.isEmpty()
                            ? M().q_leistungen.fieldByName(QStringLiteral("Variante")).asInteger()
                            : 0);
}

// The field is read after the table is known to be active and to hold a row; otherwise the answer
// is false and no questionnaire is asked for.
bool TF_HausratTarif::MitRisikoErgaenzungsbogen() const
{
    const MemTable& l = M().q_leistungen;
    return l.active() && !l.isEmpty() && l.fieldByName(QStringLiteral("cVersicherungssumme")).asFloat() > kRisikoGrenze;
}

bool TF_HausratTarif::UebersichtProduktSchritt()
{
    const bool hoch = MitRisikoErgaenzungsbogen();
    // The message appears above the limit alone, because && stops at a false hoch. The first
    // caption corresponds to answer 0 and just closes; a non-zero answer, "Download", opens the
    // document.
    if (hoch &&
        ShowMessageFormButtons(QStringLiteral("Da die Versicherungssumme 149.999 EUR übersteigt, benötigen wir von "
                                              "Ihnen den vollständig ausgefüllten Risiko-Ergänzungsbogen.\n\rIm "
                                              "Antragsprozess können Sie diesen zusammen mit dem Antrag (verpflichtende "
                                              "Upload-Funktion) an uns übermitteln."),
                               {QStringLiteral("Ok"), QStringLiteral("Download")}))
        OpenDocumentByParameter(QStringLiteral("URL_KX24_Risikoergänzungsbogen"));
    // Looked up by object name and tested, so the step also works without such a button.
    // Visibility follows the sum in both directions: lowering it under the limit hides the button
    // again.
    if (auto* b = findChild<QPushButton*>(QStringLiteral("b_RisikoErgaenzungsbogen")))
        b->setVisible(hoch);
    // The step informs and does not block: the result is the same whichever button was pressed.
    return true;
}

void TF_HausratTarif::AfterRatesChanged() { ShowVorschadenfreiheit(); }

// The repairs are numbered steps of a sequence run by the caller. This product has work in steps 3
// and 11 and leaves other numbers alone.
void TF_HausratTarif::ProductRepairs(int step)
{
    Tdm_hausrattarif& m = M();
    MemTable& l = m.q_leistungen;
    if (step == 3 && l.active() && !l.isEmpty()) {
        // An area of 82.7 becomes 82. A stored 82 equals its truncated value and is not written,
        // so the record is not changed for nothing.
        Field& f = l.fieldByName(QStringLiteral("Wohnflaeche"));
        // A missing area stays missing; a fraction is cut off.
        if (!f.isNull() && f.asFloat() != std::trunc(f.asFloat()))
            WriteField(l, QStringLiteral("Wohnflaeche"), std::trunc(f.asFloat()));
    }
    if (step == 11)
        m.CorrectTarifzonen();
}

// Repeats the module's notifications for a record that has just been loaded. The area comes last
// because it locks or unlocks the options and, through EnableLeistungen, applies the variant rule
// too.
void TF_HausratTarif::ProductRefreshAfterLoad()
{
    const MemTable& l = M().q_leistungen;
    if (!l.active() || l.isEmpty())
        return;
    FahrraddiebstahlChanged(l.fieldByName(QStringLiteral("Fahrraddiebstahl")).asInteger());
    GlasversicherungChanged(l.fieldByName(QStringLiteral("Glasversicherung")).asInteger());
    WohnflaecheChanged(l.fieldByName(QStringLiteral("Wohnflaeche")).asFloat());
}

// ---------------------------------------------------------------------------------------
// Checks

bool TF_HausratTarif::CheckLeistungen()
{
    MemTable& l = M().q_leistungen;
    // An open edit is posted first, so that the tests below look at a stored record and not at one
    // still being changed.
    if (l.state() == TableState::Edit || l.state() == TableState::Insert)
        l.post();
    // Trimming makes an entry of blanks count as missing.
    auto text = [&l](const char* f) { return l.fieldByName(QString::fromLatin1(f)).asString().trimmed(); };
    QString fehlt;
    // A later test overwrites fehlt, so the message names the last gap in this order. With Ort and
    // Immobilienart both missing it asks for Immobilienart.
    if (text("Ort").isEmpty())
        fehlt = QStringLiteral("Risikoanschrift - Ort");
    if (text("PLZ").isEmpty())
        fehlt = QStringLiteral("Risikoanschrift - PLZ");
    if (text("Strasse").isEmpty())
        fehlt = QStringLiteral("Risikoanschrift - Strasse");
    if (text("HNr").isEmpty())
        fehlt = QStringLiteral("Risikoanschrift - Hausnummer");
    // For the two selection fields 0 means that nothing has been chosen.
    if (l.fieldByName(QStringLiteral("Immobilienart")).asInteger() == 0)
        fehlt = QStringLiteral("Immobilienart");
    if (l.fieldByName(QStringLiteral("BauartKlasse")).asInteger() == 0)
        fehlt = QStringLiteral("BauartKlasse");
    if (fehlt.isEmpty())
        return true;
    ShowMessageForm(QStringLiteral("Für die Leistungen fehlt die folgende Pflichtangabe: ") + fehlt);
    return false;
}

// Keeps three things in step: the discount of the first rate record, the no-claims panel, and the
// question about earlier claims in the application. It can be called repeatedly, as it writes
// nothing when the fields already fit.
void TF_HausratTarif::ShowVorschadenfreiheit()
{
    Tdm_hausrattarif& m = M();
    // The loaded test must come before index 0 is read. A discount of 10 shows the panel; 0, or no
    // loaded record, hides it.
    const double rabatt = m.KXLeistungBeitragGeladen(0) ? m.KXLeistungBeitrag[0].Nachlass_Vorschadenfreiheit_Prozent : 0;
    QWidget* label = findChild<QWidget*>(QStringLiteral("l_MehrAlsZweiVorschaeden"));
    QWidget* frage = findChild<QWidget*>(QStringLiteral("rgb_MehrAlsZweiVorschaeden"));
    MemTable& l = m.q_leistungen;
    const bool rows = l.active() && !l.isEmpty();
    if (rabatt > 0) {
        uiLeistungen->p_Vorschaeden->show();
        const bool frei = rows && l.fieldByName(QStringLiteral("Vorschadenfreiheit")).asBoolean();
        // A confirmed no-claims record already answers the question, so the question is locked and
        // CheckAntragsteller skips it.
        if (label)
            label->setEnabled(!frei);
        if (frage)
            frage->setEnabled(!frei);
        // Answer 2 goes with the locked question. Comparing first avoids putting the application
        // into edit on each call.
        if (frei && m.q_antrag.fieldByName(QStringLiteral("VorversicherungSchaeden")).asInteger() != 2)
            WriteField(m.q_antrag, QStringLiteral("VorversicherungSchaeden"), 2);
    } else {
        if (label)
            label->setEnabled(true);
        if (frage)
            frage->setEnabled(true);
        uiLeistungen->p_Vorschaeden->hide();
        // Without a discount a leftover no-claims entry must not stay in the record. The null
        // tests keep a record that has none from being edited.
        if (rows && (!l.fieldByName(QStringLiteral("Vorschadenfreiheit")).isNull() ||
                     !l.fieldByName(QStringLiteral("pol_abw_vorschadenfreiheit")).isNull())) {
            // An edit opened here is also posted here. If the table was being edited already, that
            // edit stays open, and the cleared fields are stored with its own later post.
            const bool started = l.state() == TableState::Browse;
            if (started)
                l.edit();
            l.fieldByName(QStringLiteral("Vorschadenfreiheit")).clear();
            l.fieldByName(QStringLiteral("pol_abw_vorschadenfreiheit")).clear();
            if (started)
                l.post();
        }
    }
}

// ---------------------------------------------------------------------------------------
// IKXDataNotifier

void TF_HausratTarif::ShowMessageForm(const QString& pMsg) { TF_Modul::ShowMessageForm(pMsg); }
// The qualified call is needed: without TF_Modul:: the name would find this override again and
// recurse without end. The same goes for the two neighbouring functions.
bool TF_HausratTarif::ShowMessageFormQuestion(const QString& pMsg) { return TF_Modul::ShowMessageFormQuestion(pMsg); }
int TF_HausratTarif::ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions)
{
    return TF_Modul::ShowMessageFormChoice(pMsg, pCaptions);
}

// The hint is renewed before the benefits are hidden, so that it fits the current postcode when it
// comes into view. When they are shown it is left as it was.
void TF_HausratTarif::ShowLeistungen(bool pShow)
{
    if (!pShow)
        uiLeistungen->l_plzErfassen->setText(PlzHinweis());
    KxShowLeistungen(pShow);
}

QString TF_HausratTarif::PlzHinweis() const
{
    // The benefits stay hidden until both tariff zones of the risk postcode are known;
    // the hint names what is missing.
    const MemTable& l = M().q_leistungen;
    const QString plz = l.active() && !l.isEmpty() ? l.fieldByName(QStringLiteral("PLZ")).asString().trimmed() : QString();
    // A missing record yields an empty postcode and leaves here as well, so the zone fields below
    // are read with a row present.
    if (plz.size() < 5)
        return QStringLiteral("Erfassen Sie zunächst die Postleitzahl der Risikoanschrift.");
    // A null zone means that none was found for the postcode. With one zone found and the other
    // null, the hint can name the cover that is not insurable there.
    const bool grund = !l.fieldByName(QStringLiteral("Tarifzone_Grundbeitrag")).isNull();
    const bool fahrrad = !l.fieldByName(QStringLiteral("Tarifzone_Fahrraddiebstahl")).isNull();
    if (grund && !fahrrad)
        return QStringLiteral("Fahrraddiebstahl ist im Postleitzahlengebiet %1 nicht versicherbar; dort kann kein "
                              "Beitrag berechnet werden. Erfassen Sie eine Risikoanschrift in einem anderen "
                              "Postleitzahlengebiet.")
            .arg(plz);
    if (!grund && fahrrad)
        return QStringLiteral("Die Grundleistung ist im Postleitzahlengebiet %1 nicht versicherbar. Erfassen Sie "
                              "eine Risikoanschrift in einem anderen Postleitzahlengebiet.")
            .arg(plz);
    return QStringLiteral("Für die Postleitzahl %1 konnten keine versicherbaren Tarifzonen ermittelt werden. "
                          "Prüfen Sie die Postleitzahl der Risikoanschrift.")
        .arg(plz);
}

void TF_HausratTarif::WohnflaecheChanged(double pFlaeche)
{
    // Done before the loading test, so the options follow the area during loading too: 80 unlocks
    // them, 0 locks them. The rest of the method merely moves the focus.
    EnableLeistungen(pFlaeche > 0);
    if (M().IsLoading || pFlaeche <= 0 || uiLeistungen->gb_leistungen->isHidden())
        return;
    // The enabled state is current because EnableLeistungen ran above. isVisible is also false
    // when a parent is hidden, so the focus does not jump to a page that is not showing.
    if (uiLeistungen->e_VS_Anpassung->isEnabled() && uiLeistungen->e_VS_Anpassung->isVisible())
        uiLeistungen->e_VS_Anpassung->setFocus();
}

// The list is reloaded before the value is set, so that the value meets the current entries and
// not the previous ones.
void TF_HausratTarif::FahrraddiebstahlChanged(int pValue)
{
    uiLeistungen->cb_fahrraddiebstahl->reloadList();
    uiLeistungen->cb_fahrraddiebstahl->setEditValue(pValue);
}

void TF_HausratTarif::GlasversicherungChanged(int pValue)
{
    uiLeistungen->cb_glasversicherung->reloadList();
    uiLeistungen->cb_glasversicherung->setEditValue(pValue);
}

void TF_HausratTarif::TarifartChanged(int pTarifart) { KxTarifartChanged(pTarifart); }
void TF_HausratTarif::AusfertigungsgrundChanged() { KxAusfertigungsgrundChanged(); }

// Variant 3 excludes the guarantee option. EnableLeistungen calls this after unlocking the
// options, since it would otherwise open the box for that variant as well.
void TF_HausratTarif::VarianteChanged(int pVariante)
{
    uiLeistungen->chk_bestLeistungsgarantie->setEnabled(pVariante != 3);
}

void TF_HausratTarif::SomeFieldChanged() { KxSomeFieldChanged(); }
bool TF_HausratTarif::ShowEinwilligungserklaerung() { return KxShowEinwilligungserklaerung(); }
void TF_HausratTarif::ShowZahlweise(int pMaxValue) { KxShowZahlweise(pMaxValue); }
void TF_HausratTarif::ActivateMaskEdits(bool pAktive) { KxActivateMaskEdits(pAktive); }

void TF_HausratTarif::ResetElementarAnzeige(bool pElementar)
{
    uiLeistungen->chk_elementarversicherung->setEditValue(pElementar);
}

void TF_HausratTarif::TarifChanged(int pTarifID) { KxTarifChanged(pTarifID); }

}  // namespace zl24
