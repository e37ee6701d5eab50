// Liability window: creation, its two pages, the notifier and the product rules.
#include "tariffwindows/u_haftpflichttarif.h"

#include "platform/widgets/dbdatasource.h"
#include "platform/widgets/dbwidgets.h"
#include "shell/u_start.h"

#include "ui_u_haftpflichttarif_info.h"
#include "ui_u_haftpflichttarif_leistungen.h"

#include <QBoxLayout>
#include <QColor>
#include <QGroupBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTabWidget>

// Stands outside the namespace because Q_INIT_RESOURCE declares the resource's init function where
// it is used; inside zl24 it would name a function that does not exist, and linking would fail.
static void InitHaftpflichtResources()
{
    Q_INIT_RESOURCE(haftpflicht);
}

namespace zl24 {

namespace {

// The guard for reading fields: a closed table has no current row to read, and neither has an
// empty one.
bool HatZeile(const MemTable& t) { return t.active() && !t.isEmpty(); }

// Without a row the result is 0, which the callers treat like no tariff chosen, so they need no
// check of their own.
int Int(const MemTable& t, const char* field)
{
    return HatZeile(t) ? t.fieldByName(QString::fromLatin1(field)).asInteger() : 0;
}

// Without a row the option counts as not set.
bool Flag(const MemTable& t, const char* field)
{
    return HatZeile(t) && t.fieldByName(QString::fromLatin1(field)).asBoolean();
}

// Writes an open edit into the row and leaves a row that is only being browsed alone.
void PostIfEditing(MemTable& t)
{
    if (t.active() && (t.state() == TableState::Edit || t.state() == TableState::Insert))
        t.post();
}

}  // namespace

// Static because the constructor hands the result to the base class before this object exists. The
// values are the product switches for the shared window code, so a change here alters the
// behaviour of the base and not only of this class.
TKXWDProdukt TF_HaftpflichtTarif::Traits()
{
    TKXWDProdukt p;
    p.typ = mtWD24;
    p.kurz = QStringLiteral("WD24");
    p.caption = QStringLiteral("Wendorak24");
    p.objectName = QStringLiteral("f_haftpflichttarif");
    p.highlights = QStringLiteral("highlights_WD24");
    p.lockProdukt = 2;
    p.arbeitslisten = false;
    p.policierungUebersicht = false;
    p.xmlUpload = false;
    p.risikoErgaenzungsbogen = false;
    p.vorschaedenFrage = false;
    p.tarifzonen = false;
    p.leistungenNachPlz = false;
    return p;
}

void TF_HaftpflichtTarif::Register()
{
    // No start module is passed on, so a window made by the main window works with dm_start.
    Tf_start::RegisterModulFactory(mtWD24, [](QWidget* parent) { return new TF_HaftpflichtTarif(parent); });
}

// The data module is created here and handed to the base as its owner. It gets dm_start when start
// is null, while the base receives start just as it was passed.
TF_HaftpflichtTarif::TF_HaftpflichtTarif(QWidget* parent, Tdm_start* start)
    : TF_KXWDTarifBase(Traits(), std::make_unique<Tdm_haftpflichttarif>(start ? start : dm_start), parent, start)
{
    InitHaftpflichtResources();
    // Set before the window is built, so that notifications the module sends meanwhile already
    // find a receiver.
    M().Viewer = this;
    // Called from this constructor body, not from the base constructor, where virtual calls would
    // not yet reach the overrides of this class.
    CreateWindow();
}

// The module is released while this class is still whole. In the base destructor the overrides
// here, ForgetViewer among them, could no longer be reached.
TF_HaftpflichtTarif::~TF_HaftpflichtTarif() { ReleaseModule(); }

// The cast needs no check, because the constructor gives the base a Tdm_haftpflichttarif and
// nothing else.
Tdm_haftpflichttarif& TF_HaftpflichtTarif::M() const { return static_cast<Tdm_haftpflichttarif&>(Module()); }
Tdm_haftpflichttarif* TF_HaftpflichtTarif::GetDatamodule() const { return &M(); }

// Takes back the pointer set in the constructor, so the module does not keep a notifier that is
// about to be destroyed.
void TF_HaftpflichtTarif::ForgetViewer() { M().Viewer = nullptr; }

void TF_HaftpflichtTarif::SetUpProductPages(QWidget* tsInfo, QWidget* tsLeistungen)
{
    uiInfo = std::make_unique<Ui::HaftpflichtInfoPage>();
    uiLeistungen = std::make_unique<Ui::HaftpflichtLeistungenPage>();
    uiInfo->setupUi(tsInfo);
    uiLeistungen->setupUi(tsLeistungen);
    Tdm_haftpflichttarif& m = M();
    AddSource(QStringLiteral("TarifArt"), &m.lut_TarifArt);
    AddSource(QStringLiteral("Variante"), &m.lut_Variante);
    AddSource(QStringLiteral("Versicherungssumme"), &m.lut_Versicherungssumme);
    AddSource(QStringLiteral("Selbstbeteiligung"), &m.lut_Selbstbeteiligung);

    // Page 1 shown: the module recalculates first (connected before the shared page change).
    connect(PageControl(), &QTabWidget::currentChanged, this, [this](int index) {
        // Without a benefits row there is nothing to recalculate.
        if (index == 1 && HatZeile(M().q_leistungen))
            RunHandler([this] { M().RefreshAll(); });
    });
    // Only a pick from the calendar takes this path; a typed date does not start
    // GeburtsdatumAusKalender from here.
    connect(uiLeistungen->cxDBDateEdit3, &DbDateEdit::calendarPicked, this,
            [this] { RunHandler([this] { GeburtsdatumAusKalender(); }); });
}

void TF_HaftpflichtTarif::InitModule() { M().init(); }

void TF_HaftpflichtTarif::InitLeistungen()
{
    // The option rules run again for the new row (initAntrag, just before, runs with the
    // loading flag and reaches no rule).
    M().IsUpdatingScreen = false;
    // With IsUpdatingScreen still on, ApplyOptionRules would return at once and the inputs would
    // keep the state of the previous row.
    M().initLeistungen();
}

void TF_HaftpflichtTarif::ProductFormCreate()
{
    uiLeistungen->gb_tarifart->hide();
    // Only private liability is offered: shown, not editable; the other kinds are hidden.
    uiLeistungen->chk_typ_privat->setEditorReadOnly(true);
    // Keeps the keyboard and mouse from putting the focus on a box that cannot be changed.
    uiLeistungen->chk_typ_privat->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : {static_cast<QWidget*>(uiLeistungen->chk_typ_tierhalter),
                       static_cast<QWidget*>(uiLeistungen->chk_typ_hausbesitzer),
                       static_cast<QWidget*>(uiLeistungen->chk_typ_gewaesserschaden)})
        w->hide();
    uiLeistungen->p_Vorschaeden->show();

