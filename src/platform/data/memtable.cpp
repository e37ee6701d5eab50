/*
 * Holds table rows in memory as raw blocks laid out by Layout and presents them through a cursor,
 * an optional filtered and sorted view, and one edit buffer. Bulk fills write rows and short texts
 * into a FillArena, while edits go to the buffer and reach the row at post(). Field objects own no
 * values: they ask Impl::activeRow() which row counts now, so the same Field reads the current
 * record, the buffer or the row a handler is running for. Structural changes rebuild the layout
 * and migrate the rows, and what alters the visible rows sets viewDirty, so that view() rebuilds
 * at its next use. Texts in the arena are borrowed by rows, clones and the buffer, therefore these
 * must be gone or reset before the arena is released.
 */
#include "platform/data/memtable.h"

#include "platform/data/filter.h"
#include "platform/data/valueutil.h"
#include "platform/format/format.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <type_traits>
#include <unordered_map>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zl24 {

// ---------------------------------------------------------------------------------
// Errors and type names

DataError::DataError(const QString& message) : std::runtime_error(message.toStdString()) {}

// The constructor stored the text as UTF-8 through toStdString(), so it has to be read back as
// UTF-8, or umlauts in the German messages would be garbled.
QString DataError::message() const
{
    return QString::fromUtf8(what());
}

namespace {

// Indexed by the numeric value of FieldType, in both directions. The order here must follow the
// enum, and a new type needs its name at the matching place.
const char* const kTypeNames[] = {"string", "int16", "int32", "int64", "float", "bool", "datetime", "memo", "blob"};

}  // namespace

QString FieldTypeName(FieldType t)
{
    return QString::fromLatin1(kTypeNames[int(t)]);
}

