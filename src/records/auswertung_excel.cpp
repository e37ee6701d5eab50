#include "records/auswertung_excel.h"

#include "platform/data/memtable.h"
#include "platform/data/memtablemodel.h"
#include "platform/data/valueutil.h"
#include "platform/format/format.h"
#include "platform/widgets/dbgrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <xlsxwriter.h>
#include <xlsxwriter/utility.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zl24 {

namespace {

enum class CellKind { Text, Integer, Number, Date, Boolean };

CellKind KindOf(const Field* f)
{
    if (!f)
        return CellKind::Text;
    switch (f->type()) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
        return CellKind::Integer;
    case FieldType::Float:
        return CellKind::Number;
    case FieldType::DateTime:
        return CellKind::Date;
    case FieldType::Bool:
        return CellKind::Boolean;
    default:
        return CellKind::Text;
    }
}

// The workbook, closed (and its temporary file removed) when the export ends early.
struct Workbook {
    lxw_workbook* wb = nullptr;
    QString tempName;
    bool closed = false;
    ~Workbook()
    {
        if (wb && !closed)
            workbook_close(wb);
        if (!tempName.isEmpty())
            QFile::remove(tempName);
    }
};

lxw_format* CellFormat(lxw_workbook* wb, const char* numFormat, bool header, bool bold)
{
    lxw_format* f = workbook_add_format(wb);
    format_set_font_name(f, "Segoe UI Semilight");
    format_set_font_size(f, 11);
    format_set_border(f, LXW_BORDER_HAIR);
    format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
    if (numFormat)
        format_set_num_format(f, numFormat);
    if (header) {
        format_set_bg_color(f, 0xD9D9D9);
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bottom(f, LXW_BORDER_THIN);
    }
    if (bold)
        format_set_bold(f);
    return f;
}

// Excel holds at most this many characters (UTF-16 code units) in one cell.
constexpr qsizetype kMaxCellChars = 32767;
// The cut cells a message names one by one; more are counted.
constexpr int kNamedCutCells = 20;

// The text cut to what one cell holds, never between the two halves of a character.
QString CutToCell(const QString& text)
{
    qsizetype n = kMaxCellChars;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

QString ColumnName(lxw_col_t col)
{
    char name[LXW_MAX_COL_NAME_LENGTH];
    lxw_col_to_name(name, col, LXW_FALSE);
    return QString::fromLatin1(name);
}

// The message after an export that cut texts: the cells by the workbook's row number and
// column letter with the column's caption.
QString CutCellsNote(const QStringList& cells, int count)
{
    QString note = QStringLiteral("Die Excel-Datei wurde geschrieben. Excel nimmt in eine Zelle höchstens %1 Zeichen auf; "
                                  "diese Texte wurden darauf gekürzt:")
                       .arg(FormatFloat(QStringLiteral("#,##0"), double(kMaxCellChars)));
    for (const QString& c : cells)
        note += u'\n' + c;
    if (count > cells.size())
        note += QStringLiteral("\nund %1 weitere").arg(FormatFloat(QStringLiteral("#,##0"), double(count - cells.size())));
    return note;
}

}  // namespace

bool IsDateOnly(double dateTime)
{
    // The time is the fraction of the day, for dates before 1900 too (as its magnitude).
    const double fraction = std::fabs(dateTime - std::trunc(dateTime));
    return fraction * 86400000.0 < 0.5 || (1.0 - fraction) * 86400000.0 < 0.5;
}

QString WithXlsxExtension(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive) ? fileName : fileName + QStringLiteral(".xlsx");
}