    // The combo shows its field's value also when a rule changed it after the choice.
    connect(uiLeistungen->cb_tarifauswahl, &DbLookupComboBox::valueWritten, this,
            [this] { SyncComboWithField(uiLeistungen->cb_tarifauswahl); });

    // The liability premium carries instalment surcharges.
    if (auto* box = findChild<QGroupBox*>(QStringLiteral("gb_gesamtbetrag"))) {
        auto* text = new QLabel(QStringLiteral("Ratenzahlungszuschläge: jährlich ohne,   halbjährlich 3%,   "
                                               "vierteljährlich 5%,   monatlich 7%"),
                                box);
        text->setObjectName(QStringLiteral("l_ratenzuschlaege"));
        text->setWordWrap(true);
        // Position 1 puts the text second in the box, below or beside its first item.
        if (auto* layout = qobject_cast<QBoxLayout*>(box->layout()))
            layout->insertWidget(1, text);
    }
    // Gives the row present at creation the same treatment that Antrag_New gives to later ones.
    NachNeuemAntrag();
}

// ---------------------------------------------------------------------------------------
// Overview grid

QStringList TF_HaftpflichtTarif::UebersichtKategorien() const
{
    // The order matters: the last value of each entry in UebersichtZeilen is a position in this
    // list, 0 for the address and 1 for the benefits. A category inserted in front would shift
    // both.
    return {QStringLiteral("Anschrift"), QStringLiteral("Leistungen - VS-Summe / Jahresbruttobeitrag")};
}

