// Accident window: the benefit panels of a person — their visibility, the enabling of the
// inputs by the basic invalidity, their order, and the window's part of the rules that
// run when risk group or variant change.
#include "tariffwindows/u_unfalltarif.h"

#include "platform/widgets/dbwidgets.h"
#include "tariffs/d_unfalltarif_util.h"

#include "ui_u_unfalltarif_leistungen.h"

#include "platform/system/messages.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QScopeGuard>

namespace zl24 {

namespace {
// Shows and enables the benefit inputs of the current person and carries out the rules that follow
// a change of risk group or variant. The decisions are made by functions of the unfall namespace;
// the window gathers their input and applies the answer to widgets, list filters and records.
// GefahrengruppeChanged is the main path: it reloads rates where needed, collects the facts in
// LeistungsRegelEingabe and passes the result to ApplyLeistungsRegeln. Copying benefits and the
// deactivation switches go through it as well. RecordFieldOrder has to run before panels are
// moved, because ReOrderElements restores the order recorded there.
bool HasPerson(const MemTable& p) { return p.active() && !p.isEmpty(); }
int Int(const MemTable& t, const char* name) { return t.fieldByName(QString::fromLatin1(name)).asInteger(); }

// Shown panels lay out the benefit group, and the page around it, once each; while this
// lives they are laid out once, when it ends (as a show does, up to the page control).
class EinmalLayouten {
public:
    // Nesting is allowed: an inner object finds the layout already disabled, notes that in m_an
    // and does nothing at its end, so the layout runs once, when the outer object goes.
    explicit EinmalLayouten(QWidget* group)
        : m_group(group), m_layout(group->layout()), m_an(m_layout && m_layout->isEnabled())
    {
        if (m_an)
            m_layout->setEnabled(false);
    }
    ~EinmalLayouten()
    {
        if (!m_an)
            return;
        m_layout->setEnabled(true);
        // Goes from the group up through its parents and stops at the first one that is hidden or
        // has no layout, or after the window itself. A hidden group is therefore not laid out
        // here.
        for (QWidget* w = m_group; w && w->isVisible() && w->layout(); w = w->parentWidget()) {
            w->layout()->activate();
            if (w->isWindow())
                break;
        }
    }
    EinmalLayouten(const EinmalLayouten&) = delete;
    EinmalLayouten& operator=(const EinmalLayouten&) = delete;

private:
    QWidget* m_group;
    QLayout* m_layout;
    // Has to stay declared after m_layout: its initial value reads m_layout, and members are
    // initialized in the order of their declaration.
    bool m_an;
};
}  // namespace

// Looks in the recorded names first and searches the group only for a name not found there. An
// unknown name gives null, which the callers check.
QWidget* TF_Unfalltarif::LeistungsControl(const QString& name) const
{
    if (QWidget* w = m_leistungsControls.value(name))
        return w;
    return uiLeistungen->gb_leistungen->findChild<QWidget*>(name);
}

// The panels keep the sequence of the form: their layout positions are recorded once.
void TF_Unfalltarif::RecordFieldOrder()
{
    // Both lists are rebuilt from the layout as it stands at this moment, so a call after panels
    // have moved would record the moved order.
    fieldOrder.clear();
    m_leistungsControls.clear();
    for (QWidget* w : uiLeistungen->gb_leistungen->findChildren<QWidget*>())
        if (!w->objectName().isEmpty() && !m_leistungsControls.contains(w->objectName()))
            m_leistungsControls.insert(w->objectName(), w);
    QLayout* lay = uiLeistungen->gb_leistungen->layout();
    // The position counts every layout item, also those without a widget. Panel, spacer, panel
    // gives the positions 0 and 2, which fit insertWidget later.
    for (int i = 0; i < lay->count(); ++i) {
        QWidget* w = lay->itemAt(i)->widget();
        if (w && !w->objectName().isEmpty())
            fieldOrder.append({i, w->objectName()});
    }
    // ReOrderElements fills the layout from the front and relies on ascending positions.
    std::sort(fieldOrder.begin(), fieldOrder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TF_Unfalltarif::ReOrderElements()
{
    // Inserting at a position needs a box layout; with another kind the order is left as it is.
    auto* lay = qobject_cast<QBoxLayout*>(uiLeistungen->gb_leistungen->layout());
    if (!lay)
        return;
    // Going upwards, each panel is set when those before it are in place. Recorded as A, B, C and
    // now standing as B, A, C, the layout gets A at 0; B and C are then right and are skipped.
    for (const auto& [pos, name] : fieldOrder) {
        QWidget* w = LeistungsControl(name);
        // A widget that now has another parent is passed over, as inserting it would pull it back
        // into the group.
        if (!w || w->parentWidget() != uiLeistungen->gb_leistungen || lay->indexOf(w) == pos)
            continue;
        lay->removeWidget(w);
        lay->insertWidget(pos, w);
    }
}

void TF_Unfalltarif::ApplyPanelVisibility(const PanelVisibility& visibility)
{
    const EinmalLayouten einmal(uiLeistungen->gb_leistungen);
    for (auto it = visibility.cbegin(); it != visibility.cend(); ++it) {
        // A panel that keeps its state is left alone.
        QWidget* w = LeistungsControl(it.key());
        // Hidden and wanted visible, or the reverse, means a change is due. isHidden tells the
        // panel's own state, while isVisible would also be false for a shown panel on a page not
        // displayed.
        if (w && w->isHidden() == it.value())
            w->setVisible(it.value());
    }
    ReOrderElements();
}

// ---------------------------------------------------------------------------------------
// Enabling of the benefit inputs

namespace {
// A sum of the person: while its editor holds a typed text, that text as a whole number.
std::optional<int> Summe(const MemTable& p, DbLineEdit* e, const char* field)
{
    // The typed text is read the German way: 50.000 gives 50000. A cleared editor gives no value
    // even if the record still holds one, and text that is not a whole number gives 0.
    if (e->isEditorModified()) {
        const QString t = e->text().trimmed();
        if (t.isEmpty())
            return std::nullopt;
        return QLocale(QLocale::German).toInt(t);
    }
    const Field& f = p.fieldByName(QString::fromLatin1(field));
    if (f.isNull())
        return std::nullopt;
    return f.asInteger();
}

// Keeps null apart from 0, so the rules can tell a missing sum from a sum of zero. It reads the
// record, not what is being typed.
std::optional<int> Wert(const MemTable& p, const char* field)
{
    const Field& f = p.fieldByName(QString::fromLatin1(field));
    if (f.isNull())
        return std::nullopt;
    return f.asInteger();
}

// No value means no decision: the widget keeps its present state.
void Aktiv(QWidget* w, const std::optional<bool>& on)
{
    if (on)
        w->setEnabled(*on);
}
}  // namespace

void TF_Unfalltarif::ApplyFreigabe(const unfall::EingabeFreigabe& f)
{
    auto* L = uiLeistungen.get();
    Aktiv(L->chk_verbessGliedertaxe, f.gliedertaxe);
    Aktiv(L->lc_gliedertaxe, f.gliedertaxe);
    Aktiv(L->e_unfalltod, f.unfalltod);
    Aktiv(L->e_unfallrente, f.unfallrente);
    Aktiv(L->chk_unfallrenteVerdopplung, f.rentenCheckboxen);
    Aktiv(L->chk_unfallrenteVerdopplung100, f.rentenCheckboxen);
    Aktiv(L->e_BezugsrechtTod, f.BezugsrechtTod);
    // An enabled birth date still follows the beneficiary ("entfällt" has none): it is
    // set once to where it ends, not enabled and disabled again on every keystroke.
    std::optional<bool> geborenAm = f.BezugsrechtTodGeborenAm;
    if (geborenAm.value_or(false) && HasPerson(dm_unfalltarif->Personendaten))
        geborenAm = unfall::BezugsrechtGeborenAmAktiv(
            dm_unfalltarif->Personendaten.fieldByName(QStringLiteral("BezugsrechtTod")).asString());
    // Enabled needs both the decision and a beneficiary with a birth date; a decision against it
    // passes through unchanged.
    Aktiv(L->e_BezugsrechtTodGeborenAm, geborenAm);
    Aktiv(L->chk_SorglosPaket, f.SorglosPaket);
    Aktiv(L->lc_Mitwirkungsanteil, f.Mitwirkungsanteil);
    Aktiv(L->e_khtg, f.khtg);
    Aktiv(L->e_uebergangsleistung, f.uebergangsleistung);
    Aktiv(L->chk_knochenbruchklausel, f.knochenbruchklausel);
    Aktiv(L->chk_Familienhilfe, f.Familienhilfe);
    Aktiv(L->chk_RehaManagement, f.RehaManagement);
    Aktiv(L->chk_AmbulanteHilfeleistung, f.AmbulanteHilfeleistung);
    Aktiv(L->e_KindSchulausfallgeld, f.KindSchulausfallgeld);
    Aktiv(L->e_RowOberschenkelhalsbruch, f.RowOberschenkelhalsbruch);
    Aktiv(L->lc_kosmetischeOperationen, f.kosmetischeOperationen);
    Aktiv(L->lc_einmalzahlungErkrankung, f.einmalzahlungErkrankung);
    Aktiv(L->e_Jahresbrutto, f.Jahresbrutto);
    // Set on every call, unlike the inputs above, which may keep their state.
    L->l_grundinvaliditaetErfassen->setVisible(f.hinweisSichtbar);
}

void TF_Unfalltarif::EnableEingabe(bool pEnable)
{
    const MemTable& p = dm_unfalltarif->Personendaten;
    if (!HasPerson(p))
        return;
    auto* L = uiLeistungen.get();
    // A sum being typed counts with its typed value.
    const auto f = unfall::EnableEingabe(Int(p, "gefahrengruppe"), pEnable, !L->gb_leistungen->isHidden(),
                                         Summe(p, L->e_grundinvaliditaet, "grundinvaliditaet"),
                                         Summe(p, L->e_unfalltod, "unfalltod"), Summe(p, L->e_unfallrente, "unfallrente"),
                                         p.fieldByName(QStringLiteral("BezugsrechtTod")).asString());
    // Without an answer all inputs stay as they are.
    if (f)
        ApplyFreigabe(*f);
}

void TF_Unfalltarif::EnableEingabeByGrundinvaliditaet()
{
    const MemTable& p = dm_unfalltarif->Personendaten;
    if (!HasPerson(p))
        return;
    // isVisibleTo tells whether the panel would show if the group did, so a hidden page does not
    // change the decision. Whether the sum is null is taken from the record, while EnableEingabe
    // goes on to use typed text.
    EnableEingabe(unfall::FreigabeDurchGrundinvaliditaet(
        Int(p, "gefahrengruppe"), uiLeistungen->p_grundinvaliditaet->isVisibleTo(uiLeistungen->gb_leistungen),
        p.fieldByName(QStringLiteral("grundinvaliditaet")).isNull()));
}

void TF_Unfalltarif::SetBenefitGroupVisibility()
{
    const MemTable& p = dm_unfalltarif->Personendaten;
    if (!HasPerson(p))
        return;
    const bool shown = unfall::LeistungenSichtbar(Int(p, "IstInaktiv") != 0,
                                                  !p.fieldByName(QStringLiteral("Geburtsdatum")).isNull(),
                                                  p.fieldByName(QStringLiteral("taetigkeit")).asString());
    // Shown before the inputs are enabled, because EnableEingabe looks at whether the group is
    // hidden.
    uiLeistungen->gb_leistungen->setVisible(shown);
    if (shown)
        EnableEingabeByGrundinvaliditaet();
}

void TF_Unfalltarif::EnableBezugsrechtGeburtsdatum()
{
    const MemTable& p = dm_unfalltarif->Personendaten;
    if (!HasPerson(p))
        return;
    // The same rule as in ApplyFreigabe, for a change of the beneficiary alone.
    uiLeistungen->e_BezugsrechtTodGeborenAm->setEnabled(
        unfall::BezugsrechtGeborenAmAktiv(p.fieldByName(QStringLiteral("BezugsrechtTod")).asString()));
}

// ---------------------------------------------------------------------------------------
// Risk group or variant changed

namespace {
// All rows of a list with the three variant marks, in entry order, whatever its filter.
std::vector<unfall::ListenEintrag> Eintraege(const MemTable& t)
{
    std::vector<unfall::ListenEintrag> liste;
    if (!t.active())
        return liste;
    // The slots are looked up once for the whole loop; allRowValues gives a row by slot.
    const int id = t.fieldByName(QStringLiteral("ID")).slot();
    const int k1 = t.fieldByName(QStringLiteral("kennzeichen_Variante1")).slot();
    const int k2 = t.fieldByName(QStringLiteral("kennzeichen_Variante2")).slot();
    const int k3 = t.fieldByName(QStringLiteral("kennzeichen_Variante3")).slot();
    for (int i = 0; i < t.allRowCount(); ++i) {
        const QList<QVariant> row = t.allRowValues(i);
        liste.push_back({row.value(id).toInt(), row.value(k1).toInt(), row.value(k2).toInt(), row.value(k3).toInt()});
    }
    return liste;
}

// A list filter of the rules: empty text switches the filter off.
void ListenFilter(MemTable& t, const std::optional<QString>& filter)
{
    // Three cases: no value leaves the filter alone, an empty text switches it off, and another
    // text sets it.
    if (!filter || !t.active())
        return;
    if (filter->isEmpty()) {
        // Switched off before the text is cleared, and below the text is set before switching on,
        // so the filter is not active with an empty text.
        t.setFiltered(false);
        t.setFilter(QString());
    } else {
        t.setFilter(*filter);
        t.setFiltered(true);
    }
}

bool HatWert(const Field& f, const QVariant& wert)
{
    // Null equals null alone. A rule that wants 0 in a null field therefore causes a write, and
    // one that wants null in a null field does not.
    if (wert.isNull() || f.isNull())
        return wert.isNull() && f.isNull();
    return f.value() == wert;
}
}  // namespace

unfall::LeistungsRegelEingabe TF_Unfalltarif::LeistungsRegelEingabe() const
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    const MemTable& p = m.Personendaten;
    unfall::LeistungsRegelEingabe e;
    e.gefahrengruppe = Int(p, "gefahrengruppe");
    e.variante = Int(p, "ZusatzpaketPremium");
    e.altersgrenzenDeaktiviert = Int(p, "Deakt_AlterDynamisierung") != 0;
    // Without an application the tariff ID keeps the default of the structure.
    if (HasPerson(m.Formulardaten))
        e.tarifID = Int(m.Formulardaten, "TarifID");
    e.varianteNachbearbeitung = m.IsVarianteChangedPostProcess;
    // Groups run from 1 to 5 and the rates from 0 to 4, so group 3 reads LeistungBeitrag[2].
    // Another number must not reach the array; rates and text then stay unset.
    if (e.gefahrengruppe >= 1 && e.gefahrengruppe <= 5) {
        e.raten = unfall::RatenFakten::aus(m.LeistungBeitrag[e.gefahrengruppe - 1]);
        const QString text = m.GetBeitragsBefreigungAbMonate(e.variante, e.gefahrengruppe, false);
        // The text for a missing benefit is not passed on as if it were a real one; the field
        // stays unset instead.
        if (text != m.NichtVorhandenText())
            e.beitragsbefreiungText = text;
    }
    e.grundinvaliditaet = Wert(p, "grundinvaliditaet");
    e.unfalltod = Wert(p, "unfalltod");
    e.unfallrente = Wert(p, "unfallrente");
    e.progression = Wert(p, "progression");
    e.verbessGliedertaxe = Wert(p, "verbessGliedertaxe");
    e.kosmetischeOperationen = Wert(p, "kosmetischeOperationen");
    e.einmalzahlungErkrankung = Wert(p, "einmalzahlungErkrankung");
    e.BezugsrechtTod = p.fieldByName(QStringLiteral("BezugsrechtTod")).asString();
    e.progressionListe = Eintraege(m.q_progression);
    e.gliedertaxeListe = Eintraege(m.lut_gliedertaxe);
    const MemTable& k = m.q_kosmetischeOperation;
    // Row 0 is read directly, without moving the cursor. With the age limits switched off, or with
    // an empty list, there is no first ID.
    if (!e.altersgrenzenDeaktiviert && k.active() && !k.isEmpty())
        e.kosmetikErsteID = k.rowValue(0, k.fieldByName(QStringLiteral("ID")).index()).toInt();
    e.progressionSichtbar = uiLeistungen->p_progression->isVisibleTo(uiLeistungen->gb_leistungen);
    e.leistungenSichtbar = !uiLeistungen->gb_leistungen->isHidden();
    return e;
}

void TF_Unfalltarif::ApplyLeistungsRegeln(const unfall::LeistungsRegelErgebnis& r)
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    auto* L = uiLeistungen.get();
    // True once this method has opened the edit itself; the guard below posts only in that case.
    bool personBegonnen = false;
    // Created before the guard and so destroyed after it: the reordering in the guard still
    // happens with the layout off, and one pass at the end covers everything.
    const EinmalLayouten einmal(L->gb_leistungen);
    p.disableControls();
    p.autoCalcFields = false;
    // Runs on every way out, also after an exception. Calculated fields and controls are on again
    // before the person is posted or refreshed, so the window shows the final values.
    const auto restore = qScopeGuard([&] {
        p.autoCalcFields = true;
        p.enableControls();
        // An edit begun here is posted here; one under way stays with its owner.
        if (personBegonnen && unfall::IsEditing(p))
            p.post();
        // Refreshing posts: an edit someone else began is only recalculated.
        if (r.personenAktualisieren) {
            if (unfall::IsEditing(p))
                p.refreshCalcFields();
            else
                p.refresh();
        }
        ReOrderElements();
    });

    L->rg_Beitragsbefreiung->setEnabled(r.beitragsbefreiungAktiv);
    // When the option is not available, its old caption remains on the disabled group.
    if (r.beitragsbefreiungAktiv)
        L->rg_Beitragsbefreiung->setItemCaption(0, r.beitragsbefreiungText);

    for (const unfall::Beschriftung& b : r.beschriftungen)
        if (auto* label = qobject_cast<QLabel*>(LeistungsControl(b.name)))
            label->setText(b.text);
    // The first item, number 0, keeps its caption; the rules rename the second and third.
    L->grb_variante->setItemCaption(1, r.varianteExclusiv);
    L->grb_variante->setItemCaption(2, r.variantePremium);

    PanelVisibility sichtbar;
    for (const unfall::Sichtbarkeit& s : r.panels)
        sichtbar.insert(s.name, s.sichtbar);
    ApplyPanelVisibility(sichtbar);
    // The condition asks whether there is a decision, not whether it is yes: a decision to hide
    // also enters the block.
    if (r.rentenCheckboxenSichtbar) {
        L->chk_unfallrenteVerdopplung->setVisible(*r.rentenCheckboxenSichtbar);
        L->chk_unfallrenteVerdopplung100->setVisible(*r.rentenCheckboxenSichtbar);
    }
    if (r.inklusiveSichtbar) {
        L->l_inklusive90->setVisible(*r.inklusiveSichtbar);
        L->l_inklusive100->setVisible(*r.inklusiveSichtbar);
    }

    // Any other setting leaves the filter as it stands, including the one GefahrengruppeChanged
    // may have set just before.
    if (r.kosmetikListe == unfall::KosmetikListe::Ungefiltert)
        ListenFilter(m.q_kosmetischeOperation, QString());
    ListenFilter(m.lut_gliedertaxe, r.gliedertaxeFilter);
    ListenFilter(m.q_progression, r.progressionFilter);

    // A value the record already holds is not written again: a write runs the field's rules.
    const bool antragDa = HasPerson(m.Formulardaten);
    for (const unfall::FeldAenderung& f : r.felder) {
        // Fields of the application go through WriteAntrag and do not open an edit of the person.
        // Without an application they are skipped.
        if (f.tabelle == unfall::Tabelle::Antrag) {
            if (antragDa && !HatWert(m.Formulardaten.fieldByName(f.feld), f.wert))
                WriteAntrag(f.feld, f.wert);
            continue;
        }
        Field& field = p.fieldByName(f.feld);
        if (HatWert(field, f.wert))
            continue;
        // The edit begins with the first value that really differs. If all values match, the
        // person stays unedited and the guard has nothing to post.
        if (!unfall::IsEditing(p)) {
            p.edit();
            personBegonnen = true;
        }
        field.setValue(f.wert);
    }

    // These checks come after the new values, so they judge the person as the rules have left it.
    if (r.modulPruefungen) {
        m.CheckSchwereErkrankungen();
        m.CheckProgression(-1);
        m.SetMitwirkungsanteil();
    }
    if (r.tarifartAktiv)
        L->rg_Tarifart->setEnabled(*r.tarifartAktiv);
    // Comes after the fields are written, because ApplyFreigabe reads the beneficiary from the
    // record and the rules may just have changed it.
    if (r.freigabe)
        ApplyFreigabe(*r.freigabe);
}

void TF_Unfalltarif::GefahrengruppeChanged()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    if (!HasPerson(p))
        return;
    const int g = Int(p, "gefahrengruppe");
    // Without a risk group there are no rates or rules to apply, so the window stays as it is.
    if (g <= 0)
        return;
    // Senior groups price with the rates of the tariff's senior variant.
    const int tarif = HasPerson(m.Formulardaten) ? Int(m.Formulardaten, "TarifID") : 0;
    // The rates have to be loaded before the input is collected, which copies them out of
    // LeistungBeitrag. A successful load also resets the flag for a shown failure.
    if (const auto laden = unfall::RatenVorDenRegeln(g, tarif, m.IsVarianteChangedPostProcess)) {
        if (m.LoadLeistungenBeitrag(m.RatenDatum(), laden->tarifID, laden->variante))
            m_ratesReloadFailureShown = false;
    }
    // Done before LeistungsRegelEingabe takes the first ID of this list. With the age limits
    // switched off it is left out.
    if (Int(p, "Deakt_AlterDynamisierung") == 0)
        m.SetKosmetischeOperationFilter();
    const unfall::LeistungsRegelErgebnis r = unfall::LeistungsRegeln(LeistungsRegelEingabe());
    if (r.aktiv)
        ApplyLeistungsRegeln(r);
}

