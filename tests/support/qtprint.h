#pragma once
// Readable Qt values in test failure messages, and UTF-8 literals as QString.
#include <QString>
#include <QVariant>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

inline void PrintTo(const QVariant& v, std::ostream* os)
{
    if (!v.isValid())
        *os << "null";
    else
        *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}

namespace zl24::test {

inline QString Q(const char* s)
{
    return QString::fromUtf8(s);
}

}  // namespace zl24::test
