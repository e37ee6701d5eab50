#pragma once
// The accident window with the report templates in its Vorlagen folder (as the template
// update puts them there), files opened recorded, and the way of a broker through the
// wizard to a complete application on the print page.
#include "tariffwindows/unfall/unfall_window_fixture.h"
#include "support/waits.h"

#include "records/u_email_daten.h"
#include "tariffwindows/tarif_window_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

namespace zl24::test {

class UnfallSendTest : public UnfallWindowTest {
protected:
    void SetUp() override
    {
        UnfallWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        RecordOpenedFiles();
        vorlagen = rn->GetLocalModulPath() + QStringLiteral("Vorlagen");
        dokumente = rn->GetLocalModulPath() + QStringLiteral("Dokumente");
        ASSERT_TRUE(InstallTarifVorlagen(vorlagen, QStringLiteral("RN24")));
    }

    void TearDown() override
    {
        Shell::setOpener(nullptr);
        UnfallWindowTest::TearDown();
    }

    bool InstallTemplate(const QString& art) { return InstallTarifVorlage(vorlagen, art, QStringLiteral("RN24")); }

    void ClickItem(const QString& group, int index)
    {
        auto* g = C<DbRadioGroup>(group);
        ASSERT_NE(g, nullptr);
        QRadioButton* b = g->itemButton(index);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    }

    // A broker's way: consent (a declaration at hand), two persons, the overview with the
    // premium, the print page.
    void EnterTwoPersonsAndGoToPrintPage()
    {
        Click(QStringLiteral("b_weiter"));
        ASSERT_EQ(Pages()->currentIndex(), 1);
        messages.answer(MsgButton::Yes);   // "Liegt Ihnen eine Einwilligungserklärung ... vor?"
        EnterPerson(QStringLiteral("01.02.1980"), QStringLiteral("Bürokauffrau"), QStringLiteral("100"),
                    QStringLiteral("50"));
        ASSERT_FALSE(Antrag()[QStringLiteral("EinwilligErklAkzeptiertAm")].isNull());
        Click(QStringLiteral("b_neuePerson"));
        Type(QStringLiteral("e_person_name"), QStringLiteral("Muster"));
        Type(QStringLiteral("e_person_vorname"), QStringLiteral("Max"));
        Type(QStringLiteral("e_Geburtsdatum"), QStringLiteral("03.04.1985"));
        Choose(QStringLiteral("lc_taetigkeit"), QStringLiteral("Dachdecker"));
        Type(QStringLiteral("e_grundinvaliditaet"), QStringLiteral("200"));
        Type(QStringLiteral("e_unfalltod"), QStringLiteral("100"));
        Type(QStringLiteral("e_BezugsrechtTod"), QStringLiteral("gesetzliche Erben"));
        Click(QStringLiteral("b_uebersicht"));
        ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(u'|').toStdString();
        ASSERT_FALSE(C<QLineEdit>(QStringLiteral("e_GesamtsummeJahr"))->text().isEmpty());
        ASSERT_GT(Antrag()[QStringLiteral("GesamtsummeJahr")].asFloat(), 0);
        Click(QStringLiteral("b_zumAntrag"));
        ASSERT_EQ(Pages()->currentIndex(), 3) << messages.texts().join(u'|').toStdString();
    }

    // The applicant on the print page, paying by SEPA debit.
    void FillPrintPage()
    {
        ClickItem(QStringLiteral("rg_Anrede"), 1);   // Frau
        Type(QStringLiteral("e_name"), QStringLiteral("Muster"));
        Type(QStringLiteral("e_vorname"), QStringLiteral("Erika"));
        Type(QStringLiteral("e_geburtsdatum"), QStringLiteral("01.02.1980"));
        Type(QStringLiteral("e_email"), QStringLiteral("erika.muster@example.org"));
        Type(QStringLiteral("e_plz"), QStringLiteral("10115"));
        Type(QStringLiteral("e_ort"), QStringLiteral("Berlin"));
        Type(QStringLiteral("e_Adresse"), QStringLiteral("Lindenweg 7"));
        ClickItem(QStringLiteral("rg_Zahlart"), 1);   // SEPA
        Type(QStringLiteral("e_kontoinhaber"), QStringLiteral("Erika Muster"));
        Type(QStringLiteral("e_iban"), kDemoIban);
        ClickItem(QStringLiteral("rg_VorversicherungNichtZahlung"), 0);   // Nein
        ClickItem(QStringLiteral("rg_IstPolicenversandPerEmail"), 0);     // Nein
    }

    void CompleteApplication()
    {
        EnterTwoPersonsAndGoToPrintPage();
        if (HasFatalFailure())
            return;
        FillPrintPage();
    }

    // What the user typed, to compare before and after a failure.
    QStringList Typed() const
    {
        QStringList t;
        for (const char* f : {"name", "vorname", "geburtsdatum", "email", "plz", "ort", "Adresse", "kontoinhaber", "iban",
                              "Zahlart", "VorversicherungNichtZahlung", "GesamtsummeJahr"})
            t << Antrag()[QString::fromLatin1(f)].asString();
        // The IBAN check writes the IBAN back in its short form.
        t[8].remove(u' ');
        MemTable& p = Personen();
        p.checkBrowseMode();
        const int rec = p.recNo();
        for (p.first(); !p.eof(); p.next())
            for (const char* f : {"name", "vorname", "Geburtsdatum", "grundinvaliditaet", "unfalltod", "Jahresbrutto"})
                t << p[QString::fromLatin1(f)].asString();
        p.setRecNo(rec);
        return t;
    }

    // The argument at index of the call (JSON as the log holds it).
    static QJsonValue Arg(const QJsonValue& call, int index)
    {
        return call.toObject().value(QStringLiteral("args")).toArray().at(index);
    }

    // The text of a PDF (pdftotext of poppler-utils).
    static QString PdfText(const QString& file, const QString& password = QString())
    {
        QProcess p;
        QStringList args;
        if (!password.isEmpty())
            args << QStringLiteral("-upw") << password;
        args << file << QStringLiteral("-");
        p.start(QStringLiteral("pdftotext"), args);
        if (!p.waitForFinished(kWaitMs) || p.exitCode() != 0)
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString vorlagen;
    QString dokumente;
};

}  // namespace zl24::test
