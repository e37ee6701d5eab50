// The send buttons of the mail windows, double-clicked through the window system's queue
// or started again while the mail goes to the server, the window open inside an operation
// of the window that opened it (as the tariff windows open them): every mail goes out
// once and its success box shows once.
#include "mail_fixture.h"

#include "platform/rest/restclient.h"
#include "platform/system/inputgate.h"
#include "records/u_email_daten.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "records/u_email_policierung.h"
#include "support/window_input.h"

#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <functional>

using namespace zl24;
using namespace zl24::test;

namespace {

class SendOnce : public MailWindowTest {
protected:
    void SetUp() override
    {
        MailWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        module->Pfad_Policierung = home->path() + QStringLiteral("/ablage");
        QDir().mkpath(module->Pfad_Policierung);
        // A stand-in for the main window's wait message: it paints as it opens, changes
        // and closes, taking the events queued so far. (The main window's also drops
        // input while it shows; the stand-in does not, so that what the mail window
        // itself does is seen.)
        module->loadingMessage.show = [](const QString&) { QCoreApplication::processEvents(); };
        module->loadingMessage.change = [](const QString&) { QCoreApplication::processEvents(); };
        module->loadingMessage.hide = [] { QCoreApplication::processEvents(); };
    }
    void TearDown() override
    {
        module->loadingMessage = {};
        MailWindowTest::TearDown();
    }

    template <class D>
    std::unique_ptr<D> Window()
    {
        auto d = std::make_unique<D>();
        d->antrag = &antrag;
        d->maklerdaten = &makler;
        d->AntragID = antragID;
        return d;
    }

    // The definitions of the mails the server stored after the mail with id after, in
    // their order.
    QStringList MailsAfter(qint64 after) const
    {
        QStringList ids;
        for (const QVariantList& row :
             server->queryDb(QStringLiteral("SELECT Definition FROM Emails WHERE Email_ID > ? ORDER BY Email_ID"), {after}))
            ids << row[0].toString();
        return ids;
    }
    qint64 LastMail() const
    {
        const auto rows = server->queryDb(QStringLiteral("SELECT COALESCE(MAX(Email_ID), 0) FROM Emails"));
        return rows.isEmpty() ? -1 : rows[0][0].toLongLong();
    }
};

struct SendCase {
    const char* name;
    std::function<std::unique_ptr<QDialog>()> open;   // the window, prepared
    const char* button;
    QStringList mails;      // the definitions of the mails one send stores
    QStringList boxes;      // what the user is told, each once
};

}  // namespace

TEST_F(SendOnce, SendAskedForTwiceSendsEachMailOnce)
{
    const QString pdf = File(QStringLiteral("pol/PK-P-Neu RN100200.pdf"));
    const QString antragPdf = File(QStringLiteral("dok/RN-4711.pdf"));
    const SendCase cases[] = {
        {"policy mail, Ja",
         [&]() -> std::unique_ptr<QDialog> {
             auto d = Window<Tf_email_Policierung>();
             d->FilenamePolice = pdf;
             d->init(false);
             return d;
         },
         "b_ja", {QStringLiteral("006_Policenversand_Neu_Kunde")}, {QStringLiteral("Die E-Mails wurden erfolgreich versendet!")}},
        {"application mail, Antrag übermitteln",
         [&]() -> std::unique_ptr<QDialog> {
             auto d = Window<Tf_email_daten>();
             d->setPfadAttach(antragPdf);
             d->SendAntragEmail();
             return d;
         },
         "b_senden", {QStringLiteral("005_Mitgliedsantrag")}, {QStringLiteral("Die E-Mail wurde erfolgreich versendet!")}},
        {"contract terms to the applicant, E-Mail versenden",
         [&]() -> std::unique_ptr<QDialog> {
             auto d = Window<Tf_email_daten>();
             EXPECT_TRUE(d->SendKundenEmail());
             return d;
         },
         "b_senden", {QStringLiteral("004_Vertragsbestimmungen")}, {QStringLiteral("Die E-Mail wurde erfolgreich versendet!")}},
        {"commission mail, E-Mail versenden",
         [&]() -> std::unique_ptr<QDialog> {
             auto d = Window<Tf_email_daten>();
             EXPECT_TRUE(d->SendCourtageEmail());
             return d;
         },
         "b_senden", {QStringLiteral("003_Courtage")}, {QStringLiteral("Die E-Mail wurde erfolgreich versendet!")}},
        {"receipt and acceptance, Ja",
         [&]() -> std::unique_ptr<QDialog> {
             auto d = Window<Tf_email_EingangsBestaetigung>();
             d->init();
             return d;
         },
         "b_ja", {QStringLiteral("001_Eingang_Makler"), QStringLiteral("002_Annahme_Kunde")},
         {QStringLiteral("Die Eingangsbestätigung wurde erfolgreich per Email versendet!"),
          QStringLiteral("Die Annahmebestätigung wurde erfolgreich per Email versendet!")}},
    };

    // How the send is asked for a second time.
    enum class Again { DoubleClick, StartDuringTheCall };
    // The window the mail windows open from, running its operation.
    QWidget opener;
    opener.setObjectName(QStringLiteral("opener"));
    opener.resize(300, 200);
    opener.show();
    const auto noHook = qScopeGuard([] { RestConnection::setWaitHook({}); });
    for (const Again again : {Again::DoubleClick, Again::StartDuringTheCall}) {
        for (const SendCase& c : cases) {
            SCOPED_TRACE(again == Again::DoubleClick ? "double click" : "second start as from a menu during the first call");
            SCOPED_TRACE(c.name);
            std::unique_ptr<QDialog> d = c.open();
            QPushButton* b = Child<QPushButton>(d.get(), QLatin1String(c.button));
            ASSERT_NE(b, nullptr);
            const qint64 last = LastMail();
            messages.clear();
            if (again == Again::DoubleClick) {
                // Both clicks of the double click are in the queue when the window takes its first.
                QTimer::singleShot(0, d.get(), [b] {
                    QueueClick(b);
                    QueueClick(b, true);
                });
            } else {
                // A click through the queue; while its first server call waits, the send is
                // started another way than by a click on the button.
                auto started = std::make_shared<bool>(false);
                RestConnection::setWaitHook([b, started](bool waiting, const QString&) {
                    if (waiting && !std::exchange(*started, true))
                        QTimer::singleShot(0, b, [b] { Q_EMIT b->clicked(false); });
                });
                QTimer::singleShot(0, d.get(), [b] { QueueClick(b); });
            }
            // A window that does not close is closed, and the case fails.
            QTimer::singleShot(60000, d.get(), [&d] { d->done(-1); });
            int result = -1;
            RunOperation(&opener, [&] { result = d->exec(); });
            RestConnection::setWaitHook({});
            EXPECT_NE(result, -1) << "the window did not close: " << messages.texts().join(u'|').toStdString();
            EXPECT_EQ(MailsAfter(last).join(u',').toStdString(), c.mails.join(u',').toStdString());
            for (const QString& box : c.boxes)
                EXPECT_EQ(messages.texts().count(box), 1) << box.toStdString() << " | " << messages.texts().join(u'|').toStdString();
        }
    }
}
