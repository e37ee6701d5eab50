/*
 * Keeps the tables, folder paths and current user that the program shares, and wraps server calls
 * around them. Construction defines the tables, registers the report data sets and, if asked,
 * loads lookups and parameters. Server methods are reached through Server(), which throws when
 * there is no client module. Some wrappers turn an exception into a message and a neutral result,
 * others let it through, so a caller must know which kind it uses. A successful login sets
 * CurrentUser, the name sent later with lock releases and with the opened and changed marks.
 */
#include "base/d_start.h"

#include "base/settings.h"
#include "platform/format/format.h"
#include "platform/rest/wirecodec.h"
#include "platform/system/system.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QThread>

#include <openssl/rand.h>

namespace zl24 {

Tdm_start* dm_start = nullptr;

// The text is stored as UTF-8 and decoded as UTF-8 in message(), so umlauts in file names and
// reasons survive the way through std::runtime_error.
FileError::FileError(const QString& message) : std::runtime_error(message.toStdString()) {}
QString FileError::message() const { return QString::fromUtf8(what()); }

namespace {

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Disables the table's controls for the lifetime of the object.
class ControlsOff {
public:
    // The table is held by reference and must outlive this object. The destructor also runs when
    // an exception leaves the block, so the controls never stay disabled.
    explicit ControlsOff(MemTable& t) : m_table(t) { m_table.disableControls(); }
    ~ControlsOff() { m_table.enableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;
private:
    MemTable& m_table;
};

// Splits one line of a CSV list at ';' only (blanks do not split); a part in double
// quotes may hold ';', and "" inside it stands for one quote.
QStringList SplitStrict(const QString& line)
{
    QStringList parts;
    // An empty line has no parts at all, while a line holding just ";" has two empty ones.
    if (line.isEmpty())
        return parts;
    QString cur;
    int i = 0;
    const int n = int(line.size());
    while (true) {
        cur.clear();
        // A quote opens a quoted part only as its first character; further on it is ordinary text.
        // The line "a;b""c";x gives the two parts a;b"c and x.
        if (i < n && line[i] == u'"') {
            ++i;
            // Without a closing quote this loop runs to the end of the line and takes any further
            // ';' into the part.
            while (i < n) {
                if (line[i] == u'"') {
                    if (i + 1 < n && line[i + 1] == u'"') {
                        cur += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                cur += line[i++];
            }
        }
        // Takes an unquoted part, or whatever stands between a closing quote and the next ';':
        // "ab"c;d gives abc and d.
        while (i < n && line[i] != u';')
            cur += line[i++];
        parts << cur;
        if (i >= n)
            break;
        ++i;   // the ';'
        if (i >= n) {
            parts << QString();   // a trailing ';' ends with an empty part
            break;
        }
    }
    return parts;
}

// Reads a flag whatever type the server's field has. Null counts as not set; a text counts as set
// unless it is blank or "0" after trimming; other types are compared as numbers.
bool IsNonZero(const Field& f)
{
    if (f.isNull())
        return false;
    const QVariant v = f.value();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString)
        return !v.toString().trimmed().isEmpty() && v.toString().trimmed() != QLatin1String("0");
    return v.toDouble() != 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Creation

Tdm_start::Tdm_start(TZL24_ClientModule* client, bool loadAtCreate) : m_client(client)
{
    // The first instance becomes the global one and a later one leaves it alone. The destructor
    // clears the pointer only if it still names the object being destroyed.
    if (!dm_start)
        dm_start = this;
    // The field definitions must stand before LoadAtStart, which copies the server's rows into
    // these tables.
    CreateTables();

    // The names that templates use; the tariff modules bind the ones without a table here.
    reportDataSets.add(rds::Antrag, QStringLiteral("Alle Daten des Antrages"));
    reportDataSets.add(rds::Leistungen, QStringLiteral("Alle Leistungsdaten"));
    // Entries with an address point to tables that are members of this object, so they are valid
    // only as long as it lives.
    reportDataSets.add(rds::Makler, QStringLiteral("Alle Daten des Maklers"), &Maklerdaten);
    reportDataSets.add(rds::Sachbearbeiter, QStringLiteral("Alle Daten des Maklers"), &Sachbearbeiter);
    reportDataSets.add(rds::MaklerPolicierung, QStringLiteral("Alle Daten des Maklers"));
    reportDataSets.add(rds::Risikotraeger, QStringLiteral("Der Risikoträger des Vertrages"));
    reportDataSets.add(rds::Grundeinstellungen, QStringLiteral("Alle Grundeinstellungen des Programms"),
                       &Grundeinstellungen);

    // Without loading, the lookups and paths stay empty until one of the load methods is called.
    // With it, the constructor already calls the server, so a client module should exist by then.
    if (loadAtCreate)
        LoadAtStart();
}

void Tdm_start::LoadAtStart()
{
    // Each load on its own: without the lookups the folder paths are still needed to
    // file the documents. A server that cannot be reached at all is reported once, and
    // not asked a second time.
    QStringList errors;
    // The result says whether another server call is worth trying, not whether the step succeeded:
    // an error from a server that did answer still gives true. Equal texts are collected once, so
    // two steps failing for one reason give one line.
    auto load = [&errors](const std::function<void()>& step) {
        try {
            step();
            return true;
        } catch (const RestError& e) {
            if (!errors.contains(e.message()))
                errors << e.message();
            return !e.unreachable();   // the next call would not reach the server either
        } catch (const std::exception& e) {
            if (!errors.contains(ErrorText(e)))
                errors << ErrorText(e);
            return true;
        }
    };
    // The parameters are requested even if the lookups failed, unless the server was unreachable.
    if (load([this] { LoadCommonLookUpTables(); }))
        load([this] { loadParameter(); });
    // All collected errors appear in one message at the end, so no dialog interrupts the loading
    // between the two steps.
    if (!errors.isEmpty())
        Messages::ShowException(errors.join(u'\n'));
}

Tdm_start::~Tdm_start()
{
    q_berufe.close();
    Maklerdaten.close();
    lut_Ausfertigungsgrund.close();
    if (dm_start == this)
        dm_start = nullptr;
}

// Defines the fields and sort orders, then opens the tables that are filled by appending rows. The
// three lookup tables for reasons, sources and titles are only defined here; their rows come with
// LoadCommonLookUpTables.
void Tdm_start::CreateTables()
{
    auto S = FieldType::String;
    auto I = FieldType::Int32;
    auto I16 = FieldType::Int16;
    auto B = FieldType::Bool;

    Maklerdaten.setFieldDefs({{QStringLiteral("Typ"), I},
                              {QStringLiteral("Name"), S, 200},
                              {QStringLiteral("Strasse"), S, 100},
                              {QStringLiteral("PLZ"), S, 20},
                              {QStringLiteral("Ort"), S, 200},
                              {QStringLiteral("Tel"), S, 20},
                              {QStringLiteral("Email"), S, 100},
                              {QStringLiteral("IHK"), S, 20},
                              {QStringLiteral("VM_Nr"), S, 30},
                              {QStringLiteral("Fax"), S, 20},
                              {QStringLiteral("Anrede"), S, 20},
                              {QStringLiteral("Firma"), S, 50},
                              {QStringLiteral("IstInaktiv"), B}});

    // LoginUserAndGetData fills the Zugriff_ fields by these exact names from its own list, so a
    // new right has to be entered in both places.
    Sachbearbeiter.setFieldDefs({{QStringLiteral("Name"), S, 200},
                                 {QStringLiteral("Strasse"), S, 100},
                                 {QStringLiteral("PLZ"), S, 20},
                                 {QStringLiteral("Ort"), S, 200},
                                 {QStringLiteral("Tel"), S, 20},
                                 {QStringLiteral("Email"), S, 100},
                                 {QStringLiteral("IHK"), S, 20},
                                 {QStringLiteral("VM_Nr"), S, 30},
                                 {QStringLiteral("Fax"), S, 20},
                                 {QStringLiteral("Anrede"), S, 20},
                                 {QStringLiteral("Firma"), S, 50},
                                 {QStringLiteral("abteilung"), S, 50},
                                 {QStringLiteral("Zugriff_Berichtsdesigner"), B},
                                 {QStringLiteral("Zugriff_RN24"), B},
                                 {QStringLiteral("Zugriff_KX24"), B},
                                 {QStringLiteral("Zugriff_WD24"), B},
                                 {QStringLiteral("Zugriff_AntragLoeschen"), B},
                                 {QStringLiteral("Zugriff_Vertragsdruck"), B},
                                 {QStringLiteral("Zugriff_MassenVertragsdruck"), B}});

    q_berufe.setFieldDefs({{QStringLiteral("Bezeichnung"), S, 200}, {QStringLiteral("gefahrengruppe"), S, 30}});
    // The occupations as a German reader looks them up ("Bäcker" before "Buchhalter").
    q_berufe.setIndexGermanOrder(true);
    q_berufe.setIndexFieldNames(QStringLiteral("Bezeichnung"));

    lut_Ausfertigungsgrund.setFieldDefs({{QStringLiteral("ID"), I},
                                         {QStringLiteral("Reihenfolge"), I16},
                                         {QStringLiteral("Bezeichnung"), S, 50},
                                         {QStringLiteral("Tarif"), I},
                                         {QStringLiteral("sichtbar_RN24"), I16},
                                         {QStringLiteral("sichtbar_KX24"), I16},
                                         {QStringLiteral("sichtbar_WD24"), I16},
                                         {QStringLiteral("Bezeichnung_Dokument"), S, 100},
                                         {QStringLiteral("IstStornierung"), I16},
                                         {QStringLiteral("IstWiderruf"), I16}});
    lut_Ausfertigungsgrund.setIndexFieldNames(QStringLiteral("Bezeichnung"));

    lut_Quelle.setFieldDefs({{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}});
    lut_titel.setFieldDefs({{QStringLiteral("ID"), I}, {QStringLiteral("Bezeichnung"), S, 50}});
    lut_parameter.setFieldDefs({{QStringLiteral("Parameter"), S, 255}, {QStringLiteral("Wert"), FieldType::Memo}});

    // Antrag_ID and Email_Server_ID are 64-bit like the application and mail ids of the server
    // methods; a 32-bit field could not hold every id the server may hand out.
    mt_erzeugte_dokumente.setFieldDefs({{QStringLiteral("Name"), S, 255},
                                        {QStringLiteral("Filename"), S, 255},
                                        {QStringLiteral("Anzahl"), I},
                                        {QStringLiteral("Antrag_ID"), FieldType::Int64},
                                        {QStringLiteral("Dokument_ID"), I},
                                        {QStringLiteral("Email_Versand"), B},
                                        {QStringLiteral("Email_Empfaenger"), S, 255},
                                        {QStringLiteral("Email_EmpfaengerCC"), S, 255},
                                        {QStringLiteral("Email_Betreff"), S, 255},
                                        {QStringLiteral("Email_Body"), FieldType::Memo},
                                        {QStringLiteral("Email_Anhang"), S, 255},
                                        {QStringLiteral("Email_ID"), S, 100},
                                        {QStringLiteral("EMail_Versendet"), B},
                                        {QStringLiteral("Fehler"), FieldType::Memo},
                                        {QStringLiteral("Email_Server_ID"), FieldType::Int64},
                                        {QStringLiteral("Status"), I}});
    mt_erzeugte_dokumente.cachedUpdates = false;

    q_berufe.open();
    Maklerdaten.open();
    Sachbearbeiter.open();
    lut_parameter.open();
    mt_erzeugte_dokumente.open();
}

namespace {
// ForEditors splits this text at a comma followed by one blank, so a new class name must keep
// exactly that separator.
const char* const kEditors = "QLineEdit, QComboBox, QAbstractSpinBox, QPlainTextEdit, QTextEdit";

// Builds one style sheet rule for all editor classes. The state is added to each class name,
// because in a selector list it holds only for the selector it is attached to: ":focus" gives
// "QLineEdit:focus, QComboBox:focus, ..." before the body.
QString ForEditors(const QString& pseudo, const QString& body)
{
    QStringList selectors;
    for (const QString& e : QString::fromLatin1(kEditors).split(QStringLiteral(", ")))
        selectors << e + pseudo;
    return selectors.join(QStringLiteral(", ")) + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
}
}  // namespace

// The plain rule gives the resting look. Rules with a state are more specific and override it
// while an editor has the focus or the mouse is over it.
QString Tdm_start::cxEditStyleController()
{
    return ForEditors(QString(), QStringLiteral("font-family: 'Segoe UI'; font-size: 11px; border: none;")) +
           ForEditors(QStringLiteral(":focus"), QStringLiteral("background-color: #d3d3d3;")) +
           ForEditors(QStringLiteral(":hover"), QStringLiteral("background-color: #d3d3d3;"));
}

// The order of the rules matters: among equally specific rules the last one wins, so ":disabled"
// stands at the end and its grey background beats the white of ":hover".
QString Tdm_start::styleController_Edit_policierung()
{
    return ForEditors(QString(), QStringLiteral("font-family: 'Segoe UI'; font-size: 13px; border: none; "
                                                "background-color: white;")) +
           ForEditors(QStringLiteral(":focus"), QStringLiteral("border: 2px solid green; background-color: white;")) +
           ForEditors(QStringLiteral(":hover"), QStringLiteral("border: 2px solid green; background-color: white;")) +
           ForEditors(QStringLiteral(":disabled"), QStringLiteral("background-color: #d3d3d3;"));
}

QString Tdm_start::styleController_Boxen_policierung()
{
    return ForEditors(QString(), QStringLiteral("font-family: 'Segoe UI'; font-size: 13px; font-weight: bold; "
                                                "border: none; background-color: #d3d3d3;")) +
           ForEditors(QStringLiteral(":focus"), QStringLiteral("border: 2px solid grey; background-color: #ffffe0;"));
}

// A client given to the constructor takes precedence over the global module. The choice is made
// anew on each call, so a global module created later is found, and the reference is best not kept
// beyond the module's life.
TZL24_ServerMethodsClient& Tdm_start::Server()
{
    TZL24_ClientModule* client = m_client ? m_client : ZL24_ClientModule;
    // Thrown as a RestError, so a handler for server errors also covers the case that there is no
    // client at all.
    if (!client)
        throw RestError(QStringLiteral("Es besteht keine Verbindung zum Anwendungsserver."), 0, true);
    return client->ZL24_ServerMethodsClient();
}

// Used between repeated server calls. The pause hook, if set, replaces the waiting entirely, and
// then no events are processed here.
void Tdm_start::Wait(int ms)
{
    if (pause) {
        pause(ms);
        return;
    }
    // Keeps the user interface's events flowing while waiting.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        // Event handlers can run inside this call, so the caller must expect state to change
        // during the wait. A slow handler can also stretch it beyond ms, because the deadline is
        // checked only between rounds.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; without the short sleep the loop
        // would keep a processor core busy.
        QThread::msleep(10);
    }
}

// The loading display is a set of optional hooks. Without a hook the call does nothing, so the
// loading code runs the same with or without a window.
void Tdm_start::ShowLoading(const QString& text)
{
    if (loadingMessage.show)
        loadingMessage.show(text);
}

void Tdm_start::ChangeLoading(const QString& text)
{
    if (loadingMessage.change)
        loadingMessage.change(text);
}

void Tdm_start::HideLoading()
{
    if (loadingMessage.hide)
        loadingMessage.hide();
}

// Hands the callback on to the display. If no cancel hook is set it is dropped and never runs, so
// the caller must not depend on it.
void Tdm_start::OfferLoadingCancel(std::function<void()> onCancel)
{
    if (loadingMessage.cancel)
        loadingMessage.cancel(std::move(onCancel));
}

// ---------------------------------------------------------------------------------
// Start and lookups

void Tdm_start::loadParameter()
{
    // Errors are not caught here; LoadAtStart collects them. The list owns the table that source
    // refers to, so it has to stay alive until the rows are copied.
    DataSetListPtr list = Server().GetParameter();
    if (!list)
        throw RestError(QStringLiteral("Der Anwendungsserver hat keine Parameter gesendet."));
    MemTable& source = list->tableByName(QStringLiteral("Parameter"));
    if (!lut_parameter.active())
        lut_parameter.open();
    AppendDataSetRows(lut_parameter, source);

    // Pairs a parameter name with the member that receives its value, so a further folder needs
    // only one more line in the table below.
    struct Target {
        const char* name;
        QString Tdm_start::*path;
    };
    static const Target targets[] = {
        {"PFAD_PDF_BEGLEITSCHEINE", &Tdm_start::Pfad_Begleitschein},
        {"PFAD_PDF_POLICEN", &Tdm_start::Pfad_Policierung},
        {"PFAD_PDF_POLICEN_RECHNUNGSZAHLER", &Tdm_start::Pfad_Policierung_Rechnungszahler},
        {"PFAD_PDF_POLICEN_RUECKZAHLUNG", &Tdm_start::Pfad_Policierung_Rueckzahlung},
        {"PFAD_PDF_POLICEN_POSTSTELLE", &Tdm_start::Pfad_Policierung_Poststelle},
        {"PFAD_PDF_POLICEN_KUENDIGUNG", &Tdm_start::Pfad_Policierung_Kuendigung},
        {"PFAD_XML_BEGLEITSCHEINE", &Tdm_start::Pfad_XML_Export_Belgeitschein},
        {"PFAD_XML_POLICEN", &Tdm_start::Pfad_XML_Export},
    };
    // The two fields are looked up once before the loop; they give the values of whichever row the
    // cursor is on.
    Field& name = lut_parameter.fieldByName(QStringLiteral("Parameter"));
    Field& value = lut_parameter.fieldByName(QStringLiteral("Wert"));
    // If a name occurs twice, the later row wins. A path whose parameter is not in the table keeps
    // the value it had.
    for (lut_parameter.first(); !lut_parameter.eof(); lut_parameter.next()) {
        const QString n = name.asString();
        for (const Target& t : targets) {
            if (n == QLatin1String(t.name))   // exactly, same case
                this->*(t.path) = value.asString();
        }
    }
    // The loop ends behind the last row; this puts the cursor back on a valid one.
    lut_parameter.first();
}

// Finds the first row whose name matches without regard to case or outer blanks, which is looser
// than the exact match in loadParameter. An unknown name and a table not yet loaded both give an
// empty text, the same as an empty value. The search moves the table's cursor and leaves it on the
// match.
QString Tdm_start::GetParameter(const QString& name)
{
    if (!lut_parameter.active() || lut_parameter.isEmpty())
        return QString();
    const QString wanted = name.trimmed().toLower();
    Field& param = lut_parameter.fieldByName(QStringLiteral("Parameter"));
    for (lut_parameter.first(); !lut_parameter.eof(); lut_parameter.next()) {
        if (param.asString().trimmed().toLower() == wanted)
            return lut_parameter.fieldByName(QStringLiteral("Wert")).asString();
    }
    return QString();
}

void Tdm_start::LoadCommonLookUpTables()
{
    // Server errors and a missing list both leave as exceptions. The answer's tables are read by
    // name, so their order in the list does not matter.
    DataSetListPtr list = Server().GetAllgemeineNachschlagewerte();
    if (!list)
        throw RestError(QStringLiteral("Der Anwendungsserver hat keine Nachschlagewerte gesendet."));
    CopyDataSetRows(lut_Ausfertigungsgrund, list->tableByName(QStringLiteral("LUT_Ausfertigungsgrund")), true);
    AppendDataSetRows(lut_Quelle, list->tableByName(QStringLiteral("LUT_Quelle")));
    AppendDataSetRows(lut_titel, list->tableByName(QStringLiteral("LUT_Titel")));
    AppendDataSetRows(Grundeinstellungen, list->tableByName(QStringLiteral("Grundeinstellungen")));
    lut_Quelle.open();
    lut_titel.open();
    Grundeinstellungen.open();
    // Filling moves the cursors, so each table is set back to its first row; code that reads the
    // current row of Grundeinstellungen relies on this.
    lut_Quelle.first();
    lut_titel.first();
    Grundeinstellungen.first();
}

namespace {

// The lines of an occupation list made plain. Lines end with CR LF, LF or CR alone; a
// DOS end-of-file mark (0x1A) with nothing but line ends after it ends the text, and
// other control characters but the tab (a form feed, a stray escape) count as blanks.
// Binary content is refused: a NUL, or more than one character in ten a control
// character. binaryLine: the line (from 1) of the first control character of refused
// content, else 0.
QStringList PlainTextLines(QString text, int& binaryLine)
{
    // The text is taken by value, because the steps below change it in place.
    binaryLine = 0;
    // Only the last mark can be the end of the file. If other text follows it, nothing is cut, and
    // the loop below treats the mark as a control character like the rest.
    const qsizetype eof = text.lastIndexOf(QChar(0x1A));
    if (eof >= 0) {
        bool onlyLineEnds = true;
        for (qsizetype i = eof + 1; i < text.size() && onlyLineEnds; ++i)
            onlyLineEnds = text[i] == u'\r' || text[i] == u'\n';
        if (onlyLineEnds)
            text.truncate(eof);
    }
    // The pairs must go first: replacing single CRs before them would turn each CR LF into two
    // line ends and double the line numbers reported for refused content.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    int line = 1, firstControlLine = 0;
    qsizetype controls = 0;
    bool nul = false;
    // Counts and replaces in one pass, so a few stray control characters become blanks while the
    // count still decides about the whole text afterwards.
    for (QChar& c : text) {
        if (c == u'\n') {
            ++line;
        } else if (c.unicode() < 0x20 && c != u'\t') {
            if (++controls == 1)
                firstControlLine = line;
            // One NUL is enough for a refusal, so the rest need not be read. The reported line is
            // still that of the first control character, which may come before the NUL.
            if (c.unicode() == 0) {
                nul = true;
                break;
            }
            c = u' ';
        }
    }
    // Multiplying avoids a fraction: of 200 characters, 20 control characters still pass (200 is
    // not above 200), while 21 are refused. An empty text passes and gives one empty line.
    if (nul || controls * 10 > text.size()) {
        binaryLine = firstControlLine;
        return {};
    }
    // Empty lines are kept, so entry 0 is always the first line of the file, which loadBerufe
    // skips as the header.
    return text.split(u'\n');
}

}  // namespace

// Works in two stages: the file is first read, checked and split into a list of its own, and only
// then is the table emptied and refilled. Each refusal therefore comes while the former
// occupations are still in place. The result is the number of rows loaded; a missing file gives 0
// without an error.
int Tdm_start::loadBerufe(const QString& fileName)
{
    if (!QFileInfo(fileName).isFile())
        return 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(fileName, FileErrorReason(file, errno)));
    const QByteArray raw = file.readAll();
    // readAll returns whatever it got before an error, so without this check a list cut off
    // halfway would pass for a complete one.
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(fileName, FileErrorReason(file, errno)));
    file.close();
    int binaryLine = 0;
    const QStringList lines = PlainTextLines(DecodeTextFile(raw), binaryLine);
    if (binaryLine)
        throw FileError(QStringLiteral("Die Berufsliste \"%1\" ist keine Textdatei (Steuerzeichen in Zeile %2) und wird "
                                       "nicht gelesen; die bisherige Liste bleibt.")
                            .arg(fileName, FormatFloat(QStringLiteral("#,##0"), binaryLine)));