// Each entry holds the label, the name of the field shown and the category. The field names are
// plain strings, so a renamed field is not noticed by the compiler.
QList<TF_KXWDTarifBase::UebersichtZeile> TF_HaftpflichtTarif::UebersichtZeilen() const
{
    return {
        {QStringLiteral("Straße"), QStringLiteral("Strasse"), 0},
        {QStringLiteral("Hausnummer"), QStringLiteral("HNr"), 0},
        {QStringLiteral("PLZ"), QStringLiteral("PLZ"), 0},
        {QStringLiteral("Ort"), QStringLiteral("Ort"), 0},
        {QStringLiteral("Geburtsdatum VN"), QStringLiteral("Geburtsdatum_VN"), 0},
        {QStringLiteral("Tarifart"), QStringLiteral("cTarifartAnzeige"), 1},
        {QStringLiteral("Variante"), QStringLiteral("cVarianteAnzeige"), 1},
        {QStringLiteral("Versicherungssumme"), QStringLiteral("cVersicherungssummeAnzeige"), 1},
        {QStringLiteral("Selbstbeteiligung"), QStringLiteral("cSelbstbeteiligungAnzeige"), 1},
        {QStringLiteral("Opferhilfe"), QStringLiteral("cOpferhilfeAnzeige"), 1},
        {QStringLiteral("Forderungsausfall"), QStringLiteral("cForderungsausfallAnzeige"), 1},
        {QStringLiteral("Best-Leistungsgarantie"), QStringLiteral("cBestLeistungAnzeige"), 1},
        {QStringLiteral("5 Jahre Vorschadenfreiheit"), QStringLiteral("cVorschadenfreiheitAnzeige"), 1},
        {QStringLiteral("Jahresbrutto-Beitrag"), QStringLiteral("cJahresbruttobeitrag"), 1},
    };
}

// ---------------------------------------------------------------------------------------
// Common tariff window

void TF_HaftpflichtTarif::Antrag_New()
{
    // The base goes first, because NachNeuemAntrag reads the tariff from the row that the reset
    // leaves behind.
    TF_KXWDTarifBase::Antrag_New();
    NachNeuemAntrag();
}

void TF_HaftpflichtTarif::NachNeuemAntrag()
{
    // The new row has tariff 1, set without its rule: variant and sum must open with it.
    EnableLeistungen(Int(M().q_leistungen, "Tarif") > 0);
    // Comes after EnableLeistungen, which decides on variant and sum only; with a tariff set, the
    // options get their state from the rules run here.
    LeistungChanged();
}

void TF_HaftpflichtTarif::ShowBerichtsdesigner()
{
    // Pending input is posted before the recalculation, so the report designer opens on figures
    // that include what the clerk typed last.
    PostPendingEdits();
    M().RefreshAll();
    TF_KXWDTarifBase::ShowBerichtsdesigner();
}

// ---------------------------------------------------------------------------------------
// Product hooks

bool TF_HaftpflichtTarif::LoadRates(TDateTime datum, qint64 tarifID)
{
    // The rates depend on the variant of the current row as well as on date and tariff; without a
    // row the variant passed is 0.
    return M().LoadLeistungenBeitrag(datum, tarifID, Int(M().q_leistungen, "Variante"));
}

// The upload wish is ignored, in line with xmlUpload being false in Traits.
bool TF_HaftpflichtTarif::GenerateXml(const QString& path, bool /*upload*/, QString* datei)
{
    return M().generateXml(path, datei);
}

// The colour value 12638957 whatever the tariff kind.
QColor TF_HaftpflichtTarif::BoxColor(int /*tarifart*/) const { return QColor(237, 218, 192); }

void TF_HaftpflichtTarif::AfterRatesChanged()
{
    // Only a load from the server comes here while loading (a tariff change does nothing
    // then): the benefits open, the rules run once the loading flag is off.
    Tdm_haftpflichttarif& m = M();
    if (!m.IsLoading)
        return;
    EnableLeistungen(true);
    // Must be off before the next call, since ApplyOptionRules returns at once while loading. The
    // true passed there marks the options as stored ones.
    m.IsLoading = false;
    ApplyOptionRules(true);
}

void TF_HaftpflichtTarif::ProductAfterOfferLoad()
{
    // An opened offer is as editable as the one that was saved: the tariff-dependent
    // inputs open and the option rules of its variant and sum apply once, clearing
    // nothing that the file holds.
    EnableLeistungen(true);
    // Works only with the loading and updating flags off. Unlike AfterRatesChanged, this method
    // does not reset IsLoading itself.
    ApplyOptionRules(true);
}

