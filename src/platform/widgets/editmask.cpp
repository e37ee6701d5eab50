/*
 * Translates form edit masks into Qt input masks and interprets the text an editor shows under
 * such a mask. TranslateEditMask comes first and builds an EditMaskInfo; the functions for value,
 * emptiness and cursor then read its list of literal positions and its blank character. They use
 * one index for both the shown text and that list, so the text must come from an editor with the
 * same mask. The regular-expression functions are a separate path and share no state with these.
 */
#include "platform/widgets/editmask.h"

#include "platform/format/format.h"

#include <QRegularExpressionValidator>

#include <algorithm>

namespace zl24 {

namespace {

// Characters that Qt reads as mask characters and therefore need '\' as literals.
bool IsQtMaskMeta(QChar c)
{
    static const QString meta = QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{};");
    return meta.contains(c);
}

// Index of the first section separator ';' that is not escaped; -1 when none.
qsizetype SectionSeparator(const QString& mask)
{
    // A backslash takes the next character with it, so in "\;0;1" the separator is at index 3, not
    // 1.
    for (qsizetype i = 0; i < mask.size(); ++i) {
        if (mask.at(i) == u'\\') {
            ++i;
            continue;
        }
        if (mask.at(i) == u';')
            return i;
    }
    return -1;
}

}  // namespace

EditMaskInfo TranslateEditMask(const QString& mask)
{
    EditMaskInfo out;
    QString body = mask;
    const qsizetype sep = SectionSeparator(mask);
    if (sep >= 0) {
        body = mask.left(sep);
        // Empty sections keep the defaults: "00;;x" still saves literals but shows 'x' for a
        // blank.
        const QStringList rest = mask.mid(sep + 1).split(u';');
        if (!rest.isEmpty() && !rest.at(0).isEmpty())
            out.saveLiterals = rest.at(0).at(0) != u'0';
        if (rest.size() > 1 && !rest.at(1).isEmpty())
            out.blank = rest.at(1).at(0);
    }

    QString qt;
    // Each call of literal or input adds one shown position, which keeps out.literal in step with
    // the shown text. Case switches go into qt alone because they take up no position. "(00)
    // 0;0;x" becomes "(99) 9;x" with the list true, false, false, true, true, false.
    auto literal = [&](QChar c) {
        if (IsQtMaskMeta(c))
            qt += u'\\';
        qt += c;
        out.literal.append(true);
    };
    auto input = [&](QChar q) {
        qt += q;
        out.literal.append(false);
    };

    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        switch (c.unicode()) {
        case u'\\':
            if (i + 1 < body.size())
                literal(body.at(++i));
            break;
        case u'!':
            break;   // blanks leading instead of trailing: Qt has no such switch
        case u'>':
            if (i + 1 < body.size() && body.at(i + 1) == u'<') {
                qt += u'!';
                ++i;
            } else {
                qt += u'>';
            }
            break;
        case u'<':
            if (i + 1 < body.size() && body.at(i + 1) == u'>') {
                qt += u'!';
                ++i;
            } else {
                qt += u'<';
            }
            break;
        case u'L': input(u'A'); break;
        case u'l': input(u'a'); break;
        case u'A': input(u'N'); break;
        case u'a': input(u'n'); break;
        case u'C': input(u'X'); break;
        case u'c': input(u'x'); break;
        case u'0': input(u'9'); break;
        case u'9': input(u'0'); break;
        case u'#': input(u'#'); break;
        case u':': literal(fmt::TimeSeparator); break;
        case u'/': literal(fmt::DateSeparator); break;
        case u'_': literal(u' '); break;
        default: literal(c); break;
        }
    }

    // A mask such as ">" has put a character into qt but has no position. Returning here keeps
    // inputMask empty, which is what isEmpty() tests.
    if (out.literal.isEmpty()) {
        out.literal.clear();
        return out;   // nothing that takes input or shows: no mask at all
    }
    out.inputMask = qt + u';' + out.blank;
    return out;
}

QString QtInputMask(const QString& mask)
{
    return TranslateEditMask(mask).inputMask;
}

QString MaskedValueText(const EditMaskInfo& mask, const QString& shownText)
{
    if (mask.isEmpty())
        return shownText;
    // Untyped positions close up instead of leaving a gap. For "(00) 0;0;x" the shown text "(1x)
    // x" gives "1"; with saved literals it gives "(1)", the space after the bracket being trimmed
    // at the end.
    QString out;
    for (qsizetype i = 0; i < shownText.size(); ++i) {
        const bool lit = i < mask.literal.size() ? mask.literal.at(i) : false;
        const QChar c = shownText.at(i);
        if (lit) {
            if (mask.saveLiterals)
                out += c;
        } else if (c != mask.blank) {
            out += c;
        }
    }
    while (!out.isEmpty() && (out.back().isSpace() || out.back() == mask.blank))
        out.chop(1);
    return out;
}

bool MaskedTextEmpty(const EditMaskInfo& mask, const QString& shownText)
{
    // Literals do not count as typed: an untouched "(xx) x" is empty here, although its value with
    // saved literals is "()".
    for (qsizetype i = 0; i < shownText.size(); ++i) {
        const bool lit = i < mask.literal.size() ? mask.literal.at(i) : false;
        if (!lit && shownText.at(i) != mask.blank && !shownText.at(i).isSpace())
            return false;
    }
    return true;
}

int MaskedTypingPosition(const EditMaskInfo& mask, const QString& shownText)
{
    auto literalAt = [&mask](qsizetype i) { return i < mask.literal.size() && mask.literal.at(i); };
    qsizetype pos = 0;
    // The last typed position decides, so a gap before it is not offered again: "(x2) x" gives 5,
    // past the two literals, and "(xx) x" gives 1.
    for (qsizetype i = 0; i < shownText.size(); ++i)
        if (!literalAt(i) && shownText.at(i) != mask.blank && !shownText.at(i).isSpace())
            pos = i + 1;
    while (pos < shownText.size() && literalAt(pos))
        ++pos;
    return int(pos);
}

int MaskedCursorPosition(const EditMaskInfo& mask, const QString& shownText, int cursor)
{
    if (mask.isEmpty())
        return cursor;
    // With the mask "00%" and the shown text "1_%", a cursor at 2 has just the literal ahead and
    // moves back to 1.
    for (qsizetype i = std::max(0, cursor); i < shownText.size(); ++i)
        if (i >= mask.literal.size() || !mask.literal.at(i))
            return cursor;
    return MaskedTypingPosition(mask, shownText);
}

QRegularExpression RegExMask(const QString& pattern)
{
    // Anchoring covers the pattern as a whole, so "a|bc" does not match "ab".
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

bool RegExMaskAccepts(const QString& pattern, const QString& text)
{
    const QRegularExpression re = RegExMask(pattern);
    // An invalid pattern accepts no text.
    return re.isValid() && re.match(text).hasMatch();
}

QValidator* NewRegExValidator(const QString& pattern, QObject* parent)
{
    // The pattern goes in without anchors because QRegularExpressionValidator matches against the
    // whole text itself. An invalid pattern gives null, which callers must expect.
    QRegularExpression re(pattern);
    if (!re.isValid())
        return nullptr;
    return new QRegularExpressionValidator(re, parent);
}

QString InvalidInputMessage()
{
    return QStringLiteral("Ungültiger Eingabewert. Verwenden Sie die Esc-Taste, um die Änderungen rückgängig zu machen.");
}

}  // namespace zl24