// Compares without regard to case, so "Int32" and "INT32" both give FieldType::Int32. When no name
// matches, out keeps the value the caller had in it.
bool FieldTypeFromName(const QString& name, FieldType& out)
{
    for (int i = 0; i < int(std::size(kTypeNames)); ++i)
        if (name.compare(QLatin1String(kTypeNames[i]), Qt::CaseInsensitive) == 0) {
            out = FieldType(i);
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------------
// Fill storage: memory for filled rows and their short texts, taken in order from
// blocks that grow up to 2 MB and given back all at once when all rows go. A fill of
// many rows so costs a few large allocations instead of one per row and one per text,
// and the caller's short-lived value lists do not scatter the heap between the rows.

namespace {

// Hands out memory by advancing an offset in the newest block. Single pieces can't be given back;
// release() frees the blocks together, and the destructor does the same. Copying is disabled
// because two arenas with the same block list would free it twice.
class FillArena {
public:
    FillArena() = default;
    FillArena(const FillArena&) = delete;
    FillArena& operator=(const FillArena&) = delete;
    ~FillArena() { release(); }

    // Returns uninitialised memory that stays at its address until release(). The mask rounds the
    // offset up and works for alignments that are powers of two: with 10 bytes used and align 8,
    // (10 + 7) & ~7 gives 16. When the piece doesn't fit, the rest of the block is left unused and
    // a new one starts at offset 0.
    void* take(size_t bytes, size_t align)
    {
        size_t pos = (m_used + align - 1) & ~(align - 1);
        if (!m_cur || pos + bytes > m_size) {
            grow(bytes);
            pos = 0;
        }
        m_used = pos + bytes;
        return m_cur + pos;
    }

    bool empty() const { return m_blocks.empty(); }

    // Exchanges the block lists together with the write position. The blocks themselves stay where
    // they are, so row and text pointers into them remain valid and merely belong to the other
    // arena. It allocates nothing, which takeRowsFrom() relies on.
    void swap(FillArena& other) noexcept
    {
        m_blocks.swap(other.m_blocks);
        std::swap(m_cur, other.m_cur);
        std::swap(m_size, other.m_size);
        std::swap(m_used, other.m_used);
        std::swap(m_next, other.m_next);
    }

    // The caller must have destroyed the rows and reset the borrowed texts first, because no
    // destructor runs here. Clearing m_cur makes the next take() start a block, again at the
    // smallest size.
    void release()
    {
        for (const Block& b : m_blocks)
            FreeBlock(b);
        m_blocks.clear();
        m_cur = nullptr;
        m_size = m_used = 0;
        m_next = kFirst;
    }

private:
    static constexpr size_t kFirst = 4096;
    static constexpr size_t kHuge = size_t(2) << 20;

    // One allocation. The mapped flag records where the memory came from, since munmap and free
    // can't be exchanged for each other.
    struct Block {
        char* p;
        size_t size;
        bool mapped;
    };

    // Block sizes double from 4096 bytes, so the tenth ordinary block is the first of 2 MB and
    // later ones stay at that size. A request larger than the planned size gets a block of just
    // its own size, while the doubling goes on as usual.
    void grow(size_t atLeast)
    {
        const size_t size = std::max(m_next, atLeast);
        m_next = std::min(m_next * 2, kHuge);
        const Block b = AllocBlock(size);
        m_blocks.push_back(b);
        m_cur = b.p;
        m_size = size;
        m_used = 0;
    }

    // Full-size blocks are mapped on a 2 MB boundary and offered to the kernel as huge
    // pages: a large fill then takes one page fault per 2 MB instead of one per 4 KB.
    static Block AllocBlock(size_t size)
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Tests for exactly 2 MB: smaller blocks, and oversized ones made for a single large
        // request, come from malloc.
        if (size == kHuge) {
            // Maps twice the size because mmap promises page alignment and no more; somewhere
            // within 4 MB there is an aligned stretch of 2 MB.
            void* m = mmap(nullptr, 2 * kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (m != MAP_FAILED) {
                char* raw = static_cast<char*>(m);
                // Rounds up to the next 2 MB boundary. If the mapping starts 1 MB past a boundary,
                // p lies 1 MB further on, and the two calls below unmap 1 MB in front and 1 MB
                // behind. If it is aligned already, p equals raw and just the 2 MB behind are
                // returned.
                char* p = reinterpret_cast<char*>((reinterpret_cast<quintptr>(raw) + kHuge - 1) & ~quintptr(kHuge - 1));
                if (p > raw)
                    munmap(raw, size_t(p - raw));
                if (p + kHuge < raw + 2 * kHuge)
                    munmap(p + kHuge, size_t(raw + 2 * kHuge - (p + kHuge)));
                // The result isn't checked because this is a hint: if the kernel declines it, the
                // block works with ordinary pages. A failed mmap falls through to malloc in the
                // same spirit.
                madvise(p, kHuge, MADV_HUGEPAGE);
                return Block{p, kHuge, true};
            }
        }
#endif
        void* p = std::malloc(size);
        if (!p)
            throw std::bad_alloc();
        return Block{static_cast<char*>(p), size, false};
    }

    static void FreeBlock(const Block& b)
    {
#ifdef __linux__
        if (b.mapped) {
            munmap(b.p, b.size);
            return;
        }
#endif
        std::free(b.p);
    }

    std::vector<Block> m_blocks;
    char* m_cur = nullptr;
    size_t m_size = 0;
    size_t m_used = 0;
    size_t m_next = kFirst;
};

// Texts up to this length go into the fill storage; longer ones keep their own block.
constexpr qsizetype kArenaTextMax = 256;

// A text whose characters live outside a block of its own (fill storage, literals): it
// must be copied before it leaves the table.
bool IsBorrowedText(const QString& s)
{
    // A QString made by fromRawData has no data block of its own, which isMutable() reports as
    // false. An empty text is excluded because it has no characters that could disappear with the
    // storage.
    return !s.data_ptr().isMutable() && !s.isEmpty();
}

}  // namespace

// ---------------------------------------------------------------------------------
// Row storage: one block per row, typed slots, a null bit per slot.

namespace {

// The physical form of a slot. Several field types share one form, which is why range checks such
// as the one for Int16 need the field's type and can't be made from the slot alone.
enum class Store : quint8 { Str, Bytes, I32, I64, F64, Bool };

Store StoreOf(FieldType t)
{
    switch (t) {
    case FieldType::String:
    case FieldType::Memo:
        return Store::Str;
    case FieldType::Blob:
        return Store::Bytes;
    case FieldType::Int16:
    case FieldType::Int32:
        return Store::I32;
    case FieldType::Int64:
        return Store::I64;
    case FieldType::Float:
    case FieldType::DateTime:
        return Store::F64;
    case FieldType::Bool:
        return Store::Bool;
    }
    return Store::Str;
}

// Where a slot lives in the row's data: its physical form and its byte offset from Row::data().
struct SlotInfo {
    Store store = Store::Str;
    quint32 off = 0;
};

// Maps slot numbers to byte positions in a row. The offsets hold for rows built with this very
// layout, so a row must be read, copied and freed with the layout it was constructed with;
// restructure() keeps the old one for that purpose.
struct Layout {
    std::vector<SlotInfo> slots;
    std::vector<quint32> strOffs, bytesOffs;
    quint32 plainOff = 0;   // start of the bytes that can be copied with memcpy
    quint32 nullOff = 0;
    quint32 nullBytes = 0;
    quint32 size = 0;

    // Places slots by storage form and not by field order: objects with destructors first, then
    // 8-byte, 4-byte and 1-byte values. This keeps each value aligned without padding between
    // them. With a 24-byte QString, the types String, Bool, Int32 give the text offset 0, the
    // Int32 24, the Bool 28, the null byte 29, and a size of 30 rounded up to 32.
    void build(const std::vector<FieldType>& types)
    {
        const size_t n = types.size();
        slots.assign(n, SlotInfo());
        strOffs.clear();
        bytesOffs.clear();
        quint32 off = 0;
        auto place = [&](Store st, quint32 bytes) {
            for (size_t i = 0; i < n; ++i)
                if (StoreOf(types[i]) == st) {
                    slots[i].store = st;
                    slots[i].off = off;
                    if (st == Store::Str)
                        strOffs.push_back(off);
                    else if (st == Store::Bytes)
                        bytesOffs.push_back(off);
                    off += bytes;
                }
        };
        place(Store::Str, sizeof(QString));
        place(Store::Bytes, sizeof(QByteArray));
        // From here to the end of the row there are only plain bytes, null bits included. Nothing
        // with a destructor may be placed after this point, or copy() would duplicate it bit by
        // bit.
        plainOff = off;
        place(Store::I64, 8);
        place(Store::F64, 8);
        place(Store::I32, 4);
        place(Store::Bool, 1);
        nullOff = off;
        // One bit per slot, rounded up to bytes: 8 slots take 1 byte, 9 slots take 2.
        nullBytes = quint32((n + 7) / 8);
        off += nullBytes;
        size = (off + 7) & ~quint32(7);
    }

    // The bit for slot s is in byte s / 8 at position s % 8: slot 10 uses byte 1, bit 2. A set bit
    // means null.
    bool isNull(const uchar* d, int s) const { return d[nullOff + (s >> 3)] & (1u << (s & 7)); }
    void markNull(uchar* d, int s, bool null) const
    {
        uchar& b = d[nullOff + (s >> 3)];
        if (null)
            b |= uchar(1u << (s & 7));
        else
            b &= uchar(~(1u << (s & 7)));
    }

    // Turns raw memory into a row whose slots are all null. The QString and QByteArray objects
    // have to be created in place before anything assigns to them, since an assignment to
    // unconstructed memory would work on garbage.
    void construct(uchar* d) const
    {
        std::memset(d, 0, size);
        for (quint32 o : strOffs)
            new (d + o) QString();
        for (quint32 o : bytesOffs)
            new (d + o) QByteArray();
        // Comes after the zero fill: the values are 0 and the null bits set, so a fill can skip
        // null values and leave their slots untouched.
        std::memset(d + nullOff, 0xFF, nullBytes);
    }
    // Ends the life of the text and byte objects but doesn't free the row's memory. Used with
    // construct() it also resets the edit buffer to an all-null record.
    void destroy(uchar* d) const
    {
        for (quint32 o : strOffs)
            reinterpret_cast<QString*>(d + o)->~QString();
        for (quint32 o : bytesOffs)
            reinterpret_cast<QByteArray*>(d + o)->~QByteArray();
    }
    // The destination must already be constructed, because texts and bytes are assigned and the
    // old ones released. A borrowed text is copied as a reference to the same characters, so the
    // copy depends on the arena just as its source does.
    void copy(uchar* dst, const uchar* src) const
    {
        for (quint32 o : strOffs)
            *reinterpret_cast<QString*>(dst + o) = *reinterpret_cast<const QString*>(src + o);
        for (quint32 o : bytesOffs)
            *reinterpret_cast<QByteArray*>(dst + o) = *reinterpret_cast<const QByteArray*>(src + o);
        std::memcpy(dst + plainOff, src + plainOff, size - plainOff);
    }

    // Produces the canonical variant for a slot: both integer widths come out as qint64, dates as
    // double. set() and holds() expect these same types, so a change here has to be made there as
    // well.
    QVariant get(const uchar* d, int s) const
    {
        if (isNull(d, s))
            return QVariant();
        const SlotInfo& si = slots[size_t(s)];
        const uchar* p = d + si.off;
        switch (si.store) {
        case Store::Str: {
            const QString& str = *reinterpret_cast<const QString*>(p);
            // A text in the fill storage leaves the table as a copy of its own.
            return QVariant(IsBorrowedText(str) ? QString(str.constData(), str.size()) : str);
        }
        case Store::Bytes:
            return QVariant(*reinterpret_cast<const QByteArray*>(p));
        case Store::I32:
            return QVariant(qint64(*reinterpret_cast<const qint32*>(p)));
        case Store::I64:
            return QVariant(*reinterpret_cast<const qint64*>(p));
        case Store::F64:
            return QVariant(*reinterpret_cast<const double*>(p));
        case Store::Bool:
            return QVariant(*p != 0);
        }
        return QVariant();
    }

    // True when slot s holds v, compared in place.
    bool holds(const uchar* d, int s, const QVariant& v) const
    {
        if (isNull(d, s) || data::IsNullValue(v))
            return isNull(d, s) && data::IsNullValue(v);
        const SlotInfo& si = slots[size_t(s)];
        const uchar* p = d + si.off;
        const int id = v.metaType().id();
        switch (si.store) {
        case Store::Str:
            return id == QMetaType::QString && *reinterpret_cast<const QString*>(p) == *static_cast<const QString*>(v.constData());
        case Store::Bytes:
            return id == QMetaType::QByteArray &&
                   *reinterpret_cast<const QByteArray*>(p) == *static_cast<const QByteArray*>(v.constData());
        case Store::I32:
            return id == QMetaType::LongLong && qint64(*reinterpret_cast<const qint32*>(p)) == *static_cast<const qint64*>(v.constData());
        case Store::I64:
            return id == QMetaType::LongLong && *reinterpret_cast<const qint64*>(p) == *static_cast<const qint64*>(v.constData());
        case Store::F64:
            // Compares the bytes of the doubles and not their numeric values, so 0.0 and -0.0
            // count as different here.
            return id == QMetaType::Double && std::memcmp(p, v.constData(), sizeof(double)) == 0;
        case Store::Bool:
            return id == QMetaType::Bool && (*p != 0) == *static_cast<const bool*>(v.constData());
        }
        return false;
    }

    // Resets the value together with the null bit. Assigning an empty object also lets go of a
    // long text or blob at once, instead of keeping it behind a slot that reads as null.
    void clearSlot(uchar* d, int s) const
    {
        const SlotInfo& si = slots[size_t(s)];
        uchar* p = d + si.off;
        switch (si.store) {
        case Store::Str:
            *reinterpret_cast<QString*>(p) = QString();
            break;
        case Store::Bytes:
            *reinterpret_cast<QByteArray*>(p) = QByteArray();
            break;
        case Store::I32:
            *reinterpret_cast<qint32*>(p) = 0;
            break;
        case Store::I64:
        case Store::F64:
            std::memset(p, 0, 8);
            break;
        case Store::Bool:
            *p = 0;
            break;
        }
        markNull(d, s, true);
    }

    // Stores a value for field f: values already of the field's type go in directly
    // (short texts are copied into the fill storage, longer ones moved out of the list
    // when it may), others through CoerceValue.
    template <bool Move>
    void store(uchar* d, int s, const Field& f, std::conditional_t<Move, QVariant&, const QVariant&> v,
               FillArena& arena) const
    {
        // The switch below is the quick path for variants that already have a fitting type. Each
        // case returns once it has stored; a break means the value needs conversion or a check and
        // goes on to CoerceValue at the end.
        const int id = v.metaType().id();
        const SlotInfo& si = slots[size_t(s)];
        uchar* p = d + si.off;
        switch (si.store) {
        case Store::Str:
            if (id == QMetaType::QString) {
                const QString& str = *static_cast<const QString*>(v.constData());
                const qsizetype n = str.size();
                // A text longer than the field leaves the quick path, so CoerceValue decides what
                // happens to it. A size of 0 means no limit at this point.
                if (f.size() > 0 && n > f.size())
                    break;
                // An empty text takes no arena memory and is assigned like a long one. With the
                // limit of 256, a text of 256 characters is copied into the arena and one of 257
                // keeps its own block.
                if (n > 0 && n <= kArenaTextMax) {
                    auto* chars = static_cast<QChar*>(arena.take(size_t(n) * sizeof(QChar), alignof(QChar)));
                    std::memcpy(chars, str.constData(), size_t(n) * sizeof(QChar));
                    *reinterpret_cast<QString*>(p) = QString::fromRawData(chars, n);
                } else if constexpr (Move)
                    *reinterpret_cast<QString*>(p) = std::move(*static_cast<QString*>(v.data()));
                else
                    *reinterpret_cast<QString*>(p) = str;
                markNull(d, s, false);
                return;
            }
            break;
        case Store::I32:
        case Store::I64:
            if (id == QMetaType::LongLong || id == QMetaType::Int) {
                const qint64 x = id == QMetaType::Int ? qint64(*static_cast<const int*>(v.constData()))
                                                      : *static_cast<const qint64*>(v.constData());
                // The cast to qint32 and back changes a number outside 32 bits, which exposes it:
                // 3000000000 comes back negative and doesn't fit an Int32 field. Int16 shares the
                // 32-bit slot, so its range has to be tested explicitly.
                const bool fits = f.type() == FieldType::Int64 ||
                                  (f.type() == FieldType::Int32 ? x == qint64(qint32(x)) : x >= -32768 && x <= 32767);
                if (!fits)
                    break;
                if (si.store == Store::I32)
                    *reinterpret_cast<qint32*>(p) = qint32(x);
                else
                    *reinterpret_cast<qint64*>(p) = x;
                markNull(d, s, false);
                return;
            }
            break;
        case Store::F64:
            if (id == QMetaType::Double) {
                const double x = *static_cast<const double*>(v.constData());
                // Infinity and NaN aren't stored directly; the decision about them is left to
                // CoerceValue.
                if (!std::isfinite(x))
                    break;
                *reinterpret_cast<double*>(p) = x;
                markNull(d, s, false);
                return;
            }
            break;
        case Store::Bool:
            if (id == QMetaType::Bool) {
                *p = *static_cast<const bool*>(v.constData()) ? 1 : 0;
                markNull(d, s, false);
                return;
            }
            break;
        case Store::Bytes:
            if (id == QMetaType::QByteArray) {
                if constexpr (Move)
                    *reinterpret_cast<QByteArray*>(p) = std::move(*static_cast<QByteArray*>(v.data()));
                else
                    *reinterpret_cast<QByteArray*>(p) = *static_cast<const QByteArray*>(v.constData());
                markNull(d, s, false);
                return;
            }
            break;
        }
        set(d, s, data::CoerceValue(f.type(), f.size(), f.name(), v));
    }

    // v is a canonical value (see CoerceValue) or null.
    void set(uchar* d, int s, const QVariant& v) const
    {
        // Null must be handled before the casts below, which read the variant's storage as the
        // slot's canonical type without checking it. Passing an uncoerced value would misread
        // memory; an int in an I64 slot, for example, would be read as 8 bytes.
        if (data::IsNullValue(v)) {
            clearSlot(d, s);
            return;
        }
        const SlotInfo& si = slots[size_t(s)];
        uchar* p = d + si.off;
        switch (si.store) {
        case Store::Str:
            *reinterpret_cast<QString*>(p) = *static_cast<const QString*>(v.constData());
            break;
        case Store::Bytes:
            *reinterpret_cast<QByteArray*>(p) = *static_cast<const QByteArray*>(v.constData());
            break;
        case Store::I32:
            *reinterpret_cast<qint32*>(p) = qint32(*static_cast<const qint64*>(v.constData()));
            break;
        case Store::I64:
            *reinterpret_cast<qint64*>(p) = *static_cast<const qint64*>(v.constData());
            break;
        case Store::F64:
            *reinterpret_cast<double*>(p) = *static_cast<const double*>(v.constData());
            break;
        case Store::Bool:
            *p = *static_cast<const bool*>(v.constData()) ? 1 : 0;
            break;
        }
        markNull(d, s, false);
    }
};

// Hash for the field name index. Names that CiEq treats as equal have to get the same hash,
// otherwise a lookup searches the wrong bucket and misses the field; changes to the folding must
// therefore be made in both. ASCII letters are lowered by adding 32, so 'A' (65) becomes 'a' (97),
// and other characters use Qt's case folding.
struct CiHash {
    size_t operator()(const QString& s) const noexcept
    {
        size_t h = 1469598103934665603ull;
        for (QChar c : s) {
            char16_t u = c.unicode();
            if (u < 128) {
                if (u >= u'A' && u <= u'Z')
                    u = char16_t(u + 32);
            } else {
                u = c.toCaseFolded().unicode();
            }
            h = (h ^ u) * 1099511628211ull;
        }
        return h;
    }
};

struct CiEq {
    bool operator()(const QString& a, const QString& b) const noexcept
    {
        // Names are ASCII nearly always: compared here character by character, a letter
        // without regard to case, so that a name that matches and one that does not are
        // both told quickly. Other characters go to Qt's comparison of the whole names
        // (a character outside ASCII may fold to an ASCII letter).
        if (a.size() != b.size())
            return false;
        const QChar* p = a.constData();
        const QChar* q = b.constData();
        for (qsizetype i = 0, n = a.size(); i < n; ++i) {
            char16_t x = p[i].unicode(), y = q[i].unicode();
            if (x == y)
                continue;
            if (x >= 128 || y >= 128)
                return a.compare(b, Qt::CaseInsensitive) == 0;
            if (x >= u'A' && x <= u'Z')
                x = char16_t(x + 32);
            if (y >= u'A' && y <= u'Z')
                y = char16_t(y + 32);
            if (x != y)
                return false;
        }
        return true;
    }
};

QString TableMsg(const QString& table, const QString& msg)
{
    return table.isEmpty() ? msg : table + QStringLiteral(": ") + msg;
}

}  // namespace

// Header of a row; the field data follows directly behind it in the same allocation, which is why
// data() returns this + 1. sizeof(Row) is a multiple of the pointer alignment, so the first data
// slot is aligned for QString, qint64 and double.
struct MemTable::Row {
    // Owned by this row and freed with it. It is set at the first post of a change under
    // cachedUpdates, and stays null for inserted rows.
    Row* original = nullptr;   // values when filled (rows modified since)
    RowStatus status = RowStatus::Unmodified;
    // False means the calculated slots are stale; valueOf() then runs the calculation when such a
    // field is first read.
    bool calcValid = false;
    bool pooled = false;       // in the fill storage: not freed on its own
    uchar* data() { return reinterpret_cast<uchar*>(this + 1); }
    const uchar* data() const { return reinterpret_cast<const uchar*>(this + 1); }
};
static_assert(sizeof(void*) == 8, "row layout assumes 64-bit pointers");

// ---------------------------------------------------------------------------------

struct MemTable::Impl {
    explicit Impl(MemTable* s) : self(s) {}

    MemTable* self;

    // Owns the Field objects. The raw pointers in order, slotFields, byName and sortFields refer
    // to these, so replacing the list means replacing or clearing them all.
    std::vector<std::unique_ptr<Field>> owned;   // creation (stored) order
    std::vector<Field*> order;                   // field order
    // Fields that occupy a slot, data and calculated ones; lookup fields are left out. The index
    // in this list equals the field's m_slot.
    std::vector<Field*> slotFields;              // slot order
    std::vector<int> calcSlots;
    std::unordered_map<QString, Field*, CiHash, CiEq> byName;
    Layout layout;
    int dataCount = 0;
    FillArena arena;             // filled rows and their short texts

    std::vector<Row*> rows;      // entry order
    std::vector<Row*> deleted;   // change log of deleted rows
    // Meaningful only while a filter or a sort is active; otherwise view() returns rows itself and
    // this list may be stale. It doesn't own its rows.
    std::vector<Row*> viewRows;  // filtered and sorted rows
    bool viewDirty = true;
    bool rebuilding = false;
    // Whether the previous look at the view found a working filter. viewActive() compares against
    // it to notice a record handler that was assigned or removed without a setter call.
    bool lastHadPredicate = false;

    Row* cur = nullptr;
    // Cached position of cur in the view, or -1 when unknown. It can be outdated, so it is checked
    // against the view before it is believed.
    int curIdx = -1;
    // Holds the record being edited or inserted. It exists from the first restructure() on and is
    // reused, so code in the edit states may use it without a null check.
    Row* editBuf = nullptr;
    Row* editTarget = nullptr;     // edit: the row being edited
    Row* insertBefore = nullptr;   // insert: the row the new one goes before (null: at the end)

    // Record context for calculations, filters and grid texts.
    Row* ctxRow = nullptr;
    bool ctxCalc = false;

    FilterExpression filter;
    bool filterCI = false;
    std::vector<Field*> sortFields;
    bool sortGerman = false;

    std::vector<std::pair<int, DataChangeListener>> listeners;
    int nextListenerId = 1;

    // Sets the context row for one scope and restores the former one, also when a handler throws.
    // Saving the old values makes nesting work: a filter handler may read a calculated field,
    // which starts a calculation on the same row, and afterwards the filter context is back.
    struct CtxGuard {
        Impl* d;
        Row* savedRow;
        bool savedCalc;
        CtxGuard(Impl* di, Row* r, bool calc) : d(di), savedRow(di->ctxRow), savedCalc(di->ctxCalc)
        {
            d->ctxRow = r;
            d->ctxCalc = calc;
        }
        ~CtxGuard()
        {
            d->ctxRow = savedRow;
            d->ctxCalc = savedCalc;
        }
    };

    void beginInsert(bool beforeCurrent);

    // Rows go before the buffer, and the arena is destroyed as a member only after this body has
    // ended, so the row destructors still find their memory.
    ~Impl()
    {
        freeAllRows();
        freeRow(editBuf);
    }

    Row* newRow() const
    {
        void* mem = ::operator new(sizeof(Row) + layout.size);
        Row* r = new (mem) Row();
        layout.construct(r->data());
        return r;
    }
    // A row of a fill, in the fill storage.
    Row* newFilledRow()
    {
        void* mem = arena.take(sizeof(Row) + layout.size, alignof(Row));
        Row* r = new (mem) Row();
        r->pooled = true;
        layout.construct(r->data());
        return r;
    }
    // Takes the layout as an argument so that restructure() can free rows of the old layout. A
    // null row is accepted. The saved values in original are freed along with the row.
    static void freeRowWith(const Layout& l, Row* r)
    {
        if (!r)
            return;
        freeRowWith(l, r->original);
        l.destroy(r->data());
        // Read before the destructor ends the Row's life. A pooled row is destroyed but its memory
        // stays in the arena until release(); handing it to operator delete would corrupt the
        // heap.
        const bool pooled = r->pooled;
        r->~Row();
        if (!pooled)
            ::operator delete(r);
    }
    void freeRow(Row* r) const { freeRowWith(layout, r); }
    // The clone is a heap row even when its source is pooled, with a fresh status and no original.
    // Its short texts may still point into the arena, so it must not outlive a release().
    Row* cloneRow(const Row* src) const
    {
        Row* c = newRow();
        layout.copy(c->data(), src->data());
        c->calcValid = src->calcValid;
        return c;
    }
    // The rows are destroyed first, because pooled ones lie in the arena that the last line gives
    // back. The change log goes as well: its rows may be pooled too.
    void freeAllRows()
    {
        for (Row* r : rows)
            freeRow(r);
        for (Row* r : deleted)
            freeRow(r);
        rows.clear();
        deleted.clear();
        viewRows.clear();
        viewDirty = true;
        cur = nullptr;
        curIdx = -1;
        editTarget = insertBefore = nullptr;
        // No row is left that uses the fill storage; the edit buffer may still hold
        // copies of its texts from the last edit.
        if (editBuf) {
            layout.destroy(editBuf->data());
            layout.construct(editBuf->data());
        }
        arena.release();
    }

    // Rebuilds slots and layout after fields were added or replaced; rows keep the
    // values of the fields that remain.
    void restructure()
    {
        // Shared by all tables, so a stamp isn't repeated by another table or by a later structure
        // of this one.
        static std::atomic<quint64> stamps{0};
        self->m_structureStamp = ++stamps;

        const Layout oldLayout = layout;
        // Slots are matched by Field object and not by name or position. Fields that stay keep
        // their values even when their slot number changes; a new field finds no entry and starts
        // null.
        std::unordered_map<const Field*, int> oldSlot;
        for (size_t i = 0; i < slotFields.size(); ++i)
            oldSlot[slotFields[i]] = int(i);

        slotFields.clear();
        calcSlots.clear();
        dataCount = 0;
        std::vector<FieldType> types;
        for (auto& f : owned) {
            if (f->m_kind == FieldKind::Lookup) {
                // Lookup fields have no storage; their value is worked out at each read. Code that
                // uses m_slot must rule out this kind first.
                f->m_slot = -1;
                continue;
            }
            f->m_slot = int(slotFields.size());
            slotFields.push_back(f.get());
            types.push_back(f->m_type);
            if (f->m_kind == FieldKind::Calculated)
                calcSlots.push_back(f->m_slot);
            else
                ++dataCount;
        }
        Layout newLayout;
        newLayout.build(types);

        // Copies one row into the new layout on the heap. get() returns borrowed texts as copies
        // of their own, which is what allows the arena to be released further down. calcValid
        // stays false, so calculated fields are worked out again.
        auto migrate = [&](Row* old) -> Row* {
            if (!old)
                return nullptr;
            void* mem = ::operator new(sizeof(Row) + newLayout.size);
            Row* r = new (mem) Row();
            newLayout.construct(r->data());
            r->status = old->status;
            for (Field* f : slotFields) {
                auto it = oldSlot.find(f);
                if (it != oldSlot.end())
                    newLayout.set(r->data(), f->m_slot, oldLayout.get(old->data(), it->second));
            }
            return r;
        };
        auto migrateAll = [&](std::vector<Row*>& list) {
            for (Row*& old : list) {
                Row* r = migrate(old);
                r->original = migrate(old->original);
                // The cursor follows its row to the new address. Bookmarks given out earlier
                // aren't translated: they are row addresses, and these change here.
                if (cur == old)
                    cur = r;
                freeRowWith(oldLayout, old);
                old = r;
            }
        };
        migrateAll(rows);
        migrateAll(deleted);
        // Has to be freed with the old layout, before layout is overwritten, and before the arena
        // goes, as it may hold borrowed texts. In the first call from the constructor it is still
        // null.
        freeRowWith(oldLayout, editBuf);
        arena.release();   // the migrated rows hold copies of their own
        layout = newLayout;
        editBuf = newRow();
        viewRows.clear();
        viewDirty = true;
        curIdx = -1;
        editTarget = insertBefore = nullptr;
    }

    // --- values -------------------------------------------------------------------

    bool predicateActive() const
    {
        return self->m_filtered && (!filter.isEmpty() || bool(self->onFilterRecord));
    }
    // Has a side effect: when a filter came into force or ceased to since the last look, the view
    // is marked for rebuilding.
    bool viewActive()
    {
        const bool p = predicateActive();
        if (p != lastHadPredicate) {
            lastHadPredicate = p;
            viewDirty = true;
        }
        return p || !sortFields.empty();
    }
    // The way to the visible rows, in display order. The reference goes either to rows or to
    // viewRows and changes with them, so callers fetch it after checkBrowseMode(), which may post
    // and thereby insert or move a row.
    const std::vector<Row*>& view()
    {
        if (!viewActive())
            return rows;
        if (viewDirty && !rebuilding)   // a handler run by the rebuild sees the rows as they were
            rebuildView();
        return viewRows;
    }

    // Both conditions must hold; the expression is tested first, and the handler isn't called for
    // a row it rejected. During the handler r is the context row, so fields read from r and
    // writing to them throws.
    bool accepts(Row* r)
    {
        if (!self->m_filtered)
            return true;
        if (!filter.isEmpty()) {
            const bool ok = filter.evaluate([this, r](const Field& f) { return valueOf(r, &f); }, filterCI);
            if (!ok)
                return false;
        }
        if (self->onFilterRecord) {
            CtxGuard g(this, r, false);
            if (!self->onFilterRecord(*self))
                return false;
        }
        return true;
    }

    // Builds the new list aside and swaps it in at the end. If a handler throws, the former view
    // stays, viewDirty is still set and the next access tries again; the guard resets the
    // rebuilding flag in that case too.
    void rebuildView()
    {
        rebuilding = true;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{rebuilding};
        std::vector<Row*> v;
        v.reserve(rows.size());
        if (predicateActive()) {
            for (Row* r : rows)
                if (accepts(r))
                    v.push_back(r);
        } else {
            v = rows;
        }
        if (!sortFields.empty() && v.size() > 1) {
            const size_t k = sortFields.size();
            // Sort keys are read once per row and not at each comparison, as a key may need a
            // calculation or a lookup. They lie row by row: with 2 sort fields, key 1 of row 3 is
            // at 3 * 2 + 1 = 7.
            std::vector<QVariant> keys(v.size() * k);
            for (size_t i = 0; i < v.size(); ++i)
                for (size_t j = 0; j < k; ++j)
                    keys[i * k + j] = valueOf(v[i], sortFields[j]);
            std::vector<size_t> idx(v.size());
            std::iota(idx.begin(), idx.end(), size_t(0));
            // Sorts indexes so that the keys can stay in place. The stable sort leaves rows with
            // equal keys in entry order.
            std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
                for (size_t j = 0; j < k; ++j) {
                    const QVariant& ka = keys[a * k + j];
                    const QVariant& kb = keys[b * k + j];
                    const int c = sortGerman && ka.metaType().id() == QMetaType::QString &&
                                          kb.metaType().id() == QMetaType::QString
                                      ? CompareTextGerman(ka.toString(), kb.toString())
                                      : data::CompareForSort(ka, kb, true);
                    if (c != 0)
                        return c < 0;
                }
                return false;
            });
            std::vector<Row*> sorted(v.size());
            for (size_t i = 0; i < v.size(); ++i)
                sorted[i] = v[idx[i]];
            v.swap(sorted);
        }
        viewRows.swap(v);
        viewDirty = false;
        curIdx = -1;
    }

    // Works out the calculated slots of one row with the handler in a calculation context. They
    // are cleared first, so a field the handler doesn't assign this time ends up null and not with
    // its former value. Without a handler the slots stay as they are.
    void calcRow(Row* r)
    {
        if (calcSlots.empty() || !self->onCalcFields) {
            r->calcValid = true;
            return;
        }
        for (int s : calcSlots)
            layout.clearSlot(r->data(), s);
        r->calcValid = true;   // before the handler: reading a calculated field inside it must not recurse
        CtxGuard g(this, r, true);
        self->onCalcFields(*self);
    }

    // Central read access for a given row, independent of the cursor. Calculated fields are
    // brought up to date on demand, except in the edit buffer: there setValue() and edit() trigger
    // the calculation, and with autoCalcFields off the values stay until refreshCalcFields().
    QVariant valueOf(Row* r, const Field* f)
    {
        switch (f->m_kind) {
        case FieldKind::Data:
            return layout.get(r->data(), f->m_slot);
        case FieldKind::Calculated:
            if (!r->calcValid && r != editBuf)
                calcRow(r);
            return layout.get(r->data(), f->m_slot);
        case FieldKind::Lookup:
            return lookupValue(r, f);
        }
        return QVariant();
    }

    // Takes the key values from this row, searches the other table for them and converts the hit
    // to this field's type. A null in any key field gives null without a search, although
    // findRow() would match null with null.
    QVariant lookupValue(Row* r, const Field* f)
    {
        if (!f->lookupDataSet)
            return QVariant();
        QVariantList keys;
        for (const QString& name : data::SplitFieldNames(f->keyFields)) {
            const Field& kf = self->fieldByName(name);
            const QVariant v = valueOf(r, &kf);
            if (data::IsNullValue(v))
                return QVariant();
            keys << v;
        }
        if (keys.isEmpty())
            return QVariant();
        const QVariant res = f->lookupDataSet->lookup(f->lookupKeyFields, keys, f->lookupResultField);
        if (data::IsNullValue(res))
            return QVariant();
        return data::CoerceValue(f->m_type, f->m_size, f->m_name, res);
    }

    // Decides which row the Field accessors work on. A context row comes first, so handlers see
    // the row they were called for even while another record is being edited; then the edit
    // buffer, then the cursor. Null means there is no record.
    Row* activeRow()
    {
        if (ctxRow)
            return ctxRow;
        switch (self->m_state) {
        case TableState::Inactive:
            return nullptr;
        case TableState::Edit:
        case TableState::Insert:
            return editBuf;
        case TableState::Browse:
            break;
        }
        return currentRow();
    }

    // Without a cursor the first visible row becomes current, so a read can move the cursor from
    // nothing to row 0. Null is returned only for an empty view.
    Row* currentRow()
    {
        if (!cur) {
            const auto& v = view();
            if (!v.empty()) {
                cur = v.front();
                curIdx = 0;
            }
        }
        return cur;
    }

    // Uses the cached position if the view still has the row there; otherwise it searches from the
    // front. -1 means there is no record, or the current row isn't visible, for instance after a
    // refill or a changed filter.
    int curIndex()
    {
        const auto& v = view();
        Row* c = currentRow();
        if (!c)
            return -1;
        if (curIdx >= 0 && curIdx < int(v.size()) && v[size_t(curIdx)] == c)
            return curIdx;
        auto it = std::find(v.begin(), v.end(), c);
        curIdx = it == v.end() ? -1 : int(it - v.begin());
        return curIdx;
    }

    // Makes the preferred row current when it is visible, else the row at fallback.
    void placeCursor(Row* preferred, int fallback)
    {
        const auto& v = view();
        if (v.empty()) {
            cur = nullptr;
            curIdx = -1;
            return;
        }
        // Tries the cheap places first: the cached position, then the end, where an appended
        // record lands in an unsorted view. This spares the search through the whole view when
        // many records are appended.
        if (preferred) {
            if (curIdx >= 0 && curIdx < int(v.size()) && v[size_t(curIdx)] == preferred) {
                cur = preferred;
                return;
            }
            if (v.back() == preferred) {
                cur = preferred;
                curIdx = int(v.size()) - 1;
                return;
            }
            auto it = std::find(v.begin(), v.end(), preferred);
            if (it != v.end()) {
                cur = preferred;
                curIdx = int(it - v.begin());
                return;
            }
        }
        // Keeps the cursor close when the wanted row is gone. After deleting the last of 5 rows
        // the fallback is 4, and with 4 rows left the clamp gives 3, the new last one; an unknown
        // position of -1 gives 0.
        const int i = std::clamp(fallback, 0, int(v.size()) - 1);
        cur = v[size_t(i)];
        curIdx = i;
    }

    // Passes the changed field, or null when the record or the set of rows changed. Calls are
    // dropped and not queued while controls are disabled; enableControls() makes up for them with
    // one general notice.
    void notify(Field* f)
    {
        if (self->m_disableCount > 0 || listeners.empty())
            return;
        // Iterates over a copy because a listener may add or remove listeners. One removed during
        // the round can therefore still be called in it.
        const auto copy = listeners;
        for (const auto& l : copy)
            if (l.second)
                l.second(*self, f);
    }

    // Sets the state to Browse without looking at the former one, so close() has to set Inactive
    // after this call. The buffer's contents stay and are overwritten by the next edit or insert.
    void discardEdit()
    {
        editTarget = nullptr;
        insertBefore = nullptr;
        self->m_state = TableState::Browse;
        self->m_modified = false;
    }

    void setEdges()
    {
        const bool empty = view().empty();
        self->m_bof = empty;
        self->m_eof = empty;
    }

    // Afterwards of a move: calculated fields of the new record, observers, after-scroll.
    void moved(bool notifyObservers)
    {
        if (cur)
            calcRow(cur);
        if (notifyObservers)
            notify(nullptr);
        if (self->afterScroll)
            self->afterScroll(*self);
    }

    // Linear search through the visible rows in display order; the first match wins and the cursor
    // isn't moved. Unknown field names and a wrong number of values throw, whereas a value that
    // can't be converted to the field's type counts as not found.
    Row* findRow(const QString& keyFields, const QVariantList& keyValues, LocateOptions opts)
    {
        const QStringList names = data::SplitFieldNames(keyFields);
        if (names.isEmpty())
            throw DataError(TableMsg(self->m_name, QStringLiteral("Keine Schlüsselfelder angegeben")));
        if (names.size() != keyValues.size())
            throw DataError(TableMsg(self->m_name, QStringLiteral("Die Anzahl der Schlüsselwerte (%1) passt nicht zu den Schlüsselfeldern '%2'")
                                                        .arg(keyValues.size())
                                                        .arg(keyFields)));
        std::vector<const Field*> fs;
        std::vector<QVariant> keys;
        for (int i = 0; i < names.size(); ++i) {
            const Field& f = self->fieldByName(names[i]);
            fs.push_back(&f);
            try {
                keys.push_back(data::CoerceValue(f.m_type, 0, f.m_name, keyValues[i], false));
            } catch (const DataError&) {
                return nullptr;   // a key the field cannot hold matches no record
            }
        }
        const Qt::CaseSensitivity cs = opts.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        for (Row* r : view()) {
            bool match = true;
            for (size_t j = 0; j < fs.size() && match; ++j) {
                const QVariant v = valueOf(r, fs[j]);
                const QVariant& k = keys[j];
                const bool vn = data::IsNullValue(v), kn = data::IsNullValue(k);
                // Null matches null and nothing else, and is settled here so the comparisons below
                // get two real values.
                if (vn || kn) {
                    match = vn && kn;
                } else if (k.metaType().id() == QMetaType::QString && v.metaType().id() == QMetaType::QString) {
                    const QString& vs = *static_cast<const QString*>(v.constData());
                    const QString& ks = *static_cast<const QString*>(k.constData());
                    // A partial key compares beginnings and applies to texts alone: "Mül" finds
                    // "Müller". For other types the whole value must be equal.
                    match = opts.partialKey ? vs.startsWith(ks, cs) : vs.compare(ks, cs) == 0;
                } else {
                    match = data::CompareValues(v, k, opts.caseInsensitive) == 0;
                }
            }
            if (match)
                return r;
        }
        return nullptr;
    }

    // Swaps in the edit buffer for the row being edited, so grids show what is being typed. In
    // insert mode the new record has no row in the view yet and can't be reached by index.
    Row* viewRow(int row)
    {
        const auto& v = view();
        if (row < 0 || row >= int(v.size()))
            return nullptr;
        Row* r = v[size_t(row)];
        if (self->m_state == TableState::Edit && r == editTarget)
            return editBuf;
        return r;
    }

    // Adds a finished row without edit states or record events. A closed table just collects rows;
    // open() sets the cursor later. In an open table without a current record the new row becomes
    // current if the filter accepts it.
    void addFilledRow(Row* r)
    {
        rows.push_back(r);
        viewDirty = true;
        if (!self->active())
            return;
        if (self->m_state == TableState::Browse && !cur) {
            // The first visible row of an empty table becomes the current one.
            if (!predicateActive() || accepts(r)) {
                cur = r;
                curIdx = -1;
                self->m_bof = true;
                self->m_eof = false;
            }
        }
        notify(nullptr);
    }

    // Reads the slots as they are and doesn't start a calculation. Callers that need current
    // calculated values run calcRow() first, as rowValues() does.
    QList<QVariant> slotValues(const Row* r)
    {
        QList<QVariant> out;
        out.reserve(qsizetype(slotFields.size()));
        for (size_t s = 0; s < slotFields.size(); ++s)
            out.append(layout.get(r->data(), int(s)));
        return out;
    }
};

