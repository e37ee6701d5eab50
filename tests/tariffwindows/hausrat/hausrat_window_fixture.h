#pragma once
// The household window in the real main window against the reference server: the
// program's start, the window opened through the product's button, the consent dialog
// and the mail windows injected where a test decides their answer.
#include "tariffwindows/kxwd_window_fixture.h"

#include "platform/rest/wirecodec.h"
#include "tariffwindows/u_hausrattarif.h"

#include <QTabWidget>

namespace zl24::test {

class HausratWindowTest : public KXWDWindowTest {
protected:
    void SetUp() override
    {
        KXWDWindowTest::SetUp();
        TF_HausratTarif::Register();
        WriteBroker(1);
        w = Start();
        ASSERT_NE(w, nullptr);
        ShowMain(w);
        w->ShowHausratTarif();
        kx = qobject_cast<TF_HausratTarif*>(w->kx24);
        ASSERT_NE(kx, nullptr);
        root = kx;
        dm = kx->GetDatamodule();
        ASSERT_TRUE(WaitFor([this] { return kx->firstStart; }));
        messages.clear();
    }

    void TearDown() override
    {
        Tf_start::RegisterModulFactory(mtKX24, nullptr);
        KXWDWindowTest::TearDown();
    }

    // Pages 0 and 1 of the main road: risk address (zones from the server), area,
    // construction class; the broker has the consent at hand.
    void EnterLeistungen(const QString& flaeche = QStringLiteral("80"))
    {
        Click(QStringLiteral("b_weiter"));
        ASSERT_EQ(Pages()->currentIndex(), 1);
        messages.answer(MsgButton::Yes);   // consent at hand
        Type(QStringLiteral("e_plz"), QStringLiteral("20095"));
        Type(QStringLiteral("e_Ort"), QStringLiteral("Hamburg"));
        Type(QStringLiteral("e_Strasse"), QStringLiteral("Mönckebergstraße"));
        Type(QStringLiteral("e_HNr"), QStringLiteral("7"));
        ASSERT_TRUE(C<QWidget>(QStringLiteral("gb_leistungen"))->isVisible());
        Type(QStringLiteral("e_wohnflaeche"), flaeche);
        Choose(QStringLiteral("cb_immobilienart"), Lookup(dm->lut_Immobilienart, 1));
        Choose(QStringLiteral("cb_bauartklasse"), Lookup(dm->lut_Bauartklasse, 1));
    }

    // Page 3: the applicant with a SEPA mandate.
    void EnterAntragsteller()
    {
        Pick(QStringLiteral("cxDBE_Anrede"), 2);
        Type(QStringLiteral("cxDBE_Name"), QStringLiteral("Weber"));
        Type(QStringLiteral("cxDBE_Vorname"), QStringLiteral("Jana"));
        Type(QStringLiteral("cxdbe_Geburtstag"), QStringLiteral("30.01.1988"));
        Type(QStringLiteral("cxDBE_Email"), QStringLiteral("jana.weber@example.org"));
        Type(QStringLiteral("cxDBE_Adresse"), QStringLiteral("Mönckebergstraße 7"));
        Pick(QStringLiteral("cxDBR_Zahlart"), 2);
        Type(QStringLiteral("cxDBE_Kontoinhaber"), QStringLiteral("Jana Weber"));
        Type(QStringLiteral("cxDBE_Iban"), QStringLiteral("DE89370400440532013000"));
        Pick(QStringLiteral("cxDBRadioGroup6"), 2);
        Pick(QStringLiteral("rgb_MehrAlsZweiVorschaeden"), 2);
    }

    void GoTo(int page)
    {
        Pages()->setTabEnabled(page, true);
        Pages()->setCurrentIndex(page);
    }

    // Makes the server answer the next GetPraemien with its own rates of the tariff, the
    // no-claims discount set to 0.
    static void AnswerRatesWithoutNoClaimsDiscount(int tarif)
    {
        DataSetListPtr list = dm_start->Server().GetPraemien(1, Now(), tarif, 0);
        MemTable& src = *list->table(0);
        MemTable rates(src.name());
        rates.copyStructureFrom(src);
        CopyDataSetRows(rates, src, true);
        for (rates.first(); !rates.eof(); rates.next()) {
            rates.edit();
            rates[QStringLiteral("Nachlass_Vorschadenfreiheit_Prozent")].setAsFloat(0);
            rates.post();
        }
        AnswerNext(QStringLiteral("GetPraemien"), wire::EncodeDataSetList(std::vector<const MemTable*>{&rates}));
    }

    MemTable& Antrag() const { return dm->q_antrag; }
    MemTable& Leistungen() const { return dm->q_leistungen; }
    QTabWidget* Pages() const { return kx->PageControl(); }
    double Brutto() const { return Leistungen()[QStringLiteral("cJahresbruttobeitrag")].asFloat(); }

    TF_HausratTarif* kx = nullptr;
    Tdm_hausrattarif* dm = nullptr;
};

}  // namespace zl24::test
