// Accident window: the benefit panels of a person — their visibility, the enabling of the
// inputs by the basic invalidity, their order, and the window's part of the rules that
// run when risk group or variant change.
#include "tariffwindows/u_unfalltarif.h"

#include "platform/widgets/dbwidgets.h"

#include "ui_u_unfalltarif_leistungen.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLocale>
#include <QRadioButton>
#include <QScopeGuard>

namespace zl24 {

namespace {
bool HasPerson(const MemTable& p) { return p.active() && !p.isEmpty(); }
int Int(const MemTable& t, const char* name) { return t.fieldByName(QString::fromLatin1(name)).asInteger(); }
}  // namespace

// The panels keep the sequence of the form: their layout positions are recorded once.
void TF_Unfalltarif::RecordFieldOrder()
{
    fieldOrder.clear();
    QLayout* lay = uiLeistungen->gb_leistungen->layout();
    for (int i = 0; i < lay->count(); ++i) {
        QWidget* w = lay->itemAt(i)->widget();
        if (w && !w->objectName().isEmpty())
            fieldOrder.append({i, w->objectName()});
    }
    std::sort(fieldOrder.begin(), fieldOrder.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TF_Unfalltarif::ReOrderElements()
{
    auto* lay = qobject_cast<QBoxLayout*>(uiLeistungen->gb_leistungen->layout());
    if (!lay)
        return;
    for (const auto& [pos, name] : fieldOrder) {
        QWidget* w = uiLeistungen->gb_leistungen->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        if (!w || lay->indexOf(w) == pos)
            continue;
        lay->removeWidget(w);
        lay->insertWidget(pos, w);
    }
}

void TF_Unfalltarif::ApplyPanelVisibility(const PanelVisibility& visibility)
{
    for (auto it = visibility.cbegin(); it != visibility.cend(); ++it) {
        if (QWidget* w = uiLeistungen->gb_leistungen->findChild<QWidget*>(it.key()))
            w->setVisible(it.value());
    }
    ReOrderElements();
}

// ---------------------------------------------------------------------------------------
// Enabling of the benefit inputs

void TF_Unfalltarif::EnableEingabe(bool pEnable)
{
    if (uiLeistungen->gb_leistungen->isHidden())
        return;
    const MemTable& p = dm_unfalltarif->Personendaten;
    if (!HasPerson(p))
        return;
    auto* L = uiLeistungen.get();
    const QList<QWidget*> gliedertaxe = {L->chk_verbessGliedertaxe, L->lc_gliedertaxe};
    const QList<QWidget*> rentenChecks = {L->chk_unfallrenteVerdopplung, L->chk_unfallrenteVerdopplung100};
    const QList<QWidget*> weitere = {L->e_khtg, L->e_uebergangsleistung, L->chk_knochenbruchklausel, L->chk_Familienhilfe,
                                     L->chk_RehaManagement, L->chk_AmbulanteHilfeleistung, L->e_KindSchulausfallgeld,
                                     L->e_RowOberschenkelhalsbruch, L->lc_kosmetischeOperationen,
                                     L->lc_einmalzahlungErkrankung, L->e_Jahresbrutto};
    auto set = [](const QList<QWidget*>& ws, bool on) {
        for (QWidget* w : ws)
            w->setEnabled(on);
    };
    // A sum being typed counts with its typed value.
    auto amount = [&p](DbLineEdit* e, const char* field) {
        if (e->isEditorModified())
            return QLocale(QLocale::German).toInt(e->text().trimmed());
        return Int(p, field);
    };
    const int g = Int(p, "gefahrengruppe");
    if (g == 5) {
        set(gliedertaxe, pEnable);
        set(rentenChecks, pEnable);
        L->e_BezugsrechtTodGeborenAm->setEnabled(pEnable);
        L->e_unfalltod->setEnabled(true);
        L->e_unfallrente->setEnabled(true);
        if (pEnable)
            EnableBezugsrechtGeburtsdatum();
        const bool summe = amount(L->e_unfalltod, "unfalltod") > 0 || amount(L->e_unfallrente, "unfallrente") > 0;
        set(weitere, summe && pEnable);
        L->e_BezugsrechtTod->setEnabled(summe && pEnable);
        L->l_grundinvaliditaetErfassen->hide();
        return;
    }
    const bool grund = amount(L->e_grundinvaliditaet, "grundinvaliditaet") != 0;
    set(gliedertaxe, pEnable);
    set(rentenChecks, pEnable);
    set({L->e_unfalltod, L->e_unfallrente, L->e_BezugsrechtTod, L->e_BezugsrechtTodGeborenAm, L->chk_SorglosPaket,
         L->lc_Mitwirkungsanteil},
        pEnable);
    set(weitere, grund && pEnable);
    L->l_grundinvaliditaetErfassen->setVisible(!grund);
    if (pEnable)
        EnableBezugsrechtGeburtsdatum();
}

void TF_Unfalltarif::EnableEingabeByGrundinvaliditaet()
{
    const MemTable& p = dm_unfalltarif->Personendaten;
    if (!HasPerson(p))
        return;
    if (Int(p, "gefahrengruppe") == 5)
        EnableEingabe(true);
    else if (uiLeistungen->p_grundinvaliditaet->isVisibleTo(uiLeistungen->gb_leistungen))
        EnableEingabe(!p.fieldByName(QStringLiteral("grundinvaliditaet")).isNull());
    else
        EnableEingabe(true);
}

void TF_Unfalltarif::SetBenefitGroupVisibility()
{
    const MemTable& p = dm_unfalltarif->Personendaten;
    if (!HasPerson(p))
        return;
    const bool shown = Int(p, "IstInaktiv") == 0 && !p.fieldByName(QStringLiteral("Geburtsdatum")).isNull() &&
                       !p.fieldByName(QStringLiteral("taetigkeit")).asString().isEmpty();
    uiLeistungen->gb_leistungen->setVisible(shown);
    if (shown)
        EnableEingabeByGrundinvaliditaet();
}

void TF_Unfalltarif::EnableBezugsrechtGeburtsdatum()
{
    const MemTable& p = dm_unfalltarif->Personendaten;
    if (!HasPerson(p))
        return;
    uiLeistungen->e_BezugsrechtTodGeborenAm->setEnabled(p.fieldByName(QStringLiteral("BezugsrechtTod")).asString() !=
                                                        QStringLiteral("entfällt"));
}

void TF_Unfalltarif::RefreshBeitragsbefreiungCaption()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    const MemTable& p = m.Personendaten;
    MemTable& a = m.Formulardaten;
    if (!HasPerson(p) || !a.active() || a.isEmpty())
        return;
    const QString text = m.GetBeitragsBefreigungAbMonate(Int(p, "ZusatzpaketPremium"), Int(p, "gefahrengruppe"), false);
    DbRadioGroup* group = uiLeistungen->rg_Beitragsbefreiung;
    if (!text.isEmpty() && text != m.NichtVorhandenText()) {
        group->setItemCaption(0, QStringLiteral("beitragsfrei bis ") + text);
        group->setEnabled(true);
    } else {
        group->setEnabled(false);
        if (Int(a, "BeitragsbefreieungArbeitslosigkeit") != 0)
            WriteAntrag(QStringLiteral("BeitragsbefreieungArbeitslosigkeit"), 0);
    }
}

// ---------------------------------------------------------------------------------------
// Risk group or variant changed

void TF_Unfalltarif::GefahrengruppeChanged()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    if (!HasPerson(p))
        return;
    const int g = Int(p, "gefahrengruppe");
    if (g <= 0)
        return;
    const int v = Int(p, "ZusatzpaketPremium");
    auto* L = uiLeistungen.get();

    // 1. Senior groups price with the rates of the tariff's senior variant.
    if (!m.IsVarianteChangedPostProcess && (g == 4 || g == 5)) {
        const int tarif = Int(m.Formulardaten, "TarifID");
        const Field& datum = m.Formulardaten.fieldByName(QStringLiteral("AntragDatum"));
        if (m.LoadLeistungenBeitrag(datum.isNull() ? Now() : datum.asDateTime(), tarif, tarif > 2 ? 3 : 0))
            m_ratesReloadFailureShown = false;
    }
    // 2. The unemployment-waiver caption.
    RefreshBeitragsbefreiungCaption();
    // 3. Label defaults.
    L->l_BergungsRettungskosten->setText(QStringLiteral("100.000 €"));
    L->l_RehaManagement_Standard->setText(QStringLiteral("30.000 €"));
    L->chk_RehaManagement->show();
    // 4. Variant captions with the rate record's postfix.
    const QString postfix = m.LeistungBeitrag[g - 1].PostfixVariante;
    L->grb_variante->setItemCaption(1, QStringLiteral("Exclusiv") + postfix);
    L->grb_variante->setItemCaption(2, QStringLiteral("Premium") + postfix);
    Q_UNUSED(v);

    // 5. to 7. Which panels show is the benefit-panel rules' answer; until it is given
    // every panel keeps its state.
    ApplyPanelVisibility({});

    // 8. The module's checks after the panels.
    m.CheckSchwereErkrankungen();
    m.CheckProgression(-1);
    m.SetMitwirkungsanteil();
    if (!L->rg_Tarifart->isEnabled() && Int(m.Formulardaten, "Tarifart") != 1)
        WriteAntrag(QStringLiteral("Tarifart"), 1);
    EnableEingabeByGrundinvaliditaet();
    // 9. Order.
    ReOrderElements();
}

// ---------------------------------------------------------------------------------------
// Copying the benefits of the first person, deactivation switches

void TF_Unfalltarif::LeistungenUebernehmen()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    if (!HasPerson(p) || !dsPersonen->updateRecord())
        return;
    p.disableControls();
    p.autoCalcFields = false;
    const auto restore = qScopeGuard([&p] {
        p.autoCalcFields = true;
        p.enableControls();
    });
    if (p.state() != TableState::Browse)
        p.post();
    const int current = p.recNo();
    if (current <= 1)
        return;
    static const char* const kFelder[] = {
        "ZusatzpaketPremium", "progression", "grundinvaliditaet", "verbessGliedertaxe", "khtg",
        "uebergangsleistung", "unfalltod", "unfallrente", "unfallrenteVerdopplung", "unfallrenteVerdopplung100",
        "knochenbruchklausel", "Familienhilfe", "RehaManagement", "AmbulanteHilfeleistung", "KindSchulausfallgeld",
        "RowOberschenkelhalsbruch", "kosmetischeOperationen", "einmalzahlungErkrankung", "SorglosPaket"};
    QStringList werte;
    p.first();
    for (const char* f : kFelder)
        werte << p.fieldByName(QString::fromLatin1(f)).asString();
    p.setRecNo(current);
    p.edit();
    // A value the person already has is not written again: a write runs the field's
    // rules (the variant's reloads the rates).
    int i = 0;
    for (const char* f : kFelder) {
        Field& field = p.fieldByName(QString::fromLatin1(f));
        const QString& wert = werte[i++];
        if (field.asString() != wert)
            field.setAsString(wert);
    }
    m.GebursdatumChanged();
    GefahrengruppeChanged();
    p.post();
}

void TF_Unfalltarif::DeaktivierungChanged()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    if (m.IsLoading || !HasPerson(p))
        return;
    if (p.state() == TableState::Browse)
        p.edit();
    m.GebursdatumChanged();
    GefahrengruppeChanged();
    p.post();
}

}  // namespace zl24
