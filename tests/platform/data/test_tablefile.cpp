// The table file: exact round trip, loading by field name, and refusing damaged,
// truncated, foreign and newer files without touching the table; a failed write keeps
// the old file.
#include "data_fixtures.h"
#include "platform/data/memtable.h"
#include "platform/data/tablefile.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <functional>
#include <limits>
#include <sys/resource.h>
#include <zlib.h>

using namespace zl24;
using zl24::test::Q;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every field type, with the values that a careless codec would change.
void FillAllTypes(MemTable& t)
{
    t.setName(Q("Formulardaten"));
    t.addField(Q("Name"), FieldType::String, 30);
    t.addField(Q("Kurz"), FieldType::Int16);
    t.addField(Q("Zahl"), FieldType::Int32);
    t.addField(Q("Gross"), FieldType::Int64);
    t.addField(Q("Betrag"), FieldType::Float);
    t.addField(Q("Aktiv"), FieldType::Bool);
    t.addField(Q("Beginn"), FieldType::DateTime);
    t.addField(Q("Notiz"), FieldType::Memo);
    t.addField(Q("Bild"), FieldType::Blob);
    t.addField(Q("Anzeige"), FieldType::String, 40, FieldKind::Calculated);
    const QVariant null;
    t.appendRowRaw({Q("Größe äöüß € 😀"), -32768, std::numeric_limits<qint32>::max(), std::numeric_limits<qint64>::min(),
                    0.1, true, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250), Q("Zeile 1\r\nZeile 2"),
                    QByteArray("\0\xff\x01", 3)});
    t.appendRowRaw({null, null, null, null, null, null, null, null, null});
    t.appendRowRaw({Q(""), 0, 0, 0, 1e-300, false, EncodeDate(1899, 12, 30), Q(""), QByteArray("")});
    t.appendRowRaw({Q("x"), 1, -1, 1, -0.0, false, EncodeDate(1850, 1, 1), Q("y"), QByteArray("z")});
    t.appendRowRaw({Q("Ende"), 7, 7, 7, 1.0 / 3.0, true, 45000.5, QString(70000, u'ü'), QByteArray(100000, 'b')});
}

bool SameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType().id() == QMetaType::Double && b.metaType().id() == QMetaType::Double) {
        const double x = a.toDouble(), y = b.toDouble();
        return std::memcmp(&x, &y, sizeof x) == 0;   // bit for bit, -0.0 included
    }
    return a.metaType() == b.metaType() && a == b;
}

void ExpectSameRows(const MemTable& a, const MemTable& b)
{
    ASSERT_EQ(a.allRowCount(), b.allRowCount());
    for (int r = 0; r < a.allRowCount(); ++r) {
        const QList<QVariant> x = a.allRowValues(r), y = b.allRowValues(r);
        ASSERT_EQ(x.size(), y.size());
        for (int i = 0; i < x.size(); ++i)
            EXPECT_TRUE(SameValue(x[i], y[i])) << "row " << r << " slot " << i << ": " << x[i].toString().toStdString()
                                               << " vs " << y[i].toString().toStdString();
    }
}

// A made file: the header, the given fields (name, type, kind), the row count and the
// row bytes, with a correct checksum.
QByteArray MadeFile(const QList<QStringList>& fields, quint64 rowCount, const QByteArray& rows = {})
{
    QByteArray b("ZL24TBL\x1a\x01\x00\x00\x00", 12);
    auto u32 = [&](quint32 v) { b.append(reinterpret_cast<const char*>(&v), 4); };   // the test runs little-endian
    auto str = [&](const QString& t) {
        const QByteArray u = t.toUtf8();
        u32(quint32(u.size()));
        b += u;
    };
    str(QString());
    u32(quint32(fields.size()));
    for (const QStringList& f : fields) {
        for (const QString& part : f)
            str(part);
        u32(0);
    }
    b.append(reinterpret_cast<const char*>(&rowCount), 8);
    b += rows;
    u32(quint32(crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size()))));
    return b;
}

struct TableFile : ::testing::Test {
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(Q(name)); }
};

}  // namespace

