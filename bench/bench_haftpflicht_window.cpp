// The liability window as a broker meets it, against the reference server on 127.0.0.1:
//   - a saved offer (".WDA") opened from the main window to the painted window: each run
//     in a fresh process (the first opening is what users see), median of the runs;
//   - a choice of the sum insured to the premium label showing the new amount: median of
//     many choices in one window.
// Anchors measured in the same run: a bare Qt window shown to painted in a fresh process,
// and a bare combo box whose choice sets a label, with the ratios.
#include "bench_util.h"
#include "program_bench_env.h"
#include "tariffwindows/haftpflicht/haftpflicht_offer.h"
#include "platform/data/tablefile.h"
#include "platform/system/system.h"
#include "platform/widgets/dbwidgets.h"
#include "support/testenv.h"
#include "support/windows.h"
#include "tariffwindows/u_haftpflichttarif.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <vector>

using namespace zl24;
using zl24::bench::Median;

namespace {

// Notes the first paint of a widget below the watched one.
class PaintWatch : public QObject {
public:
    std::function<QWidget*()> watched;
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (!painted && e->type() == QEvent::Paint) {
            QWidget* w = watched ? watched() : nullptr;
            auto* target = qobject_cast<QWidget*>(o);
            if (w && target && (target == w || w->isAncestorOf(target)))
                painted = true;
        }
        return false;
    }
};

// The program as a broker starts it, with the main window shown.
struct Env : bench::ProgramEnv {
    Env() : ProgramEnv({QSize(1280, 800), [] { TF_HaftpflichtTarif::Register(); }}) {}

    // A saved offer: a new application with its benefit row.
    QString WriteOffer() const { return test::WriteHaftpflichtOffer(SystemInfo::Zl24Dir() + QStringLiteral("/Angebote")); }
};

// One opening in this process: ms from "Angebot öffnen" with the file to the window painted.
int RunOpenOnce()
{
    Env env;
    if (!env.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(env.error));
        return 1;
    }
    const QString file = env.WriteOffer();
    PaintWatch watch;
    watch.watched = [&env]() -> QWidget* { return env.main->wd24; };
    qApp->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    env.main->OpenAntragFile(file);
    const bool ok = test::WaitFor([&watch] { return watch.painted; });
    const double ms = t.nsecsElapsed() / 1e6;
    qApp->removeEventFilter(&watch);
    if (!ok || !qobject_cast<TF_HaftpflichtTarif*>(env.main->wd24)) {
        std::fprintf(stderr, "liability window not painted\n");
        return 1;
    }
    std::printf("%.3f\n", ms);
    return 0;
}

// The anchor of the opening: a bare window with a label, shown to painted, in a fresh process.
int RunBareOnce()
{
    PaintWatch watch;
    QWidget w;
    watch.watched = [&w]() -> QWidget* { return &w; };
    qApp->installEventFilter(&watch);
    QElapsedTimer t;
    t.start();
    auto* l = new QVBoxLayout(&w);
    l->addWidget(new QLabel(QStringLiteral("Wendorak24"), &w));
    w.resize(1280, 800);
    w.show();
    test::WaitFor([&watch] { return watch.painted; });
    std::printf("%.3f\n", t.nsecsElapsed() / 1e6);
    qApp->removeEventFilter(&watch);
    return 0;
}

// Runs this program with one mode n times; the milliseconds each run printed.
std::vector<double> Children(const QString& mode, int n)
{
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {mode});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            std::fprintf(stderr, "%s failed: %s\n", qPrintable(mode), p.readAllStandardError().constData());
            continue;
        }
        bool ok = false;
        const double ms = QString::fromUtf8(p.readAllStandardOutput()).trimmed().split(u'\n').last().toDouble(&ok);
        if (ok)
            v.push_back(ms);
    }
    return v;
}

