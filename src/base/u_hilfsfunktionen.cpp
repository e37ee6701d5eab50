#include "base/u_hilfsfunktionen.h"

#include "platform/data/tablefile.h"
#include "platform/net/httpclient.h"
#include "platform/system/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zl24 {

namespace {

QString ErrorText(const std::exception& e)
{
    // Our layers keep their German text in what() as UTF-8.
    return QString::fromUtf8(e.what());
}

// Restores controls and automatic calculation of a table whatever happens between.
class ControlsOff {
public:
    explicit ControlsOff(MemTable& t) : m_table(t), m_autoCalc(t.autoCalcFields)
    {
        m_table.disableControls();
        m_table.autoCalcFields = false;
    }
    ~ControlsOff()
    {
        m_table.enableControls();
        m_table.autoCalcFields = m_autoCalc;
    }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    MemTable& m_table;
    bool m_autoCalc;
};

// A pending edit that failed to post must not stay open: the table goes back to
// browse state with the last posted values.
void CancelPending(MemTable& t)
{
    try {
        if (t.state() == TableState::Edit || t.state() == TableState::Insert)
            t.cancel();
    } catch (...) {
    }
}

const QString kPdfError = QStringLiteral("Fehler beim Abruf eine PDF-Datei: ");

}  // namespace

// ---------------------------------------------------------------------------------
QString TextToHtml(const QString& text, bool closedBreak)
{
    QString body;
    body.reserve(text.size() + 16);
    const QString br = closedBreak ? QStringLiteral("<br/>") : QStringLiteral("<br>");
    // The text is the HTML of the mail: markup in it stays markup. Values from outside
    // that a caller puts into it are escaped by that caller.
    for (QChar c : text) {
        if (c == u'\n')
            body += br;
        else
            body += c;
    }
    return QStringLiteral("<font face=\"Segoe UI\" style=\"font-size:11pt\">") + body + QStringLiteral("</font>");
}

// ---------------------------------------------------------------------------------
MsgButton MessageDlgWithCaptions(const QString& message, MsgType type, const MsgButtons& buttons,
                                 const QStringList& captions)
{
    return Messages::DlgWithCaptions(message, type, buttons, captions);
}

// ---------------------------------------------------------------------------------
bool CopyEditableFields(const MemTable& source, MemTable& target, const QStringList& excludedFields)
{
    for (int i = 0; i < source.fieldCount(); ++i) {
        const Field& f = source.field(i);
        if (f.readOnly || f.kind() != FieldKind::Data)
            continue;
        if (excludedFields.contains(f.name(), Qt::CaseInsensitive))
            continue;
        Field* t = target.findField(f.name());
        if (!t || f.isNull())
            continue;
        t->setValue(f.value());
    }
    return true;
}