    struct Beruf {
        QString bezeichnung, gruppe;
    };
    std::vector<Beruf> berufe;
    berufe.reserve(size_t(lines.size()));
    for (int i = 1; i < lines.size(); ++i) {   // the first line is the header
        // Columns after the second are ignored. An empty line, such as the one after the last line
        // end, gives no parts and drops out below.
        const QStringList parts = SplitStrict(lines[i]);
        // A short or broken line is left out; the rest of the list still counts.
        if (parts.size() < 2)
            continue;
        // Blanks around a name or group are none of it (a form feed or end-of-file mark
        // before a line reads as one): a name with a leading blank would sort first.
        berufe.push_back({parts[0].trimmed(), parts[1].trimmed()});
    }
    // An empty list would leave the accident tariff without occupations.
    if (berufe.empty())
        throw FileError(QStringLiteral("Die Berufsliste \"%1\" enthält keine Berufe und wird nicht gelesen; die "
                                       "bisherige Liste bleibt.")
                            .arg(fileName));

    if (!q_berufe.active())
        q_berufe.open();
    {
        // Created before sortAfterwards and so destroyed after it: the controls come back on only
        // when the table is sorted again and stands on its first row.
        ControlsOff off(q_berufe);
        // A sorted table places every posted row anew: the rows go in in file order and
        // are sorted once, whatever happens on the way.
        const QString index = q_berufe.indexFieldNames();
        // Restores the order in its destructor, which runs both at the normal end of the block and
        // when a row fails. It refers to index above, which therefore has to be declared first.
        struct SortAfterwards {
            MemTable& table;
            const QString& index;
            ~SortAfterwards()
            {
                // After a failure in mid-row the table is still inserting; the unfinished row is
                // dropped before the index is set.
                if (table.state() != TableState::Browse)
                    table.cancel();
                table.setIndexFieldNames(index);
                table.first();
            }
        } sortAfterwards{q_berufe, index};
        q_berufe.setIndexFieldNames(QString());
        q_berufe.emptyTable();
        Field& bezeichnung = q_berufe.fieldByName(QStringLiteral("Bezeichnung"));
        Field& gruppe = q_berufe.fieldByName(QStringLiteral("gefahrengruppe"));
        for (const Beruf& b : berufe) {
            q_berufe.append();
            bezeichnung.setValue(b.bezeichnung);
            gruppe.setValue(b.gruppe);
            q_berufe.post();
        }
    }
    return int(berufe.size());
}

// Loads the record for the given kind into its table. Whichever kind was loaded, Maklerdaten is
// then checked and left with a non-blank VM_Nr.
bool Tdm_start::loadMaklerData(TBeraterdaten kind)
{
    MemTable& table = kind == bSachbearbeiter ? Sachbearbeiter : Maklerdaten;
    // A person file holds the one broker (or clerk) record.
    const bool missing = LoadVirtualTableFromFile(table, GetBeraterdatenFile(kind), 1);
    if (!Maklerdaten.active())
        Maklerdaten.open();
    Maklerdaten.first();
    Field& vmNr = Maklerdaten.fieldByName(QStringLiteral("VM_Nr"));
    if (vmNr.asString().trimmed().isEmpty()) {
        // With no record yet, a new row is started for the number; otherwise the existing one is
        // edited and its other fields stay as they are.
        if (Maklerdaten.isEmpty())
            Maklerdaten.append();
        else
            EnsureEditing(Maklerdaten);
        vmNr.setValue(QStringLiteral("00000-00"));
        Maklerdaten.post();
    }
    return missing;
}

// Judges by the current row of Maklerdaten, where a Typ of 2 means yes. With the table closed or
// empty the answer is no.
bool Tdm_start::IsKunde()
{
    if (!Maklerdaten.active() || Maklerdaten.isEmpty())
        return false;
    return Maklerdaten.fieldByName(QStringLiteral("Typ")).asInteger() == 2;
}

// ---------------------------------------------------------------------------------
// Session and login

bool Tdm_start::Log_User_StartUp(const QString& user)
{
    // A failure is swallowed without a message, so false can mean either that the server refused
    // or that it was not reached.
    try {
        return Server().Log_StartUp(user);
    } catch (const std::exception&) {
        return false;
    }
}

// Translates the server's number into the enum. A number without a case of its own counts as an
// unknown user, and so does a failed call, though that one shows a message first.
TUserExists Tdm_start::LoginUserExists(const QString& user)
{
    try {
        switch (Server().User_Exists(user)) {
        case UE_NEW_PASSWORD: return UE_NEW_PASSWORD;
        case UE_EXISTS: return UE_EXISTS;
        default: return UE_NOT_EXISTING;
        }
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Prüfen des Nutzers: ") + ErrorText(e));
        return UE_NOT_EXISTING;
    }
}

// Checks the login and, in the same call, receives the clerk's data, which replaces the one record
// in Sachbearbeiter. False means that the user is not logged in; CurrentUser then keeps its former
// value.
bool Tdm_start::LoginUserAndGetData(const QString& user, const QString& passwordHash)
{
    try {
        DataSetListPtr list;
        if (!Server().User_LoginAndGetData(user, passwordHash, list)) {
            // The reason needs a second server call. It stands inside the try block, so a failure
            // there is reported too and still ends in false.
            Messages::ShowMessage(Server().GetLastErrorMessage());
            return false;
        }
        // A login that was accepted but came without data is treated as failed, because the rights
        // could not be read; no message is shown here.
        if (!list || list->isEmpty())
            return false;
        MemTable& src = *list->table(0);
        if (src.isEmpty())
            return false;
        src.first();
        auto text = [&src](const char* name) { return src.fieldByName(QLatin1String(name)).asString(); };

        // Everything is read before the record changes, so a broken answer leaves it alone.
        const QString anrede = text("anrede");
        const QString name = text("Vorname") + QLatin1Char(' ') + text("Nachname");
        const QString strasse = text("Strasse"), plz = text("plz"), ort = text("ort"), tel = text("tel"),
                      fax = text("fax"), email = text("email"), abteilung = text("Abteilung_txt");
        // granted[i] belongs to rights[i] in both the reading and the writing loop, so the array
        // sizes and loop limits must change together with this list.
        static const char* const rights[] = {"Zugriff_Berichtsdesigner", "Zugriff_RN24", "Zugriff_KX24",
                                             "Zugriff_WD24", "Zugriff_AntragLoeschen", "Zugriff_Vertragsdruck",
                                             "Zugriff_MassenVertragsdruck"};
        bool granted[7];
        for (int i = 0; i < 7; ++i)
            granted[i] = IsNonZero(src.fieldByName(QLatin1String(rights[i])));

        MemTable& t = Sachbearbeiter;
        if (!t.active())
            t.open();
        // Emptied first, so the table never holds more than the one clerk and no right of a former
        // user remains.
        t.emptyTable();
        t.append();
        try {
            t[QStringLiteral("Anrede")].setValue(anrede);
            t[QStringLiteral("Name")].setValue(name);
            t[QStringLiteral("Strasse")].setValue(strasse);
            t[QStringLiteral("PLZ")].setValue(plz);
            t[QStringLiteral("Ort")].setValue(ort);
            t[QStringLiteral("Tel")].setValue(tel);
            t[QStringLiteral("Fax")].setValue(fax);
            t[QStringLiteral("Email")].setValue(email);
            t[QStringLiteral("abteilung")].setValue(abteilung);
            for (int i = 0; i < 7; ++i)
                t[QLatin1String(rights[i])].setAsBoolean(granted[i]);
            t.post();
        } catch (...) {
            // Drops the half-filled row, so no record with only part of its rights is left; the
            // outer handler then shows the message and returns false.
            t.cancel();
            throw;
        }
        // Set last, after the record is posted, so the name changes only together with complete
        // clerk data.
        CurrentUser = user;
        return true;
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Abruf der Sachbearbeiterdaten: ") + ErrorText(e));
        return false;
    }
}

// A refusal shows the server's own text, an exception shows the error with a prefix; both return
// false, so the caller need not show anything more.
bool Tdm_start::LoginUserSavePassword(const QString& user, const QString& passwordHash)
{
    try {
        const bool ok = Server().User_SavePassword(user, passwordHash);
        if (!ok)
            Messages::ShowMessage(Server().GetLastErrorMessage());
        return ok;
    } catch (const std::exception& e) {
        Messages::ShowMessage(QStringLiteral("Fehler beim Speichern des neuen Passwortes: ") + ErrorText(e));
        return false;
    }
}

// The result is always true and says nothing about the credentials: SetUserNameAndPassword ignores
// errors of its test call, and without a client module nothing is switched at all.
bool Tdm_start::ResetREST_UsernameAndPassword(const QString& user, const QString& password)
{
    TZL24_ClientModule* client = m_client ? m_client : ZL24_ClientModule;
    if (client)
        client->SetUserNameAndPassword(user, password);
    return true;
}

// Tries up to three times, with 200 ms after the first and second failure, then gives up without a
// message. The waits add at most about 400 ms to the time of the calls themselves, unless event
// handlers take longer.
void Tdm_start::CloseSession()
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            Server().CloseSession();
            return;
        } catch (const std::exception&) {
            if (attempt < 3)
                Wait(200);
        }
    }
}

