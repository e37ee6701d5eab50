// Tables with very many fields as a user meets them: a table file opened (ReadTableFile)
// and a server answer with one dataset decoded (ResultValues::parse, as the REST client
// reads an answer), each with one row, beside the same with 40 fields (the anchor) in the
// same run, with the ratio and the time per field:
//  - 10,000 fields, the most a table may have: read in time linear in the fields;
//  - 100,000 fields: refused at once with the reason.
// Aim: linear; 100,000 fields under 1 s or refused at once.
#include "platform/data/memtable.h"
#include "platform/data/tablefile.h"
#include "platform/rest/wirecodec.h"
#include "bench_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zl24;

namespace {

QString FieldName(int i) { return QStringLiteral("Feld_%1").arg(i); }

// A table file with n text fields and one row.
QString MakeTableFile(const QTemporaryDir& dir, int n)
{
    const QString path = dir.filePath(QStringLiteral("felder_%1.tbl").arg(n));
    // The writer builds its table through setFieldDefs too, which refuses more than the
    // bound: the file beyond it is written as a table of the bound whose field count is
    // raised afterwards (the reader refuses it at that count, before anything else).
    const int made = std::min(n, kMaxTableFields);
    QList<FieldDef> defs;
    for (int i = 0; i < made; ++i)
        defs.append({FieldName(i), FieldType::String, 20});
    MemTable t;
    t.setFieldDefs(defs);
    QList<QVariant> row;
    for (int i = 0; i < made; ++i)
        row << QStringLiteral("Wert %1").arg(i);
    t.appendRowRaw(row);
    SaveTableFile(t, path);
    if (n > made) {
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        QByteArray b = f.readAll();
        const qsizetype at = 12 + 4;   // magic, version, flags, empty name; the count follows
        const quint32 count = quint32(n);
        b.replace(at, 4, reinterpret_cast<const char*>(&count), 4);
        f.seek(0);
        f.write(b);
    }
    return path;
}

// An answer {"result":[<dataset list>]} with one dataset of n text columns and one row.
QByteArray MakeAnswer(int n)
{
    QByteArray json = "{\"result\":[[{\"Daten\":{\"FDBS\":{\"Version\":15,\"Manager\":{\"TableList\":[{\"class\":\"Table\","
                      "\"Name\":\"Daten\",\"ColumnList\":[";
    for (int i = 0; i < n; ++i)
        json += (i ? "," : "") + QByteArray("{\"Name\":\"") + FieldName(i).toUtf8() +
                "\",\"DataType\":\"WideString\",\"Size\":20}";
    json += "],\"RowList\":[{\"RowID\":0,\"Original\":{";
    for (int i = 0; i < n; ++i)
        json += (i ? "," : "") + QByteArray("\"") + FieldName(i).toUtf8() + "\":\"Wert " + QByteArray::number(i) + "\"";
    json += "}}]}]}}}}]]}";
    return json;
}

struct Outcome {
    double ms = 0;
    int fields = 0;     // of the table read
    QString refused;    // the reason, when refused
};

Outcome Measure(int runs, const std::function<int()>& step)
{
    std::vector<double> ms;
    Outcome o;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        try {
            o.fields = step();
        } catch (const DataError& e) {
            o.refused = e.message();
        } catch (const WireError& e) {
            o.refused = e.message();
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    o.ms = bench::Median(ms);
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int runs = bench::QuickOr(1, 5);
    const int sizes[] = {40, kMaxTableFields, 100000};

    std::printf("one row, median of %d runs; anchor: the same with 40 fields\n", runs);
    bool ok = true;
    for (const char* way : {"table file", "wire answer"}) {
        const bool file = way[0] == 't';
        double anchor = 0;
        for (int n : sizes) {
            const QString path = file ? MakeTableFile(dir, n) : QString();
            const QByteArray answer = file ? QByteArray() : MakeAnswer(n);
            const Outcome o = Measure(runs, [&] {
                if (file)
                    return ReadTableFile(path)->fieldCount();
                wire::ResultValues v = wire::ResultValues::parse(answer, {wire::ParamType::DataSetList});
                return v.takeList(0)->table(0)->fieldCount();
            });
            if (n == 40)
                anchor = o.ms;
            const bool expectRefused = n > kMaxTableFields;
            if (expectRefused != !o.refused.isEmpty() || (!expectRefused && o.fields != n)) {
                std::fprintf(stderr, "%s, %d fields: %s\n", way, n,
                             o.refused.isEmpty() ? "read" : o.refused.toLocal8Bit().constData());
                ok = false;
            }
            std::printf("%-12s %7d fields %10.2f ms  %7.2f us/field  anchor 40 fields %7.3f ms  ratio %8.1f  %s\n", way, n,
                        o.ms, o.ms * 1000 / n, anchor, anchor > 0 ? o.ms / anchor : 0.0,
                        o.refused.isEmpty() ? "read" : "refused");
        }
    }
    return ok ? 0 : 1;
}
