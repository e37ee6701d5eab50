#pragma once
// The household window with its report templates in place, opened files recorded, and a
// complete application typed through the wizard.
#include "hausrat_window_fixture.h"
#include "support/waits.h"
#include "../../base/start/start_fixture.h"

#include "records/u_email_daten.h"
#include "tariffwindows/tarif_window_files.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>

namespace zl24::test {

class HausratAntragTest : public HausratWindowTest {
protected:
    void SetUp() override
    {
        HausratWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        RecordOpenedFiles();
        vorlagen = kx->GetLocalModulPath() + QStringLiteral("Vorlagen");
        dokumente = kx->GetLocalModulPath() + QStringLiteral("Dokumente");
        ASSERT_TRUE(InstallTarifVorlagen(vorlagen, QStringLiteral("KX24")));
    }

    void TearDown() override
    {
        Shell::setOpener(nullptr);
        HausratWindowTest::TearDown();
    }

    bool InstallTemplate(const QString& art) { return InstallTarifVorlage(vorlagen, art, QStringLiteral("KX24")); }

    // The main road to a complete application on page 3 (SEPA with the server's IBAN).
    void CompleteApplication()
    {
        EnterLeistungen();
        Click(QStringLiteral("b_uebersicht"));
        ASSERT_EQ(Pages()->currentIndex(), 2) << messages.texts().join(u'|').toStdString();
        Click(QStringLiteral("b_zumAntrag"));
        ASSERT_EQ(Pages()->currentIndex(), 3);
        EnterAntragsteller();
        Type(QStringLiteral("cxDBE_Iban"), kDemoIban);
        messages.clear();
    }

    // Answers the mail windows in their order: true sends (OK), false cancels.
    void MailAnswers(QList<bool> answers)
    {
        auto queue = std::make_shared<QList<bool>>(std::move(answers));
        dialogAnswer = [queue](QDialog&) {
            const bool ok = !queue->isEmpty() && queue->takeFirst();
            return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }

    // The argument at index of a logged call.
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

    // The clerk's login as the login dialog does it (a first login chooses the password).
    static bool Login(const QString& user) { return LoginClerk(*dm_start, user, QStringLiteral("Demo-") + user); }

    // Policy mode on (no work lists waiting on the fresh server).
    void EnterPolicyMode()
    {
        kx->PolicierungShortcut();
        ASSERT_TRUE(Pages()->isTabVisible(4)) << messages.texts().join(u'|').toStdString();
        messages.clear();
    }

    // A household application transmitted by a broker: its server id.
    qint64 TransmittedApplication()
    {
        CompleteApplication();
        if (HasFatalFailure())
            return 0;
        MailAnswers({true, true});
        Click(QStringLiteral("b_antragUebermitteln"));
        const qint64 id = dm->CurAntragID;
        EXPECT_GT(id, 0) << messages.texts().join(u'|').toStdString();
        kx->Antrag_New();
        messages.clear();
        dialogs.clear();
        QDir(dokumente).removeRecursively();
        ClearCalls();
        return id;
    }

    // A record loaded as the clerk prepares it for issuing: its source chosen, no address
    // service (not a peer of these tests).
    void LoadForIssue(qint64 id)
    {
        kx->LoadAntragFromServer(id, 0);
        Choose(QStringLiteral("cb_Quelle"), Lookup(dm_start->lut_Quelle, 1));
        C<QCheckBox>(QStringLiteral("chk_no_Adresscheck"))->setChecked(true);
        messages.clear();
    }

    // A transmitted application loaded for issue in policy mode: its server id (0 where
    // the transmission failed; then nothing else has been done).
    qint64 TransmittedApplicationLoadedForIssue()
    {
        const qint64 id = TransmittedApplication();
        if (id <= 0)
            return id;
        EnterPolicyMode();
        LoadForIssue(id);
        return id;
    }

    QStringList PdfFiles() const { return QDir(dokumente).entryList({QStringLiteral("*.pdf")}, QDir::Files); }

    QString vorlagen;
    QString dokumente;
};

}  // namespace zl24::test
