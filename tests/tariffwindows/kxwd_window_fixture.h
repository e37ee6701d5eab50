#pragma once
// What the household and liability window tests share on the window base: the consent
// dialog, the mail windows and the clerk's login injected where a test decides their
// answer, the user's input on the window, and the texts of lookup lists.
#include "shell/start/shell_fixture.h"

#include "support/window_input.h"
#include "tariffwindows/u_kxwd_tarif_base.h"

#include <QDialog>
#include <functional>

namespace zl24::test {

// Sets fields of a table as an input does (the rules run, the record is posted).
inline void Set(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    EnsureEditing(t);
    for (const auto& [f, v] : values)
        t[QString::fromLatin1(f)].setValue(v);
    t.post();
}

class KXWDWindowTest : public ShellTest, public WindowInput {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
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
    }

    void TearDown() override
    {
        TF_KXWDTarifBase::SetEinwilligungsDialog(nullptr);
        TF_KXWDTarifBase::SetDialogRunner(nullptr);
        TF_KXWDTarifBase::SetLogin(nullptr);
        ShellTest::TearDown();
    }

    // The text of the entry with that ID, filtered out or not.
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

    Tf_start* w = nullptr;
    int consentShown = 0;
    bool consentAnswer = true;
    int logins = 0;
    bool loginAnswer = true;
    QStringList dialogs;
    std::function<int(QDialog&)> dialogAnswer;
};

}  // namespace zl24::test