// ---------------------------------------------------------------------------------
// Field

Field::Field(MemTable* table, QString name, FieldType type, int size, FieldKind kind, int index)
    : m_table(table), m_name(std::move(name)), m_type(type), m_size(size), m_kind(kind), m_index(index), m_slot(-1)
{
}

QVariant Field::coerce(const QVariant& v) const
{
    return data::CoerceValue(m_type, m_size, m_name, v);
}

// For data fields the null bit is enough, so no variant or text copy is made. The other kinds have
// to work out their value first. Without a record the answer is true.
bool Field::isNull() const
{
    MemTable::Impl& d = *m_table->d;
    if (m_kind == FieldKind::Data) {
        MemTable::Row* r = d.activeRow();
        return !r || d.layout.isNull(r->data(), m_slot);
    }
    return data::IsNullValue(value());
}

QVariant Field::value() const
{
    MemTable::Impl& d = *m_table->d;
    MemTable::Row* r = d.activeRow();
    if (!r)
        return QVariant();
    return d.valueOf(r, this);
}

// Writes to the edit buffer; the row itself changes at post(). The one exception is a running
// calculation, which writes calculated fields directly into its context row, without validation or
// notices.
void Field::setValue(const QVariant& v)
{
    MemTable& t = *m_table;
    MemTable::Impl& d = *t.d;
    if (m_kind == FieldKind::Lookup)
        throw DataError(QStringLiteral("Das Nachschlagefeld '%1' kann nicht geändert werden").arg(m_name));
    if (d.ctxRow) {
        if (d.ctxCalc && m_kind == FieldKind::Calculated) {
            d.layout.set(d.ctxRow->data(), m_slot, coerce(v));
            return;
        }
        throw DataError(TableMsg(t.m_name, QStringLiteral("Datenmenge befindet sich nicht im Bearbeitungs- oder Einfügemodus")));
    }
    if (t.m_state != TableState::Edit && t.m_state != TableState::Insert)
        throw DataError(TableMsg(t.m_name, QStringLiteral("Datenmenge befindet sich nicht im Bearbeitungs- oder Einfügemodus")));
    // The value is converted and validated before it is stored. If either step throws, the buffer
    // still has the old value and m_modified is unchanged.
    const QVariant nv = coerce(v);
    if (onValidate)
        onValidate(*this, nv);
    d.layout.set(d.editBuf->data(), m_slot, nv);
    // A calculated field set in edit mode doesn't count as a change of the record: it neither sets
    // m_modified nor triggers a recalculation.
    if (m_kind == FieldKind::Data) {
        t.m_modified = true;
        if (t.autoCalcFields)
            d.calcRow(d.editBuf);
    }
    if (onChange)
        onChange(*this);
    d.notify(this);
}