// ---------------------------------------------------------------------------------
QString DownloadPdf(const QString& url, bool open)
{
    try {
        // The last part of the address after its final "/", "\" or ":", without a query
        // or fragment that follows within it, reduced to one safe file name.
        QString segment = url;
        const qsizetype cut = std::max({segment.lastIndexOf(QLatin1Char('/')), segment.lastIndexOf(QLatin1Char('\\')),
                                        segment.lastIndexOf(QLatin1Char(':'))});
        if (cut >= 0)
            segment = segment.mid(cut + 1);
        const qsizetype query = segment.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (query >= 0)
            segment.truncate(query);
        const QString name = SafeFileName(segment);
        if (name.isEmpty())
            throw std::runtime_error(
                QStringLiteral("Die Adresse %1 nennt keinen gültigen Dateinamen.").arg(url).toStdString());
        if (!name.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            throw std::runtime_error(
                QStringLiteral("Die Datei %1 ist kein PDF-Dokument.").arg(name).toStdString());

        const QString folder = SystemInfo::Zl24Dir() + QStringLiteral("/TMP_DOKUMENTE");
        if (!QDir().mkpath(folder))
            throw std::runtime_error(
                QStringLiteral("Der Ordner %1 kann nicht angelegt werden.").arg(folder).toStdString());
        const QString target = folder + QLatin1Char('/') + name;
        if (NameTaken(target))
            QFile::remove(target);

        HttpRequest request;
        request.url = url;
        request.followRedirects = true;
        const HttpResponse response = HttpClient::perform(request);   // an error status throws
        if (!response.body.startsWith("%PDF-"))
            throw std::runtime_error(
                QStringLiteral("Die Datei %1 ist kein PDF-Dokument.").arg(name).toStdString());

        // Written under a temporary name and renamed, so that no half file is left.
        QString reason;
        if (!WriteWholeFile(target, response.body, reason))
            throw std::runtime_error(
                QStringLiteral("Die Datei %1 kann nicht geschrieben werden: %2").arg(target, reason).toStdString());
        if (!QFileInfo::exists(target))
            return {};
        if (open)
            Shell::OpenFile(target);
        return target;
    } catch (const std::exception& e) {
        Messages::ShowMessage(kPdfError + ErrorText(e));
    }
    return {};
}

// ---------------------------------------------------------------------------------
QList<QPair<QString, QJsonValue>> DataSetRecordToJsonPairs(const MemTable& table)
{
    QList<QPair<QString, QJsonValue>> pairs;
    pairs.reserve(table.fieldCount());
    for (int i = 0; i < table.fieldCount(); ++i) {
        const Field& f = table.field(i);
        QJsonValue v;
        if (f.isNull()) {
            v = QJsonValue(QJsonValue::Null);
        } else {
            switch (f.type()) {
            case FieldType::Bool: v = f.asBoolean(); break;
            case FieldType::Int16:
            case FieldType::Int32:
            case FieldType::Int64: v = IntToStr(f.asLargeInt()); break;
            case FieldType::Float: v = FloatToStr(f.asFloat()); break;
            case FieldType::DateTime: v = DateTimeToStr(f.asDateTime()); break;
            case FieldType::String:
            case FieldType::Memo: v = f.value().toString(); break;
            // Blob bytes as text in the ANSI code page, as the stored files hold them.
            case FieldType::Blob: v = FromWindows1252(f.asBytes()); break;
            }
        }
        pairs.append({f.name(), v});
    }
    return pairs;
}

void DataSetRecordToJson(const MemTable& table, QJsonObject& object)
{
    for (const auto& p : DataSetRecordToJsonPairs(table))
        object.insert(p.first, p.second);
}

// ---------------------------------------------------------------------------------
void CopyTableFileRows(MemTable& table, MemTable& file)
{
    if (file.recordCount() == 0)
        return;
    if (!table.active())
        table.open();
    // Pairs of target and file field: data fields of both (calculated and lookup fields
    // carry no values in a file and are computed by the table itself).
    std::vector<std::pair<Field*, const Field*>> pairs;
    for (int i = 0; i < file.fieldCount(); ++i) {
        const Field& src = file.field(i);
        Field* dst = table.findField(src.name());
        if (dst && dst->kind() == FieldKind::Data && src.kind() == FieldKind::Data)
            pairs.emplace_back(dst, &src);
    }
    ControlsOff off(table);
    table.emptyTable();
    try {
        for (file.first(); !file.eof(); file.next()) {
            table.append();
            for (const auto& [dst, src] : pairs)
                dst->setValue(src->value());
            table.post();
        }
    } catch (...) {
        CancelPending(table);
        throw;
    }
}

bool LoadVirtualTableFromFile(MemTable& table, const QString& fileName, quint64 maxRows)
{
    try {
        if (!table.active())
            table.open();
        ControlsOff off(table);
        if (!QFileInfo::exists(fileName))
            return true;
        // The file's rows with its own field definitions; a damaged file throws here,
        // before the table is touched.
        const std::unique_ptr<MemTable> loaded = ReadTableFile(fileName, maxRows);
        CopyTableFileRows(table, *loaded);
        return false;
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Laden: ") + ErrorText(e));
    }
    return false;
}

// ---------------------------------------------------------------------------------
void CopyDataSetRows(MemTable& target, MemTable& source, bool replace)
{
    QString error;
    auto attempt = [&error](const std::function<void()>& step) {
        try {
            step();
        } catch (const std::exception& e) {
            if (error.isNull())
                error = ErrorText(e);
        } catch (...) {
            if (error.isNull())
                error = QStringLiteral("Unbekannter Fehler");
        }
    };

    attempt([&] {
        if (!target.active())
            target.open();
    });
    if (!error.isNull()) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Laden eines Datasets: ") + error);
        return;
    }
    const bool autoCalc = target.autoCalcFields;
    target.disableControls();
    target.autoCalcFields = false;

    attempt([&] {
        source.first();
        if (replace)
            target.emptyTable();
        else
            target.first();
        while (!source.eof()) {
            // Merge mode writes every source row into the target's first row; an empty
            // target gets that row first.
            if (replace || target.isEmpty())
                target.append();
            else
                target.edit();
            for (int i = 0; i < source.fieldCount(); ++i) {
                const Field& src = source.field(i);
                Field* dst = target.findField(src.name());
                if (!dst)
                    continue;
                try {
                    if (src.name().compare(QLatin1String("Mitgliedsprefix"), Qt::CaseInsensitive) == 0 && !src.isNull())
                        dst->setValue(src.asString().trimmed());
                    else
                        dst->setValue(src.value());
                } catch (const std::exception& e) {
                    Messages::ShowMessage(QStringLiteral("Fehler beim Laden des Felder [") + src.name() +
                                          QStringLiteral("]: ") + ErrorText(e));
                }
            }
            target.post();
            source.next();
        }
    });
    if (!error.isNull())
        CancelPending(target);

    // Afterwards in any case: first row, controls and calculation back on, refreshed.
    attempt([&] { target.first(); });
    target.enableControls();
    target.autoCalcFields = autoCalc;
    attempt([&] { target.refresh(); });
    if (!error.isNull())
        Messages::ShowMessage(QStringLiteral("Fehler beim Laden eines Datasets: ") + error);
}

