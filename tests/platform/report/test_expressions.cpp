// Expressions and display formats of text objects, as they come out of a prepared report.
#include "report_testutil.h"

#include "platform/format/format.h"
#include "platform/report/report_expression.h"
#include "platform/report/report_functions.h"

#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Checks how text with bracketed expressions is evaluated and formatted, mostly by printing one
// text object through a full report. The fixture holds a single record and the date functions, and
// print loads a new one-object template into the same report on every call, so one test can run a
// whole table of cases. Broken expressions must raise a ReportError that names the object. The
// later tests bypass the fixture: one evaluates the rounding texts of the templates on disk
// against a context that answers every field with the same number, the other compares report
// values directly.
class ExpressionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One record with a value of each kind. The last two fields are null, one text and one
        // number, to show how missing values print and calculate.
        antrag = MakeTable(QStringLiteral("Formulardaten"),
                           {{QStringLiteral("name")},
                            {QStringLiteral("vorname")},
                            {QStringLiteral("Zahlweise"), FieldType::Int32},
                            {QStringLiteral("Beitrag"), FieldType::Float},
                            {QStringLiteral("geburtsdatum"), FieldType::DateTime},
                            {QStringLiteral("AbbuchungErsten"), FieldType::Bool},
                            {QStringLiteral("leer")},
                            {QStringLiteral("Zahl"), FieldType::Float}},
                           {{QStringLiteral("Müller"), QStringLiteral("Anna"), 1, 1234.5, EncodeDate(1980, 3, 5), true,
                             QVariant(), QVariant()}});
        antrag->fieldByName(QStringLiteral("Beitrag")).displayFormat = QStringLiteral("#,##0.00 EUR");
        report.dataSets().add(rds::Antrag, QStringLiteral("Alle Daten des Antrages"), antrag.get());
        // Registered with a null table on purpose: the name is known, so using it is no error, but
        // there is nothing to print.
        report.dataSets().add(rds::Risikotraeger, QStringLiteral("Der Risikoträger des Vertrages"), nullptr);
        RegisterDateFunctions(report);
    }

    // One text object "Memo1" with the given text and format; returns the printed text.
    QString print(const QString& text, const QString& format = QString(), bool expressions = true)
    {
        QString attrs = QStringLiteral("name=\"Memo1\" left=\"0\" top=\"0\" width=\"150\" height=\"6\"");
        // The format goes into an XML attribute, so quotes and angle brackets must be escaped.
        if (!format.isEmpty())
            attrs += QStringLiteral(" format=\"%1\"").arg(format.toHtmlEscaped());
        if (!expressions)
            attrs += QStringLiteral(" expressions=\"0\"");
        // Both values are passed in one call to arg, which fills the placeholders in a single
        // pass, so a "%1" inside the printed text is left alone. The text is escaped because
        // expressions contain quotes and comparison signs.
        report.loadFromBytes(PageXml(QStringLiteral("<data name=\"Daten1\" height=\"8\"><text %1>%2</text></data>")
                                         .arg(attrs, text.toHtmlEscaped())));
        PreparedReport p = report.prepare();
        return p.pageText(0);
    }

    std::unique_ptr<MemTable> antrag;
    // Reused by every print call of a test. Loading replaces the template, while the datasets and
    // functions stay registered.
    Report report;
};

struct Case {
    const char* text;
    // An empty string means that the object gets no format attribute at all.
    const char* format;
    const char* expected;
};