// Releases with application id 0 in place of a single record's id, for CurrentUser and the given
// product. Only an exception leads to another attempt; a false answer ends the loop like a true
// one, and the caller learns of neither.
void Tdm_start::ReleaseAllLocks(int product)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            Server().ReleaseAntragLock(0, CurrentUser, product);
            return;
        } catch (const std::exception&) {
            if (attempt < 3)
                Wait(200);
        }
    }
}

// ---------------------------------------------------------------------------------
// Application records on the server

namespace {
const QString kPrefixBeim = QStringLiteral("Fehler beim Serverkommunikation: ");
const QString kPrefixBei = QStringLiteral("Fehler bei der Serverkommunikation: ");

// Runs one server call and turns any std::exception into a message and the given substitute value.
// T is taken from onError, so that argument also fixes the result type, and the lambda's result is
// converted to it.
template <typename T, typename F>
T Guarded(const QString& prefix, T onError, F&& call)
{
    try {
        return call();
    } catch (const std::exception& e) {
        Messages::ShowMessage(prefix + ErrorText(e));
        return onError;
    }
}
}  // namespace

// Ids of 0 or less are turned away without a call or a message. A plain refusal by the server also
// gives false silently; only an exception is shown.
bool Tdm_start::DelAntrag(qint64 antragID, const QString& clientCode)
{
    if (antragID <= 0)
        return false;
    return Guarded(kPrefixBeim, false, [&] { return Server().DelAntrag(antragID, clientCode); });
}