// ---------------------------------------------------------------------------------
QString GetBeraterdatenFile(TBeraterdaten which)
{
    const QString name = which == bSachbearbeiter ? QStringLiteral("Quintara_Zelvanto_Sachbearbeiter.vtd")
                                                  : QStringLiteral("Quintara_Zelvanto_Maklerdaten.vtd");
    return SystemInfo::Zl24Dir() + QLatin1Char('/') + name;
}

// ---------------------------------------------------------------------------------
int CompareNumericKeys(const QStringList& list, int index1, int index2)
{
    auto key = [&](int index) {
        const QString& item = list.at(index);
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        return StrToInt64(eq < 0 ? QString() : item.left(eq));
    };
    const qint64 a = key(index1);
    const qint64 b = key(index2);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---------------------------------------------------------------------------------
QString ReadUrl(const QString& url)
{
    HttpRequest request;
    request.url = url;
    request.noCache = true;
    request.headers.append({QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Zelvanto24")});
    HttpResponse response;
    try {
        response = HttpClient::perform(request);   // an error status throws
    } catch (const NetError& e) {
        throw NetError(QStringLiteral("Cannot open URL %1").arg(url), e.status(), e.body());
    }
    return QString::fromUtf8(response.body);
}

// Appends the rows of source to target, field by field by name (a fill: no events,
// no change log). A target without fields takes the source's structure first.
void AppendDataSetRows(MemTable& target, MemTable& source)
{
    if (target.fieldCount() == 0) {
        target.close();
        target.copyStructureFrom(source);
    }
    // Slot order of the target: its stored fields in creation order.
    std::vector<int> sourceIndex;
    for (const FieldDef& def : target.fieldDefs()) {
        if (def.kind == FieldKind::Lookup)
            continue;
        const Field* f = source.findField(def.name);
        sourceIndex.push_back(f && !f->isLookup() ? f->index() : -1);
    }
    const int rows = source.recordCount();
    target.reserve(target.allRowCount() + rows);
    for (int row = 0; row < rows; ++row) {
        QList<QVariant> values;
        values.reserve(int(sourceIndex.size()));
        for (int idx : sourceIndex)
            values << (idx < 0 ? QVariant() : source.rowValue(row, idx));
        target.appendRowRaw(std::move(values));
    }
}

}  // namespace zl24