TEST_F(TableFile, RoundTripKeepsEveryValueExactly)
{
    MemTable src;
    FillAllTypes(src);
    src.setIndexFieldNames(Q("Name"));   // the file keeps the entry order
    SaveTableFile(src, path("a.RNF"));

    MemTable dst;
    dst.copyStructureFrom(src);
    LoadTableFile(dst, path("a.RNF"));
    ExpectSameRows(src, dst);
    EXPECT_FALSE(dst.hasChanges());

    auto fresh = ReadTableFile(path("a.RNF"));
    EXPECT_EQ(fresh->name(), Q("Formulardaten"));
    ASSERT_EQ(fresh->fieldDefs().size(), src.fieldDefs().size());
    for (int i = 0; i < src.fieldDefs().size(); ++i) {
        EXPECT_EQ(fresh->fieldDefs()[i].name, src.fieldDefs()[i].name);
        EXPECT_EQ(fresh->fieldDefs()[i].type, src.fieldDefs()[i].type);
        EXPECT_EQ(fresh->fieldDefs()[i].size, src.fieldDefs()[i].size);
        EXPECT_EQ(fresh->fieldDefs()[i].kind, src.fieldDefs()[i].kind);
    }
    ExpectSameRows(src, *fresh);
    EXPECT_TRUE(fresh->active());
    MemTable empty;   // a table without fields takes the file's
    LoadTableFile(empty, path("a.RNF"));
    EXPECT_EQ(empty.fieldNames(), src.fieldNames());
    ExpectSameRows(src, empty);
    EXPECT_EQ((*fresh)[Q("Name")].asString(), Q("Größe äöüß € 😀"));
}

TEST_F(TableFile, LoadingMatchesFieldsByNameAndReplacesTheRows)
{
    MemTable src;
    src.addField(Q("ID"), FieldType::Int32);
    src.addField(Q("Name"), FieldType::String, 30);
    src.addField(Q("NurImFile"), FieldType::String);
    src.appendRowRaw({1, Q("Ein recht langer Name"), Q("a")});
    src.appendRowRaw({2, Q("Kurz"), Q("b")});
    SaveTableFile(src, path("p.RNP"));

    MemTable dst;
    dst.addField(Q("NAME"), FieldType::String, 10);
    dst.addField(Q("Neu"), FieldType::Int32);
    dst.addField(Q("id"), FieldType::Int64);
    dst.appendRowRaw({Q("alt"), 5, 99});
    dst.open();
    int events = 0;
    dst[Q("NAME")].onChange = [&](Field&) { ++events; };
    dst.afterScroll = [&](MemTable&) { ++events; };
    LoadTableFile(dst, path("p.RNP"));
    EXPECT_EQ(events, 0);   // a fill: no events
    EXPECT_EQ(dst.recordCount(), 2);
    EXPECT_EQ(dst.recNo(), 1);
    EXPECT_EQ(dst[Q("Name")].asString(), Q("Ein recht "));   // cut to the target's size
    EXPECT_TRUE(dst[Q("Neu")].isNull());
    EXPECT_EQ(dst[Q("ID")].value(), QVariant(qint64(1)));
}