TEST_F(ExpressionTest, ValuesAndFormats)
{
    // Division with div cuts off towards zero, so -7 div 2 is -3, and mod takes the sign of the
    // left operand, so -7 mod -2 is -1. Operands lose their decimals first: 7.9 div 2.9 becomes 7
    // div 2, which is 3, whereas rounding would give 8 div 3, which is 2. The very large results
    // show fifteen significant digits followed by zeros.
    const Case cases[] = {
        {"[frxDBAntrag.\"name\"]", "", "Müller"},
        {"[FRXDBANTRAG.\"NAME\"]", "", "Müller"},
        {"Herr [<frxDBAntrag.\"vorname\"> + ' ' + frxDBAntrag.\"name\"]!", "", "Herr Anna Müller!"},
        {"[1 + 2 * 3]", "", "7"},
        {"[(1 + 2) * 3]", "", "9"},
        {"[7 / 2] [7 div 2] [7 mod 2] [-7 div 2]", "", "3,5 3 1 -3"},
        // the edges of the whole 64-bit numbers still divide
        {"[9 div -1] [-7 mod -2] [-9223372036854775808 mod -1] [7.9 div 2.9]", "", "-9 -1 0 3"},
        {"[-9223372036854775808 div 1]", "#,##0", "-9.223.372.036.854.780.000"},
        {"[9223372036854774784 div -1]", "#,##0", "-9.223.372.036.854.770.000"},
        // the field's own display format applies to a field alone ...
        {"[frxDBAntrag.\"Beitrag\"]", "", "1.234,50 EUR"},
        // ... the object's format wins over it and applies to calculated values too
        {"[frxDBAntrag.\"Beitrag\"]", "0.0", "1234,5"},
        {"[frxDBAntrag.\"Beitrag\" * 2]", "#,##0.00", "2.469,00"},
        {"[frxDBAntrag.\"geburtsdatum\"]", "dd.mm.yyyy", "05.03.1980"},
        {"[frxDBAntrag.\"geburtsdatum\"]", "d. mmmm yyyy", "5. März 1980"},
        {"[frxDBAntrag.\"AbbuchungErsten\"]", "ja,nein", "ja"},
        {"[IIF(frxDBAntrag.\"Zahlweise\" = 1, 'jährlich', 'monatlich')]", "", "jährlich"},
        {"[frxDBAntrag.\"Zahlweise\" <> 1]", "", "Nein"},
        {"[(frxDBAntrag.\"Zahlweise\" >= 1) and (frxDBAntrag.\"name\" = 'Müller')]", "", "Ja"},
        {"[frxDBAntrag.\"Zahlweise\" > 0 and frxDBAntrag.\"Beitrag\" < 1000 or frxDBAntrag.\"name\" = 'Müller']", "", "Ja"},
        {"[not (frxDBAntrag.\"Zahlweise\" = 1)]", "", "Nein"},
        {"['Preis: ' + 12.5]", "", "Preis: 12,5"},
        {"['It''s [ok]']", "", "It's [ok]"},
        {"[FormatFloat('#,##0.00', 1234.5)]", "", "1.234,50"},
        {"[FormatDateTime('dd.mm.yyyy', frxDBAntrag.\"geburtsdatum\")]", "", "05.03.1980"},
        {"[Trim('  x  ')]|", "", "x|"},
        {"Beitrag [LowerCase('Vierteljährlich')]", "", "Beitrag vierteljährlich"},
        {"<[LowerCase(frxDBAntrag.\"leer\")]>", "", "<>"},
        // null fields print empty and count as 0 in arithmetic
        {"<[frxDBAntrag.\"leer\"]>", "", "<>"},
        {"[frxDBAntrag.\"Zahl\" + 1]", "", "1"},
        {"[frxDBAntrag.\"Zahl\"]", "#,##0.00", ""},
        {"<[FormatFloat('#,##0.00', frxDBAntrag.\"Zahl\")]>", "", "<>"},
        // a registered dataset without a table prints empty
        {"<[frxDBRisikotraeger.\"Name\"]>", "", "<>"},
        {"[AddMonth(frxDBAntrag.\"geburtsdatum\", 1)]", "dd.mm.yyyy", "05.04.1980"},
        {"Seite [Page#] von [TotalPages#]", "", "Seite 1 von 1"},
        {"[frxDBAntrag.\"geburtsdatum\" + 1]", "dd.mm.yyyy", "06.03.1980"},
        // a date minus a date is a number of days
        {"[AddMonth(frxDBAntrag.\"geburtsdatum\", 1) - frxDBAntrag.\"geburtsdatum\"]", "", "31"},
        {"[frxDBAntrag.\"geburtsdatum\" > 29000]", "", "Ja"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both sides are compared as UTF-8 strings, which keeps umlauts readable in a failure
        // message.
        EXPECT_EQ(print(QString::fromUtf8(c.text), QString::fromUtf8(c.format)).toStdString(), std::string(c.expected));
    }
}

TEST_F(ExpressionTest, BracketsArePrintedAsTheyAreWhenExpressionsAreOff)
{
    // With expressions on, the same text would be refused for its missing closing bracket.
    EXPECT_EQ(print(QStringLiteral("[kein Ausdruck"), QString(), false), QStringLiteral("[kein Ausdruck"));
}

TEST_F(ExpressionTest, RegisteredFunctionsAreAnsweredByTheCallback)
{
    // A function must be declared before the callback is consulted for it. The second argument is
    // the group it belongs to.
    report.addFunction(QStringLiteral("function Anrede(g: integer): string"), QStringLiteral("Text"));
    QStringList calls;
    // The fixture has already installed the date functions. Keeping the earlier callback and
    // passing unknown names on to it lets both sets work side by side.
    ReportUserFunction previous = report.userFunction();
    report.setUserFunction([&](const QString& name, const ReportValueList& args, ReportValue& out) {
        calls << name;
        // The name arrives as it is written in the template, not as declared, so the comparison
        // has to ignore case.
        if (name.compare(QStringLiteral("anrede"), Qt::CaseInsensitive) == 0) {
            out = ReportValue::text(args.value(0).toNumber() == 1 ? QStringLiteral("Herr") : QStringLiteral("Frau"));
            return true;
        }
        return previous(name, args, out);
    });
    // Zahlweise is 1 in the record, which selects "Herr", and one day after 5 March 1980 is the
    // 6th.
    EXPECT_EQ(print(QStringLiteral("[ANREDE(frxDBAntrag.\"Zahlweise\")] [addday(frxDBAntrag.\"geburtsdatum\", 1)]"),
                    QStringLiteral("")),
              QStringLiteral("Herr 06.03.1980"));
    // Each function is called exactly once and from left to right, with the spelling of the
    // template.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("ANREDE"), QStringLiteral("addday")}));
}

TEST_F(ExpressionTest, AFunctionThatIsNotDeclaredIsNeverAskedOf)
{
    bool asked = false;
    // This callback would accept any name, so the error below can only come from the check of the
    // declaration.
    report.setUserFunction([&](const QString&, const ReportValueList&, ReportValue&) {
        asked = true;
        return true;
    });
    try {
        print(QStringLiteral("[Geheim(1)]"));
        FAIL() << "expected an error";
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Unbekannte Funktion 'Geheim'"))) << e.what();
    }
    EXPECT_FALSE(asked);
}

struct ErrorCase {
    const char* text;
    const char* fragment;
};

TEST_F(ExpressionTest, BrokenExpressionsGiveAnErrorNamingTheObject)
{
    // Some cases are less obvious. An open quote swallows the closing bracket, so the bracket is
    // what gets reported. 9223372036854775808 is one above the largest signed 64-bit number, and
    // the smallest one divided by -1 would give just that value. 1e300 * 1e300 overflows to
    // infinity, and the difference of two infinities is not a number.
    const ErrorCase cases[] = {
        {"[1 +]", "endet zu früh"},
        {"[frxDBAntrag.\"name\"", "fehlt ']'"},
        {"[(1 + 2]", "')' fehlt"},
        {"['offen]", "fehlt ']'"},
        {"[1 ; 2]", "unerlaubtes Zeichen ';'"},
        {"[frxDBAntrag.\"Unbekannt\"]", "Das Feld 'Unbekannt' gibt es in der Datenquelle 'frxDBAntrag' nicht"},
        {"[frxDBNix.\"x\"]", "Unbekannte Datenquelle 'frxDBNix'"},
        {"[Foo(1)]", "Unbekannte Funktion 'Foo'"},
        {"[Irgendwas]", "Unbekannter Name 'Irgendwas'"},
        {"[1 / 0]", "Division durch 0"},
        {"[7 mod 0]", "Division durch 0"},
        // div and mod count in whole 64-bit numbers: what lies beyond is refused, never wrapped
        {"[1e19 div -1]", "außerhalb des ganzzahligen Bereichs bei 'div'"},
        {"[-1e19 div 1]", "außerhalb des ganzzahligen Bereichs bei 'div'"},
        {"[9223372036854775808 div 1]", "außerhalb des ganzzahligen Bereichs bei 'div'"},
        {"[1 div 1e19]", "außerhalb des ganzzahligen Bereichs bei 'div'"},
        {"[-9223372036854775808 div -1]", "außerhalb des ganzzahligen Bereichs bei 'div'"},
        {"[1e300 mod -1]", "außerhalb des ganzzahligen Bereichs bei 'mod'"},
        {"[(1e300 * 1e300) div 2]", "außerhalb des ganzzahligen Bereichs bei 'div'"},
        {"[(1e300 * 1e300 - 1e300 * 1e300) mod 2]", "außerhalb des ganzzahligen Bereichs bei 'mod'"},
        {"[frxDBAntrag.\"name\" * 2]", "'Müller' ist keine Zahl"},
        {"[IIF(1, 2)]", "IIF erwartet 3"},
        {"[AddMonth(frxDBAntrag.\"name\", 1)]", "kein gültiges Datum"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            print(QString::fromUtf8(c.text));
            // Records the failure without leaving the loop, so the remaining cases are still
            // checked.
            ADD_FAILURE() << "no error";
        } catch (const ReportError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Memo1"))) << e.what();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.fragment))) << e.what();
        }
    }
}

// Every field of every dataset holds the same number.
class OneNumberContext : public ExpressionContext {
public:
    explicit OneNumberContext(double v) : m_value(v) {}
    // Dataset and field names are ignored, which lets any template text be evaluated without
    // building its tables.
    ReportValue fieldValue(const QString&, const QString&) override { return ReportValue::number(m_value); }
    bool systemValue(const QString&, ReportValue&) override { return false; }
    // Answering false means not handled. The IIF in the surcharge text still works, so it is
    // resolved without asking the context.
    bool callFunction(const QString&, const ReportValueList&, ReportValue&) override { return false; }

private:
    double m_value;
};

// The texts of the shipped templates that round amounts to cents with "div 1".
QStringList ShippedCentRoundingTexts()
{
    QStringList texts;
    const QDir dir(QStringLiteral(ZL24_SOURCE_DIR "/data/templates"));
    for (const QString& name : dir.entryList({QStringLiteral("*.fr3")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        // A file that cannot be opened is passed over. The caller requires at least one text, so
        // an empty result does not go unnoticed.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"text") {
                // Reads up to the closing tag, including text in nested elements, and leaves the
                // reader there for the next round.
                const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (text.contains(QStringLiteral("div 1")))
                    texts << text;
            }
        }
    }
    return texts;
}

// An amount so large that its cents leave the whole 64-bit numbers is refused; below that
// the rounding prints the amount itself.
TEST(ShippedTemplates, CentRoundingPrintsTheAmountOrRefuses)
{
    const QStringList texts = ShippedCentRoundingTexts();
    ASSERT_FALSE(texts.isEmpty());
    // The surcharge line prints the gross premium less the rounded amount less five other
    // premiums: with every field at v that is -5 v.
    struct Amount {
        double value;
        const char* amount;      // nullptr: refused
        const char* surcharge;
    };
    // An amount is multiplied by 100 to get cents. 9e16 gives 9e18, just below the limit of about
    // 9.22e18, while 1e17 gives 1e19 and is refused. The surcharge follows as minus five times the
    // amount, for 1234.5 that is -6172.5.
    const Amount amounts[] = {
        {1234.5, "1.234,50 EUR", "-6.172,50 EUR"},
        {9e16, "90.000.000.000.000.000,00 EUR", "-450.000.000.000.000.000,00 EUR"},
        {1e17, nullptr, nullptr},
        {-1e17, nullptr, nullptr},
        {1e300, nullptr, nullptr},
    };
    for (const QString& text : texts) {
        // Parsed once per text and evaluated for every amount, since evaluation takes its values
        // from the context alone.
        const std::vector<TextSegment> segments = ParseTemplateText(text);
        // The surcharge line is recognised by how it starts, so a change to the beginning of that
        // template text needs a change here.
        const bool surchargeLine = text.startsWith(QStringLiteral("[IIF("));
        for (const Amount& a : amounts) {
            SCOPED_TRACE(text.toStdString() + " with " + std::to_string(a.value));
            OneNumberContext ctx(a.value);
            QString out;
            try {
                // Puts the text together by hand: literal parts are taken over unchanged, and
                // expressions are replaced by their result.
                for (const TextSegment& seg : segments)
                    out += seg.isExpression ? seg.expression.evaluate(ctx).toText() : seg.literal;
                if (!a.amount)
                    ADD_FAILURE() << "printed " << out.toStdString();
                else
                    EXPECT_EQ(out.toStdString(), std::string(surchargeLine ? a.surcharge : a.amount));
            } catch (const ReportError& e) {
                // An error is right only for amounts without an expected text, and then it must be
                // the range error and no other.
                if (a.amount)
                    ADD_FAILURE() << e.what();
                else
                    EXPECT_TRUE(e.message().contains(QStringLiteral("außerhalb des ganzzahligen Bereichs"))) << e.what();
            }
        }
    }
}

TEST(ExpressionCompare, MixedKinds)
{
    // The text is read as a number here: 2 is less than 10, although "2" would sort after "10" as
    // text. The result is -1, 0 or 1.
    EXPECT_EQ(CompareReportValues(ReportValue::number(2), ReportValue::text(QStringLiteral("10"))), -1);
    EXPECT_EQ(CompareReportValues(ReportValue::text(QStringLiteral("b")), ReportValue::text(QStringLiteral("a"))), 1);
    // A null value equals 0, in line with how null fields count in arithmetic.
    EXPECT_EQ(CompareReportValues(ReportValue(), ReportValue::number(0)), 0);
    // Dates compare by their day number and, in the next line, true compares as 1.
    EXPECT_EQ(CompareReportValues(ReportValue::date(45000), ReportValue::number(45000)), 0);
    EXPECT_EQ(CompareReportValues(ReportValue::boolean(true), ReportValue::number(1)), 0);
}

}  // namespace
