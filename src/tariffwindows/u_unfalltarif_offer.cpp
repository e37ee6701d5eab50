// Accident window: saving the application as a local offer (.RNF with the persons in
// .RNP) and opening one, with the steps after reading that the accident window needs.
#include "tariffwindows/u_unfalltarif.h"

#include "base/d_start.h"
#include "platform/widgets/dbdatasource.h"
#include "tariffs/d_unfalltarif_util.h"
#include "tariffs/tarif_base.h"
#include "tariffs/tarif_guards.h"
#include "tariffwindows/offer_files.h"

#include "ui_u_unfalltarif.h"
#include "ui_u_unfalltarif_leistungen.h"

#include <QTabBar>

namespace zl24 {

namespace {
constexpr int kPageLeistungen = 1;
constexpr int kPagePolice = 4;

int Int(const MemTable& t, const char* name) { return t.fieldByName(QString::fromLatin1(name)).asInteger(); }
}  // namespace

void TF_Unfalltarif::Antrag_Save()
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    if (!m.Personendaten.active() || m.Personendaten.isEmpty() || !ui->cxPageControl1->isTabEnabled(kPageLeistungen)) {
        ShowMessageForm(QStringLiteral("Keine Daten zum Speichern vorhanden!"));
        return;
    }
    // What is being typed belongs to the offer.
    if (!dsPersonen->updateRecord() || !dsAntrag->updateRecord())
        return;

    AngebotSpeichern s;
    s.typ = mtRN24;
    s.parent = this;
    s.antrag = &m.Formulardaten;
    s.zweit = &m.Personendaten;
    s.auftragsnummer = [this, &m] { m.CreateAuftragsnummer(MaklerVMNr()); };
    // The second table stands on its first person: the name is the first person's.
    s.vorschlag = [&m] {
        return SafeFileNamePart(m.Personendaten.fieldByName(QStringLiteral("Name")).asString()) +
               QStringLiteral("_Unfall.RNF");
    };
    // Saving stands the persons on the first one; afterwards the editors show the person
    // of the selected tab again, so that what is typed next goes where the tab says.
    MemTable& p = m.Personendaten;
    const int person = p.recNo();
    SpeichereAngebot(s);
    if (person > 0 && person <= p.recordCount() && p.recNo() != person)
        p.setRecNo(person);
}

void TF_Unfalltarif::Antrag_Load(const QString& pFilename)
{
    Tdm_unfalltarif& m = *dm_unfalltarif;
    MemTable& p = m.Personendaten;
    MemTable& a = m.Formulardaten;
    QTabWidget* pc = ui->cxPageControl1;
    QTabBar* tabs = uiLeistungen->cxTabControl1;
    if (p.active() && !p.isEmpty())
        p.first();

    AngebotLaden s;
    s.typ = mtRN24;
    s.parent = this;
    s.antrag = &a;
    s.zweit = &p;
    s.start = m_start;
    s.isLoading = &m.IsLoading;
    s.isCalculateValues = &m.IsCalculateValues;
    s.policierung = Policierung();
    s.meldung = [this](const QString& text) { ShowMessageForm(text); };

    s.neuerAntrag = [this] {
        InitNeuerAntrag();
        GoToPage(kPageLeistungen);
    };

    s.nachDemLesen = [this, &m, &p, pc, tabs] {
        {
            CalcFieldsOff calc(p);
            unfall::ControlsOff controls(p);
            // Numbers first, so that every person's record is its tab's index + 1 even when
            // the file repeats an ID; the captions follow the numbers.
            RenumberPersons();
            m.query.execute(QStringLiteral("UPDATE Personendaten SET Ueberschrift = 'Person ' || CAST(ID AS VARCHAR);"));
            const QSignalBlocker block(tabs);
            while (tabs->count() > 0)
                tabs->removeTab(0);
            for (p.first(); !p.eof(); p.next())
                tabs->addTab(p.fieldByName(QStringLiteral("Ueberschrift")).asString());
            p.first();
            tabs->setCurrentIndex(0);
        }
        for (int page : {1, 2, 3})
            pc->setTabEnabled(page, true);
        if (pc->isTabVisible(kPagePolice)) {
            pc->setTabEnabled(kPagePolice, true);
            ShowPolicierungState();
        }
        m.SearchForBerufe();
    };

    s.nachDemLaden = [this, &m, &p, &a] {
        p.first();
        m.IsLoading = false;
        ShowEinwilligungserklaerung();

        // Offers of the old variants 0 and 1 open with their successors 3 and 4: the
        // stored codes only (the variant rules would reprice and bound each person on
        // its own); the arrays follow below, the rates and the premium after them.
        {
            unfall::FlagOn loading(m.IsLoading);
            unfall::KeepCursor cursor(p);
            for (p.first(); !p.eof(); p.next()) {
                const Field& v = p.fieldByName(QStringLiteral("ZusatzpaketPremium"));
                if (v.isNull() || v.asInteger() > 1)
                    continue;
                const int neu = v.asInteger() == 0 ? 3 : 4;
                p.edit();
                p.fieldByName(QStringLiteral("ZusatzpaketPremium")).setAsInteger(neu);
                p.post();
            }
        }
        m.GefahrenGruppen.clear();
        m.Varianten.clear();
        m.Inaktiv.clear();
        {
            unfall::KeepCursor cursor(p);
            int i = 0;
            for (p.first(); !p.eof(); p.next(), ++i) {
                Tdm_unfalltarif::SetArrayValue(m.GefahrenGruppen, i, Int(p, "gefahrengruppe"));
                Tdm_unfalltarif::SetArrayValue(m.Varianten, i, Int(p, "ZusatzpaketPremium"));
                Tdm_unfalltarif::SetArrayValue(m.Inaktiv, i, Int(p, "IstInaktiv"));
            }
        }

        // The rates of the offer's tariff: opened in a fresh window it is priced as saved.
        m.LoadLeistungenBeitrag(AngebotAntragDatum(a), Int(a, "TarifID"), m.CheckIstAntragstellerPremium());
        m.RefreshAll();
        p.refresh();
        a.refresh();
        TarifartChanged(Int(a, "Tarifart"));
        m.IsCalculateValues = true;
        SetBenefitGroupVisibility();
        UpdateNewTabButton();
        UpdateBruttoBoxes();
    };

    s.zumSchluss = [this, tabs] { PersonTabChanged(tabs->currentIndex()); };

    LadeAngebot(pFilename, s);
}

}  // namespace zl24