// Opens or closes the inputs that depend on a tariff. Closing covers the options too, but opening
// leaves them as they are, so a caller that opens must see to it that ApplyOptionRules runs as
// well.
void TF_HaftpflichtTarif::EnableLeistungen(bool pEnable)
{
    // Stays open in both cases: choosing a tariff here is what opens the rest.
    uiLeistungen->cb_tarifauswahl->setEnabled(true);
    uiLeistungen->l_tarifErfassen->setVisible(!pEnable);
    uiLeistungen->cb_variante->setEnabled(pEnable);
    uiLeistungen->cb_versicherungssumme->setEnabled(pEnable);
    if (pEnable)
        return;   // the options follow the option rules
    // The casts give the differing widget types one common type, which the braced list needs.
    for (QWidget* w : {static_cast<QWidget*>(uiLeistungen->cb_selbstbeteiligung),
                       static_cast<QWidget*>(uiLeistungen->chk_vorschaeden),
                       static_cast<QWidget*>(uiLeistungen->chk_opferhilfe),
                       static_cast<QWidget*>(uiLeistungen->chk_forderungsausfall),
                       static_cast<QWidget*>(uiLeistungen->chk_bestLeistung)})
        w->setEnabled(false);
}

// Reads the benefits row into a plain input record, lets OptionRegeln decide, and then applies the
// result in three steps: enable the inputs, clear options that no longer apply, name those not
// offered. The decision itself touches neither widgets nor tables.
void TF_HaftpflichtTarif::ApplyOptionRules(bool pNachLaden)
{
    Tdm_haftpflichttarif& m = M();
    // Stops recursion: if clearing a field below makes the module call LeistungChanged, the nested
    // run ends here, before the guard, and leaves the flag to the outer run.
    if (m.IsLoading || m.IsUpdatingScreen)
        return;
    m.IsUpdatingScreen = true;
    // Resets the flag on every way out, an exception included; left on, it would switch the rules
    // off for good.
    const auto done = qScopeGuard([&m] { m.IsUpdatingScreen = false; });

    uiLeistungen->cb_tarifauswahl->setEnabled(true);
    MemTable& l = m.q_leistungen;
    haftpflicht::OptionEingabe e;
    e.tarif = Int(l, "Tarif");
    e.variante = Int(l, "Variante");
    e.versicherungssumme = Int(l, "Versicherungssumme");
    e.opferhilfe = Flag(l, "Opferhilfe");
    e.forderungsausfall = Flag(l, "Forderungsausfall");
    e.bestLeistung = Flag(l, "BestLeistungsgarantie");
    e.nachLaden = pNachLaden;
    const haftpflicht::OptionErgebnis r = haftpflicht::OptionRegeln(e);

    uiLeistungen->cb_selbstbeteiligung->setEnabled(r.selbstbeteiligung);
    uiLeistungen->chk_vorschaeden->setEnabled(r.vorschaeden);
    uiLeistungen->chk_opferhilfe->setEnabled(r.opferhilfe);
    uiLeistungen->chk_forderungsausfall->setEnabled(r.forderungsausfall);
    uiLeistungen->chk_bestLeistung->setEnabled(r.bestLeistung);

    if (r.leeren() && HatZeile(l)) {
        // Must be noted before EnsureEditing, which ends the browse state. It tells whether the
        // edit is opened by this method.
        const bool started = l.state() == TableState::Browse;
        EnsureEditing(l);
        if (r.opferhilfeLeeren)
            l.fieldByName(QStringLiteral("Opferhilfe")).clear();
        if (r.forderungsausfallLeeren)
            l.fieldByName(QStringLiteral("Forderungsausfall")).clear();
        if (r.bestLeistungLeeren)
            l.fieldByName(QStringLiteral("BestLeistungsgarantie")).clear();
        // Posts only an edit opened here. If the clerk was already editing the row, it stays open
        // and its unfinished input is not posted early.
        if (started)
            l.post();
    }
    // Shown last, when inputs and row are already consistent. The updating flag is still on while
    // the message is up, so rule runs set off meanwhile are skipped.
    if (!r.nichtAngeboten.isEmpty())
        ShowMessageForm(haftpflicht::NichtAngebotenMeldung(r.nichtAngeboten));
}

