// The free helper routines: HTML wrapping, numeric keys, person-file paths, record to
// JSON, table copies and table-file load.
#include "base/u_hilfsfunktionen.h"

#include "platform/data/tablefile.h"
#include "platform/system/system.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <locale>
#include <numeric>

using namespace zl24;

namespace {

// ---------------------------------------------------------------------------------
// TextToHtml

struct HtmlCase {
    // Doubles as the suffix of the generated test name, so it has to be unique in the list and
    // made of letters, digits or underscores.
    const char* name;
    QString text;
    // Selects the break form: true expects <br/>, false expects <br>.
    bool closed;
    // Expected text between the font tags; the test adds the wrapper itself.
    QString inner;
};
// GoogleTest finds this overload by argument-dependent lookup. Without it a failure would print
// the raw bytes of the struct instead of the case name.
void PrintTo(const HtmlCase& c, std::ostream* os) { *os << c.name; }

class TextToHtmlTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(TextToHtmlTest, WrapsAndBreaksAndKeepsMarkup)
{
    const HtmlCase& c = GetParam();
    EXPECT_EQ(TextToHtml(c.text, c.closed),
              QStringLiteral("<font face=\"Segoe UI\" style=\"font-size:11pt\">") + c.inner + QStringLiteral("</font>"));
}

// A line feed alone becomes the break, so a carriage return stays in front of it: "Zeile 1\r\n"
// turns into "Zeile 1\r<br>". A trailing line feed yields a break too, and existing tags and
// entities pass through unescaped. Empty text still gets the font wrapper.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToHtmlTest,
    ::testing::Values(
        HtmlCase{"Empty", QString(), true, QString()},
        HtmlCase{"ClosedBreak", QStringLiteral("a\nb"), true, QStringLiteral("a<br/>b")},
        HtmlCase{"OpenBreak", QStringLiteral("a\nb\n"), false, QStringLiteral("a<br>b<br>")},
        HtmlCase{"CrLfKeepsCr", QStringLiteral("Zeile 1\r\nZeile 2\r\n"), false,
                 QStringLiteral("Zeile 1\r<br>Zeile 2\r<br>")},
        HtmlCase{"MarkupStays", QStringLiteral("<p>Guten Tag <b>Erika</b> &amp; Paul</p>"), true,
                 QStringLiteral("<p>Guten Tag <b>Erika</b> &amp; Paul</p>")},
        HtmlCase{"MarkupAndBreaks", QStringLiteral("<b>Hinweis</b>\n<i>Zeile 2</i>\r\n&lt;"), false,
                 QStringLiteral("<b>Hinweis</b><br><i>Zeile 2</i>\r<br>&lt;")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------
// CompareNumericKeys

TEST(CompareNumericKeys, SortsByTheNumberBeforeTheEqualsSign)
{
    // The numbers are chosen so that text order would differ: as text "10" and "100" sort before
    // "9". Two entries share the key 9, and the last one has a second equals sign that belongs to
    // its value.
    const QStringList list{QStringLiteral("10=Zehn"), QStringLiteral("9=Neun"), QStringLiteral("100=Hundert"),
                           QStringLiteral("-2=Minus"), QStringLiteral("9=Auch neun=x")};
    std::vector<int> idx(list.size());
    std::iota(idx.begin(), idx.end(), 0);
    // The comparison works on positions in the list, so an index vector is sorted and the list
    // stays untouched. The stable sort keeps index 1 ahead of index 4, which have the same key 9;
    // with a plain sort their order would be open and the expected list could fail.
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return CompareNumericKeys(list, a, b) < 0; });
    QStringList sorted;
    for (int i : idx)
        sorted << list[i];
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("-2=Minus"), QStringLiteral("9=Neun"),
                                   QStringLiteral("9=Auch neun=x"), QStringLiteral("10=Zehn"),
                                   QStringLiteral("100=Hundert")}));
    // These three calls pin the exact results 0, 1 and -1, not merely the sign that the sort above
    // relies on.
    EXPECT_EQ(CompareNumericKeys(list, 1, 4), 0);
    EXPECT_EQ(CompareNumericKeys(list, 0, 1), 1);
    EXPECT_EQ(CompareNumericKeys(list, 1, 0), -1);
}

TEST(CompareNumericKeys, TextThatIsNoIntegerRaisesTheConversionError)
{
    const QStringList list{QStringLiteral("a=1"), QStringLiteral("1=a"), QStringLiteral("ohne Gleichheitszeichen")};
    // The key "a" of the first entry is no number, although its value is one.
    EXPECT_THROW(CompareNumericKeys(list, 0, 1), ConvertError);
    // Entry 1 has the valid key 1 and a value that is no number, which does not matter. The error
    // has to come from entry 2, where no equals sign is present.
    EXPECT_THROW(CompareNumericKeys(list, 1, 2), ConvertError);
}

// ---------------------------------------------------------------------------------
// GetBeraterdatenFile

