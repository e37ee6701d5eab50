/*
 * Turns a table into one binary image and back. Saving builds the whole image in memory: header,
 * field definitions, rows, then a CRC-32 over everything before it. Loading goes through
 * ParseInto, which checks the leading bytes, the version and the checksum before it uses any
 * count. The public readers differ in where the rows go: a new table, a given table that takes the
 * file's fields, or one that keeps its own. Writer and reader must stay in step, item for item.
 */
#include "platform/data/tablefile.h"
#include "platform/format/format.h"
#include "platform/system/system.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <new>
#include <zlib.h>

namespace zl24 {

namespace {

constexpr char kMagic[8] = {'Z', 'L', '2', '4', 'T', 'B', 'L', '\x1A'};
constexpr quint16 kVersion = 1;

// Indexed by the numeric value of FieldKind, so the order must follow the enum. The words
// themselves are stored in files; a changed word makes existing files unreadable.
const char* const kKindNames[] = {"data", "calculated", "lookup"};

QString KindName(FieldKind k)
{
    return QString::fromLatin1(kKindNames[int(k)]);
}

bool KindFromName(const QString& s, FieldKind& out)
{
    for (int i = 0; i < 3; ++i)
        if (s == QLatin1String(kKindNames[i])) {
            out = FieldKind(i);
            return true;
        }
    return false;
}

quint32 Crc32(const char* data, qsizetype size)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib takes the length as a uInt, so larger buffers go in steps of at most 1 GiB, each
        // continuing from the previous crc: 2.5 GiB takes three calls.
        const uInt chunk = uInt(std::min<qsizetype>(size, 1 << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), chunk);
        data += chunk;
        size -= chunk;
    }
    return quint32(crc);
}

// --- writing ---------------------------------------------------------------------

class Writer {
public:
    QByteArray buf;

    void raw(const void* p, size_t n) { buf.append(static_cast<const char*>(p), qsizetype(n)); }
    template <typename T>
    void le(T v)
    {
        unsigned char b[sizeof(T)];
        // The bits are copied, not converted, so a double takes the same path as an integer.
        // Output starts with the lowest byte: quint16 258 gives 2, then 1.
        quint64 u = 0;
        std::memcpy(&u, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i)
            b[i] = static_cast<unsigned char>(u >> (8 * i));
        raw(b, sizeof(T));
    }
    void u8(quint8 v) { buf.append(char(v)); }
    void u16(quint16 v) { le(v); }
    void u32(quint32 v) { le(v); }
    void i32(qint32 v) { le(v); }
    void i64(qint64 v) { le(v); }
    void u64(quint64 v) { le(v); }
    void f64(double v) { le(v); }   // IEEE 754 bit pattern: exact
    void bytes(const QByteArray& b)
    {
        u32(quint32(b.size()));
        buf.append(b);
    }
    // The length counts UTF-8 bytes, not characters: "für" is stored as 4 and four bytes.
    void str(const QString& s) { bytes(s.toUtf8()); }
};

// --- reading ---------------------------------------------------------------------

struct Damaged {};

// Cursor over bytes it does not own: the array must outlive the reader. The end may lie before the
// array's end, which keeps row data from running into the checksum.
class Reader {
public:
    Reader(const QByteArray& data, qsizetype end) : m_data(data), m_end(end) {}

    qsizetype pos() const { return m_pos; }

