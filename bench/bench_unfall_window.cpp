// The accident window against the reference server on 127.0.0.1, on the offscreen
// platform, each figure taken on the whole window shown and painted:
//  - opening: from creating the window (its lookups from the server) and showing it in an
//    MDI frame maximised and activated, as the main window does (the first start with the
//    rates from the server), to the painted window; the first opening of this fresh
//    process with the extra memory it needs and the rate requests it made, then the median;
//  - one value typed into a bound benefit editor of a six-person application and
//    committed with Enter, to the repainted gross box (the window recalculates the
//    totals when the overview page is shown, where they stand);
//  - a person tab change, to the repainted benefit panels;
//  - one run of the benefit rules after a change of variant (Standard / Exclusiv), to
//    the repainted benefit panels.
// Beside each: the module's own share of the same work (the data module alone, or the
// pure rule), and the anchor: a bare Qt window of the same size shown and painted.
// Aims: opening < 400 ms and < 60 MB; value < 5 ms; tab change < 20 ms; rules < 3 ms.
#include "bench_util.h"
#include "unfall_application.h"

#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/settings.h"
#include "base/start/start_fixture.h"
#include "platform/system/messages.h"
#include "tariffs/d_unfalltarif_util.h"
#include "support/testenv.h"
#include "support/testserver.h"
#include "tariffwindows/u_unfalltarif.h"
#include "tariffwindows/unfall_leistung_rules.h"
#include "tariffwindows/unfall_rules/unfall_rules_beispiel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <vector>

using namespace zl24;
using namespace zl24::bench;

namespace {

constexpr int kRuns = 15;
constexpr int kSmallRuns = 60;
const QSize kSize(1280, 800);

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

template <class T>
T* Child(QWidget* w, const char* name)
{
    return w->findChild<T*>(QString::fromLatin1(name));
}

// A bare window of the accident window's size with a few labels, shown and painted.
double BareWindow()
{
    QWidget bare;
    bare.resize(kSize);
    auto* lay = new QVBoxLayout(&bare);
    for (int i = 0; i < 20; ++i)
        lay->addWidget(new QLabel(QStringLiteral("Zeile %1").arg(i)));
    return UntilPainted(&bare, [&bare] { bare.show(); });
}

// The accident window made, shown in an MDI frame of 1280×800 as the main window shows
// it (maximised, activated) and painted. The frame owns the window.
double OpenWindow(Tdm_start* start, std::unique_ptr<QMdiArea>& frame, TF_Unfalltarif*& out)
{
    frame = std::make_unique<QMdiArea>();
    frame->resize(kSize);
    frame->show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    out = new TF_Unfalltarif(nullptr, start);
    TF_Unfalltarif* rn = out;
    const double paint = UntilPainted(rn, [&] {
        QMdiSubWindow* sub = frame->addSubWindow(rn, Qt::SubWindow);
        sub->showMaximized();
        frame->setActiveSubWindow(sub);
    });
    return paint < 0 ? -1 : Ms(t);
}

// The module's share of opening: lookups, a new application and its rates.
double OpenModule(Tdm_start* start)
{
    QElapsedTimer t;
    t.start();
    Tdm_unfalltarif m(start);
    m.LoadLookUpTables();
    m.initValues();
    m.initFormular();
    m.Personendaten.append();
    m.initPerson(true, -1);
    m.Personendaten.post();
    m.LoadLeistungenBeitrag(Now(), m.Formulardaten.fieldByName(QStringLiteral("TarifID")).asInteger(), 3);
    return Ms(t);
}

// Six persons in the window, priced, the sixth current; the benefits page shown.
bool SixPersons(TF_Unfalltarif* rn)
{
    Tdm_unfalltarif* dm = rn->GetDatamodule();
    MemTable& a = dm->Formulardaten;
    a.edit();
    a.fieldByName(QStringLiteral("EinwilligErklAkzeptiertAm")).setAsDateTime(Now());
    a.post();
    QTest::mouseClick(Child<QPushButton>(rn, "b_weiter"), Qt::LeftButton);
    MemTable& p = dm->Personendaten;
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            QTest::mouseClick(Child<QToolButton>(rn, "b_neuePerson"), Qt::LeftButton);
        if (!unfall::IsEditing(p))
            p.edit();
        p.fieldByName(QStringLiteral("Geburtsdatum")).setAsDateTime(EncodeDate(1970 + i, 3, 1));
        p.fieldByName(QStringLiteral("taetigkeit")).setValue(i % 2 ? QStringLiteral("Dachdecker") : QStringLiteral("Bürokauffrau"));
        p.fieldByName(QStringLiteral("grundinvaliditaet")).setAsInteger(50 + 10 * i);
        p.fieldByName(QStringLiteral("unfalltod")).setAsInteger(20);
        p.post();
    }
    QApplication::processEvents();
    return p.recordCount() == 6 && !p.fieldByName(QStringLiteral("Jahresbrutto")).isNull();
}