TEST(GetBeraterdatenFile, PersonFilesLiveInZl24OfTheDocumentsFolder)
{
    // The expected path starts from the documents folder of the running system, so the test does
    // not depend on the user or the machine.
    const QString zl24 = QDir(SystemInfo::DocumentsDir()).filePath(QStringLiteral("ZL24"));
    EXPECT_EQ(GetBeraterdatenFile(bMaklerdaten), zl24 + QStringLiteral("/Quintara_Zelvanto_Maklerdaten.vtd"));
    EXPECT_EQ(GetBeraterdatenFile(bSachbearbeiter), zl24 + QStringLiteral("/Quintara_Zelvanto_Sachbearbeiter.vtd"));
}

// ---------------------------------------------------------------------------------
// DataSetRecordToJson under several process locales

// A C++ locale with a decimal comma, whatever the machine has installed.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    // Grouping is switched on as well as the comma, so a conversion through a stream with the
    // global locale would give 1.234.567,125 and miss the expected 1234567,125.
    char do_thousands_sep() const override { return '.'; }
    // The string holds one byte with the value 3, not the digit character '3'; it means groups of
    // three digits.
    std::string do_grouping() const override { return "\3"; }
};

enum class LocaleKind { C, SystemGerman, CommaFacet };
// The texts also become test name suffixes through PrintToStringParamName, so they must stay
// distinct and free of blanks and punctuation.
void PrintTo(LocaleKind k, std::ostream* os)
{
    *os << (k == LocaleKind::C ? "C" : k == LocaleKind::SystemGerman ? "SystemGerman" : "CommaFacet");
}

// Switches the three process-wide locale settings, those of the C++ library, the C library and Qt,
// and puts them back on destruction. Callers must check ok() first, because a wanted locale may
// not be installed.
class ScopedLocale {
public:
    // The old settings are saved before the switch changes anything. Calling setlocale with a null
    // pointer only queries, and its result is copied into a string because later setlocale calls
    // may overwrite the buffer it points to.
    explicit ScopedLocale(LocaleKind kind)
        : m_cxx(std::locale()), m_c(std::setlocale(LC_ALL, nullptr)), m_qt(QLocale())
    {
        switch (kind) {
        case LocaleKind::C:
            std::locale::global(std::locale::classic());
            std::setlocale(LC_ALL, "C");
            QLocale::setDefault(QLocale::c());
            m_ok = true;
            break;
        case LocaleKind::SystemGerman:
            // What counts is the decimal comma, not the language, so Austrian, Swiss and French
            // locales serve as substitutes where no German one is installed.
            for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_AT.UTF-8", "de_CH.UTF-8", "fr_FR.UTF-8"}) {
                if (std::setlocale(LC_ALL, name)) {
                    // An accepted name is not enough: the locale must really use a comma.
                    // Otherwise m_ok stays false and the next name is tried.
                    m_ok = std::localeconv()->decimal_point[0] == ',';
                    if (m_ok) {
                        std::locale::global(std::locale(name));
                        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
                        // Leaves only the loop over the names; the break after the loop leaves the
                        // switch. If no name fits, m_ok is still false there and the test skips
                        // itself.
                        break;
                    }
                }
            }
            break;
        case LocaleKind::CommaFacet:
            // The new locale takes ownership of the facet through its reference count, so there is
            // no delete. A locale combined this way has no name, and C functions therefore need
            // not follow it; this case tests C++ streams and Qt without any installed system
            // locale.
            std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
            m_ok = true;
            break;
        }
    }
    ~ScopedLocale()
    {
        // This must come before setlocale: making a named C++ locale global also sets the C
        // locale, which would overwrite a value restored earlier.
        std::locale::global(m_cxx);
        std::setlocale(LC_ALL, m_c.c_str());
        QLocale::setDefault(m_qt);
    }
    bool ok() const { return m_ok; }

private:
    std::locale m_cxx;
    std::string m_c;
    QLocale m_qt;
    // Starts as false so that a failed search for a system locale needs no extra handling.
    bool m_ok = false;
};

