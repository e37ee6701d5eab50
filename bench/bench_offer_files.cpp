// Saving and reopening local offers as a user meets them (the dialog answered at once):
// - a household and a liability offer through their frames over the data modules
//   against the reference server (order number, both files written and put in place;
//   reset, read and checked, rows copied, the tariff's rates from the server, premium
//   recalculated) (aim < 50 ms);
// - a six-person accident offer over the accident module with all field rules
//   (aim < 100 ms).
// Anchor in the same run: SQLite writing the same rows into a database file (one
// transaction, the file synced) and reading them back, with the ratio. The file sizes
// of each pair are printed.
#include "base/ZL24_ClientModule.h"
#include "base/d_start.h"
#include "base/start/start_fixture.h"
#include "bench_util.h"
#include "platform/format/datetime.h"
#include "platform/system/system.h"
#include "support/testenv.h"
#include "support/testserver.h"
#include "tariffs/d_haftpflichttarif.h"
#include "tariffs/d_hausrattarif.h"
#include "tariffwindows/offer_files.h"
#include "unfall_application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using namespace zl24;
using namespace zl24::bench;

namespace {

// Each of three filled-in offers goes through the same measuring loop, and its medians are printed
// beside those of SQLite. KXWD and Unfall fill the tables and hand Measure one closure that saves
// and one that loads; Measure answers the file dialog, times both closures and runs SqliteAnchor
// over the same tables. main has to set up the folders, the server and the shared start module
// first, because the KXWD modules are built on it. Failures travel as text in Figures, so one
// failed offer does not stop the others.
constexpr int kRuns = 31;

// Times are in milliseconds and sizes in bytes. A non-empty error makes Print show only that text,
// whatever figures were already filled in.
struct Figures {
    double save = 0, open = 0, sqliteWrite = 0, sqliteRead = 0;
    qint64 bytesA = 0, bytesZ = 0;
    QString error;
};

// Posts once after the last value, so all the fields go into the current row as one edit.
void Put(MemTable& t, std::initializer_list<std::pair<const char*, QVariant>> values)
{
    EnsureEditing(t);
    for (const auto& [name, value] : values)
        t.fieldByName(QLatin1String(name)).setValue(value);
    t.post();
}

// SQLite over the data fields of both tables: written into a database file in one
// transaction (synced, as a file a user keeps), then read back row by row.
void SqliteAnchor(const MemTable& a, const MemTable& z, const QString& dir, double& writeMs, double& readMs)
{
    const QByteArray path = QFile::encodeName(dir + QStringLiteral("/anker.db"));
    // Each run uses the same path. With an old database left there, CREATE TABLE would fail and
    // the inserts would add to the earlier rows.
    QFile::remove(QString::fromLocal8Bit(path));
    QElapsedTimer timer;
    timer.start();
    sqlite3* db = nullptr;
    sqlite3_open(path.constData(), &db);
    // Without the explicit transaction SQLite would commit, and sync, after each single INSERT.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    int n = 0;
    for (const MemTable* t : {&a, &z}) {
        QStringList cols, marks;
        std::vector<int> slots;
        int slot = 0;
        for (const FieldDef& d : t->fieldDefs()) {
            // A lookup field has no place in the row values, so it is skipped without advancing
            // slot; other non-data fields advance it but are not written. Fields in the order
            // data, lookup, other, data give slots 0 and 2.
            if (d.kind == FieldKind::Lookup)
                continue;
            if (d.kind == FieldKind::Data) {
                cols << QStringLiteral("\"%1\"").arg(d.name);
                marks << QStringLiteral("?");
                slots.push_back(slot);
            }
            ++slot;
        }
        // The tables become t0 and t1; n ends at 2 and later tells the read loop how many to
        // select.
        const QString name = QStringLiteral("t%1").arg(n++);
        sqlite3_exec(db, QStringLiteral("CREATE TABLE %1 (%2)").arg(name, cols.join(u',')).toUtf8().constData(), nullptr,
                     nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(name, marks.join(u',')).toUtf8().constData(),
                           -1, &st, nullptr);
        for (int r = 0; r < t->allRowCount(); ++r) {
            const QList<QVariant> v = t->allRowValues(r);
            for (size_t i = 0; i < slots.size(); ++i) {
                const QVariant& x = v[slots[i]];
                // SQLite counts bind parameters from 1, the slots vector from 0.
                const int k = int(i) + 1;
                if (!x.isValid())
                    sqlite3_bind_null(st, k);
                else if (x.metaType().id() == QMetaType::QString) {
                    const QByteArray u = x.toString().toUtf8();
                    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because u is
                    // gone before sqlite3_step runs.
                    sqlite3_bind_text(st, k, u.constData(), int(u.size()), SQLITE_TRANSIENT);
                } else if (x.metaType().id() == QMetaType::Double)
                    sqlite3_bind_double(st, k, x.toDouble());
                else
                    sqlite3_bind_int64(st, k, x.toLongLong());
            }
            sqlite3_step(st);
            // A stepped statement takes no new bindings until it is reset.
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Commit and close lie inside the write time, so the sync to disk is counted.
    sqlite3_close(db);
    writeMs = timer.nsecsElapsed() / 1e6;

    timer.restart();
    // A fresh connection starts with an empty SQLite page cache, though the operating system may
    // still hold the file.
    sqlite3_open(path.constData(), &db);
    qint64 cells = 0;
    for (int i = 0; i < n; ++i) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, QStringLiteral("SELECT * FROM t%1").arg(i).toUtf8().constData(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                if (sqlite3_column_type(st, c) == SQLITE_TEXT)
                    cells += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))).size();
                else
                    cells += sqlite3_column_int64(st, c);
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    readMs = timer.nsecsElapsed() / 1e6;
    // Using the sum in a visible condition keeps the reading from being optimised away. Text adds
    // its length, so "50667" adds 5; NULL adds 0.
    if (cells == 42)
        std::printf(" ");
}

// Runs save and open kRuns times; medians.
Figures Measure(TModulTyp typ, MemTable& a, MemTable& z, const std::function<bool()>& speichere,
                const std::function<bool(const QString&)>& lade)
{
    Figures f;
    const QString datei = AngebotOrdner() + QStringLiteral("/Bench.") + AngebotEndungenVon(typ).antrag;
    // The handler ignores what it is asked and returns this one path, so a name suggested by the
    // offer has no effect here.
    SetAngebotDialog([datei](QWidget*, const AngebotDialog&) { return datei; });
    std::vector<double> save, open, sw, sr;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        if (!speichere()) {
            f.error = QStringLiteral("save failed");
            return f;
        }
        save.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        // Loading goes into the tables that were just saved, so the next round saves the reopened
        // offer. A check after the loop therefore covers all kRuns round trips.
        if (!lade(datei)) {
            f.error = QStringLiteral("open failed");
            return f;
        }
        open.push_back(t.nsecsElapsed() / 1e6);
        double w = 0, r = 0;
        // Runs outside both timed spans and in the offers' own folder, so both sides write to the
        // same place.
        SqliteAnchor(a, z, AngebotOrdner(), w, r);
        sw.push_back(w);
        sr.push_back(r);
    }
    SetAngebotDialog(nullptr);
    f.save = Median(save);
    f.open = Median(open);
    f.sqliteWrite = Median(sw);
    f.sqliteRead = Median(sr);
    f.bytesA = QFileInfo(datei).size();
    // The second file's path is derived from the first by exchanging the ending.
    f.bytesZ = QFileInfo(AngebotDatei(datei, AngebotEndungenVon(typ).zweit)).size();
    return f;
}