// Answers whether the field holds v without copying texts, for data and calculated fields. v
// should have the type value() returns, see holds(). Without a record only null matches.
bool Field::valueIs(const QVariant& v) const
{
    if (m_kind == FieldKind::Lookup)
        return data::SameValue(value(), v);
    MemTable::Impl& d = *m_table->d;
    MemTable::Row* r = d.activeRow();
    if (!r)
        return data::IsNullValue(v);
    // holds() reads the slot directly, so a stale calculation must be brought up to date first,
    // under the same condition as in valueOf().
    if (m_kind == FieldKind::Calculated && !r->calcValid && r != d.editBuf)
        d.calcRow(r);
    return d.layout.holds(r->data(), m_slot, v);
}

QString Field::asString() const
{
    const QVariant v = value();
    if (data::IsNullValue(v))
        return QString();
    switch (m_type) {
    case FieldType::String:
    case FieldType::Memo:
        return v.toString();
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
        return QString::number(v.toLongLong());
    case FieldType::Float:
        return FloatToStr(v.toDouble());
    case FieldType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::DateTime:
        return DateTimeToStr(v.toDouble());
    case FieldType::Blob:
        return QString::fromUtf8(v.toByteArray());
    }
    return QString();
}

// For numbers, dates and truth values a blank input clears the field, since there is nothing to
// convert. Text and blob fields pass the text on as it is, so spaces typed by a user aren't taken
// for null here.
void Field::setAsString(const QString& s)
{
    if (m_type == FieldType::String || m_type == FieldType::Memo || m_type == FieldType::Blob)
        setValue(QVariant(s));
    else if (s.trimmed().isEmpty())
        setValue(QVariant());
    else
        setValue(QVariant(s));
}

