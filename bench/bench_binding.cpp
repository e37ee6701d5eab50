// Speed of the data-aware editors: a form of 265 controls bound to the application record
// and the current person of a six-person accident application (editors for data fields,
// labels for calculated and lookup fields), shown and painted once.
//
// Measured before painting (the paint events of each round are processed outside the
// timing), median of the rounds:
// - one change of a benefit with all rules and totals, with the form bound and, round by
//   round, in a second application without a form: the difference is what keeping the
//   265 controls up to date costs (target: under 0.2 ms);
// - a move to another person: every person control shows the new record;
// - the anchor: the same number of QLineEdit::setText calls on a bare window of plain
//   line edits, each to a new text, as a form that sets every text would do.
#include "platform/widgets/dbwidgets.h"
#include "support/waits.h"
#include "bench_util.h"
#include "unfall_application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zl24;

namespace {

constexpr int kControls = 265;

// Shows a window and waits until it is painted, as the user first sees it.
void ShowPainted(QWidget& window)
{
    window.resize(1600, 1000);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, zl24::test::kWaitMs))
        std::fprintf(stderr, "the window was not shown\n");
    QApplication::processEvents();
}

// One data-aware control for a field, as a form would place it.
QWidget* ControlFor(DbDataSource* ds, const Field& f)
{
    if (f.kind() != FieldKind::Data)
        return new DbLabel(ds, f.name());
    switch (f.type()) {
    case FieldType::Bool:
        return new DbCheckBox(f.name(), ds, f.name());
    case FieldType::DateTime:
        return new DbDateEdit(ds, f.name());
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
    case FieldType::Float:
        return new DbNumberEdit(ds, f.name());
    default:
        return new DbLineEdit(ds, f.name());
    }
}

// The application and a window with 265 controls over its record and current person.
struct Form {
    bench::SixPersonApplication app;
    DbDataSource record{&app.dm->Formulardaten};
    DbDataSource person{&app.dm->Personendaten};
    QWidget window;
    int controls = 0;

    Form()
    {
        auto* grid = new QGridLayout(&window);
        for (DbDataSource* ds : {&record, &person}) {
            MemTable& t = *ds->table();
            for (int i = 0; i < t.fieldCount() && controls < kControls; ++i, ++controls)
                grid->addWidget(ControlFor(ds, t.field(i)), controls / 8, controls % 8);
        }
        ShowPainted(window);
    }
};

Form* g_form = nullptr;
bench::SixPersonApplication* g_bare = nullptr;   // the same application without a form
std::vector<double> g_changeBound, g_changeAlone, g_move, g_anchor;

double Micros(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e3;
}

// The same change in the application with the form and in the one without, round by
// round, so that both meet the same load of the machine.
void BM_ChangeBenefit(benchmark::State& state)
{
    int round = 0;
    for (auto _ : state) {
        const int value = round++ % 2 ? 60 : 70;
        QElapsedTimer t;
        t.start();
        g_form->app.changeBenefit(value);
        g_changeBound.push_back(Micros(t));
        t.restart();
        g_bare->changeBenefit(value);
        g_changeAlone.push_back(Micros(t));
        state.SetIterationTime(g_changeBound.back() / 1e6);
        QApplication::processEvents();   // painting, outside the timing
    }
    state.SetLabel("form of 265 controls bound");
}
BENCHMARK(BM_ChangeBenefit)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_MoveToAnotherPerson(benchmark::State& state)
{
    MemTable& p = g_form->app.dm->Personendaten;
    int round = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        p.setRecNo(round++ % 2 ? 3 : 4);
        g_move.push_back(Micros(t));
        state.SetIterationTime(g_move.back() / 1e6);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_MoveToAnotherPerson)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

// The anchor: plain line edits on a bare window, each given a new text.
void BM_PlainSetText(benchmark::State& state)
{
    QWidget window;
    auto* grid = new QGridLayout(&window);
    std::vector<QLineEdit*> edits;
    for (int i = 0; i < kControls; ++i) {
        edits.push_back(new QLineEdit(QStringLiteral("Wert %1").arg(i)));
        grid->addWidget(edits.back(), i / 8, i % 8);
    }
    ShowPainted(window);
    const QString texts[2] = {QStringLiteral("1.234,50"), QStringLiteral("2.345,60")};
    int round = 0;
    for (auto _ : state) {
        const QString& text = texts[round++ % 2];
        QElapsedTimer t;
        t.start();
        for (QLineEdit* e : edits)
            e->setText(text);
        g_anchor.push_back(Micros(t));
        state.SetIterationTime(g_anchor.back() / 1e6);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PlainSetText)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv)
{
    bench::UseOffscreenUnlessSet();
    QApplication qapp(argc, argv);
    benchmark::Initialize(&argc, argv);
    Form form;
    bench::SixPersonApplication bare;
    g_form = &form;
    g_bare = &bare;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_form = nullptr;
    g_bare = nullptr;

    std::vector<double> upkeep;
    for (size_t i = 0; i < g_changeBound.size(); ++i)
        upkeep.push_back(g_changeBound[i] - g_changeAlone[i]);
    const double bound = bench::Median(g_changeBound), alone = bench::Median(g_changeAlone), anchor = bench::Median(g_anchor);
    const double kept = bench::Median(upkeep);
    std::printf("\nForm of %d bound controls over a six-person application (medians, before painting):\n", form.controls);
    std::printf("  change of one benefit, form bound      %8.1f us\n", bound);
    std::printf("  the same change, no form bound         %8.1f us\n", alone);
    std::printf("  keeping the form up to date            %8.1f us\n", kept);
    std::printf("  move to another person                 %8.1f us\n", bench::Median(g_move));
    std::printf("  anchor: %d QLineEdit::setText calls   %8.1f us\n", kControls, anchor);
    if (anchor > 0)
        std::printf("  ratio form upkeep : anchor = %.2f : 1; person move : anchor = %.2f : 1\n", kept / anchor,
                    bench::Median(g_move) / anchor);
    return 0;
}