QString ExportGridToXlsx(const DbGridView& grid, const QString& fileName)
{
    const MemTableModel* model = grid.tableModel();
    if (!model)
        throw DataError(QStringLiteral("Es gibt keine Daten zum Exportieren."));
    const MemTable& table = model->table();
    const QList<int> cols = grid.shownColumnsInOrder();

    const QFileInfo target(fileName);
    const QString dir = target.absolutePath();
    if (!QFileInfo(dir).isDir())
        throw DataError(QStringLiteral("Der Ordner %1 existiert nicht.").arg(QDir::toNativeSeparators(dir)));

    Workbook book;
    book.tempName = dir + QStringLiteral("/.") + target.fileName() + u'.' +
                    QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".tmp");
    const QByteArray tempPath = QFile::encodeName(book.tempName);
    const QByteArray tmpDir = QFile::encodeName(QDir::tempPath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char*>(tmpDir.constData());
    book.wb = workbook_new_opt(tempPath.constData(), &options);
    if (!book.wb)
        throw DataError(QStringLiteral("Die Excel-Datei konnte nicht angelegt werden: ") + QDir::toNativeSeparators(fileName));
    lxw_worksheet* ws = workbook_add_worksheet(book.wb, nullptr);

    lxw_format* headerFmt = CellFormat(book.wb, nullptr, true, true);
    lxw_format* textFmt = CellFormat(book.wb, nullptr, false, false);
    lxw_format* groupFmt = CellFormat(book.wb, nullptr, false, true);
    lxw_format* intFmt = CellFormat(book.wb, "0", false, false);
    lxw_format* numFmt = CellFormat(book.wb, "#,##0.00", false, false);
    lxw_format* dateFmt = CellFormat(book.wb, "dd.mm.yyyy hh:mm", false, false);
    lxw_format* dayFmt = CellFormat(book.wb, "dd.mm.yyyy", false, false);

    struct Col {
        int modelColumn;
        int fieldIndex;
        CellKind kind;
        lxw_format* format;
        int width;            // characters
        bool plainText;       // the grid shows the text value as it is (no format, no get-text handler)
        double largest = 0;   // numbers: the largest magnitude, for the width
        bool negative = false;
    };
    std::vector<Col> columns;
    for (int c : cols) {
        const Field* f = model->fieldAt(c);
        if (!f)
            continue;
        const CellKind k = KindOf(f);
        lxw_format* fmt = k == CellKind::Integer ? intFmt : k == CellKind::Number ? numFmt : k == CellKind::Date ? dateFmt : textFmt;
        const MemTableModel::Column* own = model->columnAt(c);
        const bool plain = k == CellKind::Text && !f->onGetText && (!own || (own->showText && own->displayFormat.isEmpty()));
        columns.push_back({c, f->index(), k, fmt, 0, plain});
    }

    auto check = [&](lxw_error e) {
        if (e != LXW_NO_ERROR)
            throw DataError(QStringLiteral("Fehler beim Schreiben der Excel-Datei: ") + QString::fromUtf8(lxw_strerror(e)));
    };

    // A text longer than a cell holds is cut to that; the cells are named after the export.
    QStringList captions;
    QStringList cutCells;
    int cutCount = 0;
    QByteArray utf8;
    auto writeText = [&](lxw_row_t xr, lxw_col_t xc, const QString& text, lxw_format* format) {
        if (text.size() <= kMaxCellChars) {
            utf8 = text.toUtf8();
        } else {
            utf8 = CutToCell(text).toUtf8();
            if (++cutCount <= kNamedCutCells)
                cutCells << QStringLiteral("Zeile %1, Spalte %2 (%3)")
                                .arg(QString::number(xr + 1), ColumnName(xc), captions.value(qsizetype(xc)));
        }
        check(worksheet_write_string(ws, xr, xc, utf8.constData(), format));
    };

    // The captions.
    check(worksheet_set_row(ws, 0, 22, nullptr));
    for (size_t i = 0; i < columns.size(); ++i)
        captions << model->headerData(columns[i].modelColumn, Qt::Horizontal).toString();
    for (size_t i = 0; i < columns.size(); ++i) {
        writeText(0, lxw_col_t(i), captions[qsizetype(i)], headerFmt);
        columns[i].width = int(captions[qsizetype(i)].size()) + 3;   // room for the filter arrow
    }

    // One pass over the table's rows in the grid's order: values straight from the table,
    // texts converted once; number widths follow from the largest magnitude at the end.
    const int rows = model->rowCount();
    for (int r = 0; r < rows; ++r) {
        const lxw_row_t xr = lxw_row_t(r + 1);
        check(worksheet_set_row(ws, xr, 22, nullptr));
        if (model->isGroupRow(r)) {
            const QString text = model->index(r, 0).data().toString();
            writeText(xr, 0, text, groupFmt);
            for (size_t i = 1; i < columns.size(); ++i)
                check(worksheet_write_blank(ws, xr, lxw_col_t(i), groupFmt));
            continue;
        }
        const int record = model->recordRow(r);
        for (size_t i = 0; i < columns.size(); ++i) {
            Col& c = columns[i];
            const lxw_col_t xc = lxw_col_t(i);
            const QVariant v = table.rowValue(record, c.fieldIndex);
            if (data::IsNullValue(v)) {
                check(worksheet_write_blank(ws, xr, xc, c.format));
                continue;
            }
            switch (c.kind) {
            case CellKind::Integer:
            case CellKind::Number: {
                const double d = v.toDouble();
                check(worksheet_write_number(ws, xr, xc, d, c.format));
                c.largest = std::max(c.largest, std::fabs(d));
                c.negative = c.negative || d < 0;
                break;
            }
            case CellKind::Date: {
                // The day number of a date-time is Excel's serial number (from March 1900 on);
                // a date without time is shown as the date alone, as in the grid.
                const double d = v.toDouble();
                check(worksheet_write_number(ws, xr, xc, d, IsDateOnly(d) ? dayFmt : c.format));
                break;
            }
            case CellKind::Boolean:
                check(worksheet_write_boolean(ws, xr, xc, v.toBool() ? 1 : 0, c.format));
                break;
            case CellKind::Text: {
                const QString text = c.plainText ? v.toString() : model->index(r, c.modelColumn).data().toString();
                writeText(xr, xc, text, c.format);
                c.width = std::max(c.width, int(text.size()) + 2);
                break;
            }
            }
        }
    }
    for (Col& c : columns) {
        if (c.kind == CellKind::Integer || c.kind == CellKind::Number) {
            // Digits of the integer part, thousands separators, decimals, sign.
            const int digits = c.largest < 1 ? 1 : int(std::floor(std::log10(c.largest))) + 1;
            const int text = digits + (c.kind == CellKind::Number ? (digits - 1) / 3 + 3 : 0) + (c.negative ? 1 : 0);
            c.width = std::max(c.width, text + 2);
        } else if (c.kind == CellKind::Date) {
            c.width = std::max(c.width, 18);
        } else if (c.kind == CellKind::Boolean) {
            c.width = std::max(c.width, 7);
        }
    }

    // Widths estimated from the longest text of each column (Semilight runs a little wide).
    for (size_t i = 0; i < columns.size(); ++i) {
        const double width = std::min(80.0, columns[i].width * 1.1 + 1);
        check(worksheet_set_column(ws, lxw_col_t(i), lxw_col_t(i), width, nullptr));
    }
    if (!columns.empty())
        check(worksheet_autofilter(ws, 0, 0, lxw_row_t(rows), lxw_col_t(columns.size() - 1)));
    worksheet_set_selection(ws, 0, 0, 0, 0);
    worksheet_activate(ws);

    book.closed = true;
    const lxw_error closeError = workbook_close(book.wb);
    if (closeError != LXW_NO_ERROR)
        throw DataError(QStringLiteral("Die Excel-Datei konnte nicht geschrieben werden: ") + QDir::toNativeSeparators(fileName) +
                        QStringLiteral(" (") + QString::fromUtf8(lxw_strerror(closeError)) + u')');
    if (std::rename(tempPath.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw DataError(QStringLiteral("Die Excel-Datei konnte nicht gespeichert werden: ") + QDir::toNativeSeparators(fileName));
    book.tempName.clear();
    return cutCount > 0 ? CutCellsNote(cutCells, cutCount) : QString();
}

}  // namespace zl24