// Runs each test once per locale on a table with one field of every kind the conversion has to
// handle, including a calculated and a lookup field.
class RecordToJson : public ::testing::TestWithParam<LocaleKind> {
protected:
    // Builds the lookup table with the single pair 3 and "Dreiß", then the table under test.
    // Fields are added before open(), and their order here is the order the tests expect in the
    // output.
    void SetUp() override
    {
        lut.addField(QStringLiteral("Code"), FieldType::Int32);
        lut.addField(QStringLiteral("Text"), FieldType::String, 40);
        lut.open();
        lut.append();
        lut[QStringLiteral("Code")].setValue(3);
        lut[QStringLiteral("Text")].setValue(QStringLiteral("Dreiß"));
        lut.post();

        t.addField(QStringLiteral("Name"), FieldType::String, 40);
        t.addField(QStringLiteral("Klein"), FieldType::Int16);
        t.addField(QStringLiteral("Mittel"), FieldType::Int32);
        t.addField(QStringLiteral("Gross"), FieldType::Int64);
        t.addField(QStringLiteral("Betrag"), FieldType::Float);
        // Placed between stored fields on purpose, so the order check would notice calculated
        // fields being moved to the end.
        t.addField(QStringLiteral("Doppelt"), FieldType::Float, 0, FieldKind::Calculated);
        t.addField(QStringLiteral("Aktiv"), FieldType::Bool);
        t.addField(QStringLiteral("Beginn"), FieldType::DateTime);
        t.addField(QStringLiteral("Zeitpunkt"), FieldType::DateTime);
        t.addField(QStringLiteral("Notiz"), FieldType::Memo);
        t.addField(QStringLiteral("Daten"), FieldType::Blob);
        // Takes the value of Mittel, searches it in Code of the lookup table and shows Text:
        // Mittel 3 gives "Dreiß".
        t.addLookupField(QStringLiteral("CodeText"), FieldType::String, 40, QStringLiteral("Mittel"), &lut,
                         QStringLiteral("Code"), QStringLiteral("Text"));
        t.onCalcFields = [](MemTable& tab) {
            Field& b = tab[QStringLiteral("Betrag")];
            // A null amount has to give a null result. Without this branch the calculated field
            // would get a number, and the test that expects null for every field would fail.
            if (b.isNull())
                tab[QStringLiteral("Doppelt")].clear();
            else
                tab[QStringLiteral("Doppelt")].setAsFloat(b.asFloat() * 2);
        };
        t.open();
    }

    // Declared before t because t is given its address; members are destroyed in reverse order, so
    // the lookup table outlives its user.
    MemTable lut{QStringLiteral("lut")};
    MemTable t{QStringLiteral("t")};
};

// Must match the sequence of the addField and addLookupField calls in SetUp; whoever adds a field
// there has to add it here at the same place.
const QStringList kFieldOrder{QStringLiteral("Name"),    QStringLiteral("Klein"),     QStringLiteral("Mittel"),
                              QStringLiteral("Gross"),   QStringLiteral("Betrag"),    QStringLiteral("Doppelt"),
                              QStringLiteral("Aktiv"),   QStringLiteral("Beginn"),    QStringLiteral("Zeitpunkt"),
                              QStringLiteral("Notiz"),   QStringLiteral("Daten"),     QStringLiteral("CodeText")};

TEST_P(RecordToJson, EveryFieldInOrderInGermanFormat)
{
    t.append();
    t[QStringLiteral("Name")].setValue(QStringLiteral("Jürgen \"JJ\" Groß"));
    t[QStringLiteral("Klein")].setValue(-7);
    t[QStringLiteral("Mittel")].setValue(3);
    // Larger than 32 bits can hold, so a conversion by way of int would show a wrong number.
    t[QStringLiteral("Gross")].setValue(qint64(5000000000LL));
    // The fraction .125 is exact in binary, so both this value and its double 2469134.25 have one
    // unambiguous text.
    t[QStringLiteral("Betrag")].setAsFloat(1234567.125);
    t[QStringLiteral("Aktiv")].setAsBoolean(true);
    t[QStringLiteral("Beginn")].setAsDateTime(EncodeDate(2024, 6, 15));
    // Date and time are added into one value. Beginn above has no time part and is expected as a
    // date alone, while this one shows the time as well.
    t[QStringLiteral("Zeitpunkt")].setAsDateTime(EncodeDate(2024, 1, 2) + EncodeTime(14, 30, 5));
    t[QStringLiteral("Notiz")].setValue(QStringLiteral("Zeile 1\nZeile 2"));
    // The length is given explicitly, and the last byte is a single 0xE4. That is no valid UTF-8,
    // but it is ä in Latin-1, which the expected text "ABä" reflects.
    t[QStringLiteral("Daten")].setValue(QByteArray("AB\xe4", 3));
    t.post();

    // The locale changes only after the record is posted, so here the conversion to JSON is what
    // runs under it. The destructor restores the settings even when the test skips.
    ScopedLocale loc(GetParam());
    if (!loc.ok())
        GTEST_SKIP() << "no decimal-comma locale installed on this machine";

    // The order is checked on the list of pairs because QJsonObject sorts its keys and would lose
    // it.
    const auto pairs = DataSetRecordToJsonPairs(t);
    QStringList names;
    for (const auto& p : pairs)
        names << p.first;
    EXPECT_EQ(names, kFieldOrder);

    QJsonObject o;
    // An entry present beforehand has to survive: the function adds to the object it gets and does
    // not start a new one. That explains the extra 1 in the size check.
    o.insert(QStringLiteral("Vorher"), 1);
    DataSetRecordToJson(t, o);
    EXPECT_EQ(o.size(), kFieldOrder.size() + 1);
    EXPECT_EQ(o.value(QStringLiteral("Vorher")), QJsonValue(1));
    EXPECT_EQ(o.value(QStringLiteral("Name")), QJsonValue(QStringLiteral("Jürgen \"JJ\" Groß")));
    // Numbers arrive as JSON strings in German notation without thousands separators; the Boolean
    // below is a real JSON Boolean.
    EXPECT_EQ(o.value(QStringLiteral("Klein")), QJsonValue(QStringLiteral("-7")));
    EXPECT_EQ(o.value(QStringLiteral("Mittel")), QJsonValue(QStringLiteral("3")));
    EXPECT_EQ(o.value(QStringLiteral("Gross")), QJsonValue(QStringLiteral("5000000000")));
    EXPECT_EQ(o.value(QStringLiteral("Betrag")), QJsonValue(QStringLiteral("1234567,125")));
    EXPECT_EQ(o.value(QStringLiteral("Doppelt")), QJsonValue(QStringLiteral("2469134,25")));
    EXPECT_EQ(o.value(QStringLiteral("Aktiv")), QJsonValue(true));
    EXPECT_EQ(o.value(QStringLiteral("Beginn")), QJsonValue(QStringLiteral("15.06.2024")));
    EXPECT_EQ(o.value(QStringLiteral("Zeitpunkt")), QJsonValue(QStringLiteral("02.01.2024 14:30:05")));
    EXPECT_EQ(o.value(QStringLiteral("Notiz")), QJsonValue(QStringLiteral("Zeile 1\nZeile 2")));
    EXPECT_EQ(o.value(QStringLiteral("Daten")), QJsonValue(QStringLiteral("ABä")));
    EXPECT_EQ(o.value(QStringLiteral("CodeText")), QJsonValue(QStringLiteral("Dreiß")));
}