    const char* take(qsizetype n)
    {
        // Each read passes this check. Comparing the rest with n avoids the sum m_pos + n, which
        // could overflow for a huge length. The pointer returned leads into the array itself.
        if (n < 0 || m_end - m_pos < n)
            throw Damaged();
        const char* p = m_data.constData() + m_pos;
        m_pos += n;
        return p;
    }
    template <typename T>
    T le()
    {
        const auto* p = reinterpret_cast<const unsigned char*>(take(sizeof(T)));
        quint64 u = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            u |= quint64(p[i]) << (8 * i);
        T v;
        std::memcpy(&v, &u, sizeof(T));
        return v;
    }
    quint8 u8() { return quint8(*take(1)); }
    quint16 u16() { return le<quint16>(); }
    quint32 u32() { return le<quint32>(); }
    qint32 i32() { return le<qint32>(); }
    qint64 i64() { return le<qint64>(); }
    quint64 u64() { return le<quint64>(); }
    double f64() { return le<double>(); }
    QByteArray bytes()
    {
        const quint32 n = u32();
        // The length is checked against the bytes left before memory is taken, so a false length
        // ends in Damaged and not in a huge allocation.
        const char* p = take(qsizetype(n));
        return QByteArray(p, qsizetype(n));
    }
    QString str()
    {
        // Decoded where it lies in the file's bytes, without a copy of its own.
        const quint32 n = u32();
        const char* p = take(qsizetype(n));
        QStringDecoder dec(QStringDecoder::Utf8);
        QString s = dec(QByteArrayView(p, qsizetype(n)));
        if (dec.hasError())
            throw Damaged();
        return s;
    }

private:
    const QByteArray& m_data;
    qsizetype m_end;
    qsizetype m_pos = 0;
};

QString Damage(const QString& path)
{
    // Shows the file name without its folder. The first words matter: ParseInto's last handler
    // recognises finished messages by them.
    return QStringLiteral("Die Tabellendatei '%1' ist beschädigt oder unvollständig.").arg(QFileInfo(path).fileName());
}

QString OutOfMemory(const QString& path)
{
    return QStringLiteral("Die Tabellendatei '%1' ist zu groß für den freien Arbeitsspeicher und wird nicht gelesen.")
        .arg(QFileInfo(path).fileName());
}

QString Rows(quint64 n)
{
    return n == 1 ? QStringLiteral("1 Zeile") : FormatFloat(QStringLiteral("#,##0"), double(n)) + QStringLiteral(" Zeilen");
}