TEST_F(TableFile, DamagedTruncatedForeignAndNewerFilesAreRefusedAndTheTableStays)
{
    MemTable src;
    FillAllTypes(src);
    SaveTableFile(src, path("good.KXA"));
    const QByteArray good = ReadAll(path("good.KXA"));
    ASSERT_GT(good.size(), 100);

    MemTable target;
    target.copyStructureFrom(src);
    target.appendRowRaw({Q("bleibt")});
    target.open();
    auto expectUnchanged = [&](const char* what) {
        EXPECT_EQ(target.recordCount(), 1) << what;
        EXPECT_EQ(target[Q("Name")].asString(), Q("bleibt")) << what;
    };
    auto expectRefused = [&](const QByteArray& bytes, const QString& message, const char* what) {
        WriteAll(path("bad.KXA"), bytes);
        try {
            LoadTableFile(target, path("bad.KXA"));
            ADD_FAILURE() << "accepted: " << what;
        } catch (const DataError& e) {
            EXPECT_EQ(e.message(), message) << what;
        }
        expectUnchanged(what);
    };

    const QString damaged = Q("Die Tabellendatei 'bad.KXA' ist beschädigt oder unvollständig.");
    // Truncated anywhere: in the header, the field list, the rows or the checksum.
    for (qsizetype len : {qsizetype(8), qsizetype(9), qsizetype(20), qsizetype(60), good.size() / 2, good.size() - 5,
                          good.size() - 1})
        expectRefused(good.left(len), damaged, "truncated");
    // One changed byte anywhere in the middle.
    QByteArray flipped = good;
    flipped[good.size() / 3] = char(flipped[good.size() / 3] ^ 0x20);
    expectRefused(flipped, damaged, "flipped byte");
    // One changed byte inside a value that still reads as a value: only the checksum can tell.
    auto littleEndian = [](auto v) {
        QByteArray b(sizeof v, '\0');
        quint64 u = 0;
        std::memcpy(&u, &v, sizeof v);
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = char(u >> (8 * i));
        return b;
    };
    const struct {
        const char* what;
        QByteArray value;   // the value's bytes as written
        std::vector<int> at;
    } inside[] = {
        {"integer", littleEndian(qint64(std::numeric_limits<qint32>::max())), {0, 1}},
        {"amount", littleEndian(0.1), {0, 3, 7}},
        {"date", littleEndian(EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 30, 250)), {0, 5}},
        {"blob", QByteArray("\x03\0\0\0\0\xff\x01", 7), {4, 5, 6}},
    };
    for (const auto& v : inside) {
        const qsizetype start = good.indexOf(v.value);
        ASSERT_GT(start, 0) << v.what;
        ASSERT_EQ(good.indexOf(v.value, start + 1), -1) << v.what;
        for (int at : v.at) {
            QByteArray bad = good;
            bad[start + at] = char(bad[start + at] ^ 0x20);
            expectRefused(bad, damaged, v.what);
        }
    }
    for (qsizetype back : {qsizetype(5), qsizetype(50000), qsizetype(99999)}) {   // in the last row's long blob
        QByteArray bad = good;
        bad[good.size() - 4 - back] = char(bad[good.size() - 4 - back] ^ 0x20);
        expectRefused(bad, damaged, "long blob");
    }
    expectRefused(good + QByteArray("x"), damaged, "trailing byte");
    // Text that is not UTF-8, with a checksum that fits: refused, never read with
    // replacement characters. Each row puts bytes of the same length in place of a text's.
    const struct {
        const char* what;
        QByteArray text, bytes;
    } kaputt[] = {
        {"table name: a lone continuation byte", QByteArray("Formulardaten"), QByteArray("\x80ormulardaten")},
        {"field name: a sequence cut short", QByteArray("Notiz"), QByteArray("N\xc3tiz")},
        {"value: an overlong form", QByteArray("Gr\xc3\xb6"), QByteArray("Gr\xc0\xaf")},
        {"value: a surrogate", QByteArray("Zeile 1"), QByteArray("Zeil\xed\xa0\x80")},
        {"value: beyond U+10FFFF", QByteArray("\xf0\x9f\x98\x80"), QByteArray("\xf4\x90\x80\x80")},
        {"value: a byte that is never UTF-8", QByteArray("Ende"), QByteArray("\xffnde")},
    };
    for (const auto& k : kaputt) {
        ASSERT_EQ(k.text.size(), k.bytes.size()) << k.what;
        const qsizetype at = good.indexOf(k.text);
        ASSERT_GT(at, 0) << k.what;
        ASSERT_EQ(good.indexOf(k.text, at + 1), -1) << k.what;
        QByteArray bad = good.left(good.size() - 4);
        bad.replace(at, k.text.size(), k.bytes);
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(bad.constData()), uInt(bad.size())));
        bad.append(reinterpret_cast<const char*>(&crc), 4);   // the test runs little-endian
        expectRefused(bad, damaged, k.what);
    }

    const QString foreign = Q("Die Datei 'bad.KXA' ist keine Tabellendatei dieses Programms.");
    expectRefused(QByteArray(), foreign, "empty file");
    expectRefused(QByteArray("PK\x03\x04 ein ZIP-Archiv ..."), foreign, "zip");
    expectRefused(QByteArray("<?xml version=\"1.0\"?><DATAPACKET/>"), foreign, "xml");

    // Row counts the file cannot hold: each row takes at least its null mask, and rows
    // without data fields take nothing at all, so a made file of 32 bytes claiming 2^40
    // rows would have the reader allocate until memory runs out.
    const QByteArray noFieldsManyRows = QByteArray::fromHex("5a4c323454424c1a0100000000000000000000000000000000010000c16a8bc3");
    ASSERT_EQ(noFieldsManyRows, MadeFile({}, quint64(1) << 40));
    expectRefused(noFieldsManyRows, damaged, "no fields, 2^40 rows");
    expectRefused(MadeFile({}, 1), damaged, "no fields, one row");
    expectRefused(MadeFile({{Q("Anzeige"), Q("string"), Q("calculated")}}, 3), damaged, "only a calculated field, rows");
    expectRefused(MadeFile({{Q("Name"), Q("string"), Q("data")}}, quint64(1) << 40, QByteArray("\x01", 1)), damaged,
                  "one data field, 2^40 rows");
    WriteAll(path("bad.KXA"), noFieldsManyRows);
    EXPECT_THROW(ReadTableFile(path("bad.KXA")), DataError);

    QByteArray newer = good;
    newer[8] = 2;
    expectRefused(newer, Q("Die Tabellendatei 'bad.KXA' hat die Formatversion 2; dieses Programm liest nur Version 1."),
                  "newer version");

    EXPECT_THROW(LoadTableFile(target, path("fehlt.KXA")), DataError);
    expectUnchanged("missing file");
    EXPECT_THROW(ReadTableFile(target, path("bad.KXA")), DataError);
    EXPECT_EQ(target.fieldDefs().size(), src.fieldDefs().size());
    expectUnchanged("read into table");
}