// ---------------------------------------------------------------------------------------
// Copying the benefits of the first person, deactivation switches

void TF_Unfalltarif::LeistungenUebernehmen()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    // Text still in the editors goes into the record first; if that is refused, nothing is copied.
    if (!HasPerson(p) || !dsPersonen->updateRecord())
        return;
    {
        p.disableControls();
        p.autoCalcFields = false;
        const auto restore = qScopeGuard([&p] {
            p.autoCalcFields = true;
            p.enableControls();
        });
        // A pending edit is posted before the cursor leaves the person for the first one.
        if (p.state() != TableState::Browse)
            p.post();
        const int current = p.recNo();
        // Leaving here also runs the guard, so controls and calculated fields are switched on
        // again.
        if (!unfall::LeistungenUebernehmenErlaubt(current, p.state() == TableState::Browse))
            return;
        const QStringList& felder = unfall::LeistungenUebernehmenFelder();
        QStringList werte;
        // All values are collected as text from the first person before the cursor goes back, so
        // the edit below concerns the target person alone.
        p.first();
        for (const QString& f : felder)
            werte << p.fieldByName(f).asString();
        p.setRecNo(current);
        p.edit();
        // A value the person already has is not written again: a write runs the field's
        // rules (the variant's reloads the rates).
        for (int i = 0; i < felder.size(); ++i) {
            Field& field = p.fieldByName(felder[i]);
            const QString& wert = werte[i];
            if (field.asString() != wert)
                field.setAsString(wert);
        }
        // Both calls work inside the edit begun above. ApplyLeistungsRegeln finds it open and
        // leaves the posting to this method, so the copied values and what the rules change are
        // posted together.
        m.GebursdatumChanged();
        GefahrengruppeChanged();
        p.post();
    }
    // The copy was written without pricing: the person's premiums now, with the
    // calculated fields on again, so that its benefit lines, its annual premium and its
    // box below the benefits show them at once.
    m.RefreshLeistungen();
}