TEST_P(RecordToJson, FloatsWithFifteenSignificantDigitsAndBooleanFalse)
{
    // Unlike in the previous test, the locale is set before the values are stored, so writing and
    // posting run under it too.
    ScopedLocale loc(GetParam());
    if (!loc.ok())
        GTEST_SKIP() << "no decimal-comma locale installed on this machine";
    const struct {
        double value;
        const char* text;
    } cases[] = {{12.5, "12,5"}, {0.1 + 0.2, "0,3"}, {-0.005, "-0,005"}, {100.0, "100"}, {1.0 / 3.0, "0,333333333333333"}};
    for (const auto& c : cases) {
        // Each case gets a row of its own, and after post() that new row is the current record
        // which the conversion reads.
        t.append();
        t[QStringLiteral("Betrag")].setAsFloat(c.value);
        t[QStringLiteral("Aktiv")].setAsBoolean(false);
        t.post();
        QJsonObject o;
        DataSetRecordToJson(t, o);
        EXPECT_EQ(o.value(QStringLiteral("Betrag")).toString(), QString::fromUtf8(c.text)) << c.value;
        EXPECT_EQ(o.value(QStringLiteral("Aktiv")), QJsonValue(false));
    }
}

TEST_P(RecordToJson, NullFieldsOfEveryKindAreJsonNull)
{
    ScopedLocale loc(GetParam());
    if (!loc.ok())
        GTEST_SKIP() << "no decimal-comma locale installed on this machine";
    // The row is posted without any value. The lookup then has no key to search for, and the
    // calculation clears its field, so even the derived fields are null.
    t.append();
    t.post();
    const auto pairs = DataSetRecordToJsonPairs(t);
    // Stops here on a wrong count, since the loop below would pass without checking anything if
    // the list were empty.
    ASSERT_EQ(pairs.size(), kFieldOrder.size());
    for (const auto& p : pairs)
        EXPECT_TRUE(p.second.isNull()) << p.first.toStdString();
    // A null Boolean is null, not false; the text of the JSON says so.
    QJsonObject o;
    DataSetRecordToJson(t, o);
    EXPECT_TRUE(QJsonDocument(o).toJson(QJsonDocument::Compact).contains("\"Aktiv\":null"));
}

// SystemGerman may be skipped on a machine without a fitting locale; CommaFacet brings its own
// facet, so the decimal comma is still covered there.
INSTANTIATE_TEST_SUITE_P(Locales, RecordToJson,
                         ::testing::Values(LocaleKind::C, LocaleKind::SystemGerman, LocaleKind::CommaFacet),
                         ::testing::PrintToStringParamName());

// ---------------------------------------------------------------------------------
// CopyEditableFields