TEST_F(TableFile, ATableWithoutDataFieldsHasNoRowsInItsFile)
{
    WriteAll(path("leer.RNF"), MadeFile({}, 0));
    auto empty = ReadTableFile(path("leer.RNF"));
    EXPECT_EQ(empty->fieldCount(), 0);
    EXPECT_EQ(empty->recordCount(), 0);

    MemTable calculatedOnly;
    calculatedOnly.addField(Q("Anzeige"), FieldType::String, 40, FieldKind::Calculated);
    SaveTableFile(calculatedOnly, path("k.RNF"));   // no rows: written and read back
    EXPECT_EQ(ReadTableFile(path("k.RNF"))->fieldNames(), QStringList({Q("Anzeige")}));
    calculatedOnly.appendRowRaw({});
    try {
        SaveTableFile(calculatedOnly, path("k.RNF"));
        ADD_FAILURE() << "rows without data fields written";
    } catch (const DataError& e) {
        EXPECT_TRUE(e.message().startsWith(Q("Die Tabellendatei 'k.RNF' kann nicht geschrieben werden"))) << e.message().toStdString();
    }
    EXPECT_EQ(ReadTableFile(path("k.RNF"))->allRowCount(), 0);   // the old file stays
}

TEST_F(TableFile, AValueTheTargetCannotTakeRefusesTheWholeFile)
{
    MemTable src;
    src.addField(Q("Wert"), FieldType::Int32);
    src.appendRowRaw({1});
    src.appendRowRaw({100000});
    SaveTableFile(src, path("w.WDA"));
    MemTable dst;
    dst.addField(Q("Wert"), FieldType::Int16);
    dst.appendRowRaw({5});
    dst.open();
    try {
        LoadTableFile(dst, path("w.WDA"));
        FAIL();
    } catch (const DataError& e) {
        EXPECT_TRUE(e.message().startsWith(Q("Die Tabellendatei 'w.WDA' passt nicht zur Tabelle: "))) << e.message().toStdString();
    }
    EXPECT_EQ(dst.recordCount(), 1);
    EXPECT_EQ(dst[Q("Wert")].asInteger(), 5);
}