// Parses a whole file into a fresh table (closed); throws DataError.
void ParseInto(MemTable& t, const QString& path, quint64 maxRows)
{
    const QString shown = QFileInfo(path).fileName();
    QFile f(path);
    if (!f.exists())
        throw DataError(QStringLiteral("Die Tabellendatei '%1' wurde nicht gefunden.").arg(shown));
    if (!f.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Die Tabellendatei '%1' kann nicht gelesen werden: %2").arg(shown, FileErrorReason(f, errno)));
    // peek leaves the read position at 0, so a foreign file is refused without being loaded and
    // readAll still delivers the leading bytes.
    const QByteArray head = f.peek(sizeof(kMagic));
    if (head.size() < qsizetype(sizeof(kMagic)) || std::memcmp(head.constData(), kMagic, sizeof(kMagic)) != 0)
        throw DataError(QStringLiteral("Die Datei '%1' ist keine Tabellendatei dieses Programms.").arg(shown));
    const QByteArray all = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw DataError(QStringLiteral("Die Tabellendatei '%1' kann nicht gelesen werden: %2").arg(shown, FileErrorReason(f, errno)));
    f.close();

    // Magic 8, version 2 and flags 2 make 12; with the 4 checksum bytes, a file under 16 bytes
    // cannot be valid. The reads and the subtraction below rely on this.
    const qsizetype minimal = qsizetype(sizeof(kMagic)) + 4;
    if (all.size() < minimal + 4)
        throw DataError(Damage(path));
    try {
        // The version comes before the checksum, so that a file of a higher version is reported as
        // such even if its remaining layout differs.
        Reader head(all, all.size());
        head.take(sizeof(kMagic));
        const quint16 version = head.u16();
        if (version > kVersion)
            throw DataError(QStringLiteral("Die Tabellendatei '%1' hat die Formatversion %2; dieses Programm liest nur Version %3.")
                                .arg(shown)
                                .arg(version)
                                .arg(kVersion));
        if (version == 0)
            throw Damaged();

        const qsizetype body = all.size() - 4;
        Reader crcReader(all, all.size());
        crcReader.take(body);
        if (crcReader.u32() != Crc32(all.constData(), body))
            throw Damaged();

        // A fresh reader that stops at body; it skips the magic and the version, both checked
        // already.
        Reader r(all, body);
        r.take(sizeof(kMagic));
        r.u16();
        if (r.u16() != 0)   // flags: none defined in version 1
            throw Damaged();
        const QString tableName = r.str();
        const quint32 fieldCount = r.u32();
        // Checked before the count is used for reserve, so that a false count cannot claim memory.
        if (fieldCount > quint32(kMaxTableFields))
            throw DataError(QStringLiteral("Die Tabellendatei '%1' hat %2 Felder; %3. Die Datei wird nicht gelesen.")
                                .arg(shown, FormatFloat(QStringLiteral("#,##0"), fieldCount), FieldLimitText()));
        QList<FieldDef> defs;
        QSet<QString> seen;   // case-folded
        defs.reserve(fieldCount);
        seen.reserve(fieldCount);
        for (quint32 i = 0; i < fieldCount; ++i) {
            FieldDef def;
            def.name = r.str().trimmed();
            const QString typeName = r.str();
            const QString kindName = r.str();
            def.size = r.i32();
            if (def.name.isEmpty() || def.size < 0 || !FieldTypeFromName(typeName, def.type) ||
                !KindFromName(kindName, def.kind))
                throw Damaged();
            // A name already present leaves the set's size unchanged; "Preis" and "PREIS"
            // therefore clash.
            const qsizetype before = seen.size();
            seen.insert(def.name.toCaseFolded());
            if (seen.size() == before)
                throw Damaged();
            defs << def;
        }
        t.setFieldDefs(defs);
        if (t.name().isEmpty())
            t.setName(tableName);

        std::vector<int> dataSlots;   // slot of each data field, in file order
        for (const FieldDef& def : defs)
            if (def.kind == FieldKind::Data)
                dataSlots.push_back(t.fieldByName(def.name).slot());
        // Runs parallel to dataSlots: index i means the same field in both, and bit i in a row's
        // null mask.
        std::vector<FieldType> dataTypes;
        for (const FieldDef& def : defs)
            if (def.kind == FieldKind::Data)
                dataTypes.push_back(def.type);

        // Every row takes at least its null mask, so the bytes left bound the row count;
        // rows of a table without data fields would take none and are refused.
        const quint64 rowCount = r.u64();
        // One bit per data field, rounded up to whole bytes: 8 fields need 1 byte, 9 need 2.
        const size_t nullBytes = (dataSlots.size() + 7) / 8;
        // The zero test must come first because of the division. Dividing the bytes left, instead
        // of multiplying the row count, cannot overflow: 100 bytes and a 2-byte mask allow at most
        // 50 rows.
        if (rowCount > 0 && (nullBytes == 0 || rowCount > quint64(body - r.pos()) / nullBytes))
            throw Damaged();
        // A row whose fields are all null takes a byte or two in the file but its whole
        // width in memory: a file of a kind holds no more rows than that kind has.
        if (rowCount > maxRows)
            throw DataError(QStringLiteral("Die Tabellendatei '%1' hat %2; eine Datei dieser Art hat höchstens %3. Die "
                                           "Datei wird nicht gelesen.")
                                .arg(shown, Rows(rowCount), Rows(maxRows)));
        // The cap of 16,777,216 keeps the cast to int in range and limits what is claimed up
        // front; further rows are still appended.
        t.reserve(int(std::min<quint64>(rowCount, 1u << 24)));
        const int slotCount = t.storedFieldCount();
        for (quint64 row = 0; row < rowCount; ++row) {
            const auto* nulls = reinterpret_cast<const unsigned char*>(r.take(qsizetype(nullBytes)));
            QList<QVariant> values(slotCount);
            for (size_t i = 0; i < dataSlots.size(); ++i) {
                // A set bit means null, and no bytes follow for that field. Field index 10 is bit
                // 2 of the second mask byte.
                if (nulls[i >> 3] & (1u << (i & 7)))
                    continue;
                QVariant v;
                switch (dataTypes[i]) {
                case FieldType::String:
                case FieldType::Memo:
                    v = r.str();
                    break;
                case FieldType::Int16:
                case FieldType::Int32:
                case FieldType::Int64:
                    v = QVariant(r.i64());
                    break;
                case FieldType::Float:
                case FieldType::DateTime:
                    v = QVariant(r.f64());
                    break;
                case FieldType::Bool: {
                    const quint8 b = r.u8();
                    if (b > 1)
                        throw Damaged();
                    v = QVariant(b == 1);
                    break;
                }
                case FieldType::Blob:
                    v = QVariant(r.bytes());
                    break;
                }
                values[dataSlots[i]] = v;
            }
            t.appendRowRaw(std::move(values));
        }
        // Bytes left over mean that the counts and the content disagree, even with a matching
        // checksum.
        if (r.pos() != body)
            throw Damaged();
    } catch (const Damaged&) {
        // Damaged carries no text; here it gets the file name and becomes the DataError that
        // callers expect.
        throw DataError(Damage(path));
    } catch (const std::bad_alloc&) {
        throw DataError(OutOfMemory(path));
    } catch (const DataError& e) {
        // The messages above about version, field count and row count already start this way and
        // pass unchanged. Other errors get the damage sentence in front. Rewording those messages
        // changes which way they take here.
        if (e.message().startsWith(QStringLiteral("Die Tabellendatei")))
            throw;
        throw DataError(Damage(path) + QLatin1Char(' ') + e.message());
    }
}

}  // namespace