TEST(CopyEditableFields, CopiesOnlyWritableDataFieldsWithAValue)
{
    MemTable src(QStringLiteral("src"));
    src.addField(QStringLiteral("A"), FieldType::String, 20);
    src.addField(QStringLiteral("Gesperrt"), FieldType::String, 20).readOnly = true;
    src.addField(QStringLiteral("Berechnet"), FieldType::Int32, 0, FieldKind::Calculated);
    src.addField(QStringLiteral("Schluessel"), FieldType::Int32);
    src.addField(QStringLiteral("Leer"), FieldType::String, 20);
    src.addField(QStringLiteral("NurQuelle"), FieldType::String, 20);
    src.addField(QStringLiteral("Betrag"), FieldType::Float);
    // The value 99 differs from the 1 preset in the target, so a copied calculated field would be
    // noticed.
    src.onCalcFields = [](MemTable& t) { t[QStringLiteral("Berechnet")].setAsInteger(99); };
    src.open();
    src.append();
    src[QStringLiteral("A")].setValue(QStringLiteral("neu"));
    src[QStringLiteral("Schluessel")].setValue(42);
    src[QStringLiteral("Betrag")].setAsFloat(2.5);
    src.post();
    // The lock is lifted just long enough to store a value and is then set again. The source field
    // is thus not null, and the lock is the one reason left for skipping it.
    src[QStringLiteral("Gesperrt")].readOnly = false;
    src.edit();
    src[QStringLiteral("Gesperrt")].setValue(QStringLiteral("geheim"));
    src.post();
    src[QStringLiteral("Gesperrt")].readOnly = true;

    MemTable dst(QStringLiteral("dst"));
    // The spelling differs from the source field A, since fields are matched by name without
    // regard to case.
    dst.addField(QStringLiteral("a"), FieldType::String, 20);
    dst.addField(QStringLiteral("Gesperrt"), FieldType::String, 20);
    dst.addField(QStringLiteral("Berechnet"), FieldType::Int32);
    dst.addField(QStringLiteral("SCHLUESSEL"), FieldType::Int32);
    dst.addField(QStringLiteral("Leer"), FieldType::String, 20);
    dst.addField(QStringLiteral("Betrag"), FieldType::Float);
    dst.open();
    dst.append();
    // The target row is preset with values unlike those of the source, so each one that stays
    // proves that the field was skipped.
    dst[QStringLiteral("a")].setValue(QStringLiteral("alt"));
    dst[QStringLiteral("Gesperrt")].setValue(QStringLiteral("bleibt"));
    dst[QStringLiteral("Berechnet")].setValue(1);
    dst[QStringLiteral("Schluessel")].setValue(7);
    dst[QStringLiteral("Leer")].setValue(QStringLiteral("bleibt auch"));

    // The key is spelled in three ways, in the source, the target and this list of exclusions, and
    // must still be recognised. The target is in the middle of an append here; the function fills
    // the open row and the caller posts it.
    EXPECT_TRUE(CopyEditableFields(src, dst, {QStringLiteral("schluessel")}));
    dst.post();
    EXPECT_EQ(dst[QStringLiteral("A")].asString(), QStringLiteral("neu"));
    EXPECT_EQ(dst[QStringLiteral("Gesperrt")].asString(), QStringLiteral("bleibt"));   // read-only in the source
    EXPECT_EQ(dst[QStringLiteral("Berechnet")].asInteger(), 1);                        // calculated in the source
    EXPECT_EQ(dst[QStringLiteral("Schluessel")].asInteger(), 7);                       // excluded
    EXPECT_EQ(dst[QStringLiteral("Leer")].asString(), QStringLiteral("bleibt auch"));  // null in the source
    EXPECT_DOUBLE_EQ(dst[QStringLiteral("Betrag")].asFloat(), 2.5);
}

TEST(CopyEditableFields, ARefusedValueReachesTheCaller)
{
    MemTable src, dst;
    src.addField(QStringLiteral("A"), FieldType::String, 20);
    src.open();
    src.append();
    src[QStringLiteral("A")].setValue(QStringLiteral("x"));
    src.post();
    // The error must pass through to the caller, in contrast to CopyDataSetRows, which shows field
    // errors as messages and carries on.
    dst.addField(QStringLiteral("A"), FieldType::String, 20).onValidate = [](Field&, const QVariant&) {
        throw DataError(QStringLiteral("abgelehnt"));
    };
    dst.open();
    dst.append();
    EXPECT_THROW(CopyEditableFields(src, dst, {}), DataError);
}

// ---------------------------------------------------------------------------------
// CopyDataSetRows

class CopyRows : public ::testing::Test {
protected:
    // Source and target share three fields whose names differ in case, and each has one field the
    // other lacks. Summe is ten times id and shows whether calculation ran again after the copy.
    void SetUp() override
    {
        source.addField(QStringLiteral("ID"), FieldType::Int32);
        source.addField(QStringLiteral("Name"), FieldType::String, 30);
        source.addField(QStringLiteral("Mitgliedsprefix"), FieldType::String, 10);
        source.addField(QStringLiteral("NurQuelle"), FieldType::String, 10);
        source.open();

        target.addField(QStringLiteral("id"), FieldType::Int32);
        target.addField(QStringLiteral("NAME"), FieldType::String, 30);
        target.addField(QStringLiteral("MitgliedsPrefix"), FieldType::String, 10);
        target.addField(QStringLiteral("NurZiel"), FieldType::String, 10);
        target.addField(QStringLiteral("Summe"), FieldType::Int32, 0, FieldKind::Calculated);
        target.onCalcFields = [](MemTable& t) {
            t[QStringLiteral("Summe")].setAsInteger(t[QStringLiteral("id")].asInteger() * 10);
        };
        for (const char* n : {"id", "NAME", "MitgliedsPrefix"}) {
            // Records the name of each changed field and counts events that arrive while controls
            // are enabled or automatic calculation is on. During a copy that count must stay at 0.
            target[QString::fromLatin1(n)].onChange = [this](Field& f) {
                changes << f.name();
                if (!f.dataSet().controlsDisabled() || f.dataSet().autoCalcFields)
                    ++changesWithControlsOn;
            };
        }
        target.open();
    }

