#pragma once
// The accident window in the real main window against the reference server: the
// program's start, the window opened through the product's button, the consent dialog
// injected, the occupation list filled as the template update would.
#include "shell/start/shell_fixture.h"

#include "support/window_input.h"
#include "tariffwindows/u_unfalltarif.h"

#include <QTabBar>
#include <QTabWidget>

namespace zl24::test {

class UnfallWindowTest : public ShellTest, public WindowInput {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        TF_Unfalltarif::Register();
        TF_Unfalltarif::SetEinwilligungsDialog([this](QWidget*) {
            ++consentShown;
            return consentAnswer;
        });
        WriteBroker(brokerTyp);
        w = Start();
        ASSERT_NE(w, nullptr);
        ShowMain(w);
        FillBerufe();
        BeforeOpen();
        w->ShowUnfallTarif();
        rn = qobject_cast<TF_Unfalltarif*>(w->rn24);
        ASSERT_NE(rn, nullptr);
        root = rn;
        dm = rn->GetDatamodule();
        ASSERT_TRUE(WaitFor([this] { return dm->ShowMessages; }));
        openMessages = messages.texts();
        messages.clear();
    }

    void TearDown() override
    {
        TF_Unfalltarif::SetEinwilligungsDialog(nullptr);
        Tf_start::RegisterModulFactory(mtRN24, nullptr);
        ShellTest::TearDown();
    }

    static void FillBerufe()
    {
        MemTable& b = dm_start->q_berufe;
        if (!b.active())
            b.open();
        b.emptyTable();
        for (const auto& [name, gg] : {std::pair{"Bürokauffrau", "A"}, std::pair{"Dachdecker", "B"}}) {
            b.append();
            b[QStringLiteral("Bezeichnung")].setValue(QString::fromUtf8(name));
            b[QStringLiteral("gefahrengruppe")].setValue(QString::fromUtf8(gg));
            b.post();
        }
        b.first();
    }

    MemTable& Personen() const { return dm->Personendaten; }
    MemTable& Antrag() const { return dm->Formulardaten; }
    QTabWidget* Pages() const { return rn->PageControl(); }
    QTabBar* Tabs() const { return rn->PersonTabs(); }

    // The person editors of one person: birth date, occupation, basic invalidity, death.
    void EnterPerson(const QString& geburtsdatum, const QString& beruf, const QString& grund, const QString& tod)
    {
        Type(QStringLiteral("e_person_name"), QStringLiteral("Muster"));
        Type(QStringLiteral("e_person_vorname"), QStringLiteral("Erika"));
        Type(QStringLiteral("e_Geburtsdatum"), geburtsdatum);
        Choose(QStringLiteral("lc_taetigkeit"), beruf);
        Type(QStringLiteral("e_grundinvaliditaet"), grund);
        Type(QStringLiteral("e_unfalltod"), tod);
        Type(QStringLiteral("e_BezugsrechtTod"), QStringLiteral("gesetzliche Erben"));
    }

    // Runs after the program's start, before the accident window is opened.
    virtual void BeforeOpen() {}

    int brokerTyp = 1;           // the user of the broker file: 1 broker, 2 customer
    QStringList openMessages;    // the messages of opening the window
    Tf_start* w = nullptr;
    TF_Unfalltarif* rn = nullptr;
    Tdm_unfalltarif* dm = nullptr;
    int consentShown = 0;
    bool consentAnswer = true;
};

}  // namespace zl24::test