void Print(const char* what, const Figures& f, int aim)
{
    if (!f.error.isEmpty()) {
        std::printf("%s: %s\n", what, qPrintable(f.error));
        return;
    }
    // Save and open of 12 and 8 ms against 6 and 4 ms for SQLite give 20 / 10, printed as 2.0 : 1.
    // A zero anchor prints 0.0 instead of dividing.
    const double ours = f.save + f.open, anchor = f.sqliteWrite + f.sqliteRead;
    std::printf("%s: save median %.2f ms, reopen median %.2f ms, together %.2f ms (aim < %d ms); files %lld + %lld bytes\n",
                what, f.save, f.open, ours, aim, f.bytesA, f.bytesZ);
    std::printf("  SQLite writing the same rows into a file %.2f ms, reading them %.2f ms, together %.2f ms; "
                "ratio offer : SQLite %.1f : 1\n",
                f.sqliteWrite, f.sqliteRead, anchor, anchor > 0 ? ours / anchor : 0.0);
}

// Module and typ must belong together: typ picks the field names put into q_leistungen, the file
// endings and the window's type.
template <class Module>
Figures KXWD(Tdm_start& start, TModulTyp typ)
{
    Module dm(&start);
    dm.init();
    dm.initAntrag();
    dm.initLeistungen();
    Put(dm.q_antrag, {{"vorname", QStringLiteral("Jürgen")}, {"name", QStringLiteral("Müller & Söhne")},
                      {"Adresse", QStringLiteral("Hohe Straße 10")}, {"plz", QStringLiteral("50667")},
                      {"ort", QStringLiteral("Köln")}, {"geburtsdatum", EncodeDate(1980, 5, 17)}});
    if (typ == mtKX24)
        Put(dm.q_leistungen, {{"PLZ", QStringLiteral("50667")}, {"Ort", QStringLiteral("Köln")},
                              {"Strasse", QStringLiteral("Hohe Straße")}, {"HNr", QStringLiteral("10")},
                              {"Immobilienart", 1}, {"Wohnflaeche", 80.6}, {"Glasversicherung", 1}});
    else
        Put(dm.q_leistungen, {{"Variante", 2}, {"Versicherungssumme", 3}, {"Opferhilfe", true}});
    dm.RefreshAll();
    KXWDAngebotFenster fenster;
    fenster.typ = typ;
    fenster.start = &start;
    // Holds dm by reference; fenster is declared after dm and so is destroyed before it.
    fenster.neuerAntrag = [&dm] {
        dm.initAntrag();
        dm.initLeistungen();
    };
    const double praemie = dm.q_antrag.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat();
    Figures f = Measure(typ, dm.q_antrag, dm.q_leistungen, [&] { return SpeichereKXWDAngebot(dm, fenster); },
                        [&](const QString& d) { return LadeKXWDAngebot(dm, d, fenster); });
    // A premium of zero counts as an error, since otherwise an offer that was never calculated
    // would match itself. The comparison is exact, without a tolerance.
    if (f.error.isEmpty() && (praemie <= 0 || dm.q_antrag.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat() != praemie))
        f.error = QStringLiteral("the reopened offer has another premium");
    return f;
}