    // Without the last argument the prefix is stored as null, which the tests use to follow null
    // values through the copy.
    void addSource(int id, const QString& name, const QVariant& prefix = QVariant())
    {
        source.append();
        source[QStringLiteral("ID")].setValue(id);
        source[QStringLiteral("Name")].setValue(name);
        source[QStringLiteral("Mitgliedsprefix")].setValue(prefix);
        source[QStringLiteral("NurQuelle")].setValue(QStringLiteral("q"));
        source.post();
    }
    void addTarget(int id, const QString& name, const QString& only)
    {
        target.append();
        target[QStringLiteral("id")].setValue(id);
        target[QStringLiteral("NAME")].setValue(name);
        target[QStringLiteral("NurZiel")].setValue(only);
        target.post();
        // Filling the rows fires the same change events, so the records are reset here; what a
        // test finds later stems from the copy alone.
        changes.clear();
        changesWithControlsOn = 0;
    }
    // Reads one field over all rows and returns to the former row, so a later check of recNo()
    // still sees where the copy left the table. Null values appear as empty strings.
    QStringList column(const QString& field)
    {
        QStringList out;
        const int keep = target.recNo();
        for (target.first(); !target.eof(); target.next())
            out << target[field].asString();
        target.setRecNo(keep);
        return out;
    }
    // Checks that a copy leaves no trace on the table's working state: controls enabled,
    // calculation on and no row left open for editing. It fits only tests that start with
    // automatic calculation on.
    void expectRestored()
    {
        EXPECT_EQ(changesWithControlsOn, 0);
        EXPECT_EQ(target.disableControlsCount(), 0);
        EXPECT_TRUE(target.autoCalcFields);
        EXPECT_EQ(target.state(), TableState::Browse);
    }

    MemTable source{QStringLiteral("Police")};
    MemTable target{QStringLiteral("q_antrag")};
    QStringList changes;
    int changesWithControlsOn = 0;   // field events while controls or calculation were on
    RecordingPresenter messages;
};

TEST_F(CopyRows, ReplaceCopiesEveryRowByNameWithEventsAndTrimsThePrefix)
{
    addTarget(1, QStringLiteral("alt"), QStringLiteral("weg"));
    addTarget(2, QStringLiteral("alt2"), QStringLiteral("weg"));
    addSource(10, QStringLiteral("Erster"), QStringLiteral("  RN-  "));
    addSource(20, QStringLiteral("Zweiter"));
    addSource(30, QStringLiteral("Dritter"), QStringLiteral("\tKX "));
    // The copy has to begin at the first source row by itself; starting from the current row would
    // transfer only the last one.
    source.last();

    CopyDataSetRows(target, source, true);

    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(column(QStringLiteral("ID")), (QStringList{QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("30")}));
    EXPECT_EQ(column(QStringLiteral("Name")),
              (QStringList{QStringLiteral("Erster"), QStringLiteral("Zweiter"), QStringLiteral("Dritter")}));
    EXPECT_EQ(column(QStringLiteral("Mitgliedsprefix")), (QStringList{QStringLiteral("RN-"), QString(), QStringLiteral("KX")}));
    // The old rows held "weg" here. Nulls show that they were removed and not overwritten in
    // place.
    EXPECT_EQ(column(QStringLiteral("NurZiel")), (QStringList{QString(), QString(), QString()}));
    EXPECT_EQ(target.recNo(), 1);
    // Row one has id 10, hence 100. Calculation is off during the copy, so the value has to be
    // worked out again afterwards.
    EXPECT_EQ(target[QStringLiteral("Summe")].asInteger(), 100);   // refreshed after the copy
    // Every copied field fired its change event; null values are taken as well.
    EXPECT_EQ(changes.count(QStringLiteral("id")), 3);
    EXPECT_EQ(changes.count(QStringLiteral("NAME")), 3);
    // One of the three prefixes is null, and the test leaves open whether setting null on a new
    // row counts as a change; the two real values must fire.
    EXPECT_GE(changes.count(QStringLiteral("MitgliedsPrefix")), 2);
    expectRestored();
}

