// Opens one record window against the reference server with its demo records, for a
// look at it (screenshots): records_demo search|policen|history|consent|consent3|image N|auswertung [0|1|2]|
// definitionen (the document definitions for administration)
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/start/start_fixture.h"
#include "records/u_antrag_history.h"
#include "records/u_antrag_search.h"
#include "records/u_dokument_definition.h"
#include "records/u_auswertung.h"
#include "records/u_einwilligungserklaerung.h"
#include "records/u_showImage.h"
#include "support/testenv.h"
#include "support/testserver.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

using namespace zl24;

// The first argument chooses the window, "search" when it is missing. The server, the client and
// the login are set up before the choice, so every window finds a logged-in clerk. An unknown word
// matches no branch and the program ends with 0 without opening a window.
int main(int argc, char** argv)
{
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("search");

    test::TestServer server(test::TestServer::Options::Demo());
    if (!server.isRunning()) {
        std::fprintf(stderr, "reference server did not start\n");
        return 1;
    }
    // Puts the three-page document in place of the usual one under the same name, before any
    // window asks for it.
    if (what == QLatin1String("consent3"))
        test::WriteBytes(server.filesDir() + QStringLiteral("/dokumente/rn24-kx24-einwilligungserklaerung.pdf"),
                         test::ReadBytes(server.filesDir() + QStringLiteral("/dokumente/rn24-kx24-einwilligungserklaerung-3seiten.pdf")));
    std::unique_ptr<TZL24_ClientModule> client = test::ServiceClient(server);
    // Gets a plain pointer to the client. The client is declared first and so outlives start.
    Tdm_start start(client.get(), true);
    // The first demo clerk, as policy mode logs him in.
    test::LoginClerk(start, QStringLiteral("sb.mueller"), QStringLiteral("Demo-Passwort1"));

    if (what == QLatin1String("search"))
        SelectAntrag(mtRN24, ASM_NORMAL, kAntragTypAntrag, AQ_ZL24);
    else if (what == QLatin1String("policen"))
        SelectAntrag(mtRN24, ASM_NORMAL, kAntragTypPolice, AQ_ZL24);
    else if (what == QLatin1String("history"))
        ShowAntragHistory(1012);
    else if (what.startsWith(QLatin1String("consent"))) {
        // The prefix test takes both consent and consent3; they differ only in the document
        // swapped above.
        TfEinwilligungserklaerung d;
        d.exec();
    } else if (what == QLatin1String("auswertung")) {
        // The evaluation window of a product (0 accident, 1 household, 2 liability).
        ShowAuswertung(TModulTyp(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0));
        // This window needs the event loop run here, unlike the dialogs that run their own in
        // exec.
        return app.exec();
    } else if (what == QLatin1String("definitionen")) {
        ShowDokumentDefinitionen(true);
        return app.exec();
    } else if (what == QLatin1String("image")) {
        Tf_showImage d;
        // Set before exec, so that the dialog opens with it. A missing number gives 1, and text
        // that is not a number gives 0.
        d.typ(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1);
        d.exec();
    }
    return 0;
}
