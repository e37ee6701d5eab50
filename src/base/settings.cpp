/*
 * Reads an INI file into memory and answers lookups from it, falling back on a table of built-in
 * values. Settings::Get loads the file on first use: ReadSettingsFile fetches the bytes,
 * DecodeTextFile makes text of them and IniFile::parse sorts it into sections. The loaded object
 * and an optional path live in function-local statics. setFilePath and reload destroy that object,
 * so a reference obtained from Get must not be used after either of them.
 */
#include "base/settings.h"

#include "platform/format/format.h"
#include "platform/system/messages.h"
#include "platform/system/system.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <memory>

namespace zl24 {

// ---------------------------------------------------------------------------
// IniFile

QString DecodeTextFile(const QByteArray& raw)
{
    // A byte order mark settles the encoding and is cut off, or it would stick to the first line
    // and hide a section header there.
    if (raw.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(raw.mid(3));
    if (raw.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(raw.mid(2));
    if (raw.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(raw.mid(2));
    // Without a mark, strict UTF-8 is tried first, as text in another encoding rarely passes it: a
    // lone byte E4, "ä" in Windows-1252, is an error. Stateless makes a sequence cut off at the
    // end an error too. Windows-1252 must come last.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8(raw);
    if (!utf8.hasError())
        return s;
    return FromWindows1252(raw);
}

namespace {

// Removes one matching pair only. The length test keeps a single quote character from serving as
// both ends. Since the caller trims before this, quotes are the way to keep outer blanks in a
// value.
QString Unquote(const QString& v)
{
    if (v.size() >= 2 && ((v.startsWith(u'"') && v.endsWith(u'"')) || (v.startsWith(u'\'') && v.endsWith(u'\''))))
        return v.mid(1, v.size() - 2);
    return v;
}

// Section names are compared without regard to case as QString::compare does it: two
// names are the same exactly when their code points, each case-folded, are.
QString SectionKey(const QString& name)
{
    // Works on whole code points because characters outside the basic plane take two UTF-16 units
    // and could not be folded one unit at a time.
    QList<uint> points = name.toUcs4();
    for (uint& c : points)
        c = QChar::toCaseFolded(c);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), points.size());
}

}  // namespace

// The content is filled only for Read, and the reason only for Refused; both are emptied first, so
// nothing of an earlier call is left.
SettingsFileRead ReadSettingsFile(const QString& path, QByteArray& content, QString& reason)
{
    content.clear();
    reason.clear();
    const QFileInfo info(path);
    if (!info.exists())
        return SettingsFileRead::Missing;
    const QString tooLarge = QStringLiteral("Sie ist größer als 1 MB.");
    if (!info.isFile()) {
        reason = QStringLiteral("Sie ist keine gewöhnliche Datei (\"%1\").").arg(path);
        return SettingsFileRead::Refused;
    }
    if (info.size() > kMaxSettingsFileBytes) {
        reason = tooLarge;
        return SettingsFileRead::Refused;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return SettingsFileRead::Unreadable;
    // Asks for one byte more than allowed, so that a file at the limit can be told from a longer
    // one without reading all of it.
    content = file.read(kMaxSettingsFileBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        content.clear();
        return SettingsFileRead::Unreadable;
    }
    if (content.size() > kMaxSettingsFileBytes) {   // grown since it was looked at
        content.clear();
        reason = tooLarge;
        return SettingsFileRead::Refused;
    }
    return SettingsFileRead::Read;
}

IniFile IniFile::fromText(const QByteArray& content)
{
    IniFile ini;
    ini.parse(DecodeTextFile(content));
    return ini;
}

// Lenient by design of its steps: lines that fit no form are skipped without an error. Trimming
// also removes the carriage return of Windows line ends.
void IniFile::parse(const QString& text)
{
    Section* current = nullptr;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // Without a closing bracket the rest of the line is the name, so "[FTP" opens FTP.
            const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            // A repeated section adds to the first one.
            const QString key = SectionKey(name);
            auto at = m_byName.constFind(key);
            if (at == m_byName.cend()) {
                // The size before the append is the index the new section will get, so the two
                // lines must stay in this order. The map holds indexes, not pointers, because
                // append may move the sections.
                at = m_byName.insert(key, m_sections.size());
                m_sections.append(Section{name, {}});
            }
            current = &m_sections[*at];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Drops lines before the first section, lines without "=" and lines that begin with it.
        if (!current || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        // Only the first "=" separates, so "a=b=c" gives key "a" and value "b=c". A semicolon
        // inside a value is kept, which the broker number lists need. Repeated keys are all
        // stored, and lookups take the first.
        current->values.append({key, Unquote(line.mid(eq + 1).trimmed())});
    }
}

const IniFile::Section* IniFile::find(const QString& section) const
{
    const auto at = m_byName.constFind(SectionKey(section.trimmed()));
    return at == m_byName.cend() ? nullptr : &m_sections[*at];
}

bool IniFile::sectionExists(const QString& section) const
{
    return find(section) != nullptr;
}

// Tells a key with an empty value from an absent one, which Settings::value relies on.
bool IniFile::valueExists(const QString& section, const QString& key) const
{
    const Section* s = find(section);
    if (!s)
        return false;
    for (const auto& kv : s->values)
        if (kv.first.compare(key.trimmed(), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    const Section* s = find(section);
    if (!s)
        return def;
    for (const auto& kv : s->values)
        if (kv.first.compare(key.trimmed(), Qt::CaseInsensitive) == 0)
            return kv.second;
    return def;
}

// Accepts an optional sign, then decimal digits or hexadecimal ones after "$" or "0x": "$1F" gives
// 31 and "-0x10" gives -16. On failure out is left unchanged, so a default placed in it beforehand
// survives.
bool IniStrToInt(const QString& text, int& out)
{
    QString t = text;
    bool neg = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        neg = t.startsWith(u'-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(u'$')) {
        base = 16;
        t = t.mid(1);
    } else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return false;
    // Checked by hand because toLongLong would also take blanks or a second sign; "+-5" is refused
    // here.
    for (QChar c : t) {
        const bool ok = base == 10 ? c.isDigit() && c.unicode() < 128
                                   : (c.unicode() < 128 && std::isxdigit(int(c.unicode())));
        if (!ok)
            return false;
    }
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    // The digits carry no sign, so v is not negative and its negation cannot overflow. The range
    // test follows the sign: "-2147483648" passes, "2147483648" does not.
    const qlonglong s = neg ? -v : v;
    if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max())
        return false;
    out = int(s);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    int v = def;
    if (!IniStrToInt(readString(section, key), v))
        return def;
    return v;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    // Only numbers count: 0 is false and other integers are true, while a word such as "true" is
    // no number and gives the default.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

// ---------------------------------------------------------------------------
// Settings

namespace {

struct Default {
    const char* section;
    const char* key;
    const char* value;
};

// The built-in values; a settings file overrides each of them.
const Default kDefaults[] = {
    {"Anwendungsserver", "Host", "localhost"},
    {"Anwendungsserver", "Port", "4443"},
    {"Anwendungsserver", "DienstkontoPasswort", "R7mSg8Au0EaD2kIt"},
    {"Anwendungsserver", "CaDatei", ""},
    {"FTP", "Host", "localhost"},
    {"FTP", "Port", "21"},
    {"FTP", "Benutzer", "zl24"},
    {"FTP", "Passwort", "Ft5pP4tA0aZc6XxI"},
    {"Webportal", "Host", "localhost"},
    {"Webportal", "Port", "3306"},
    {"Webportal", "Datenbank", "velmora"},
    {"Webportal", "Benutzer", "zl24_leser"},
    {"Webportal", "Passwort", ""},
    {"Update", "Host", "localhost:4443"},
    {"Dokumente", "SoftwareAGBHost", "localhost:4443"},
    {"Dokumente", "NutzungsbedingungenUrl", "https://localhost:4443/files/Nutzungsbedingungen.pdf"},
    {"Dokumente", "PartnerAnmeldungUrl", "https://www.quintara.example/partner-werden"},
    {"Makler", "PoolVMNr", ""},
    {"Makler", "PoolVMNr2", ""},
    {"Makler", "VergleichsportalVMNr1", ""},
    {"Makler", "VergleichsportalVMNr2", ""},
    {"Makler", "OhnePersonennameVMNr", ""},
    {"Makler", "OhnePersonennameFirmenpraefix", ""},
};

// An empty path means that no override is set and FilePath uses the file in the program folder.
QString& PathOverride()
{
    static QString p;
    return p;
}

std::unique_ptr<Settings>& Current()
{
    static std::unique_ptr<Settings> s;
    return s;
}

}  // namespace

// A pair that is not in the table gives an empty string, the same as an entry whose value is
// empty.
QString Settings::builtInDefault(const QString& section, const QString& key)
{
    for (const Default& d : kDefaults)
        if (section.compare(QLatin1String(d.section), Qt::CaseInsensitive) == 0
            && key.compare(QLatin1String(d.key), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(d.value);
    return {};
}

QString Settings::FilePath()
{
    if (!PathOverride().isEmpty())
        return PathOverride();
    return QDir(SystemInfo::ProgramDir()).filePath(QStringLiteral("zelvanto24.ini"));
}

// The loaded object is dropped so that the next Get reads the new path.
void Settings::setFilePath(const QString& path)
{
    PathOverride() = path;
    Current().reset();
}

void Settings::reload()
{
    Current().reset();
}

const Settings& Settings::Get()
{
    auto& s = Current();
    if (!s) {
        // The object is in place before the file is read, so a call to Get while the message below
        // is showing returns it with the built-in values. After a failed read it also stays, and
        // the file is not tried again until reload or setFilePath.
        s = std::make_unique<Settings>();
        s->m_path = FilePath();
        QByteArray raw;
        QString reason;
        switch (ReadSettingsFile(s->m_path, raw, reason)) {
        case SettingsFileRead::Read:
            s->m_file = IniFile::fromText(raw);
            s->m_exists = true;
            break;
        case SettingsFileRead::Refused:
            Messages::ShowException(QStringLiteral("Die Datei \"%1\" wird nicht gelesen: %2 Es gelten die "
                                                   "voreingestellten Werte.")
                                        .arg(QFileInfo(s->m_path).fileName(), reason));
            break;
        case SettingsFileRead::Missing:
        case SettingsFileRead::Unreadable:
            break;   // the built-in defaults hold
        }
    }
    return *s;
}

QString Settings::value(const QString& section, const QString& key) const
{
    // Presence decides, not content: "Host=" in the file gives an empty host, not the built-in
    // one.
    if (m_file.valueExists(section, key))
        return m_file.readString(section, key);
    return builtInDefault(section, key);
}

int Settings::intValue(const QString& section, const QString& key) const
{
    // Stays 0 when the table has no number for the key, as for TLS in Webportal. A value in the
    // file that is not a number falls back as well: "Port=abc" under FTP gives 21.
    int def = 0;
    IniStrToInt(builtInDefault(section, key), def);
    return m_file.readInteger(section, key, def);
}

QString Settings::caFile() const
{
    return caFile(QStringLiteral("Anwendungsserver"));
}

QString Settings::caFile(const QString& section) const
{
    const QString v = value(section, QStringLiteral("CaDatei"));
    if (v.isEmpty())
        return {};
    // A relative name is taken from the folder of the settings file, not from the working
    // directory; an absolute path is kept.
    return QDir(QFileInfo(m_path).absolutePath()).absoluteFilePath(v);
}

}  // namespace zl24
