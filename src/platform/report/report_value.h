#pragma once
// Values of report expressions: what a field, a literal, an operator or a template
// function yields. A date keeps its kind so that it prints as a date; numbers are
// doubles (integer fields fit exactly up to 2^53).
#include "platform/format/datetime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <stdexcept>

namespace zl24 {

class Field;

// Every failure of the report engine: a template that cannot be read, an expression
// that cannot be evaluated, an export that cannot be written. message() is German and
// names the object or element concerned; what() is the same text in UTF-8.
class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

class ReportValue {
public:
    enum class Kind { Null, Number, Text, Bool, Date, Bytes };

    ReportValue() = default;
    static ReportValue number(double v);
    static ReportValue text(const QString& v);
    static ReportValue boolean(bool v);
    static ReportValue date(TDateTime v);
    static ReportValue bytes(const QByteArray& v);
    // The current value of a table field, by the field's type.
    static ReportValue fromField(const Field& field);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isBool() const { return m_kind == Kind::Bool; }
    bool isDate() const { return m_kind == Kind::Date; }
    bool isBytes() const { return m_kind == Kind::Bytes; }

    // Conversions. Null gives 0, "" or false. A text converts to a number when it is a
    // German or dotted number ("1.234,5", "12.5"), else toNumber throws ReportError.
    double toNumber() const;
    // Default display: numbers as FloatToStr, dates as DateTimeToStr, Booleans "Ja"/"Nein".
    QString toText() const;
    // Numbers are true when not 0; texts when not empty and not "0", "false", "nein".
    bool toBool() const;
    // Dates and numbers as day numbers; texts parsed as German dates.
    TDateTime toDate() const;
    QByteArray toBytes() const;

    bool operator==(const ReportValue& other) const = delete;   // compare through the evaluator

private:
    Kind m_kind = Kind::Null;
    double m_number = 0;
    bool m_bool = false;
    QString m_text;
    QByteArray m_bytes;
};

using ReportValueList = QList<ReportValue>;

}  // namespace zl24
