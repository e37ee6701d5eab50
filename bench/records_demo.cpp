// Opens one record window against the reference server with its demo records, for a
// look at it (screenshots): records_demo search|policen|history|consent|consent3|image N
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/start/start_fixture.h"
#include "records/u_antrag_history.h"
#include "records/u_antrag_search.h"
#include "records/u_einwilligungserklaerung.h"
#include "records/u_showImage.h"
#include "support/testenv.h"
#include "support/testserver.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QTimer>
#include <cstdio>

using namespace zl24;

int main(int argc, char** argv)
{
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("search");

    test::TestServer::Options o;
    o.extraArguments = {QStringLiteral("--demo")};
    test::TestServer server(o);
    if (!server.isRunning()) {
        std::fprintf(stderr, "reference server did not start\n");
        return 1;
    }
    if (what == QLatin1String("consent3"))
        test::WriteBytes(server.filesDir() + QStringLiteral("/dokumente/rn24-kx24-einwilligungserklaerung.pdf"),
                         test::ReadBytes(server.filesDir() + QStringLiteral("/dokumente/rn24-kx24-einwilligungserklaerung-3seiten.pdf")));
    TZL24_ClientModule client(nullptr, Settings::Get());
    client.DSRestConnection1().setHost(server.host());
    client.DSRestConnection1().setPort(server.port());
    client.DSRestConnection1().setUserName(QStringLiteral("Antragsteller"));
    client.DSRestConnection1().setPassword(test::TestServer::ServicePassword());
    Tdm_start start(&client, true);
    // The first demo clerk, as policy mode logs him in.
    const QString user = QStringLiteral("sb.mueller"), password = QStringLiteral("Demo-Passwort1");
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Md5).toHex().toUpper());
    start.ResetREST_UsernameAndPassword(user, QString());
    start.LoginUserSavePassword(user, hash);
    start.ResetREST_UsernameAndPassword(user, password);
    start.LoginUserAndGetData(user, hash);

    if (what == QLatin1String("search"))
        SelectAntrag(mtRN24, ASM_NORMAL, kAntragTypAntrag, AQ_ZL24);
    else if (what == QLatin1String("policen"))
        SelectAntrag(mtRN24, ASM_NORMAL, kAntragTypPolice, AQ_ZL24);
    else if (what == QLatin1String("history"))
        ShowAntragHistory(1012);
    else if (what.startsWith(QLatin1String("consent"))) {
        TfEinwilligungserklaerung d;
        d.exec();
    } else if (what == QLatin1String("image")) {
        Tf_showImage d;
        d.typ(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1);
        d.exec();
    }
    return 0;
}
