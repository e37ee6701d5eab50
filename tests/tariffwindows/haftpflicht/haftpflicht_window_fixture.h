#pragma once
// The liability window in the real main window against the reference server: the
// program's start, the window opened the only way a user can, through "Angebot öffnen"
// with a saved liability offer (".WDA"), and the consent dialog, the mail windows and the
// clerk's login injected where a test decides their answer.
#include "shell/start/shell_fixture.h"

#include "platform/data/tablefile.h"
#include "platform/widgets/dbwidgets.h"
#include "support/window_input.h"
#include "support/windows.h"
#include "tariffwindows/u_haftpflichttarif.h"

#include <QFileDialog>
#include <QTabWidget>

namespace zl24::test {

// Sets fields of a table as an input does (the rules run, the record is posted).
inline void Set(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    EnsureEditing(t);
    for (const auto& [f, v] : values)
        t[QString::fromLatin1(f)].setValue(v);
    t.post();
}

class HaftpflichtWindowTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        TF_HaftpflichtTarif::Register();
        TF_KXWDTarifBase::SetEinwilligungsDialog([this](QWidget*) {
            ++consentShown;
            return consentAnswer;
        });
        TF_KXWDTarifBase::SetDialogRunner([this](QDialog& d) {
            dialogs << d.metaObject()->className();
            return dialogAnswer ? dialogAnswer(d) : int(QDialog::Rejected);
        });
        TF_KXWDTarifBase::SetLogin([this](QWidget*) {
            ++logins;
            return loginAnswer;
        });
        WriteBroker(1);
        w = Start();
        ASSERT_NE(w, nullptr);
        ShowMain(w);
        OpenOffer(WriteOffer());
        wd = qobject_cast<TF_HaftpflichtTarif*>(w->wd24);
        ASSERT_NE(wd, nullptr);
        dm = wd->GetDatamodule();
        ASSERT_TRUE(WaitFor([this] { return wd->firstStart; }));
        messages.clear();
    }

    void TearDown() override
    {
        TF_KXWDTarifBase::SetEinwilligungsDialog(nullptr);
        TF_KXWDTarifBase::SetDialogRunner(nullptr);
        TF_KXWDTarifBase::SetLogin(nullptr);
        Tf_start::RegisterModulFactory(mtWD24, nullptr);
        ShellTest::TearDown();
    }

    // A saved liability offer as a user leaves it right after starting one: a new
    // application and benefit row (".WDA" and ".WDL" in the offers folder).
    QString WriteOffer() const
    {
        const QString dir = zl24Dir() + QStringLiteral("/Angebote");
        QDir().mkpath(dir);
        Tdm_haftpflichttarif module(dm_start);
        module.initAntrag();
        module.initLeistungen();
        SaveTableFile(module.q_antrag, dir + QStringLiteral("/Haftpflicht.WDA"));
        SaveTableFile(module.q_leistungen, dir + QStringLiteral("/Haftpflicht.WDL"));
        return dir + QStringLiteral("/Haftpflicht.WDA");
    }

    // "Angebot öffnen" with no tariff window in front: the file dialog gets the file.
    void OpenOffer(const QString& file)
    {
        OnModal<QDialog>([file](QDialog* dialog) {
            auto* d = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(d, nullptr) << "not the file dialog";
            d->selectFile(file);
            static_cast<QDialog*>(d)->accept();
        });
        w->b_show_antrag_load->trigger();
    }

    template <class T>
    T* C(const QString& name) const
    {
        return Control<T>(wd, name);
    }

    void Type(const QString& name, const QString& text) { TypeInto(wd, name, text); }
    void Click(const QString& name) { ClickOn(wd, name); }
    void Choose(const QString& name, const QString& text) { ChooseIn(wd, name, text); }
    void Tick(const QString& name, bool on) { TickIn(wd, name, on); }
    void Pick(const QString& group, const QVariant& value) { PickIn(wd, group, value); }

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

    static QString Lookup(const MemTable& t, int id)
    {
        MemTable& m = const_cast<MemTable&>(t);
        const bool filtered = m.filtered();
        m.setFiltered(false);
        QString text;
        for (m.first(); !m.eof(); m.next())
            if (m[QStringLiteral("ID")].asInteger() == id)
                text = m[QStringLiteral("Bezeichnung")].asString();
        m.setFiltered(filtered);
        return text;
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

    Tf_start* w = nullptr;
    TF_HaftpflichtTarif* wd = nullptr;
    Tdm_haftpflichttarif* dm = nullptr;
    int consentShown = 0;
    bool consentAnswer = true;
    int logins = 0;
    bool loginAnswer = true;
    QStringList dialogs;
    std::function<int(QDialog&)> dialogAnswer;
};

}  // namespace zl24::test
