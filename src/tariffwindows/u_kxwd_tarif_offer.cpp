// Household and liability windows: saving the application as a local offer (.KXA/.KXL,
// .WDA/.WDL) and opening one through the frame of the offer files.
#include "tariffwindows/u_kxwd_tarif_base.h"

#include "tariffwindows/offer_files.h"

#include "ui_u_kxwd_tarif.h"

#include <QTabWidget>

namespace zl24 {

namespace {
constexpr int kPageLeistungen = 1;
constexpr int kPagePolice = 4;
}  // namespace

void TF_KXWDTarifBase::Antrag_Save()
{
    KXWDAngebotFenster f;
    f.typ = m_produkt.typ;
    f.parent = this;
    f.start = m_start;
    SpeichereKXWDAngebot(*m_dm, f);
}

void TF_KXWDTarifBase::Antrag_Load(const QString& pFilename)
{
    KXWDAngebotFenster f;
    f.typ = m_produkt.typ;
    f.parent = this;
    f.start = m_start;
    f.meldung = [this](const QString& text) { ShowMessageForm(text); };
    QTabWidget* pc = ui->PC_Main;
    f.neuerAntrag = [this, pc] {
        InitNeuerAntrag();
        GoToPage(kPageLeistungen);
        for (int page : {1, 2, 3})
            pc->setTabEnabled(page, true);
        if (pc->isTabVisible(kPagePolice))
            pc->setTabEnabled(kPagePolice, true);
        ShowEinwilligungserklaerungWeiterButton();
    };
    f.nachDemLaden = [this, pc] {
        AfterRatesChanged();
        RefreshAfterLoad();
        ProductAfterOfferLoad();
        if (pc->isTabVisible(kPagePolice))
            ShowPolicierungState();
    };
    LadeKXWDAngebot(*m_dm, pFilename, f);
}

}  // namespace zl24
