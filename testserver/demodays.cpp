/*
 * Turns the day tokens in a text into dates counted from the current day; the text around them is
 * copied unchanged.
 */
#include "demodays.h"

#include <QDate>
#include <QRegularExpression>

namespace zl24::server {

QString ResolveDemoDays(const QString& text)
{
    static const QRegularExpression token(QStringLiteral("\\{(HEUTE(_DE)?|MONATSERSTER)(?:([+-])(\\d+))?\\}"));
    const QDate today = QDate::currentDate();
    QString out;
    qsizetype last = 0;
    for (auto it = token.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Without a sign and number the captures are empty and n is 0: the day itself, or the
        // first of this month.
        const qint64 n = m.captured(4).toLongLong() * (m.captured(3) == QLatin1String("-") ? -1 : 1);
        const bool monthStart = m.captured(1) == QLatin1String("MONATSERSTER");
        const QDate day = monthStart ? QDate(today.year(), today.month(), 1).addMonths(int(n)) : today.addDays(n);
        out += text.mid(last, m.capturedStart() - last);
        out += day.toString(m.captured(1) == QLatin1String("HEUTE") ? QStringLiteral("yyyy-MM-dd")
                                                                    : QStringLiteral("dd.MM.yyyy"));
        last = m.capturedEnd();
    }
    // A match is never empty, so last is 0 only when no token was found.
    return last == 0 ? text : out + text.mid(last);
}

}  // namespace zl24::server