TEST_F(TableFile, AFailedWriteKeepsTheOldFile)
{
    MemTable small;
    small.addField(Q("Name"), FieldType::String);
    small.appendRowRaw({Q("alt")});
    SaveTableFile(small, path("m.vtd"));
    const QByteArray before = ReadAll(path("m.vtd"));

    // A large table is written in one go; a small one stays in the device's buffer until
    // it is flushed, and fails only then.
    for (int rows : {100, 6}) {
        SCOPED_TRACE(rows);
        MemTable big;
        big.addField(Q("Text"), FieldType::Memo);
        for (int i = 0; i < rows; ++i)
            big.appendRowRaw({QString(1000, u'x')});

        // Writes beyond 4 KiB fail (as on a full disk); the signal is ignored so that the
        // write returns an error instead of ending the program.
        bool refused = false;
        QString message;
        {
            zl24::test::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.active());
            try {
                SaveTableFile(big, path("m.vtd"));
            } catch (const DataError& e) {
                refused = true;
                message = e.message();
            }
        }

        EXPECT_TRUE(refused);
        // The system's reason in German, never "Unknown error".
        EXPECT_EQ(message, Q("Die Tabellendatei 'm.vtd' kann nicht geschrieben werden: Die Datei ist größer, als das System erlaubt."));
        EXPECT_EQ(ReadAll(path("m.vtd")), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({Q("m.vtd")}));   // no temporary file left
    }

    // A folder that does not exist: refused, nothing created.
    EXPECT_THROW(SaveTableFile(small, dir.filePath(Q("fehlt/m.vtd"))), DataError);
}

// Bounds: more fields than any table of the program has, more rows than a file of its
// kind holds. Both are refused with their reason before a row is read; the table stays.
TEST_F(TableFile, FieldsAndRowsBeyondTheBoundsAreRefusedBeforeTheRowsAreRead)
{
    auto fields = [](int n) {
        QList<QStringList> f;
        for (int i = 0; i < n; ++i)
            f << QStringList{Q("Feld_%1").arg(i), Q("string"), Q("data")};
        return f;
    };
    auto names = [&](int n) {
        MemTable t;
        t.addField(Q("Name"), FieldType::String, 20);
        for (int i = 0; i < n; ++i)
            t.appendRowRaw({Q("Zeile %1").arg(i)});
        SaveTableFile(t, path("x.tmp"));
        return ReadAll(path("x.tmp"));
    };
    const QString tooManyFields =
        Q("Die Tabellendatei 'b.RNF' hat %1 Felder; eine Tabelle dieses Programms hat höchstens 10.000 Felder. Die Datei "
          "wird nicht gelesen.");
    const QString tooManyRows = Q("Die Tabellendatei 'b.RNF' hat %1; eine Datei dieser Art hat höchstens %2. Die Datei "
                                  "wird nicht gelesen.");
    const struct {
        const char* what;
        QByteArray file;
        quint64 maxRows;
        int fields;        // read: the fields it has
        int rows;          // read: the rows it has
        QString message;   // refused: the reason
    } cases[] = {
        {"fields at the bound", MadeFile(fields(kMaxTableFields), 0), kTableFileAnyRows, kMaxTableFields, 0, {}},
        {"one field more", MadeFile(fields(kMaxTableFields + 1), 0), kTableFileAnyRows, 0, 0, tooManyFields.arg(Q("10.001"))},
        {"100,000 fields", MadeFile(fields(100000), 0), kTableFileAnyRows, 0, 0, tooManyFields.arg(Q("100.000"))},
        {"rows at the bound", names(3), 3, 1, 3, {}},
        {"one row more than one", names(2), 1, 0, 0, tooManyRows.arg(Q("2 Zeilen"), Q("1 Zeile"))},
        // A million rows without a value: 1 MB of file, far more in memory.
        {"a million empty rows", MadeFile({{Q("Name"), Q("string"), Q("data")}}, 1000000, QByteArray(1000000, '\x01')),
         61, 0, 0, tooManyRows.arg(Q("1.000.000 Zeilen"), Q("61 Zeilen"))},
    };

    MemTable target;
    target.addField(Q("Name"), FieldType::String, 20);
    target.appendRowRaw({Q("bleibt")});
    target.open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(path("b.RNF"), c.file);
        if (c.message.isEmpty()) {
            const auto t = ReadTableFile(path("b.RNF"), c.maxRows);
            EXPECT_EQ(t->fieldCount(), c.fields);
            EXPECT_EQ(t->recordCount(), c.rows);
            continue;
        }
        for (int way = 0; way < 3; ++way) {
            try {
                if (way == 0)
                    LoadTableFile(target, path("b.RNF"), c.maxRows);
                else if (way == 1)
                    ReadTableFile(target, path("b.RNF"), c.maxRows);
                else
                    ReadTableFile(path("b.RNF"), c.maxRows);
                ADD_FAILURE() << "read, way " << way;
            } catch (const DataError& e) {
                EXPECT_EQ(e.message(), c.message) << "way " << way;
            }
            EXPECT_EQ(target.fieldNames(), QStringList{Q("Name")});
            ASSERT_EQ(target.recordCount(), 1);
            EXPECT_EQ(target[Q("Name")].asString(), Q("bleibt"));
        }
    }
}