void TF_HaftpflichtTarif::GeburtsdatumAusKalender()
{
    Tdm_haftpflichttarif& m = M();
    // Writing the picked date has run the birth-date rule, which tells an applicant under
    // age and keeps the date; the message is then not repeated here, only the date goes.
    const bool gemeldet = m.AlterGemeldet();
    if (m.AlterErreicht())
        return;
    // Called for its message only; the result is known to be negative by now.
    if (!gemeldet)
        m.CheckAlter();
    // An empty QVariant removes the date, so CheckLeistungen will then see it as geburtsdatumLeer.
    WriteField(m.q_antrag, QStringLiteral("geburtsdatum"), QVariant());
}

// ---------------------------------------------------------------------------------------
// Checks

bool TF_HaftpflichtTarif::CheckLeistungen()
{
    Tdm_haftpflichttarif& m = M();
    MemTable& l = m.q_leistungen;
    // Ends the open edit first, so the values checked are those stored in the row.
    PostIfEditing(l);
    // Without a row the text is empty, so a missing row looks like missing entries and does not
    // lead to a read from an empty table.
    auto text = [&l](const char* f) { return HatZeile(l) ? l.fieldByName(QString::fromLatin1(f)).asString() : QString(); };
    haftpflicht::LeistungsAngaben a;
    a.ort = text("Ort");
    a.plz = text("PLZ");
    a.strasse = text("Strasse");
    a.hnr = text("HNr");
    // A missing application row counts as a missing birth date.
    a.geburtsdatumLeer = !HatZeile(m.q_antrag) || m.q_antrag.fieldByName(QStringLiteral("geburtsdatum")).isNull();
    a.typPrivat = Flag(l, "Typ_Privat");
    a.typTierhalter = Flag(l, "Typ_Tierhalter");
    a.typHausbesitzer = Flag(l, "Typ_Hausbesitzer");
    a.typBauherren = Flag(l, "Typ_Bauherren");
    a.typGewaesserschaden = Flag(l, "Typ_Gewaesserschaden");
    a.tarif = Int(l, "Tarif");
    const QString fehlt = haftpflicht::FehlendeLeistungsangabe(a);
    // An empty name means that nothing is missing.
    if (!fehlt.isEmpty()) {
        ShowMessageForm(haftpflicht::LeistungsangabeMeldung(fehlt));
        return false;
    }
    return m.CheckAlter();
}

// ---------------------------------------------------------------------------------------
// IWDDataNotifier

void TF_HaftpflichtTarif::ShowMessageForm(const QString& pMsg) { TF_Modul::ShowMessageForm(pMsg); }
// The class name in front is needed: without it the method would call itself without end.
bool TF_HaftpflichtTarif::ShowMessageFormQuestion(const QString& pMsg) { return TF_Modul::ShowMessageFormQuestion(pMsg); }
int TF_HaftpflichtTarif::ShowMessageFormChoice(const QString& pMsg, const QStringList& pCaptions)
{
    return TF_Modul::ShowMessageFormChoice(pMsg, pCaptions);
}

// The shared window base does the work under names starting with Kx; these methods only connect
// the notifier interface to it.
void TF_HaftpflichtTarif::ShowLeistungen(bool pShow) { KxShowLeistungen(pShow); }
void TF_HaftpflichtTarif::TarifartChanged(int pTarifart) { KxTarifartChanged(pTarifart); }
void TF_HaftpflichtTarif::AusfertigungsgrundChanged() { KxAusfertigungsgrundChanged(); }
// The number is not needed, because ApplyOptionRules reads the variant from the row itself.
void TF_HaftpflichtTarif::VarianteChanged(int /*pVariante*/) {}
void TF_HaftpflichtTarif::SomeFieldChanged() { KxSomeFieldChanged(); }
bool TF_HaftpflichtTarif::ShowEinwilligungserklaerung() { return KxShowEinwilligungserklaerung(); }
void TF_HaftpflichtTarif::ShowZahlweise(int pMaxValue) { KxShowZahlweise(pMaxValue); }
void TF_HaftpflichtTarif::ActivateMaskEdits(bool pAktive) { KxActivateMaskEdits(pAktive); }
void TF_HaftpflichtTarif::TarifChanged(int pTarifID) { KxTarifChanged(pTarifID); }
// A tariff of 0 closes variant, sum and options; any positive one opens variant and sum, while the
// options wait for the next run of the rules.
void TF_HaftpflichtTarif::WDTarifChanged(int pTarif) { EnableLeistungen(pTarif > 0); }
// Passes false because this is a change and not a load, so options that no longer fit may be
// cleared from the row.
void TF_HaftpflichtTarif::LeistungChanged() { ApplyOptionRules(false); }

}  // namespace zl24
