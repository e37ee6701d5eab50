// Not a check: shows each mail window against the reference server for a few seconds, so
// that a screenshot can be taken on a real display:
//   shot.sh out.png 30 -- env SHOT_EVERY=5 test_records_mail --gtest_also_run_disabled_tests
//       --gtest_filter='ShowWindows.*'
#include "mail_fixture.h"

#include "records/u_email_daten.h"
#include "records/u_email_eingangsbestaetigung.h"
#include "records/u_email_policierung.h"
#include "records/u_emaildefinition.h"
#include "records/u_emailuebersicht.h"

#include <QDeadlineTimer>
#include <QScreen>

using namespace zl24;
using namespace zl24::test;

namespace {

// Each window is built in a block of its own, gets its data, is filled by its own opening call and
// then handed to Hold, which shows it and closes it again. The block destroys it before the next
// one is built, so only one is on screen at a time. Nothing is asserted about the contents.
class ShowWindows : public MailWindowTest {
protected:
    // Maximised windows fill the screen also without a window manager.
    static void Hold(QWidget& w)
    {
        if (w.windowState() & Qt::WindowMaximized)
            w.setGeometry(QApplication::primaryScreen()->availableGeometry());
        w.show();
        // Events are handled in slices of at most 50 ms until 5000 ms are over, so the window
        // keeps painting and reacting. A plain sleep would leave it unpainted.
        QDeadlineTimer t(5000);
        while (!t.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        w.close();
    }
};

TEST_F(ShowWindows, DISABLED_EachWindowInTurn)
{
    module->Pfad_Policierung = home->path();
    {
        Tf_email_daten d;
        d.antrag = &antrag;
        d.maklerdaten = &makler;
        d.AntragID = antragID;
        d.setPfadAttach(File(QStringLiteral("Antrag 4711.pdf")));
        d.setWithRisikoErgaenzungsBogen(true);
        d.setWithGesundheitsfragen(2);
        // This call only prepares the window; the mail itself goes out with b_senden. The
        // attachment and the options are set before it.
        d.SendAntragEmail();
        Hold(d);
    }
    {
        Tf_email_EingangsBestaetigung d;
        d.antrag = &antrag;
        d.maklerdaten = &makler;
        d.AntragID = antragID;
        d.init();
        Hold(d);
    }
    {
        Tf_email_Policierung d;
        d.antrag = &antrag;
        d.maklerdaten = &makler;
        d.AntragID = antragID;
        d.FilenamePolice = File(QStringLiteral("PK-P-Neu RN100200.pdf"));
        d.init(true);
        Hold(d);
    }
    {
        TfEmailDefinition d;
        // The state is set before Hold, which reads it to decide whether to fill the screen.
        d.setWindowState(Qt::WindowMaximized);
        Hold(d);
    }
    {
        // A mail is sent first, so that the overview has a row and a body to show.
        module->SendEmail(antragID, QStringLiteral("erika@example.org"), QString(), QStringLiteral("Ihre Police"),
                          QStringLiteral("<p>Guten Tag <b>Erika</b>,</p><p>anbei Ihre Police.</p>"), {},
                          QStringLiteral("002_Police"), true);
        TF_EmailUebersicht d;
        d.AntragID = antragID;
        d.init();
        d.setWindowState(Qt::WindowMaximized);
        Hold(d);
    }
}

}  // namespace
