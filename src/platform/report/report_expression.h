#pragma once
// Expressions of report templates. A template never holds code: the only thing that
// is evaluated is an expression inside square brackets of a text object, the value
// expression of a check mark or picture, and the condition of a group header.
//
// Grammar (keywords and names without regard to case):
//   expr    := or
//   or      := and { ("or" | "xor") and }
//   and     := cmp { "and" cmp }
//   cmp     := add [ ("=" | "<>" | "<" | ">" | "<=" | ">=") add ]
//   add     := mul { ("+" | "-") mul }
//   mul     := unary { ("*" | "/" | "div" | "mod") unary }
//   unary   := ("-" | "not") unary | primary
//   primary := number | 'text' | "(" expr ")" | field | name [ "(" [expr {"," expr}] ")" ]
//   field   := dataset "." "Field" | "<" dataset "." "Field" ">"
// Texts are in single quotes ('' stands for one quote); numbers use a decimal point.
// "+" joins texts when either side is a text. System values: Page#, TotalPages#,
// Line#, Date, Time, Now, True, False, Null. Built-in functions: IIF(cond, a, b),
// FormatFloat(pattern, value), FormatDateTime(pattern, date), Trim(text); every
// other function is asked of the report's user-function handler.
#include "platform/report/report_value.h"

#include <QString>
#include <memory>
#include <vector>

namespace zl24 {

// What an expression may read while it runs.
class ExpressionContext {
public:
    virtual ~ExpressionContext() = default;
    // Value of a field of a named dataset; throws ReportError for an unknown dataset or field.
    virtual ReportValue fieldValue(const QString& dataSet, const QString& field) = 0;
    // System values (Page#, TotalPages#, Line#); false when the name is unknown.
    virtual bool systemValue(const QString& name, ReportValue& out) = 0;
    // Functions of the report's handler; false when no handler knows the name.
    virtual bool callFunction(const QString& name, const ReportValueList& args, ReportValue& out) = 0;
};

struct ExpressionNode;

class Expression {
public:
    Expression() = default;
    // Throws ReportError with a German description of the first syntax error.
    static Expression parse(const QString& text);

    ReportValue evaluate(ExpressionContext& context) const;
    bool isEmpty() const { return !m_root; }
    QString text() const { return m_text; }
    // True when the whole expression is one field reference.
    bool isSingleField(QString* dataSet = nullptr, QString* field = nullptr) const;

private:
    std::shared_ptr<const ExpressionNode> m_root;
    QString m_text;
};

// A text object's text: literal pieces and bracketed expressions.
struct TextSegment {
    QString literal;          // used when expression is empty
    Expression expression;
    bool isExpression = false;
};

// Splits a text at its square brackets. Brackets inside quoted texts of an expression
// and nested brackets are part of the expression. Throws ReportError for an opening
// bracket without its closing one or a broken expression.
std::vector<TextSegment> ParseTemplateText(const QString& text);

// Compares two values as the "=" and "<" operators do: -1, 0 or 1.
int CompareReportValues(const ReportValue& a, const ReportValue& b);

}  // namespace zl24