// A file that does not fit into the memory that is left is refused with a German reason,
// not with the allocator's "std::bad_alloc", and the table keeps its rows: in a child
// process whose address space may grow by 256 MB only.
TEST_F(TableFile, AFileThatDoesNotFitIntoMemoryIsRefusedAndTheTableStays)
{
    // 300,000 rows without a value: a few MB of file, over a GB of rows in memory, once
    // in the file's own 200 text fields, once in one field of the file staged into the
    // target's 200.
    constexpr int kFields = 200, kRows = 300000;
    QList<QStringList> wide;
    QList<FieldDef> defs;
    for (int i = 0; i < kFields; ++i) {
        wide << QStringList{Q("T%1").arg(i), Q("string"), Q("data")};
        defs.append({Q("T%1").arg(i), FieldType::String, 20});
    }
    WriteAll(path("breit.RNP"), MadeFile(wide, kRows, QByteArray(qsizetype(kRows) * (kFields / 8), '\xff')));
    WriteAll(path("schmal.RNP"), MadeFile({{Q("T0"), Q("string"), Q("data")}}, kRows, QByteArray(kRows, '\x01')));

    MemTable target;
    target.setFieldDefs(defs);
    target.appendRowRaw({Q("bleibt")});
    target.open();
    // The wide file in all three ways; the narrow one fits, but not staged into the target.
    const std::function<void()> steps[] = {
        [&] { LoadTableFile(target, path("breit.RNP")); },
        [&] { ReadTableFile(target, path("breit.RNP")); },
        [&] { ReadTableFile(path("breit.RNP")); },
        [&] { LoadTableFile(target, path("schmal.RNP")); },
    };
    const int result = zl24::test::RunWithAddressSpaceLeft(qint64(256) << 20, [&] {
        for (int i = 0; i < int(std::size(steps)); ++i) {
            const QString name = Q(i < 3 ? "breit.RNP" : "schmal.RNP");
            try {
                steps[i]();
                return 10 + i;   // read although it cannot fit
            } catch (const DataError& e) {
                if (e.message() != Q("Die Tabellendatei '%1' ist zu groß für den freien Arbeitsspeicher und wird nicht "
                                     "gelesen.").arg(name))
                    return 20 + i;
            }
            if (target.fieldCount() != kFields || target.allRowCount() != 1 || target[Q("T0")].asString() != Q("bleibt"))
                return 30 + i;
        }
        return 0;
    });
    EXPECT_EQ(result, 0) << "child result " << result << " (" << zl24::test::kChildBadAlloc << ": std::bad_alloc escaped)";
}
