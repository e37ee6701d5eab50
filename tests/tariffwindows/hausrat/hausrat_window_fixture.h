#pragma once
// The household window in the real main window against the reference server: the
// program's start, the window opened through the product's button, the consent dialog
// and the mail windows injected where a test decides their answer.
#include "shell/start/shell_fixture.h"

#include "platform/rest/wirecodec.h"
#include "platform/widgets/dbwidgets.h"
#include "support/windows.h"
#include "tariffwindows/u_hausrattarif.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

namespace zl24::test {

class HausratWindowTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        TF_HausratTarif::Register();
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
        w->ShowHausratTarif();
        kx = qobject_cast<TF_HausratTarif*>(w->kx24);
        ASSERT_NE(kx, nullptr);
        dm = kx->GetDatamodule();
        ASSERT_TRUE(WaitFor([this] { return kx->firstStart; }));
        messages.clear();
    }

    void TearDown() override
    {
        TF_KXWDTarifBase::SetEinwilligungsDialog(nullptr);
        TF_KXWDTarifBase::SetDialogRunner(nullptr);
        TF_KXWDTarifBase::SetLogin(nullptr);
        Tf_start::RegisterModulFactory(mtKX24, nullptr);
        ShellTest::TearDown();
    }

    template <class T>
    T* C(const QString& name) const
    {
        return Control<T>(kx, name);
    }

    // Types text into an editor and leaves it with Enter, as a user does.
    void Type(const QString& name, const QString& text)
    {
        auto* e = C<QLineEdit>(name);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->isEnabled()) << name.toStdString();
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        KeyText(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    }

    // Keys for every character, also those outside ASCII (umlauts, ß).
    static void KeyText(QWidget* e, const QString& text)
    {
        for (const QChar ch : text) {
            if (ch.unicode() < 128)
                QTest::keyClick(e, char(ch.unicode()));
            else
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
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

    // Clicks the radio item with that value.
    void Pick(const QString& group, const QVariant& value)
    {
        auto* g = C<DbRadioGroup>(group);
        ASSERT_NE(g, nullptr);
        for (int i = 0; i < g->itemCount(); ++i)
            if (g->itemValue(i) == value) {
                QCoreApplication::processEvents();   // the page's layout settles
                ASSERT_FALSE(g->itemButton(i)->size().isEmpty()) << group.toStdString();
                // On the round indicator: a short caption leaves the button's middle empty.
                QRadioButton* b = g->itemButton(i);
                QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
                return;
            }
        FAIL() << "no item " << value.toString().toStdString() << " in " << group.toStdString();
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

    static void WriteAndPost(MemTable& t, const char* field, const QVariant& value)
    {
        if (t.state() == TableState::Browse)
            t.edit();
        t[QString::fromLatin1(field)].setValue(value);
        t.post();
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
        const QJsonArray answer{wire::EncodeDataSetList(std::vector<const MemTable*>{&rates})};
        AddFault(QStringLiteral("GetPraemien"), 1, QStringLiteral("answer"),
                 QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    }

    static QString Lookup(const MemTable& t, int id)
    {
        MemTable& m = const_cast<MemTable&>(t);
        for (m.first(); !m.eof(); m.next())
            if (m[QStringLiteral("ID")].asInteger() == id)
                return m[QStringLiteral("Bezeichnung")].asString();
        return QString();
    }

    MemTable& Antrag() const { return dm->q_antrag; }
    MemTable& Leistungen() const { return dm->q_leistungen; }
    QTabWidget* Pages() const { return kx->PageControl(); }
    double Brutto() const { return Leistungen()[QStringLiteral("cJahresbruttobeitrag")].asFloat(); }

    Tf_start* w = nullptr;
    TF_HausratTarif* kx = nullptr;
    Tdm_hausrattarif* dm = nullptr;
    int consentShown = 0;
    bool consentAnswer = true;
    int logins = 0;
    bool loginAnswer = true;
    QStringList dialogs;
    std::function<int(QDialog&)> dialogAnswer;
};

}  // namespace zl24::test