struct Figures {
    double first = 0, firstModule = 0, extraMb = 0;
    int firstRateRequests = 0;
    std::vector<double> open, openModule, bare, value, valueModule, tab, tabModule, rules, rulesModule, rulesApplied;
};

void Print(const char* what, double window, double module, double bare, const char* aim)
{
    std::printf("%-42s window %8.2f ms | module alone %8.3f ms (window's own share %5.1f %%) | bare window %6.2f ms, "
                "ratio %5.1f : 1 | aim %s\n",
                what, window, module, window > 0 ? 100.0 * (window - module) / window : 0.0, bare,
                bare > 0 ? window / bare : 0.0, aim);
}

}  // namespace

int main(int argc, char** argv)
{
    UseOffscreenUnlessSet();
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    RecordingPresenter messages;   // no message box stops a run; texts are printed below

    test::TestServer server;
    if (!server.isRunning()) {
        std::fprintf(stderr, "reference server did not start: %s\n", qPrintable(server.output()));
        return 1;
    }
    auto client = test::ServiceClient(server);
    Tdm_start start(client.get(), true);
    start.q_berufe.appendRowRaw({QStringLiteral("Bürokauffrau"), QStringLiteral("A")});
    start.q_berufe.appendRowRaw({QStringLiteral("Dachdecker"), QStringLiteral("B")});
    Figures f;

    // Opening: the first one of this process, with its memory; then the later ones.
    {
        const long before = StatusKb("VmRSS");
        ResetPeakRss();
        const int ratesBefore = server.calls(QStringLiteral("GetPraemien")).size();
        std::unique_ptr<QMdiArea> frame;
        TF_Unfalltarif* rn = nullptr;
        f.first = OpenWindow(&start, frame, rn);
        f.extraMb = (std::max(StatusKb("VmHWM"), StatusKb("VmRSS")) - before) / 1024.0;
        f.firstRateRequests = server.calls(QStringLiteral("GetPraemien")).size() - ratesBefore;
        f.firstModule = OpenModule(&start);
    }
    for (int i = 0; i < kRuns; ++i) {
        std::unique_ptr<QMdiArea> frame;
        TF_Unfalltarif* rn = nullptr;
        f.open.push_back(OpenWindow(&start, frame, rn));
        frame.reset();
        f.openModule.push_back(OpenModule(&start));
        f.bare.push_back(BareWindow());
    }

    // The six-person application in one window.
    std::unique_ptr<QMdiArea> frame;
    TF_Unfalltarif* rn = nullptr;
    OpenWindow(&start, frame, rn);
    if (!SixPersons(rn)) {
        std::fprintf(stderr, "six persons not priced: %s\n", qPrintable(messages.texts().join(u'|')));
        return 1;
    }
    Tdm_unfalltarif* dm = rn->GetDatamodule();
    auto* grund = Child<QLineEdit>(rn, "e_grundinvaliditaet");
    auto* box = Child<QLineEdit>(rn, "e_BruttoPerson6");
    QWidget* panels = Child<QWidget>(rn, "gb_leistungen");
    QTabBar* tabs = rn->PersonTabs();
    SixPersonApplication alone;
    int changed = 0;
    for (int i = 0; i < kSmallRuns; ++i) {
        // A value typed and committed with Enter.
        const QString before = box->text();
        const QString value = QString::number(120 + i % 2 * 10);
        grund->setFocus();
        grund->selectAll();
        f.value.push_back(UntilPainted(box, [&] {
            QTest::keyClicks(grund, value);
            QTest::keyClick(grund, Qt::Key_Return);
        }));
        changed += box->text() != before ? 1 : 0;
        QElapsedTimer t;
        t.start();
        {
            // What the commit does in the module: the value written, the rules, the
            // person priced and posted.
            MemTable& p = alone.dm->Personendaten;
            p.edit();
            p.fieldByName(QStringLiteral("grundinvaliditaet")).setAsInteger(120 + i % 2 * 10);
            p.post();
        }
        f.valueModule.push_back(Ms(t));

        // A tab change there and back.
        const int tab = i % 5;
        f.tab.push_back(UntilPainted(panels, [&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center()); }));
        MemTable& p = alone.dm->Personendaten;
        t.start();
        p.setRecNo(tab + 1);
        p.edit();
        alone.dm->GebursdatumChanged();
        alone.dm->SetSorglospaketFilter();
        p.cancel();
        f.tabModule.push_back(Ms(t));
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(5).center());
        QApplication::processEvents();

        // One run of the benefit rules after the variant changed between Standard and
        // Exclusiv (written as a load does, without rules), to the panels repainted.
        {
            MemTable& pw = dm->Personendaten;
            dm->IsLoading = true;
            pw.edit();
            pw.fieldByName(QStringLiteral("ZusatzpaketPremium")).setAsInteger(i % 2 ? 2 : 3);
            pw.post();
            dm->IsLoading = false;
            QApplication::processEvents();
            double applied = 0;
            f.rules.push_back(UntilPainted(panels, [&] {
                QElapsedTimer r;
                r.start();
                rn->GefahrengruppeChanged();
                applied = Ms(r);
            }));
            f.rulesApplied.push_back(applied);
        }
        const unfall::LeistungsRegelEingabe e = unfall::test::BeispielEingabe(1 + i % 3, 2 + i % 3);
        t.start();
        const unfall::LeistungsRegelErgebnis r = unfall::LeistungsRegeln(e);
        f.rulesModule.push_back(Ms(t));
        if (r.panels.empty())
            std::printf("?");
    }

    const double bare = Median(f.bare);
    std::printf("\nAccident window at %dx%d, reference server on 127.0.0.1 (%d runs, %d small runs)\n", kSize.width(),
                kSize.height(), kRuns, kSmallRuns);
    std::printf("First opening in this process: %.1f ms (module alone %.1f ms) | bare window %.2f ms, ratio %.1f : 1 | "
                "aim < 400 ms; extra memory %.1f MB (aim < 60 MB); rate requests %d (one first start: 1)\n",
                f.first, f.firstModule, bare, bare > 0 ? f.first / bare : 0.0, f.extraMb, f.firstRateRequests);
    Print("Opening to the painted window (median)", Median(f.open), Median(f.openModule), bare, "< 400 ms");
    Print("Value typed + Enter to gross box painted", Median(f.value), Median(f.valueModule), bare, "< 5 ms");
    Print("Person tab change to panels painted", Median(f.tab), Median(f.tabModule), bare, "< 20 ms");
    Print("Benefit rules run to panels painted", Median(f.rules), Median(f.rulesModule), bare, "< 3 ms");
    std::printf("  of the rules run: the rules applied to the panels %.2f ms, the rest is the panels repainted\n",
                Median(f.rulesApplied));
    std::printf("Gross box changed on %d of %d commits (the totals are recalculated on the way to the overview "
                "page, where they are shown); messages during the runs: %d\n",
                changed, kSmallRuns, int(messages.texts().size()));
    for (const QString& m : messages.texts().mid(0, 5))
        std::printf("  message: %s\n", qPrintable(m));
    return 0;
}