bool Tdm_start::DelAntragAdmin(qint64 antragID, bool alleVorgaenge)
{
    if (antragID <= 0)
        return false;
    return Guarded(kPrefixBei, false, [&] {
        // Unlike DelAntrag, a refusal is explained to the user here. Fetching the reason happens
        // inside the guarded call, so an error on the way is caught and shown as well.
        if (Server().DelAntragAdmin(antragID, alleVorgaenge))
            return true;
        ShowServerRefusal(QStringLiteral("Der Vorgang konnte nicht gelöscht werden."));
        return false;
    });
}

// Asks the server for its last error, so it has to come directly after the refused call. A blank
// reason is replaced by the fallback, so the message is never empty. Exceptions pass through to
// the caller.
void Tdm_start::ShowServerRefusal(const QString& fallback)
{
    const QString reason = Server().GetLastErrorMessage().trimmed();
    Messages::ShowMessage(reason.isEmpty() ? fallback : reason);
}

// False covers an invalid id, a refusal and a failed call; only the last one shows a message.
bool Tdm_start::SetAntragStatus(qint64 antragID, int art, int status)
{
    if (antragID <= 0)
        return false;
    return Guarded(kPrefixBei, false, [&] { return Server().SetAntragStatusAdmin(antragID, art, status); });
}