// Null gives 0, so callers that must tell the two apart ask isNull(). Floats, texts and dates go
// through CoerceValue, which may throw for values that aren't whole numbers it accepts.
qint64 Field::asLargeInt() const
{
    const QVariant v = value();
    if (data::IsNullValue(v))
        return 0;
    switch (m_type) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
        return v.toLongLong();
    case FieldType::Bool:
        return v.toBool() ? 1 : 0;
    default:
        return data::CoerceValue(FieldType::Int64, 0, m_name, v).toLongLong();
    }
}

int Field::asInteger() const
{
    const qint64 v = asLargeInt();
    // Checked in 64 bits before the narrowing cast: 3000000000 exceeds 2147483647 and throws,
    // where a plain cast would return a different number.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw DataError(QStringLiteral("%1 ist kein gültiger Integerwert (Feld '%2')").arg(v).arg(m_name));
    return int(v);
}

double Field::asFloat() const
{
    const QVariant v = value();
    if (data::IsNullValue(v))
        return 0;
    if (m_type == FieldType::Bool)
        return v.toBool() ? 1 : 0;
    if (data::IsNumericValue(v))
        return v.toDouble();
    return data::CoerceValue(FieldType::Float, 0, m_name, v).toDouble();
}

bool Field::asBoolean() const
{
    const QVariant v = value();
    if (data::IsNullValue(v))
        return false;
    return data::CoerceValue(FieldType::Bool, 0, m_name, v).toBool();
}

TDateTime Field::asDateTime() const
{
    const QVariant v = value();
    if (data::IsNullValue(v))
        return 0;
    // Numbers are taken as dates directly, but a truth value is excluded and goes through the
    // conversion, so that it isn't read as day 0 or 1.
    if (data::IsNumericValue(v) && m_type != FieldType::Bool)
        return v.toDouble();
    return data::CoerceValue(FieldType::DateTime, 0, m_name, v).toDouble();
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (data::IsNullValue(v))
        return QByteArray();
    if (m_type == FieldType::Blob)
        return v.toByteArray();
    return asString().toUtf8();
}

// The value before the running edit, read from the row that the buffer will replace at post(). It
// isn't the value from before cached updates; that one is kept in Row::original and reported by
// changes().
QVariant Field::oldValue() const
{
    MemTable& t = *m_table;
    MemTable::Impl& d = *t.d;
    MemTable::Row* r = nullptr;
    if (d.ctxRow) {
        // In a handler running on the edit buffer, the old value comes from the edited row, and
        // for an insert there is none. For another context row there is no pending edit, so its
        // own value is the old one.
        r = d.ctxRow == d.editBuf ? (t.m_state == TableState::Edit ? d.editTarget : nullptr) : d.ctxRow;
    } else {
        switch (t.m_state) {
        case TableState::Inactive:
        case TableState::Insert:
            return QVariant();
        case TableState::Edit:
            r = d.editTarget;
            break;
        case TableState::Browse:
            r = d.currentRow();
            break;
        }
    }
    if (!r)
        return QVariant();
    return d.valueOf(r, this);
}

namespace {

QString DefaultText(const Field& f, const QString& format)
{
    const QVariant v = f.value();
    if (data::IsNullValue(v))
        return QString();
    QString text;
    return FormatValue(f.type(), v, format, text) ? text : f.asString();
}

}  // namespace

// Returns false when the format doesn't apply, either because it is empty or because the type
// takes none; text is then untouched and the caller supplies its own. Null with a format is
// handled and gives an empty text.
bool FormatValue(FieldType type, const QVariant& value, const QString& format, QString& text)
{
    if (format.isEmpty())
        return false;
    if (data::IsNullValue(value)) {
        text.clear();
        return true;
    }
    switch (type) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
    case FieldType::Float:
        text = FormatFloatAny(format, value.toDouble());
        return true;
    case FieldType::DateTime:
        text = FormatDateTime(format, value.toDouble());
        return true;
    default:
        return false;
    }
}

// A handler replaces the standard text completely, formats included: if it doesn't set the text,
// the result is empty. The last argument tells it whether the text is for display (true) or for
// editing (false).
QString Field::displayText() const
{
    if (onGetText) {
        QString text;
        onGetText(const_cast<Field&>(*this), text, true);
        return text;
    }
    return DefaultText(*this, displayFormat);
}

QString Field::editText() const
{
    if (onGetText) {
        QString text;
        onGetText(const_cast<Field&>(*this), text, false);
        return text;
    }
    return DefaultText(*this, editFormat);
}

// ---------------------------------------------------------------------------------
// MemTable: structure

MemTable::MemTable(QString name) : d(std::make_unique<Impl>(this)), m_name(std::move(name))
{
    // Done even without fields, because it creates the edit buffer that later code uses without a
    // null check.
    d->restructure();
}

MemTable::~MemTable() = default;

namespace {

// The field size kept for a type: text fields their most characters (20 when none is
// given for String), other types none.
int FieldSizeOf(FieldType type, int size)
{
    // Examples: String with size 0 or -5 gives 20, Memo with 0 keeps 0, and Int32 with 10 gives 0.
    // setFieldDefs() and addField() both use this, so takeRowsFrom() can compare sizes directly.
    if (size < 0)
        size = 0;
    if (type == FieldType::String && size == 0)
        size = 20;
    if (type != FieldType::String && type != FieldType::Memo)
        size = 0;
    return size;
}

}  // namespace

QString FieldLimitText()
{
    return QStringLiteral("eine Tabelle dieses Programms hat höchstens %1 Felder").arg(FormatFloat(QStringLiteral("#,##0"), kMaxTableFields));
}

namespace {

QString TooManyFields(const QString& table, qint64 fields)
{
    return TableMsg(table, QStringLiteral("Zu viele Felder (%1); %2").arg(FormatFloat(QStringLiteral("#,##0"), double(fields)), FieldLimitText()));
}

}  // namespace

// The checks come before any change, so a refused field leaves the table as it was. Each call
// rebuilds the layout and migrates the rows present, which makes setFieldDefs() the better choice
// for many fields at once.
Field& MemTable::addField(const QString& name, FieldType type, int size, FieldKind kind)
{
    if (active())
        throw DataError(TableMsg(m_name, QStringLiteral("Felder können nur bei geschlossener Datenmenge hinzugefügt werden")));
    const QString n = name.trimmed();
    if (n.isEmpty())
        throw DataError(TableMsg(m_name, QStringLiteral("Ein Feld ohne Namen ist nicht zulässig")));
    if (findField(n))
        throw DataError(TableMsg(m_name, QStringLiteral("Doppelter Feldname '%1'").arg(n)));
    if (d->owned.size() >= size_t(kMaxTableFields))
        throw DataError(TooManyFields(m_name, qint64(d->owned.size()) + 1));
    std::unique_ptr<Field> f(new Field(this, n, type, FieldSizeOf(type, size), kind, int(d->order.size())));
    Field* p = f.get();
    d->owned.push_back(std::move(f));
    d->order.push_back(p);
    d->byName.emplace(n, p);
    d->restructure();
    return *p;
}

// The lookup settings can be filled in after the field exists, because the value is worked out at
// each read. The lookup table is kept as a plain pointer and isn't owned, so it must outlive its
// use here.
Field& MemTable::addLookupField(const QString& name, FieldType type, int size, const QString& keyFields,
                                MemTable* lookupDataSet, const QString& lookupKeyFields, const QString& lookupResultField)
{
    Field& f = addField(name, type, size, FieldKind::Lookup);
    f.keyFields = keyFields;
    f.lookupDataSet = lookupDataSet;
    f.lookupKeyFields = lookupKeyFields;
    f.lookupResultField = lookupResultField;
    return f;
}

