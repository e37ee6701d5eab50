// libFuzzer target: the table file reader. The input is a file whose last four bytes
// are replaced by the right checksum, so that mutations reach the structure behind it
// (the checksum test itself is one comparison). A file that reads must save, read back
// and save again to the same bytes.
#include "platform/data/memtable.h"
#include "platform/data/tablefile.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <zlib.h>

using namespace zl24;

namespace {

QTemporaryDir& Dir()
{
    static QTemporaryDir dir;
    return dir;
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.size() >= 16) {
        const qsizetype body = bytes.size() - 4;
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(body)));
        for (int i = 0; i < 4; ++i)
            bytes[body + i] = char(crc >> (8 * i));
    }
    const QString path = Dir().filePath(QStringLiteral("fuzz.RNF"));
    Write(path, bytes);

    std::unique_ptr<MemTable> table;
    try {
        table = ReadTableFile(path);
    } catch (const DataError&) {
    }
    // A table of the program's own loads the same file by field name.
    MemTable target;
    target.addField(QStringLiteral("Name"), FieldType::String, 10);
    target.addField(QStringLiteral("Zahl"), FieldType::Int16);
    target.addField(QStringLiteral("Beginn"), FieldType::DateTime);
    target.addField(QStringLiteral("Aktiv"), FieldType::Bool);
    try {
        LoadTableFile(target, path);
    } catch (const DataError&) {
    }
    if (!table)
        return 0;

    // Saved, read back and saved again: the same bytes.
    const QString once = Dir().filePath(QStringLiteral("once.RNF"));
    const QString twice = Dir().filePath(QStringLiteral("twice.RNF"));
    SaveTableFile(*table, once);
    SaveTableFile(*ReadTableFile(once), twice);
    QFile a(once), b(twice);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
        std::abort();
    return 0;
}