// Counts for the active module. After an error the result is 0, which looks the same as a true
// count of 0 once the message is closed.
int Tdm_start::GetAntragKeinePoliceAnzahl()
{
    return Guarded(QStringLiteral("Fehler bei der Serverkommunikation (Anzahl der offenen Policen): "), 0,
                   [&] { return Server().GetAntraegeKeinePoliceCount(ActiveModule); });
}

int Tdm_start::GetAntragDoppelteMitgliedsnummernAnzahl()
{
    return Guarded(QStringLiteral("Fehler bei der Serverkommunikation (Anzahl der doppelten Mitgliedsnummern): "), 0,
                   [&] { return Server().GetAntraegeDoppelteMitgliedsnummernCount(ActiveModule); });
}

// An empty text means that no number was obtained, so the caller has to check for it before using
// the result.
QString Tdm_start::GetNextMitgliedsNummer()
{
    return Guarded(kPrefixBeim, QString(),
                   [&] { return Server().GetNextNK_Nummer(QStringLiteral("MITGLIEDS_NR"), 0); });
}

qint64 Tdm_start::GetNextRisikotraegerID(int product)
{
    // The substitute must be written as qint64(0): a plain 0 would make the template's result an
    // int and cut larger ids down to 32 bits.
    return Guarded(kPrefixBeim, qint64(0), [&] { return Server().GetNextRisikotraegerID(product); });
}