void MemTable::setFieldDefs(const QList<FieldDef>& defs)
{
    if (defs.size() > kMaxTableFields)
        throw DataError(TooManyFields(m_name, defs.size()));
    // All fields are made and their names checked (hashed) before anything is replaced,
    // and the layout is built once: a refused definition leaves the table as it was.
    std::vector<std::unique_ptr<Field>> owned;
    std::vector<Field*> order;
    std::unordered_map<QString, Field*, CiHash, CiEq> byName;
    owned.reserve(size_t(defs.size()));
    order.reserve(size_t(defs.size()));
    byName.reserve(size_t(defs.size()));
    for (const FieldDef& def : defs) {
        const QString n = def.name.trimmed();
        if (n.isEmpty())
            throw DataError(TableMsg(m_name, QStringLiteral("Ein Feld ohne Namen ist nicht zulässig")));
        std::unique_ptr<Field> f(new Field(this, n, def.type, FieldSizeOf(def.type, def.size), def.kind, int(order.size())));
        // emplace() reports false if the name exists already. The index ignores case, so "Name"
        // and "NAME" collide.
        if (!byName.emplace(n, f.get()).second)
            throw DataError(TableMsg(m_name, QStringLiteral("Doppelter Feldname '%1'").arg(n)));
        order.push_back(f.get());
        owned.push_back(std::move(f));
    }

    // close() comes before the rows and fields are replaced, so its before-close handler still
    // sees the old data.
    if (active())
        close();
    // Must precede the new field list: the rows are freed with the layout they were built with,
    // and restructure() then has none to migrate.
    d->freeAllRows();
    d->owned = std::move(owned);
    d->order = std::move(order);
    d->byName = std::move(byName);
    // Sort list and bound filter refer to the old Field objects, which no longer exist after the
    // move above. References to fields that callers kept are invalid from here on as well.
    d->sortFields.clear();
    d->filter = FilterExpression();
    m_filterText.clear();
    m_indexFieldNames.clear();
    d->restructure();
}

// Lists the fields in creation order, which determines the slots, and not in display order.
// copyStructureFrom() therefore transfers the display order in a separate step.
QList<FieldDef> MemTable::fieldDefs() const
{
    QList<FieldDef> out;
    for (const auto& f : d->owned) {
        FieldDef def;
        def.name = f->m_name;
        def.type = f->m_type;
        def.size = f->m_size;
        def.kind = f->m_kind;
        out << def;
    }
    return out;
}

// Changes the display order only; slots and rows stay as they are. Unknown names and repetitions
// are ignored, and fields not named follow in their former order: with A, B, C, D and the names D,
// B the result is D, B, A, C.
void MemTable::setFieldOrder(const QStringList& names)
{
    std::vector<Field*> newOrder;
    for (const QString& n : names) {
        Field* f = findField(n);
        if (f && std::find(newOrder.begin(), newOrder.end(), f) == newOrder.end())
            newOrder.push_back(f);
    }
    for (Field* f : d->order)
        if (std::find(newOrder.begin(), newOrder.end(), f) == newOrder.end())
            newOrder.push_back(f);
    d->order = newOrder;
    for (size_t i = 0; i < d->order.size(); ++i)
        d->order[i]->m_index = int(i);
    if (active())
        d->notify(nullptr);
}

int MemTable::fieldCount() const
{
    return int(d->order.size());
}

Field& MemTable::field(int index) const
{
    if (index < 0 || index >= int(d->order.size()))
        throw DataError(TableMsg(m_name, QStringLiteral("Feldindex %1 außerhalb des gültigen Bereichs").arg(index)));
    return *d->order[size_t(index)];
}

// The name is tried as given first, and the trimmed form only if trimming removed something, so
// the usual call needs one hash lookup. Returns null for an unknown name; fieldByName() throws
// instead.
Field* MemTable::findField(const QString& name) const
{
    auto it = d->byName.find(name);
    if (it != d->byName.end())
        return it->second;
    const QString t = name.trimmed();
    if (t.size() != name.size()) {
        it = d->byName.find(t);
        if (it != d->byName.end())
            return it->second;
    }
    return nullptr;
}

Field& MemTable::fieldByName(const QString& name) const
{
    Field* f = findField(name);
    if (!f)
        throw DataError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
    return *f;
}

QStringList MemTable::fieldNames() const
{
    QStringList out;
    for (Field* f : d->order)
        out << f->m_name;
    return out;
}

// Takes over definitions, display settings, lookup settings and order, but no rows and no event
// handlers such as onValidate. Existing rows of this table are lost through setFieldDefs(). Lookup
// fields point to the same lookup table as in the source.
void MemTable::copyStructureFrom(const MemTable& other)
{
    if (&other == this)
        return;
    setFieldDefs(other.fieldDefs());
    for (const auto& src : other.d->owned) {
        Field* f = findField(src->m_name);
        if (!f)
            continue;
        f->displayFormat = src->displayFormat;
        f->editFormat = src->editFormat;
        f->displayLabel = src->displayLabel;
        f->editMask = src->editMask;
        f->readOnly = src->readOnly;
        f->required = src->required;
        f->visible = src->visible;
        f->tag = src->tag;
        f->lookupDataSet = src->lookupDataSet;
        f->lookupKeyFields = src->lookupKeyFields;
        f->lookupResultField = src->lookupResultField;
        f->keyFields = src->keyFields;
    }
    setFieldOrder(other.fieldNames());
}

// ---------------------------------------------------------------------------------
// Open, close, navigation

namespace {

[[noreturn]] void ThrowClosed(const QString& table)
{
    throw DataError(TableMsg(table, QStringLiteral("Operation bei geschlossener Datenmenge nicht möglich")));
}

}  // namespace

// Shows the rows collected while the table was closed and starts at the first visible one. The
// state must change before the cursor is placed and handlers run, as field access returns nothing
// while inactive. Calling it on an open table has no effect.
void MemTable::open()
{
    if (active())
        return;
    m_state = TableState::Browse;
    m_modified = false;
    d->viewDirty = true;
    d->cur = nullptr;
    d->placeCursor(nullptr, 0);
    m_bof = true;
    m_eof = d->cur == nullptr;
    if (d->cur)
        d->calcRow(d->cur);
    d->notify(nullptr);
    if (afterOpen)
        afterOpen(*this);
    if (d->cur && afterScroll)
        afterScroll(*this);
}

// Drops a pending edit without posting it, but keeps the rows, so a later open() shows them again.
// The before-close handler runs while the table is still open and can still post.
void MemTable::close()
{
    if (!active())
        return;
    if (beforeClose)
        beforeClose(*this);
    d->discardEdit();
    m_state = TableState::Inactive;
    m_bof = m_eof = true;
    d->notify(nullptr);
}

int MemTable::recordCount() const
{
    return int(d->view().size());
}

// Counted from 1; 0 means no record. In insert mode it is the position the new record would take:
// the place of the row it goes before, or one past the end.
int MemTable::recNo() const
{
    if (m_state == TableState::Insert) {
        if (!d->insertBefore)
            return recordCount() + 1;
        const auto& v = d->view();
        auto it = std::find(v.begin(), v.end(), d->insertBefore);
        return it == v.end() ? recordCount() + 1 : int(it - v.begin()) + 1;
    }
    return d->curIndex() + 1;
}

void MemTable::setRecNo(int recNo)
{
    if (!active())
        ThrowClosed(m_name);
    // Comes before the view is fetched, because finishing an edit can post, which may re-sort or
    // filter the rows. If post() throws, for a missing required value say, the move doesn't
    // happen. The other navigation methods follow the same order.
    checkBrowseMode();
    const auto& v = d->view();
    if (v.empty()) {
        d->setEdges();
        d->moved(false);
        return;
    }
    // Out-of-range numbers are clamped and not refused: with 10 rows, 99 gives index 9 and 0 gives
    // index 0. The edge flags stay false even on the first or last row; they are set by moves to
    // or past an edge.
    const int i = std::clamp(recNo, 1, int(v.size())) - 1;
    const bool changed = d->cur != v[size_t(i)];
    d->cur = v[size_t(i)];
    d->curIdx = i;
    m_bof = m_eof = false;
    d->moved(changed);
}

void MemTable::first()
{
    if (!active())
        ThrowClosed(m_name);
    checkBrowseMode();
    const auto& v = d->view();
    Row* before = d->cur;
    d->placeCursor(nullptr, 0);
    m_bof = true;
    m_eof = v.empty();
    d->moved(before != d->cur);
}

void MemTable::last()
{
    if (!active())
        ThrowClosed(m_name);
    checkBrowseMode();
    const auto& v = d->view();
    Row* before = d->cur;
    d->placeCursor(nullptr, int(v.size()) - 1);
    m_eof = true;
    m_bof = v.empty();
    d->moved(before != d->cur);
}

// The end flag is set by the step that finds no further row, not by reaching the last one. With 3
// rows, starting at the first, two calls reach the third row and another one sets m_eof with the
// cursor unchanged, so a loop until the end visits the last row too.
void MemTable::next()
{
    if (!active())
        ThrowClosed(m_name);
    checkBrowseMode();
    const auto& v = d->view();
    bool changed = false;
    if (v.empty()) {
        m_bof = m_eof = true;
    } else {
        const int i = d->curIndex();
        // The current row exists but isn't visible, so it has no successor; the walk starts over
        // at the first visible row.
        if (i < 0) {
            d->placeCursor(nullptr, 0);
            m_bof = false;
            m_eof = false;
            changed = true;
        } else if (i + 1 < int(v.size())) {
            d->cur = v[size_t(i + 1)];
            d->curIdx = i + 1;
            m_bof = m_eof = false;
            changed = true;
        } else {
            m_eof = true;
        }
    }
    d->moved(changed);
}

// Mirrors next(): m_bof is set by the step that finds no row in front, while the cursor stays on
// the first one.
void MemTable::prior()
{
    if (!active())
        ThrowClosed(m_name);
    checkBrowseMode();
    const auto& v = d->view();
    bool changed = false;
    if (v.empty()) {
        m_bof = m_eof = true;
    } else {
        const int i = d->curIndex();
        if (i < 0) {
            d->placeCursor(nullptr, 0);
            m_bof = true;
            m_eof = false;
            changed = true;
        } else if (i > 0) {
            d->cur = v[size_t(i - 1)];
            d->curIdx = i - 1;
            m_bof = m_eof = false;
            changed = true;
        } else {
            m_bof = true;
        }
    }
    d->moved(changed);
}

// ---------------------------------------------------------------------------------
// Editing