// Builds the image in exactly the order in which ParseInto reads it, and hands it to
// WriteWholeFile only once it is complete, so an error while building leaves the file alone.
void SaveTableFile(const MemTable& table, const QString& path)
{
    const QString shown = QFileInfo(path).fileName();
    const QList<FieldDef> defs = table.fieldDefs();
    Writer w;
    w.raw(kMagic, sizeof(kMagic));
    w.u16(kVersion);
    w.u16(0);
    w.str(table.name());
    w.u32(quint32(defs.size()));
    std::vector<int> dataSlots;
    std::vector<FieldType> dataTypes;
    for (const FieldDef& def : defs) {
        w.str(def.name);
        w.str(FieldTypeName(def.type));
        w.str(KindName(def.kind));
        w.i32(def.size);
        if (def.kind == FieldKind::Data) {
            dataSlots.push_back(table.fieldByName(def.name).slot());
            dataTypes.push_back(def.type);
        }
    }
    const int rows = table.allRowCount();
    if (rows > 0 && dataSlots.empty())   // the reader refuses such rows: they would hold nothing
        throw DataError(QStringLiteral("Die Tabellendatei '%1' kann nicht geschrieben werden: Die Tabelle hat Zeilen, aber keine Datenfelder.")
                            .arg(shown));
    w.u64(quint64(rows));
    const size_t nullBytes = (dataSlots.size() + 7) / 8;
    for (int row = 0; row < rows; ++row) {
        const QList<QVariant> values = table.allRowValues(row);
        // Kept as an offset, not a pointer, because appending values can move the buffer. The mask
        // starts as zeros and gains bits as nulls turn up.
        const qsizetype maskAt = w.buf.size();
        w.buf.append(qsizetype(nullBytes), '\0');
        for (size_t i = 0; i < dataSlots.size(); ++i) {
            const QVariant& v = values[dataSlots[i]];
            if (!v.isValid()) {
                w.buf[maskAt + qsizetype(i >> 3)] = char(quint8(w.buf[maskAt + qsizetype(i >> 3)]) | (1u << (i & 7)));
                continue;
            }
            switch (dataTypes[i]) {
            case FieldType::String:
            case FieldType::Memo:
                w.str(v.toString());
                break;
            case FieldType::Int16:
            case FieldType::Int32:
            case FieldType::Int64:
                w.i64(v.toLongLong());
                break;
            case FieldType::Float:
            case FieldType::DateTime:
                w.f64(v.toDouble());
                break;
            case FieldType::Bool:
                w.u8(v.toBool() ? 1 : 0);
                break;
            case FieldType::Blob:
                w.bytes(v.toByteArray());
                break;
            }
        }
    }
    // The checksum is computed before u32 appends it, so it does not cover itself.
    w.u32(Crc32(w.buf.constData(), w.buf.size()));

    QString why;
    if (!WriteWholeFile(path, w.buf, why))
        throw DataError(QStringLiteral("Die Tabellendatei '%1' kann nicht geschrieben werden: %2").arg(shown, why));
}

