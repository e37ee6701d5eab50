#pragma once
// The program as the accident window's benchmarks bring it up against the reference
// server on 127.0.0.1: a private home, the main window with the accident window open and
// a six-person application with a complete applicant.
#include "platform/format/datetime.h"
#include "program_bench_env.h"
#include "tariffwindows/u_unfalltarif.h"

#include <QDir>
#include <QFile>

namespace zl24::bench {

// The program as a broker starts it, with the accident window open.
struct Env : ProgramEnv {
    TF_Unfalltarif* rn = nullptr;

    // templates: the report templates put into the window's Vorlagen folder.
    explicit Env(const QStringList& templates)
        : ProgramEnv({QSize(1400, 900), [] { TF_Unfalltarif::Register(); }, QStringLiteral("anna.muster@example.org")})
    {
        if (!error.isEmpty())
            return;
        FillBerufe();
        main->ShowUnfallTarif();
        rn = qobject_cast<TF_Unfalltarif*>(main->rn24);
        if (!rn || !test::WaitFor([this] { return rn->GetDatamodule()->ShowMessages; })) {
            error = QStringLiteral("accident window not shown");
            return;
        }
        const QString vorlagen = rn->GetLocalModulPath() + QStringLiteral("Vorlagen");
        QDir().mkpath(vorlagen);
        for (const QString& name : templates)
            QFile::copy(QStringLiteral(ZL24_SOURCE_DIR "/data/templates/") + name, vorlagen + u'/' + name);
        SixPersons();
    }

    static void FillBerufe()
    {
        MemTable& b = dm_start->q_berufe;
        if (!b.active())
            b.open();
        b.emptyTable();
        b.append();
        b[QStringLiteral("Bezeichnung")].setValue(QStringLiteral("Bürokauffrau"));
        b[QStringLiteral("gefahrengruppe")].setValue(QStringLiteral("A"));
        b.post();
    }

    // Six priced persons and a complete applicant paying by SEPA debit.
    void SixPersons()
    {
        Tdm_unfalltarif& m = *rn->GetDatamodule();
        MemTable& a = m.Formulardaten;
        a.edit();
        auto set = [](MemTable& t, const char* f, const QVariant& v) { t.fieldByName(QString::fromLatin1(f)).setValue(v); };
        set(a, "EinwilligErklAkzeptiertAm", QVariant(Now()));
        a.post();
        MemTable& p = m.Personendaten;
        p.first();
        const int variante = p.fieldByName(QStringLiteral("ZusatzpaketPremium")).asInteger();
        for (int i = 0; i < 6; ++i) {
            if (i == 0) {
                p.first();
                p.edit();
            } else {
                p.append();
                m.initPerson(true, variante);
            }
            set(p, "name", QStringLiteral("Muster"));
            set(p, "vorname", QStringLiteral("Person%1").arg(i + 1));
            p.fieldByName(QStringLiteral("Geburtsdatum")).setAsDateTime(EncodeDate(1970 + i, 3, 1));
            set(p, "taetigkeit", QStringLiteral("Bürokauffrau"));
            set(p, "grundinvaliditaet", 100 + 10 * i);
            set(p, "unfalltod", 50);
            set(p, "BezugsrechtTod", QStringLiteral("gesetzliche Erben"));
            p.post();
        }
        m.RefreshAll();
        a.edit();
        set(a, "Geschlecht", 2);
        set(a, "name", QStringLiteral("Muster"));
        set(a, "vorname", QStringLiteral("Erika"));
        a.fieldByName(QStringLiteral("geburtsdatum")).setAsDateTime(EncodeDate(1980, 2, 1));
        set(a, "email", QStringLiteral("erika.muster@example.org"));
        set(a, "plz", QStringLiteral("10115"));
        set(a, "ort", QStringLiteral("Berlin"));
        set(a, "Adresse", QStringLiteral("Lindenweg 7"));
        set(a, "Zahlart", 2);
        set(a, "kontoinhaber", QStringLiteral("Erika Muster"));
        set(a, "iban", QStringLiteral("DE02120300000000202051"));
        set(a, "VorversicherungNichtZahlung", 2);
        set(a, "IstPolicenversandPerEmail", 2);
        a.post();
        m.CreateAuftragsnummer(QStringLiteral("12345-67"));
        // The print page, as after "Zum Antrag".
        for (int page : {1, 2, 3})
            rn->PageControl()->setTabEnabled(page, true);
        rn->PageControl()->setCurrentIndex(3);
        QCoreApplication::processEvents();
    }
};

}  // namespace zl24::bench
