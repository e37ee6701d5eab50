// The four date functions of the templates.
#include "report_testutil.h"

#include "platform/format/format.h"
#include "platform/report/report_functions.h"

#include <gtest/gtest.h>

using namespace zl24;
using namespace zl24::test;

namespace {

// Checks date arithmetic for report templates on two levels: direct calls to EvaluateDateFunction,
// and a report whose template text calls the functions. A table of DateCase rows covers month
// ends, leap years, negative counts and kept times, and further calls cover unknown names and
// unusable arguments. The last test registers the functions on a Report that already has a user
// function, then prepares a page that needs both.
struct DateCase {
    const char* function;
    const char* date;   // "dd.mm.yyyy[ hh:nn]"
    // Signed, so a negative count steps back: 15.01.2024 with -13 months gives 15.12.2022.
    int count;
    const char* expected;
};

TEST(ReportDateFunctions, Table)
{
    const DateCase cases[] = {
        {"AddMonth", "31.01.2024", 1, "29.02.2024"},     // leap year: last day of February
        {"AddMonth", "31.01.2023", 1, "28.02.2023"},
        {"AddMonth", "31.03.2024", -1, "29.02.2024"},    // back into a shorter month
        {"AddMonth", "30.11.2023", 3, "29.02.2024"},
        {"AddMonth", "15.01.2024", -13, "15.12.2022"},
        {"AddMonth", "31.01.2024 08:30", 1, "29.02.2024 08:30"},
        {"AddYear", "29.02.2024", 1, "28.02.2025"},
        {"AddYear", "29.02.2024", 4, "29.02.2028"},
        {"AddYear", "29.02.2024", -1, "28.02.2023"},
        {"AddYear", "01.07.2022 12:00", -2, "01.07.2020 12:00"},
        {"AddWeek", "01.03.2024", -1, "23.02.2024"},
        {"AddWeek", "26.12.2023 06:15", 1, "02.01.2024 06:15"},
        {"AddDay", "01.03.2024 13:45", -1, "29.02.2024 13:45"},   // 24 hours back, time kept
        {"AddDay", "28.02.2023 23:59", 1, "01.03.2023 23:59"},
        {"AddDay", "01.01.2024", 0, "01.01.2024"},
        {"ADDWEEK", "01.03.2024", 2, "15.03.2024"},                // any case
        {"addday", "31.12.2023", 1, "01.01.2024"},
    };
    for (const DateCase& c : cases) {
        // Names the failing row in the output, since all rows share the same assertions.
        SCOPED_TRACE(std::string(c.function) + " " + c.date + " " + std::to_string(c.count));
        ReportValue out;
        // A fatal failure here ends the whole table, because out would hold no usable result; a
        // wrong date further down only marks its row and the loop goes on.
        ASSERT_TRUE(EvaluateDateFunction(QString::fromLatin1(c.function),
                                         {ReportValue::date(StrToDateTime(QString::fromLatin1(c.date))), ReportValue::number(c.count)},
                                         out));
        ASSERT_TRUE(out.isDate());
        // A 10-character expectation has no time, so " 00:00" is added: "29.02.2024" is compared
        // as "29.02.2024 00:00". Rows without a time thus also prove that the result is at
        // midnight.
        EXPECT_EQ(FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), out.toDate()).toStdString(),
                  (QString::fromLatin1(c.expected) + (QString::fromLatin1(c.expected).size() == 10 ? QStringLiteral(" 00:00") : QString()))
                      .toStdString());
    }
}

TEST(ReportDateFunctions, OtherNamesAndBadArguments)
{
    ReportValue out;
    // An unknown name is reported by returning false, not by throwing, so a caller can try other
    // functions; ReportError is kept for a known name with a missing or unreadable argument.
    EXPECT_FALSE(EvaluateDateFunction(QStringLiteral("AddHour"), {ReportValue::date(1), ReportValue::number(1)}, out));
    EXPECT_THROW(EvaluateDateFunction(QStringLiteral("AddDay"), {ReportValue::date(1)}, out), ReportError);
    EXPECT_THROW(EvaluateDateFunction(QStringLiteral("AddDay"), {ReportValue::text(QStringLiteral("kein Datum")), ReportValue::number(1)}, out),
                 ReportError);
    // an empty date stays empty
    ASSERT_TRUE(EvaluateDateFunction(QStringLiteral("AddMonth"), {ReportValue(), ReportValue::number(1)}, out));
    EXPECT_TRUE(out.isNull());
    // a German date text and a count given as text are read
    ASSERT_TRUE(EvaluateDateFunction(QStringLiteral("AddMonth"),
                                     {ReportValue::text(QStringLiteral("31.01.2024")), ReportValue::text(QStringLiteral("1"))}, out));
    EXPECT_EQ(DateToStr(out.toDate()), QStringLiteral("29.02.2024"));
}

TEST(ReportDateFunctions, RegisteredOnTheReportWithTheirDeclarations)
{
    Report report;
    bool otherAsked = false;
    report.addFunction(QStringLiteral("function Zwei: integer"), QStringLiteral("Test"));
    report.setUserFunction([&](const QString& name, const ReportValueList&, ReportValue& out) {
        // Overwritten on each call, so it tells whether the latest name to arrive here was Zwei.
        otherAsked = name == u"Zwei";
        out = ReportValue::number(2);
        return otherAsked;
    });
    // Comes after setUserFunction on purpose: the handler set before must still be reached for
    // names other than the date functions.
    RegisterDateFunctions(report);
    QStringList decl;
    // The category filter leaves out Zwei, which was added under "Test". The comparison below also
    // fixes the order of the declarations.
    for (const auto& f : report.functions()) {
        if (f.category == u"Datum/Zeit")
            decl << f.declaration;
    }
    EXPECT_EQ(decl, (QStringList{QStringLiteral("function AddYear(date: TDateTime; count: integer): TDateTime"),
                                 QStringLiteral("function AddMonth(date: TDateTime; count: integer): TDateTime"),
                                 QStringLiteral("function AddWeek(date: TDateTime; count: integer): TDateTime"),
                                 QStringLiteral("function AddDay(date: TDateTime; count: integer): TDateTime")}));
    auto t = MakeTable(QStringLiteral("F"), {{QStringLiteral("vertragsbeginn"), FieldType::DateTime}},
                       {{EncodeDate(2024, 1, 31)}});
    // Only a raw pointer is passed and t keeps ownership, so the table must live until prepare()
    // has read it.
    report.dataSets().bind(rds::Antrag, t.get());
    report.loadFromBytes(PageXml(QStringLiteral(
        "<title name=\"T\" height=\"8\"><text name=\"E\" width=\"120\" height=\"6\" format=\"dd.mm.yyyy\">"
        "[AddMonth(frxDBAntrag.\"vertragsbeginn\", 1)] [AddYear(frxDBAntrag.\"vertragsbeginn\", Zwei)]</text></title>")));
    // From 31.01.2024, one month gives 29.02.2024, and Zwei supplies 2 years for 31.01.2026.
    EXPECT_EQ(report.prepare().pageText(0), QStringLiteral("29.02.2024 31.01.2026"));
    EXPECT_TRUE(otherAsked);
}

}  // namespace