// Starts a new record: at the end, or before the current row.
void MemTable::Impl::beginInsert(bool beforeCurrent)
{
    MemTable& t = *self;
    if (!t.active())
        ThrowClosed(t.m_name);
    t.checkBrowseMode();
    if (t.beforeInsert)
        t.beforeInsert(t);
    // Determined after the before-insert handler, so the place matches the cursor as the handler
    // left it. Null in an empty table, which then means at the end.
    Row* before = beforeCurrent ? currentRow() : nullptr;
    // Resets the buffer to all null, so no value of the previous edit shows up in the new record.
    layout.destroy(editBuf->data());
    layout.construct(editBuf->data());
    editBuf->calcValid = false;
    editTarget = nullptr;
    insertBefore = before;
    t.m_state = TableState::Insert;
    t.m_bof = t.m_eof = false;
    if (t.onNewRecord) {
        // If the handler for default values throws, the table returns to Browse with the rows
        // unchanged, and observers are told before the error goes on.
        try {
            t.onNewRecord(t);
        } catch (...) {
            discardEdit();
            setEdges();
            notify(nullptr);
            throw;
        }
    }
    // The defaults set by the handler went through setValue() and marked the record as modified.
    // Resetting that here means a new record the user hasn't touched is cancelled, not posted, by
    // checkBrowseMode().
    t.m_modified = false;
    notify(nullptr);
    if (t.afterInsert)
        t.afterInsert(t);
    if (t.afterScroll)
        t.afterScroll(t);
}

void MemTable::append()
{
    d->beginInsert(false);
}

void MemTable::insert()
{
    d->beginInsert(true);
}

// Copies the current row to the buffer and works there, so cancel() needs no undo. If the table is
// being edited already, nothing happens and changes made so far stay. A before-edit handler can
// refuse by throwing, as nothing has changed yet.
void MemTable::edit()
{
    if (!active())
        ThrowClosed(m_name);
    if (m_state == TableState::Edit || m_state == TableState::Insert)
        return;
    Row* r = d->currentRow();
    if (!r) {
        insert();   // editing an empty table starts a new record, as the original does
        return;
    }
    if (beforeEdit)
        beforeEdit(*this);
    d->layout.copy(d->editBuf->data(), r->data());
    d->editBuf->calcValid = true;
    d->editTarget = r;
    d->insertBefore = nullptr;
    m_state = TableState::Edit;
    m_modified = false;
    d->calcRow(d->editBuf);
    d->notify(nullptr);
    if (afterEdit)
        afterEdit(*this);
}

// Order matters: the handler runs first and may still fill fields, then required fields are
// checked, and only then are rows touched. If a check throws, the table remains in its edit state
// with the buffer intact.
void MemTable::post()
{
    if (!active())
        ThrowClosed(m_name);
    if (m_state != TableState::Edit && m_state != TableState::Insert)
        throw DataError(TableMsg(m_name, QStringLiteral("Datenmenge befindet sich nicht im Bearbeitungs- oder Einfügemodus")));
    if (beforePost)
        beforePost(*this);
    if (m_state != TableState::Edit && m_state != TableState::Insert)
        return;   // the before-post handler finished the edit itself
    for (Field* f : d->slotFields)
        if (f->required && f->m_kind == FieldKind::Data && d->layout.isNull(d->editBuf->data(), f->m_slot))
            throw DataError(QStringLiteral("Feld '%1' muss einen Wert haben")
                                .arg(f->displayLabel.isEmpty() ? f->m_name : f->displayLabel));

    Row* r = nullptr;
    int fallback = 0;
    if (m_state == TableState::Insert) {
        // Read while the state is still Insert, because recNo() then gives the intended place. It
        // is used when the filter hides the new record: the cursor goes to the row now at that
        // position.
        fallback = recNo() - 1;
        r = d->cloneRow(d->editBuf);
        r->status = cachedUpdates ? RowStatus::Inserted : RowStatus::Unmodified;
        // The place is searched in the entry order, not in the view. With a sort active, the sort
        // keys decide where the record appears.
        auto it = d->insertBefore ? std::find(d->rows.begin(), d->rows.end(), d->insertBefore) : d->rows.end();
        d->rows.insert(it, r);
    } else {
        r = d->editTarget;
        fallback = d->curIndex();
        // The old values are saved once, before the first change is copied in. A second edit finds
        // the status Modified and keeps the first copy, so the log compares with the filled
        // values; an Inserted row stays Inserted and needs none.
        if (cachedUpdates && r->status == RowStatus::Unmodified) {
            r->original = d->cloneRow(r);
            r->status = RowStatus::Modified;
        }
        d->layout.copy(r->data(), d->editBuf->data());
    }
    // Calculated slots copied from the buffer may be outdated, for instance with autoCalcFields
    // off, so they are worked out again on the row.
    r->calcValid = false;
    // Before the cursor is placed, so that from here on field access and the view use the stored
    // row and no longer the buffer.
    d->discardEdit();
    d->viewDirty = true;
    d->placeCursor(r, fallback);
    m_bof = m_eof = d->cur == nullptr;
    if (d->cur)
        d->calcRow(d->cur);
    d->notify(nullptr);
    if (afterPost)
        afterPost(*this);
}

// The row wasn't touched during the edit, so discarding the buffer restores the old values. For an
// insert, cur still points to the record from before, and the after-scroll event tells handlers
// that they are back on it.
void MemTable::cancel()
{
    if (m_state != TableState::Edit && m_state != TableState::Insert)
        return;
    if (beforeCancel)
        beforeCancel(*this);
    const bool wasInsert = m_state == TableState::Insert;
    d->discardEdit();
    d->placeCursor(d->cur, d->curIdx);
    m_bof = m_eof = d->cur == nullptr;
    if (d->cur)
        d->calcRow(d->cur);
    d->notify(nullptr);
    if (afterCancel)
        afterCancel(*this);
    if (wasInsert && afterScroll)
        afterScroll(*this);
}

// In insert mode this just cancels, since the new record isn't a row yet. After the deletion the
// following row moves into the position and becomes current, or the new last one if the last was
// deleted; in that case m_eof is set.
void MemTable::deleteRecord()
{
    if (!active())
        ThrowClosed(m_name);
    if (m_state == TableState::Insert) {
        cancel();
        return;
    }
    Row* r = d->currentRow();
    if (!r)
        throw DataError(TableMsg(m_name, QStringLiteral("Operation bei leerer Datenmenge nicht möglich")));
    if (beforeDelete)
        beforeDelete(*this);
    int idx = d->curIndex();
    const bool wasLast = idx >= 0 && idx == int(d->view().size()) - 1;
    d->discardEdit();
    auto it = std::find(d->rows.begin(), d->rows.end(), r);
    if (it != d->rows.end())
        d->rows.erase(it);
    // Under cachedUpdates the row moves to the change log, which then owns it. A row that was
    // itself inserted since the last clearChanges() leaves no trace, because insert and delete
    // cancel out.
    if (cachedUpdates && r->status != RowStatus::Inserted) {
        r->status = RowStatus::Deleted;
        d->deleted.push_back(r);
    } else {
        d->freeRow(r);
    }
    d->cur = nullptr;
    d->curIdx = -1;
    d->viewDirty = true;
    d->placeCursor(nullptr, idx);
    m_bof = d->cur == nullptr;
    m_eof = d->cur == nullptr || wasLast;
    if (d->cur)
        d->calcRow(d->cur);
    d->notify(nullptr);
    if (afterDelete)
        afterDelete(*this);
    if (afterScroll)
        afterScroll(*this);
}

// Also works on a closed table. It removes the rows together with their change log, so the
// deletions don't appear in changes(); the fields stay.
void MemTable::emptyTable()
{
    if (m_state == TableState::Edit || m_state == TableState::Insert)
        d->discardEdit();
    d->freeAllRows();
    m_bof = m_eof = true;
    if (active())
        d->notify(nullptr);
}

