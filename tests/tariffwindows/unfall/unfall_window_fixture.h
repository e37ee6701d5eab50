#pragma once
// The accident window in the real main window against the reference server: the
// program's start, the window opened through the product's button, the consent dialog
// injected, the occupation list filled as the template update would.
#include "shell/start/shell_fixture.h"

#include "platform/widgets/dbwidgets.h"
#include "support/windows.h"
#include "tariffwindows/u_unfalltarif.h"

#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace zl24::test {

class UnfallWindowTest : public ShellTest {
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

    template <class T>
    T* C(const QString& name) const
    {
        return Control<T>(rn, name);
    }

    // Types text into an editor and leaves it with Enter, as a user does.
    void Type(const QString& name, const QString& text)
    {
        auto* e = C<QLineEdit>(name);
        ASSERT_NE(e, nullptr);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }

    void Click(const QString& name)
    {
        auto* b = C<QAbstractButton>(name);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // Chooses the entry of a lookup box whose text is text.
    void Choose(const QString& name, const QString& text)
    {
        auto* c = C<DbLookupComboBox>(name);
        ASSERT_NE(c, nullptr);
        c->showPopup();
        c->hidePopup();
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        c->setCurrentIndex(i);
        Q_EMIT c->activated(i);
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
