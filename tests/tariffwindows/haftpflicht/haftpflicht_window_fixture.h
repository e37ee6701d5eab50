#pragma once
// The liability window in the real main window against the reference server: the
// program's start, the window opened the only way a user can, through "Angebot öffnen"
// with a saved liability offer (".WDA"), and the consent dialog, the mail windows and the
// clerk's login injected where a test decides their answer.
#include "tariffwindows/kxwd_window_fixture.h"

#include "haftpflicht_offer.h"
#include "platform/data/tablefile.h"
#include "tariffwindows/u_haftpflichttarif.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QTabWidget>

namespace zl24::test {

class HaftpflichtWindowTest : public KXWDWindowTest {
protected:
    void SetUp() override
    {
        KXWDWindowTest::SetUp();
        TF_HaftpflichtTarif::Register();
        WriteBroker(1);
        w = Start();
        ASSERT_NE(w, nullptr);
        ShowMain(w);
        OpenOffer(WriteOffer());
        wd = qobject_cast<TF_HaftpflichtTarif*>(w->wd24);
        ASSERT_NE(wd, nullptr);
        root = wd;
        dm = wd->GetDatamodule();
        ASSERT_TRUE(WaitFor([this] { return wd->firstStart; }));
        messages.clear();
    }

    void TearDown() override
    {
        Tf_start::RegisterModulFactory(mtWD24, nullptr);
        KXWDWindowTest::TearDown();
    }

    // A saved liability offer as a user leaves it right after starting one: a new
    // application and benefit row (".WDA" and ".WDL" in the offers folder).
    QString WriteOffer() const { return WriteHaftpflichtOffer(zl24Dir() + QStringLiteral("/Angebote")); }

    // "Angebot öffnen" with no tariff window in front: the file's path goes into the
    // dialog's file name field, as a user types it. (selectFile would not do: Qt leaves
    // that field alone once it has the focus, and whether the dialog is active by then
    // is a matter of timing.)
    void OpenOffer(const QString& file)
    {
        OnModal<QDialog>([file](QDialog* dialog) {
            auto* d = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(d, nullptr) << "not the file dialog";
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(file);
            ASSERT_EQ(d->selectedFiles(), QStringList{file});
            static_cast<QDialog*>(d)->accept();
        });
        w->b_show_antrag_load->trigger();
    }

    // Pages 0 and 1: the policy holder's birth date and address; the broker has the
    // consent at hand.
    void EnterAnschrift(const QString& geburtsdatum = QStringLiteral("17.06.1985"))
    {
        Click(QStringLiteral("b_weiter"));
        ASSERT_EQ(Pages()->currentIndex(), 1);
        messages.answer(MsgButton::Yes);   // consent at hand
        Type(QStringLiteral("cxDBDateEdit3"), geburtsdatum);
        Type(QStringLiteral("e_plz"), QStringLiteral("04109"));
        Type(QStringLiteral("e_Ort"), QStringLiteral("Leipzig"));
        Type(QStringLiteral("e_Strasse"), QStringLiteral("Grimmaische Straße"));
        Type(QStringLiteral("e_HNr"), QStringLiteral("14"));
    }

    // Page 3: the applicant with a SEPA mandate.
    void EnterAntragsteller()
    {
        Pick(QStringLiteral("cxDBE_Anrede"), 2);
        Type(QStringLiteral("cxDBE_Name"), QStringLiteral("Hoffmann"));
        Type(QStringLiteral("cxDBE_Vorname"), QStringLiteral("Lena"));
        Type(QStringLiteral("cxDBE_Email"), QStringLiteral("lena.hoffmann@example.org"));
        Type(QStringLiteral("cxDBE_Adresse"), QStringLiteral("Grimmaische Straße 14"));
        Pick(QStringLiteral("cxDBR_Zahlart"), 2);
        Type(QStringLiteral("cxDBE_Kontoinhaber"), QStringLiteral("Lena Hoffmann"));
        Type(QStringLiteral("cxDBE_Iban"), QStringLiteral("DE89370400440532013000"));
        Pick(QStringLiteral("cxDBRadioGroup6"), 2);
    }

    MemTable& Antrag() const { return dm->q_antrag; }
    MemTable& Leistungen() const { return dm->q_leistungen; }
    QTabWidget* Pages() const { return wd->PageControl(); }
    double Brutto() const { return Leistungen()[QStringLiteral("cJahresbruttobeitrag")].asFloat(); }
    bool Enabled(const char* name) const
    {
        QWidget* c = Control<QWidget>(wd, QString::fromLatin1(name));
        return c && c->isEnabled();
    }

    TF_HaftpflichtTarif* wd = nullptr;
    Tdm_haftpflichttarif* dm = nullptr;
};

}  // namespace zl24::test