// Choices of the sum in the opened window, each to the premium label updated.
bool SumChoices(std::vector<double>& sumMs, std::vector<double>& anchorMs)
{
    Env env;
    if (!env.error.isEmpty())
        return false;
    env.main->OpenAntragFile(env.WriteOffer());
    auto* wd = qobject_cast<TF_HaftpflichtTarif*>(env.main->wd24);
    if (!wd)
        return false;
    Tdm_haftpflichttarif& m = *wd->GetDatamodule();
    // Consent at hand, a birth date, variant "Senioren" (every sum offered).
    env.messages.answer(MsgButton::Yes);
    m.q_antrag.edit();
    m.q_antrag.fieldByName(QStringLiteral("EinwilligErklAkzeptiertAm")).setAsDateTime(Now());
    m.q_antrag.fieldByName(QStringLiteral("geburtsdatum")).setAsDateTime(EncodeDate(1985, 6, 17));
    m.q_antrag.post();
    m.q_leistungen.edit();
    m.q_leistungen.fieldByName(QStringLiteral("Variante")).setAsInteger(3);
    m.q_leistungen.post();
    wd->PageControl()->setCurrentIndex(1);
    QCoreApplication::processEvents();
    auto* combo = wd->findChild<DbLookupComboBox*>(QStringLiteral("cb_versicherungssumme"));
    auto* label = wd->findChild<QLabel*>(QStringLiteral("l_cJahresbruttobeitrag"));
    if (!combo || !label)
        return false;
    combo->showPopup();
    combo->hidePopup();

    // The anchor: a bare combo box whose choice sets a label.
    QWidget bare;
    auto* layout = new QVBoxLayout(&bare);
    auto* bareCombo = new QComboBox(&bare);
    auto* bareLabel = new QLabel(&bare);
    for (const char* s : {"10 Mio. EUR", "20 Mio. EUR", "50 Mio. EUR"})
        bareCombo->addItem(QString::fromLatin1(s));
    layout->addWidget(bareCombo);
    layout->addWidget(bareLabel);
    QObject::connect(bareCombo, qOverload<int>(&QComboBox::activated), bareLabel,
                     [bareCombo, bareLabel](int i) { bareLabel->setText(bareCombo->itemText(i) + QStringLiteral(" €")); });
    bare.show();
    QCoreApplication::processEvents();

    for (int run = 0; run < zl24::bench::QuickOr(3, 300); ++run) {
        const int i = run % combo->count();
        const QString before = label->text();
        QElapsedTimer t;
        t.start();
        combo->setCurrentIndex(i);
        Q_EMIT combo->activated(i);
        const bool changed = label->text() != before || run < combo->count();
        sumMs.push_back(t.nsecsElapsed() / 1e6);
        if (!changed && combo->count() > 1) {
            std::fprintf(stderr, "premium label did not change\n");
            return false;
        }
        QCoreApplication::processEvents();

        const int j = run % bareCombo->count();
        QElapsedTimer a;
        a.start();
        bareCombo->setCurrentIndex(j);
        Q_EMIT bareCombo->activated(j);
        anchorMs.push_back(a.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    zl24::bench::UseOffscreenUnlessSet();
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--open-once"))
        return RunOpenOnce();
    if (mode == QLatin1String("--bare-once"))
        return RunBareOnce();

    const int runs = qEnvironmentVariableIsEmpty("ZL24_BENCH_RUNS") ? 7 : qEnvironmentVariableIntValue("ZL24_BENCH_RUNS");
    const std::vector<double> open = Children(QStringLiteral("--open-once"), runs);
    const std::vector<double> bare = Children(QStringLiteral("--bare-once"), runs);
    std::vector<double> sum, anchor;
    if (!SumChoices(sum, anchor) || open.empty() || bare.empty()) {
        std::fprintf(stderr, "benchmark could not run\n");
        return 1;
    }
    const double mOpen = Median(open), mBare = Median(bare), mSum = Median(sum), mAnchor = Median(anchor);
    std::printf("Liability window from an offer file to the painted window (fresh process): median %.1f ms over %zu runs "
                "(aim < 400 ms)\n",
                mOpen, open.size());
    std::printf("  anchor: bare Qt window shown to painted (fresh process): median %.1f ms; ratio %.1f : 1\n", mBare,
                mBare > 0 ? mOpen / mBare : 0.0);
    std::printf("Choice of the sum insured to the premium label updated: median %.3f ms over %zu choices (aim < 5 ms)\n",
                mSum, sum.size());
    std::printf("  anchor: bare combo box choice setting a label: median %.4f ms; ratio %.0f : 1\n", mAnchor,
                mAnchor > 0 ? mSum / mAnchor : 0.0);
    return 0;
}