// Each mark goes to the server method of its own name: "last changed" after a save,
// "last opened" before a load.
bool Tdm_start::SetLastChangeDate(qint64 antragID)
{
    // Nothing is caught here, unlike in the wrappers above: an exception goes on to the caller,
    // who decides whether a missing mark matters. The same holds for SetLastOpenDate.
    return Server().SaveAntragLastChanged(antragID, CurrentUser);
}

bool Tdm_start::SetLastOpenDate(qint64 antragID)
{
    return Server().SaveAntragLastOpened(antragID, CurrentUser);
}

// ---------------------------------------------------------------------------------
// Checks and small helpers

bool Tdm_start::ExistsAntragForVN(qint64 currentAntragID, MemTable& person, bool ask)
{
    // True tells the caller to stop because of an existing record. A failed call shows its message
    // and gives false, so the check does not hold up the work when the server cannot answer.
    QString answer;
    try {
        answer = Server().ExistsAntragForVN(ActiveModule, currentAntragID,
                                            person.fieldByName(QStringLiteral("Name")).asString(),
                                            person.fieldByName(QStringLiteral("Vorname")).asString(),
                                            person.fieldByName(QStringLiteral("PLZ")).asString(),
                                            person.fieldByName(QStringLiteral("geburtsdatum")).asDateTime());
    } catch (const std::exception& e) {
        Messages::ShowMessage(kPrefixBei + ErrorText(e));
        return false;
    }
    if (answer.isEmpty())
        return false;
    const QString text = QStringLiteral("Für den VN wurde bereits ein Vorgang angelegt: ") + answer;
    // The answer is turned round: "yes, continue" gives false, as if nothing had been found, and
    // "no" gives true. Without ask the user is only informed and the result is true.
    if (ask)
        return !Messages::Question(text + QStringLiteral(". Fortfahren?"));
    Messages::ShowMessage(text);
    return true;
}