// Ends a pending edit before something that moves the cursor or changes the view: changed records
// are posted, untouched ones dropped. It runs the usual events and can throw through post(), in
// which case the caller's operation stops.
void MemTable::checkBrowseMode()
{
    if (m_state == TableState::Edit || m_state == TableState::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

// ---------------------------------------------------------------------------------
// Filling

namespace {

// Fills a fresh row from values in slot order, or in data-field order when the list
// holds just the data fields.
template <bool Move, typename List>
void FillRow(const Layout& layout, const std::vector<Field*>& slotFields, int dataCount, uchar* d, List& values,
             FillArena& arena, const QString& table)
{
    const int slots = int(slotFields.size());
    const int n = int(values.size());
    // The number of values decides the reading. With 3 data fields and 1 calculated one, 3 values
    // fill the data fields, 4 fill all slots in order and 5 throw. Fewer than 3 go to the first
    // slots, and the others stay null.
    const bool dataOnly = n == dataCount && n != slots;
    if (!dataOnly && n > slots)
        throw DataError(TableMsg(table, QStringLiteral("Zu viele Werte für eine Zeile (%1 statt %2)").arg(n).arg(slots)));
    int k = 0;
    for (int i = 0; i < slots && k < n; ++i) {
        const Field* f = slotFields[size_t(i)];
        if (dataOnly && f->kind() != FieldKind::Data)
            continue;
        auto& v = values[k++];
        if (data::IsNullValue(v))
            continue;   // slots start null
        layout.store<Move>(d, i, *f, v, arena);
    }
}

}  // namespace

// Bulk path: no edit state, no validation or record events, and the row counts as unmodified. If a
// value can't be stored, the half-filled row is destroyed and the table keeps its rows; the arena
// memory it took is reused only after the next release.
void MemTable::appendRowRaw(const QList<QVariant>& values)
{
    Row* r = d->newFilledRow();
    try {
        FillRow<false>(d->layout, d->slotFields, d->dataCount, r->data(), values, d->arena, m_name);
    } catch (...) {
        d->freeRow(r);
        throw;
    }
    d->addFilledRow(r);
}

// Like the copying form, but long texts and blobs are moved out of the list. The list is emptied
// on success; after an exception it may have lost the values that were already moved.
void MemTable::appendRowRaw(QList<QVariant>&& values)
{
    Row* r = d->newFilledRow();
    try {
        FillRow<true>(d->layout, d->slotFields, d->dataCount, r->data(), values, d->arena, m_name);
    } catch (...) {
        d->freeRow(r);
        throw;
    }
    values.clear();
    d->addFilledRow(r);
}

void MemTable::reserve(int rows)
{
    if (rows > 0)
        d->rows.reserve(size_t(rows));
}

// Takes over all rows without copying them. Both tables must agree slot by slot in type and size,
// because the rows are then read and freed with this table's layout; field names aren't compared.
// The source is left empty, and the former rows and change log of this table are gone.
void MemTable::takeRowsFrom(MemTable& source)
{
    if (&source == this)
        return;
    const auto& mine = d->slotFields;
    const auto& theirs = source.d->slotFields;
    bool same = mine.size() == theirs.size();
    for (size_t i = 0; same && i < mine.size(); ++i)
        same = mine[i]->type() == theirs[i]->type() && mine[i]->size() == theirs[i]->size();
    if (!same)
        throw DataError(TableMsg(m_name, QStringLiteral("Die Zeilen der Tabelle '%1' haben einen anderen Aufbau").arg(source.m_name)));

    // The source's change log goes first: its deleted rows may lie in the storage that moves.
    for (Row* r : source.d->deleted)
        source.d->freeRow(r);
    source.d->deleted.clear();
    if (source.m_state == TableState::Edit || source.m_state == TableState::Insert)
        source.d->discardEdit();

    // Nothing below allocates: the rows and their storage change hands.
    if (m_state == TableState::Edit || m_state == TableState::Insert)
        d->discardEdit();
    d->freeAllRows();
    // This table's list and arena are empty at this point, so the source receives those. Rows and
    // arena must change hands together: the pooled rows and their texts lie in the blocks.
    d->rows.swap(source.d->rows);
    d->arena.swap(source.d->arena);
    // The rows arrive as freshly filled ones: old values and change status are dropped, and
    // calculated fields are worked out anew with this table's own handler.
    for (Row* r : d->rows) {
        d->freeRow(r->original);
        r->original = nullptr;
        r->status = RowStatus::Unmodified;
        r->calcValid = false;
    }
    source.d->freeAllRows();   // also drops the source's edit buffer copies of moved texts
    source.m_bof = source.m_eof = true;
    if (source.active())
        source.d->notify(nullptr);

    d->viewDirty = true;
    m_bof = m_eof = true;
    if (!active())
        return;
    d->placeCursor(nullptr, 0);
    m_eof = d->cur == nullptr;
    d->notify(nullptr);
}

// ---------------------------------------------------------------------------------
// Search, sort, filter

bool MemTable::locate(const QString& keyFields, const QVariantList& keyValues, LocateOptions opts)
{
    if (!active())
        ThrowClosed(m_name);
    checkBrowseMode();
    Row* r = d->findRow(keyFields, keyValues, opts);
    if (!r)
        return false;
    const bool changed = r != d->cur;
    d->placeCursor(r, 0);
    m_bof = m_eof = false;
    d->moved(changed);
    return true;
}

// The bookmark is the row's address. It stays usable across sorting, filtering and posting,
// because these don't move rows in memory, but not after the rows are freed or the structure is
// rebuilt. A record being inserted has none.
const void* MemTable::bookmark() const
{
    if (m_state == TableState::Edit)
        return d->editTarget;
    if (m_state != TableState::Browse)
        return nullptr;
    return d->currentRow();
}

// Gives the row itself even while it is being edited, unlike viewRow(), because gotoBookmark()
// looks for row addresses and wouldn't find the edit buffer.
const void* MemTable::rowBookmark(int row) const
{
    const auto& v = d->view();
    if (row < 0 || row >= int(v.size()))
        return nullptr;
    return v[size_t(row)];
}

// The pointer is compared with the visible rows and not dereferenced. A row that is filtered out
// gives false, and the cursor stays.
bool MemTable::gotoBookmark(const void* bookmark)
{
    if (!active())
        ThrowClosed(m_name);
    checkBrowseMode();
    if (!bookmark)
        return false;
    const auto& v = d->view();
    auto it = std::find(v.begin(), v.end(), static_cast<const Row*>(bookmark));
    if (it == v.end())
        return false;
    Row* r = *it;
    const bool changed = r != d->cur;
    d->cur = r;
    d->curIdx = int(it - v.begin());
    m_bof = m_eof = false;
    d->moved(changed);
    return true;
}

// Reads from the first matching row without moving the cursor or ending an edit. The result names
// are resolved before the search, so a misspelt one throws even if nothing matches. One field
// gives its plain value, several give a list in the order named, no match gives null.
QVariant MemTable::lookup(const QString& keyFields, const QVariantList& keyValues, const QString& resultFields) const
{
    const QStringList results = data::SplitFieldNames(resultFields);
    std::vector<const Field*> rf;
    for (const QString& n : results)
        rf.push_back(&fieldByName(n));
    Row* r = d->findRow(keyFields, keyValues, LocateOptions());
    if (!r)
        return QVariant();
    if (rf.size() == 1)
        return d->valueOf(r, rf[0]);
    QVariantList out;
    for (const Field* f : rf)
        out << d->valueOf(r, f);
    return QVariant(out);
}

// All names are resolved before anything changes, so an unknown one leaves the old sort in force.
// The cursor stays on the same record; only its position is forgotten.
void MemTable::setIndexFieldNames(const QString& names)
{
    std::vector<Field*> fs;
    for (const QString& n : data::SplitFieldNames(names))
        fs.push_back(&fieldByName(n));
    if (active())
        checkBrowseMode();
    d->sortFields = fs;
    m_indexFieldNames = names;
    d->viewDirty = true;
    d->curIdx = -1;
    if (active())
        d->notify(nullptr);
}

void MemTable::setIndexGermanOrder(bool on)
{
    if (on == d->sortGerman)
        return;
    if (active())
        checkBrowseMode();
    d->sortGerman = on;
    // Without sort fields the switch is just remembered for a later setIndexFieldNames(), and
    // there is nothing to rebuild or announce.
    if (d->sortFields.empty())
        return;
    d->viewDirty = true;
    d->curIdx = -1;
    if (active())
        d->notify(nullptr);
}

bool MemTable::indexGermanOrder() const { return d->sortGerman; }

// Parsed and bound first, so an invalid expression throws and the old filter remains. While
// filtering is off the expression is stored, and it takes effect with setFiltered(true).
void MemTable::setFilter(const QString& expression)
{
    FilterExpression e = FilterExpression::parse(expression);
    e.bind(*this);
    if (active() && m_filtered)
        checkBrowseMode();
    d->filter = e;
    m_filterText = expression;
    d->viewDirty = true;
    if (active() && m_filtered)
        filterChanged();
}

void MemTable::setFiltered(bool on)
{
    if (on == m_filtered)
        return;
    if (active())
        checkBrowseMode();
    m_filtered = on;
    d->viewDirty = true;
    if (active())
        filterChanged();
}

void MemTable::setFilterCaseInsensitive(bool on)
{
    if (on == d->filterCI)
        return;
    if (active() && m_filtered)
        checkBrowseMode();
    d->filterCI = on;
    d->viewDirty = true;
    if (active() && m_filtered)
        filterChanged();
}

// The set of visible rows changed: back to the first one, and every observer hears of it
// even when the current record stays the same.
void MemTable::filterChanged()
{
    first();
    d->notify(nullptr);
}

// ---------------------------------------------------------------------------------
// Controls, calculation, observers

void MemTable::disableControls()
{
    ++m_disableCount;
}

// Calls nest: after two disables and one enable the counter is 1 and observers stay silent. The
// call that reaches 0 sends one general notice in place of those dropped meanwhile.
void MemTable::enableControls()
{
    if (m_disableCount > 0)
        --m_disableCount;
    if (m_disableCount == 0)
        d->notify(nullptr);
}

// Works on the active row, which is the buffer during an edit, so it also serves forms that have
// autoCalcFields switched off.
void MemTable::refreshCalcFields()
{
    if (d->ctxRow)
        return;   // inside a calculation or a filter: nothing to recompute
    Row* r = d->activeRow();
    if (!r)
        return;
    d->calcRow(r);
    d->notify(nullptr);
}

// Needed when something outside the table has changed, such as data a calculation or filter
// handler reads: it discards the calculated values and rebuilds the view. The cursor stays on its
// record if that is still visible, otherwise it goes to the same position.
void MemTable::refresh()
{
    if (active())
        checkBrowseMode();
    for (Row* r : d->rows)
        r->calcValid = false;
    d->viewDirty = true;
    if (!active())
        return;
    d->placeCursor(d->cur, d->curIdx);
    if (d->cur)
        d->calcRow(d->cur);
    if (!d->cur)
        m_bof = m_eof = true;
    d->notify(nullptr);
}

// The ids count upwards and aren't reused, so a late removal with an old id can't hit a newer
// listener. Removing an unknown id does nothing.
int MemTable::addDataChangeListener(DataChangeListener l)
{
    const int id = d->nextListenerId++;
    d->listeners.emplace_back(id, std::move(l));
    return id;
}

void MemTable::removeDataChangeListener(int id)
{
    auto& ls = d->listeners;
    ls.erase(std::remove_if(ls.begin(), ls.end(), [id](const auto& p) { return p.first == id; }), ls.end());
}

// ---------------------------------------------------------------------------------
// Change log

QList<ChangeEntry> MemTable::changes() const
{
    QList<ChangeEntry> out;
    for (Row* r : d->rows) {
        if (r->status == RowStatus::Inserted)
            out.append(ChangeEntry{RowStatus::Inserted, d->slotValues(r), {}});
        else if (r->status == RowStatus::Modified)
            out.append(ChangeEntry{RowStatus::Modified, d->slotValues(r), d->slotValues(r->original ? r->original : r)});
    }
    for (Row* r : d->deleted)
        out.append(ChangeEntry{RowStatus::Deleted, d->slotValues(r), d->slotValues(r->original ? r->original : r)});
    return out;
}

bool MemTable::hasChanges() const
{
    if (!d->deleted.empty())
        return true;
    return std::any_of(d->rows.begin(), d->rows.end(), [](Row* r) { return r->status != RowStatus::Unmodified; });
}

// Makes the present values the new starting point and undoes nothing. Afterwards hasChanges() is
// false, and the next post under cachedUpdates saves old values afresh.
void MemTable::clearChanges()
{
    for (Row* r : d->rows) {
        d->freeRow(r->original);
        r->original = nullptr;
        r->status = RowStatus::Unmodified;
    }
    for (Row* r : d->deleted)
        d->freeRow(r);
    d->deleted.clear();
}

RowStatus MemTable::rowStatus() const
{
    if (m_state == TableState::Insert)
        return RowStatus::Inserted;
    Row* r = m_state == TableState::Edit ? d->editTarget : d->currentRow();
    return r ? r->status : RowStatus::Unmodified;
}

// ---------------------------------------------------------------------------------
// Row access

QVariant MemTable::rowValue(int row, int fieldIndex) const
{
    const Field& f = field(fieldIndex);
    Row* r = d->viewRow(row);
    if (!r)
        return QVariant();
    return d->valueOf(r, &f);
}

QList<QVariant> MemTable::rowValues(int row) const
{
    Row* r = d->viewRow(row);
    if (!r)
        return {};
    // slotValues() doesn't calculate, so a stale row is brought up to date here. The list covers
    // data and calculated fields in slot order, without lookup fields, and has the length
    // appendRowRaw() takes for a full row.
    if (!r->calcValid && r != d->editBuf)
        d->calcRow(r);
    return d->slotValues(r);
}

int MemTable::storedFieldCount() const
{
    return int(d->slotFields.size());
}

int MemTable::dataFieldCount() const
{
    return d->dataCount;
}

QString MemTable::rowDisplayText(int row, int fieldIndex) const
{
    const Field& f = field(fieldIndex);
    Row* r = d->viewRow(row);
    if (!r)
        return QString();
    // displayText() asks for the active row, so the wanted row is made the context for the
    // duration of the call. The cursor stays put, and with calc false a text handler can't write
    // to fields.
    Impl::CtxGuard g(d.get(), r, false);
    return f.displayText();
}

QString MemTable::rowEditText(int row, int fieldIndex) const
{
    const Field& f = field(fieldIndex);
    Row* r = d->viewRow(row);
    if (!r)
        return QString();
    Impl::CtxGuard g(d.get(), r, false);
    return f.editText();
}

int MemTable::allRowCount() const
{
    return int(d->rows.size());
}

// Addresses rows in entry order, past filter and sort. A running edit isn't visible here, since
// the buffer isn't consulted, and calculated values come as last stored.
QList<QVariant> MemTable::allRowValues(int entryRow) const
{
    if (entryRow < 0 || entryRow >= int(d->rows.size()))
        return {};
    return d->slotValues(d->rows[size_t(entryRow)]);
}

// An insert in progress counts as editing and is left alone. On an empty table edit() starts a new
// record, so the state afterwards may be Insert.
void EnsureEditing(MemTable& t)
{
    if (t.state() != TableState::Edit && t.state() != TableState::Insert)
        t.edit();
}

}  // namespace zl24