void TF_Unfalltarif::DeaktivierungChanged()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    // While an offer is being loaded the stored switches are taken as they are, without running
    // the rules.
    if (m.IsLoading || !HasPerson(p))
        return;
    // An edit already under way is continued, but the post at the end closes it in either case.
    if (p.state() == TableState::Browse)
        p.edit();
    m.GebursdatumChanged();
    GefahrengruppeChanged();
    p.post();
}

// ---------------------------------------------------------------------------------------
// Target premium

namespace {
// Created on first use and shared by all windows of this kind, so a dialog set once applies to
// each of them.
TF_Unfalltarif::ZielpraemieDialog& ZielpraemieEingabe()
{
    static TF_Unfalltarif::ZielpraemieDialog dialog;
    return dialog;
}
}  // namespace

// An empty function brings the standard input box back.
void TF_Unfalltarif::SetZielpraemieDialog(ZielpraemieDialog dialog) { ZielpraemieEingabe() = std::move(dialog); }

void TF_Unfalltarif::Zielpraemie()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    if (!HasPerson(m.Personendaten))
        return;
    QString antwort;
    if (ZielpraemieEingabe()) {
        antwort = ZielpraemieEingabe()(this);
    } else {
        bool ok = false;
        antwort = QInputDialog::getText(this, unfall::kZielpraemieTitel, unfall::kZielpraemieFrage, QLineEdit::Normal,
                                        QString(), &ok);
        // Cancelling is turned into an empty answer, so both ways of asking are judged by
        // ZielpraemieLesen.
        if (!ok)
            antwort.clear();
    }
    const unfall::ZielpraemieAntwort z = unfall::ZielpraemieLesen(antwort);
    // An invalid answer shows its message, an amount adjusts the benefits, and any other kind of
    // answer ends without effect.
    if (z.art == unfall::ZielpraemieAntwort::Art::Ungueltig)
        Messages::ShowMessage(z.meldung);
    else if (z.art == unfall::ZielpraemieAntwort::Art::Betrag)
        m.LeistungsAnpassungBeitrag(z.betrag);
}

}  // namespace zl24