TEST_F(CopyRows, MergeWritesIntoTheFirstRowAndKeepsTheOtherFields)
{
    addTarget(1, QStringLiteral("alt"), QStringLiteral("bleibt"));
    addTarget(2, QStringLiteral("zwei"), QStringLiteral("auch"));
    // Puts the target on its second row, so the result shows that merging goes to the first row
    // and not to the current one.
    target.last();
    addSource(5, QStringLiteral("Police"), QStringLiteral(" WD "));

    CopyDataSetRows(target, source, false);

    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(target.recordCount(), 2);
    // Only the first row takes the source values: id 1 becomes 5, and row 2 is untouched.
    EXPECT_EQ(column(QStringLiteral("id")), (QStringList{QStringLiteral("5"), QStringLiteral("2")}));
    EXPECT_EQ(column(QStringLiteral("NurZiel")), (QStringList{QStringLiteral("bleibt"), QStringLiteral("auch")}));
    EXPECT_EQ(column(QStringLiteral("MitgliedsPrefix")), (QStringList{QStringLiteral("WD"), QString()}));
    EXPECT_EQ(target.recNo(), 1);
    EXPECT_EQ(changes.count(QStringLiteral("NAME")), 1);
    expectRestored();
}

TEST_F(CopyRows, MergeIntoAnEmptyTargetAddsTheRow)
{
    addSource(5, QStringLiteral("Police"));
    CopyDataSetRows(target, source, false);
    EXPECT_EQ(target.recordCount(), 1);
    EXPECT_EQ(target[QStringLiteral("id")].asInteger(), 5);
    expectRestored();
}

// Merging an empty source is a no-op, while replacing with it still clears the target. Neither
// case is an error, so no message may appear.
TEST_F(CopyRows, EmptySourceEmptiesInReplaceModeAndKeepsInMergeMode)
{
    addTarget(1, QStringLiteral("alt"), QStringLiteral("x"));
    CopyDataSetRows(target, source, false);
    EXPECT_EQ(column(QStringLiteral("NAME")), QStringList{QStringLiteral("alt")});
    expectRestored();

    CopyDataSetRows(target, source, true);
    EXPECT_EQ(target.recordCount(), 0);
    EXPECT_TRUE(messages.texts().isEmpty());
    expectRestored();
}