// Has the server check the record's IBAN and writes back the IBAN, BIC and bank it returns. On a
// refusal the record stays untouched; exceptions are not caught here.
bool Tdm_start::IBANcheck(MemTable& record)
{
    QString iban, bic, bank, error;
    if (!Server().CheckIBAN(record.fieldByName(QStringLiteral("iban")).asString(), iban, bic, bank, error)) {
        // A refusal without a text of its own still says what failed.
        Messages::ShowMessage(error.trimmed().isEmpty() ? QStringLiteral("Die IBAN konnte nicht geprüft werden.") : error);
        return false;
    }
    // The controls are off until the record is posted, so the display does not follow each of the
    // three fields singly.
    ControlsOff off(record);
    EnsureEditing(record);
    record.fieldByName(QStringLiteral("bank")).setValue(bank);
    record.fieldByName(QStringLiteral("bic")).setValue(bic);
    record.fieldByName(QStringLiteral("iban")).setValue(iban);
    record.post();
    return true;
}

// Decides the source by the broker number. The first settings list is asked before the second, so
// a number in both counts for the first; a blank or unlisted number keeps the old source.
TAntragQuelle Tdm_start::GetCorrectQuelle(const QString& vmNr, TAntragQuelle oldQuelle) const
{
    const QString nr = vmNr.trimmed();
    if (nr.isEmpty())
        return oldQuelle;
    // Entries are compared as whole texts after trimming: in "111; 222;" the number 222 is found,
    // 22 is not, and the empty part after the last ';' is skipped.
    auto listed = [&nr](const QString& setting) {
        for (const QString& s : setting.split(u';'))
            if (!s.trimmed().isEmpty() && s.trimmed() == nr)
                return true;
        return false;
    };
    const Settings& settings = Settings::Get();
    if (listed(settings.comparisonBrokerNumber1()))
        return AQ_VERIVOX;
    if (listed(settings.comparisonBrokerNumber2()))
        return AQ_FINANZEN;
    return oldQuelle;
}