std::unique_ptr<MemTable> ReadTableFile(const QString& path, quint64 maxRows)
{
    auto t = std::make_unique<MemTable>();
    try {
        ParseInto(*t, path, maxRows);
    } catch (const std::bad_alloc&) {   // the whole file before its parsing began
        throw DataError(OutOfMemory(path));
    }
    t->open();
    return t;
}

void ReadTableFile(MemTable& table, const QString& path, quint64 maxRows)
{
    // Parsing goes into a separate table, so a bad file is reported before the caller's table is
    // touched.
    MemTable file;
    try {
        ParseInto(file, path, maxRows);
        // Only the new fields can fail here; the rows then move without taking memory.
        table.setFieldDefs(file.fieldDefs());
        table.takeRowsFrom(file);
    } catch (const std::bad_alloc&) {
        throw DataError(OutOfMemory(path));
    }
    table.open();
}

void LoadTableFile(MemTable& table, const QString& path, quint64 maxRows)
{
    if (table.fieldCount() == 0) {
        ReadTableFile(table, path, maxRows);   // a table without fields takes the file's own
        return;
    }
    // Rows in the target's own structure first, so that a value the target cannot take,
    // or memory that runs out, stops the load before anything is replaced.
    MemTable staged;
    try {
        MemTable file;
        ParseInto(file, path, maxRows);
        staged.setFieldDefs(table.fieldDefs());
        // Pairs are made just for names that are data fields on both sides. A target field without
        // a partner gets no pair and stays null.
        std::vector<std::pair<int, int>> map;   // target slot <- file slot
        for (const FieldDef& def : table.fieldDefs()) {
            if (def.kind != FieldKind::Data)
                continue;
            const Field* src = file.findField(def.name);
            if (src && src->kind() == FieldKind::Data)
                map.emplace_back(staged.fieldByName(def.name).slot(), src->slot());
        }
        const int slotCount = staged.storedFieldCount();
        staged.reserve(file.allRowCount());
        for (int i = 0; i < file.allRowCount(); ++i) {
            const QList<QVariant> src = file.allRowValues(i);
            QList<QVariant> values(slotCount);
            for (const auto& m : map)
                values[m.first] = src[m.second];
            // Caught here, inside the loop, to say that the file does not match the table; errors
            // from ParseInto pass by with their own text.
            try {
                staged.appendRowRaw(std::move(values));
            } catch (const DataError& e) {
                throw DataError(QStringLiteral("Die Tabellendatei '%1' passt nicht zur Tabelle: %2")
                                    .arg(QFileInfo(path).fileName(), e.message()));
            }
        }
    } catch (const std::bad_alloc&) {
        throw DataError(OutOfMemory(path));
    }

    // enableControls must follow on both ways out, hence the catch that rethrows; otherwise the
    // controls would stay disabled.
    table.disableControls();
    try {
        table.takeRowsFrom(staged);
    } catch (...) {
        table.enableControls();
        throw;
    }
    table.enableControls();
}

}  // namespace zl24