TEST_F(CopyRows, AFieldErrorIsShownAndTheCopyGoesOn)
{
    // Refuses one particular name, so one field of the first row fails while its neighbours and
    // the second row are accepted.
    target[QStringLiteral("NAME")].onValidate = [](Field&, const QVariant& v) {
        if (v.toString() == QLatin1String("Falsch"))
            throw DataError(QStringLiteral("Name unzulässig"));
    };
    addSource(1, QStringLiteral("Falsch"), QStringLiteral("P"));
    addSource(2, QStringLiteral("Richtig"));

    CopyDataSetRows(target, source, true);

    // The message shows the field name in the spelling of the source, Name, not the NAME of the
    // target.
    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Fehler beim Laden des Felder [Name]: Name unzulässig")});
    EXPECT_EQ(column(QStringLiteral("id")), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    // The refused field stays null, but its row is posted with the id and the prefix.
    EXPECT_EQ(column(QStringLiteral("NAME")), (QStringList{QString(), QStringLiteral("Richtig")}));
    EXPECT_EQ(column(QStringLiteral("MitgliedsPrefix")), (QStringList{QStringLiteral("P"), QString()}));
    expectRestored();
}

TEST_F(CopyRows, ARowThatCannotBePostedEndsTheCopyWithTheTableUsable)
{
    // Fails at the post of the second row, after its fields were set. Unlike a field error, this
    // ends the whole copy.
    target.beforePost = [](MemTable& t) {
        if (t[QStringLiteral("id")].asInteger() == 2)
            throw DataError(QStringLiteral("Speichern verweigert"));
    };
    addSource(1, QStringLiteral("Eins"));
    addSource(2, QStringLiteral("Zwei"));
    addSource(3, QStringLiteral("Drei"));

    CopyDataSetRows(target, source, true);

    EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Fehler beim Laden eines Datasets: Speichern verweigert")});
    // Row 1 was already posted and stays, row 2 is dropped and row 3 is not reached. The check for
    // Browse state below confirms that the unfinished row does not remain open.
    EXPECT_EQ(column(QStringLiteral("id")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(target.recNo(), 1);
    expectRestored();
}

TEST_F(CopyRows, AutomaticCalculationStaysAsTheCallerHadIt)
{
    // The copy must put back the setting it found rather than switch calculation on.
    // expectRestored() expects true, so this test checks the members directly.
    target.autoCalcFields = false;
    addSource(1, QStringLiteral("Eins"));
    CopyDataSetRows(target, source, true);
    EXPECT_FALSE(target.autoCalcFields);
    EXPECT_EQ(target.disableControlsCount(), 0);
}

// ---------------------------------------------------------------------------------
// LoadVirtualTableFromFile

class LoadFromFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a usable directory.
        ASSERT_TRUE(dir.isValid());
        table.addField(QStringLiteral("Nr"), FieldType::Int32);
        table.addField(QStringLiteral("Name"), FieldType::String, 30);
        table.addField(QStringLiteral("NurTabelle"), FieldType::String, 10);
        table.open();
        table.append();
        // The row 99/bisher is the marker by which the tests recognise that the former contents
        // were kept.
        table[QStringLiteral("Nr")].setValue(99);
        table[QStringLiteral("Name")].setValue(QStringLiteral("bisher"));
        table.post();
    }
    // A table file written by the table layer itself.
    QString writeFile(int rows)
    {
        MemTable f;
        // Field order and spelling differ from the table, so values assigned by position would
        // land in the wrong fields. NurDatei has no counterpart in the table and must be ignored.
        f.addField(QStringLiteral("NAME"), FieldType::String, 30);
        f.addField(QStringLiteral("nr"), FieldType::Int32);
        f.addField(QStringLiteral("NurDatei"), FieldType::Float);
        f.open();
        for (int i = 1; i <= rows; ++i) {
            f.append();
            f[QStringLiteral("nr")].setValue(i);
            f[QStringLiteral("NAME")].setValue(QStringLiteral("Zeile %1 äöü").arg(i));
            f[QStringLiteral("NurDatei")].setAsFloat(i + 0.5);
            f.post();
        }
        // The row count is part of the file name, so a second call with the same count writes to
        // the same path.
        const QString path = dir.filePath(QStringLiteral("t%1.vtd").arg(rows));
        SaveTableFile(f, path);
        // ASSERT macros need a void function, and this one returns the path, so the check is a
        // non-fatal one.
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        return path;
    }
    QStringList names()
    {
        QStringList out;
        // Leaves the table behind its last row; a test that reads a current row afterwards has to
        // move back first.
        for (table.first(); !table.eof(); table.next())
            out << table[QStringLiteral("Nr")].asString() + QLatin1Char('/') + table[QStringLiteral("Name")].asString();
        return out;
    }

    QTemporaryDir dir;
    MemTable table{QStringLiteral("Maklerdaten")};
    RecordingPresenter messages;
};

TEST_F(LoadFromFile, MissingFileGivesTrueAndKeepsTheRows)
{
    // True is the result for a missing file. The tests below get false for an empty, a loaded and
    // an unreadable file, so the return value does not tell success from failure.
    EXPECT_TRUE(LoadVirtualTableFromFile(table, dir.filePath(QStringLiteral("fehlt.vtd"))));
    EXPECT_EQ(names(), QStringList{QStringLiteral("99/bisher")});
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(table.disableControlsCount(), 0);
    EXPECT_TRUE(table.autoCalcFields);
}

TEST_F(LoadFromFile, FileWithoutRowsGivesFalseAndKeepsTheRows)
{
    // The file is well formed but holds no rows; that neither clears the table nor raises a
    // message.
    EXPECT_FALSE(LoadVirtualTableFromFile(table, writeFile(0)));
    EXPECT_EQ(names(), QStringList{QStringLiteral("99/bisher")});
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(LoadFromFile, RowsOfTheFileReplaceTheTableFieldByName)
{
    int changes = 0;
    table[QStringLiteral("Name")].onChange = [&](Field&) { ++changes; };
    EXPECT_FALSE(LoadVirtualTableFromFile(table, writeFile(2)));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("1/Zeile 1 äöü"), QStringLiteral("2/Zeile 2 äöü")}));
    // Two rows were loaded, and each set the name once.
    EXPECT_EQ(changes, 2);
    // Needed because names() has run to the end of the table.
    table.first();
    EXPECT_TRUE(table[QStringLiteral("NurTabelle")].isNull());
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(table.disableControlsCount(), 0);
    EXPECT_TRUE(table.autoCalcFields);
}

TEST_F(LoadFromFile, DamagedOrForeignFileIsShownAndKeepsTheRows)
{
    const QString empty = dir.filePath(QStringLiteral("leer.vtd"));
    // The temporary object creates the file and closes it at the end of the statement, leaving a
    // length of zero.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString foreign = dir.filePath(QStringLiteral("fremd.vtd"));
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Dies ist keine Tabellendatei\n");
    }
    QString truncated = dir.filePath(QStringLiteral("kurz.vtd"));
    {
        // The block closes both files before the loop starts, so the shortened copy is completely
        // written when it is loaded.
        QFile whole(writeFile(3));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile f(truncated);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Drops the last five bytes, so the file starts like a genuine one and breaks off at its
        // end. As the old rows must survive, the table may not be cleared before the file has been
        // read in full.
        f.write(bytes.left(bytes.size() - 5));
    }
    for (const QString& path : {empty, foreign, truncated}) {
        // Each file has to produce exactly one message of its own, so those of the previous pass
        // are removed.
        messages.clear();
        EXPECT_FALSE(LoadVirtualTableFromFile(table, path)) << path.toStdString();
        EXPECT_EQ(names(), QStringList{QStringLiteral("99/bisher")}) << path.toStdString();
        // Stops the test if no message came, before the next line looks at the last one.
        ASSERT_EQ(messages.texts().size(), 1) << path.toStdString();
        EXPECT_TRUE(messages.lastText().startsWith(QStringLiteral("Fehler beim Laden: "))) << messages.lastText().toStdString();
        EXPECT_EQ(table.disableControlsCount(), 0);
        EXPECT_EQ(table.state(), TableState::Browse);
    }
}

}  // namespace