QString Tdm_start::GetClientCode()
{
    // The code alone lets the client delete the record it has just sent, so it must not
    // be guessable: digits from the cryptographic source, without modulo bias.
    QString code;
    // One round of 16 bytes gives the ten digits unless more than six bytes are dropped; then
    // another round fills the rest.
    while (code.size() < 10) {
        unsigned char buf[16];
        // Without random bytes the method fails rather than returning a code made from a buffer
        // that was not filled.
        if (RAND_bytes(buf, sizeof buf) != 1)
            throw std::runtime_error("Es stehen keine Zufallszahlen zur Verfügung.");
        for (unsigned char b : buf) {
            // 250 is 25 times 10, so the bytes 0 to 249 give each digit exactly 25 times; 250 to
            // 255 would make 0 to 5 more frequent. A byte of 137 becomes the digit 7.
            if (b >= 250)
                continue;
            code += QChar(u'0' + b % 10);
            if (code.size() == 10)
                break;
        }
    }
    return code;
}

// Replaces both path separators, so a name cannot be taken for a folder and a file: "A/B\C"
// becomes "A_B_C". Other characters stay as they are.
QString Tdm_start::CorrectNameForFilename(const QString& name)
{
    QString s = name;
    s.replace(u'/', u'_');
    s.replace(u'\\', u'_');
    return s;
}

// ---------------------------------------------------------------------------------
// Address check

bool Tdm_start::AdressePruefen(const QString& title, QString& plz, QString& ort, QString& strasse, QString& hnr)
{
    // The four address parts are input and output: they are either all replaced by the server's
    // spelling or all left alone. False means that the address was not confirmed; exceptions of
    // the call go on to the caller.
    QJsonObject answer;
    const bool ok = Server().CheckAdress(plz, ort, strasse, hnr, answer);
    const QJsonArray variants = ok ? answer.value(QStringLiteral("Adressen")).toArray() : QJsonArray();
    if (!ok || variants.isEmpty()) {
        // An answer without any address confirms nothing. The callers pass street and
        // house number as one text, so an empty house number adds nothing to the list.
        QString entered = plz + QStringLiteral(", ") + ort + QStringLiteral(", ") + strasse;
        if (!hnr.isEmpty())
            entered += QStringLiteral(", ") + hnr;
        Messages::ShowMessage(QStringLiteral("Adressprüfung fehlgeschlagen für: ") + entered +
                              QStringLiteral("\nWenn die Adresse stimmt, setzen Sie den Haken „Keine Adressprüfung“ "
                                             "und wiederholen Sie den Vorgang."));
        return false;
    }
    // The server's count tells whether there is one address or a choice among several.
    const int anzahl = wire::JsonToInt32(answer.value(QStringLiteral("Anzahl")));
    // With a count below 2 the first variant is taken without asking the user.
    int index = 0;
    if (anzahl >= 2) {
        // The chooser's result is an index into variants. A negative or too large one counts as no
        // choice, and the method returns true with the address unchanged.
        index = SelectAdressVariante(title, variants);
        // Without a choice the user keeps the address as entered.
        if (index < 0 || index >= variants.size())
            return true;
    }
    // All four parts are read before the first is assigned, so an exception while reading cannot
    // leave the caller with half of the old and half of the new address.
    const QJsonObject v = variants.at(index).toObject();
    const QString newPlz = wire::JsonToString(v.value(QStringLiteral("PLZ")));
    const QString newOrt = wire::JsonToString(v.value(QStringLiteral("Ort")));
    const QString newStrasse = wire::JsonToString(v.value(QStringLiteral("Strasse")));
    const QString newHnr = wire::JsonToString(v.value(QStringLiteral("Hnr")));
    plz = newPlz;
    ort = newOrt;
    strasse = newStrasse;
    hnr = newHnr;
    return true;
}

// Without a chooser the result is -1, which AdressePruefen treats like a user who made no choice.
int Tdm_start::SelectAdressVariante(const QString& title, const QJsonArray& variants)
{
    return adressChooser ? adressChooser(title, variants) : -1;
}

}  // namespace zl24
