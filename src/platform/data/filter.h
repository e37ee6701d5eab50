#pragma once
// The filter language of the in-memory table.
//
//   expression := term { OR term }
//   term       := factor { AND factor }
//   factor     := NOT factor | '(' expression ')' | predicate
//   predicate  := operand [ op operand | IS [NOT] NULL | [NOT] IN '(' operand {',' operand} ')'
//                           | [NOT] LIKE operand ]
//   op         := '=' | '<>' | '!=' | '<' | '<=' | '>' | '>='
//   operand    := field name | [field name] | 'text' | number | TRUE | FALSE | NULL
//
// Keywords and field names are matched without regard to case. Text is quoted with
// single quotes, a quote inside doubled ('O''Brien'). Numbers use the decimal point.
// LIKE: '%' stands for any run of characters, '_' for one character. A field alone
// is true when its value is true or a number other than 0.
// A comparison with null is false (use IS NULL). A constant compared with a field is
// read as a value of the field's type ("Datum > '01.01.2024'", "PLZ = 12345").
// The case-insensitive option applies to text comparisons, IN and LIKE.
#include "platform/data/memtable.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace zl24 {

class FilterExpression {
public:
    FilterExpression();
    ~FilterExpression();
    FilterExpression(const FilterExpression&);
    FilterExpression& operator=(const FilterExpression&);

    // Parses the text; throws DataError "Fehler im Filterausdruck an Position <n>: ..."
    // (n counted from 1). An empty or blank text gives the empty expression (all rows).
    static FilterExpression parse(const QString& text);

    bool isEmpty() const;
    QString text() const;

    // Resolves the field names against the table and reads the constants compared with
    // fields as values of those fields' types. Throws DataError for an unknown field or a
    // constant the field's type cannot take.
    void bind(const MemTable& table);
    bool isBound() const;

    // Value of a bound field for the record being tested.
    using ValueSource = std::function<QVariant(const Field& field)>;
    bool evaluate(const ValueSource& value, bool caseInsensitive) const;

    struct Node;

private:
    QString m_text;
    std::shared_ptr<Node> m_root;
    bool m_bound = false;
};

// A text as a quoted constant of the filter language ("O'Brien" -> "'O''Brien'").
QString FilterQuote(const QString& text);

// LIKE matching with '%' and '_' (exposed for tests and the SQL-free callers).
bool FilterLikeMatch(const QString& text, const QString& pattern, bool caseInsensitive);

}  // namespace zl24