// The fixture brings its own data module. s and l keep pointers into it, so app must outlive the
// whole measurement.
Figures Unfall()
{
    SixPersonApplication app;
    Tdm_unfalltarif& dm = *app.dm;
    AngebotSpeichern s;
    s.typ = mtRN24;
    s.antrag = &dm.Formulardaten;
    s.zweit = &dm.Personendaten;
    s.vorschlag = [] { return QStringLiteral("Bench_Unfall.RNF"); };
    AngebotLaden l;
    l.typ = mtRN24;
    l.antrag = &dm.Formulardaten;
    l.zweit = &dm.Personendaten;
    l.isLoading = &dm.IsLoading;
    l.isCalculateValues = &dm.IsCalculateValues;
    l.neuerAntrag = [&dm] {
        dm.initFormular();
        // Emptying first leaves exactly one person afterwards; initPerson fills the appended row
        // before post stores it.
        dm.Personendaten.emptyTable();
        dm.Personendaten.append();
        dm.initPerson(true, -1);
        dm.Personendaten.post();
    };
    l.nachDemLaden = [&dm] {
        // Cleared first so that RefreshAll recalculates with the loading flag off.
        dm.IsLoading = false;
        dm.RefreshAll();
    };
    const double praemie = dm.Formulardaten.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat();
    Figures f = Measure(mtRN24, dm.Formulardaten, dm.Personendaten, [&] { return SpeichereAngebot(s); },
                        [&](const QString& d) { return LadeAngebot(d, l); });
    // The count of six catches a person lost or doubled on the way through the files, the premium
    // a changed value.
    if (f.error.isEmpty() &&
        (dm.Personendaten.recordCount() != 6 || dm.Formulardaten.fieldByName(QStringLiteral("GesamtsummeJahr")).asFloat() != praemie))
        f.error = QStringLiteral("the reopened offer differs");
    return f;
}

}  // namespace

int main(int argc, char** argv)
{
    test::PrepareEnvironment();
    QApplication app(argc, argv);
    test::PrepareFolders();
    QTemporaryDir home;
    // Documents go to a temporary folder, which is deleted when home is destroyed at the end of
    // main.
    SystemInfo::setDocumentsDir(home.path());

    test::TestServer server;
    if (!server.isRunning()) {
        std::printf("reference server did not start: %s\n", qPrintable(server.output()));
        return 1;
    }
    auto client = test::ServiceClient(server);
    // Takes a raw pointer to the client. Being declared after client and server, start is
    // destroyed before both.
    Tdm_start start(client.get(), false);
    start.LoadCommonLookUpTables();
    start.Maklerdaten.open();
    Put(start.Maklerdaten, {{"Typ", 1}, {"Name", QStringLiteral("Anna Muster")}, {"VM_Nr", QStringLiteral("12345-67")}});

    std::printf("Local offer files, %d runs each, medians\n", kRuns);
    const Figures kx = KXWD<Tdm_hausrattarif>(start, mtKX24);
    Print("Household pair (.KXA/.KXL)", kx, 50);
    const Figures wd = KXWD<Tdm_haftpflichttarif>(start, mtWD24);
    Print("Liability pair (.WDA/.WDL)", wd, 50);
    const Figures rn = Unfall();
    Print("Six-person accident offer (.RNF/.RNP)", rn, 100);
    // Only an error changes the exit code; a missed time aim still returns 0.
    return kx.error.isEmpty() && wd.error.isEmpty() && rn.error.isEmpty() ? 0 : 1;
}
