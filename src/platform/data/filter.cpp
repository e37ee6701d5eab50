/*
 * Turns filter text such as "Price > 10 AND Name LIKE 'A%'" into a tree of conditions and tests
 * rows against it. Parsing cuts the whole text into tokens, then builds the tree by recursive
 * descent. Binding looks up the fields in a table and reads constants as the type of the field
 * they are compared with. Evaluation walks the tree and gets field values through a callback. Bind
 * before evaluating, since until then each field counts as null. Errors in the text, unknown
 * fields and unsuitable constants are thrown as DataError with their position.
 */
#include "platform/data/filter.h"

#include "platform/data/valueutil.h"
#include "platform/format/format.h"

#include <vector>

namespace zl24 {

// One node of the tree; its kind decides which members count and how kids is laid out. Or and And
// hold two or more conditions, Not holds one. Compare and Like hold the left and right operand,
// IsNull and Truth a single operand. In holds the tested operand first and the list values after
// it. Evaluation relies on this layout without checking it.
struct FilterExpression::Node {
    enum Kind { Or, And, Not, Compare, IsNull, In, Like, Truth, FieldRef, Const };
    enum Op { Eq, Ne, Lt, Le, Gt, Ge };

    Kind kind = Const;
    Op op = Eq;
    // Set for IS NOT NULL, NOT IN and NOT LIKE. A NOT in front of a whole condition becomes a node
    // of its own instead, and the two differ for null values.
    bool negated = false;
    int pos = 0;                  // 0-based position in the text, for messages
    QString name;                 // FieldRef
    const Field* field = nullptr; // FieldRef after binding
    // Binding reads from raw and writes to value, so the same expression can be bound again to a
    // table where the field has another type.
    QVariant raw;                 // Const as written
    QVariant value;               // Const as read for the field it is compared with
    std::vector<std::shared_ptr<Node>> kids;
};

namespace {

using Node = FilterExpression::Node;
using NodePtr = std::shared_ptr<Node>;

// Positions are counted from 0 inside and from 1 in the message.
[[noreturn]] void SyntaxError(int pos, const QString& what)
{
    throw DataError(QStringLiteral("Fehler im Filterausdruck an Position %1: %2").arg(pos + 1).arg(what));
}

struct Token {
    enum Type { End, Name, String, Number, Op, LParen, RParen, Comma, Keyword };
    Type type = End;
    QString text;    // name, keyword (upper case), operator, string content
    QVariant number;
    int pos = 0;
};

// Cuts the whole text into tokens in the constructor, so an unreadable character anywhere is
// reported before any error of grammar. The list ends with an End token, on which the parser
// relies.
class Lexer {
public:
    explicit Lexer(const QString& s) : m_s(s) { run(); }
    std::vector<Token> tokens;

private:
    const QString& m_s;

    static bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    // Tells whether the minus at i belongs to a number. The language has no subtraction, so a
    // minus counts only before a digit or a point with a digit, and only at the start or after an
    // operator, "(", a comma or a keyword. In "a = -5" it follows an operator and gives -5; in "a
    // -5" it follows a name and is rejected as an unexpected character.
    bool minusStartsNumber(int i) const
    {
        if (i + 1 >= m_s.size())
            return false;
        const QChar n = m_s[i + 1];
        if (!(n.isDigit() || (n == u'.' && i + 2 < m_s.size() && m_s[i + 2].isDigit())))
            return false;
        if (tokens.empty())
            return true;
        const Token& p = tokens.back();
        return p.type == Token::Op || p.type == Token::LParen || p.type == Token::Comma || p.type == Token::Keyword;
    }

    void run()
    {
        int i = 0;
        const int n = m_s.size();
        while (i < n) {
            const QChar c = m_s[i];
            if (c.isSpace()) {
                ++i;
                continue;
            }
            Token t;
            t.pos = i;
            if (c == u'\'') {
                QString out;
                int j = i + 1;
                bool closed = false;
                while (j < n) {
                    if (m_s[j] == u'\'') {
                        // Two quotes in a row stand for one inside the string: 'it''s' gives the
                        // text it's. FilterQuote writes strings this way.
                        if (j + 1 < n && m_s[j + 1] == u'\'') {
                            out += u'\'';
                            j += 2;
                            continue;
                        }
                        closed = true;
                        ++j;
                        break;
                    }
                    out += m_s[j++];
                }
                if (!closed)
                    SyntaxError(i, QStringLiteral("Zeichenkette ohne schließendes Anführungszeichen"));
                t.type = Token::String;
                t.text = out;
                i = j;
            } else if (c == u'[') {
                // The name runs to the first "]", so it may contain blanks but no "]". It becomes
                // a Name token without a look at the keywords, so [Not] or [In] can name a field.
                int j = m_s.indexOf(u']', i + 1);
                if (j < 0)
                    SyntaxError(i, QStringLiteral("']' fehlt"));
                t.type = Token::Name;
                t.text = m_s.mid(i + 1, j - i - 1).trimmed();
                if (t.text.isEmpty())
                    SyntaxError(i, QStringLiteral("Feldname fehlt"));
                i = j + 1;
            } else if (c.isDigit() || (c == u'.' && i + 1 < n && m_s[i + 1].isDigit()) ||
                       (c == u'-' && minusStartsNumber(i))) {
                int j = i;
                if (m_s[j] == u'-')
                    ++j;
                bool isFloat = false;
                while (j < n && m_s[j].isDigit())
                    ++j;
                if (j < n && m_s[j] == u'.') {
                    isFloat = true;
                    ++j;
                    while (j < n && m_s[j].isDigit())
                        ++j;
                }
                // The exponent is taken only when a digit follows. In "2e" the "e" is left over,
                // and the check below rejects it as part of an invalid number.
                if (j < n && (m_s[j] == u'e' || m_s[j] == u'E')) {
                    int k = j + 1;
                    if (k < n && (m_s[k] == u'+' || m_s[k] == u'-'))
                        ++k;
                    if (k < n && m_s[k].isDigit()) {
                        isFloat = true;
                        j = k;
                        while (j < n && m_s[j].isDigit())
                            ++j;
                    }
                }
                if (j < n && isNamePart(m_s[j]))
                    SyntaxError(j, QStringLiteral("Ungültige Zahl"));
                const QString num = m_s.mid(i, j - i);
                bool ok = false;
                t.type = Token::Number;
                // A whole number beyond 64 bits is not an error: toLongLong fails, ok stays false,
                // and the text is read as a double below. 9223372036854775807 stays an integer,
                // 9223372036854775808 becomes a double.
                if (!isFloat) {
                    const qint64 v = num.toLongLong(&ok);
                    if (ok)
                        t.number = QVariant(v);
                }
                if (!ok) {
                    const double d = num.toDouble(&ok);   // C locale: decimal point
                    if (!ok)
                        SyntaxError(i, QStringLiteral("Ungültige Zahl"));
                    t.number = QVariant(d);
                }
                t.text = num;
                i = j;
            } else if (isNameStart(c)) {
                int j = i + 1;
                while (j < n && isNamePart(m_s[j]))
                    ++j;
                const QString word = m_s.mid(i, j - i);
                // Keywords are recognised in any case, while a field name keeps the spelling it
                // was written in.
                const QString up = word.toUpper();
                static const QStringList keywords = {QStringLiteral("AND"), QStringLiteral("OR"), QStringLiteral("NOT"),
                                                     QStringLiteral("IS"), QStringLiteral("NULL"), QStringLiteral("IN"),
                                                     QStringLiteral("LIKE"), QStringLiteral("TRUE"), QStringLiteral("FALSE")};
                if (keywords.contains(up)) {
                    t.type = Token::Keyword;
                    t.text = up;
                } else {
                    t.type = Token::Name;
                    t.text = word;
                }
                i = j;
            } else if (c == u'(') {
                t.type = Token::LParen;
                t.text = QStringLiteral("(");
                ++i;
            } else if (c == u')') {
                t.type = Token::RParen;
                t.text = QStringLiteral(")");
                ++i;
            } else if (c == u',') {
                t.type = Token::Comma;
                t.text = QStringLiteral(",");
                ++i;
            } else if (c == u'=' || c == u'<' || c == u'>' || c == u'!') {
                t.type = Token::Op;
                // At the end of the text d is a null character, which matches none of the second
                // characters tested below.
                const QChar d = i + 1 < n ? m_s[i + 1] : QChar();
                if (c == u'<' && (d == u'>' || d == u'=')) {
                    t.text = QString(c) + d;
                    i += 2;
                } else if (c == u'>' && d == u'=') {
                    t.text = QStringLiteral(">=");
                    i += 2;
                } else if (c == u'!' && d == u'=') {
                    // Stored as "<>", so the parser knows one spelling of "not equal".
                    t.text = QStringLiteral("<>");
                    i += 2;
                } else if (c == u'!') {
                    SyntaxError(i, QStringLiteral("Unerwartetes Zeichen '!'"));
                } else {
                    t.text = QString(c);
                    ++i;
                }
            } else {
                SyntaxError(i, QStringLiteral("Unerwartetes Zeichen '%1'").arg(c));
            }
            tokens.push_back(t);
        }
        // Its position lies just behind the last character, which is where an error about an
        // unfinished expression points.
        Token end;
        end.type = Token::End;
        end.pos = n;
        tokens.push_back(end);
    }
};

// Recursive descent with one method for each level of binding: OR binds weakest, then AND, then
// NOT, then a single comparison. So "a = 1 OR b = 2 AND c = 3" is read as "a = 1 OR (b = 2 AND c =
// 3)". Each method leaves the current token just behind what it has read.
class Parser {
public:
    explicit Parser(const QString& text) : m_lex(text) {}

    NodePtr parseAll()
    {
        NodePtr n = parseOr();
        // A complete condition followed by something else, as in "a = 1 b = 2", is an error and
        // not silently cut off.
        if (cur().type != Token::End)
            unexpected();
        return n;
    }

private:
    Lexer m_lex;
    size_t m_i = 0;

    // The index always points to a token, because the list holds at least End and advance stops
    // there. The list does not change after the lexer is built, so a reference returned here stays
    // valid across advance.
    const Token& cur() const { return m_lex.tokens[m_i]; }
    void advance()
    {
        if (m_i + 1 < m_lex.tokens.size())
            ++m_i;
    }
    bool isKeyword(const char* kw) const { return cur().type == Token::Keyword && cur().text == QLatin1String(kw); }

    [[noreturn]] void unexpected() const
    {
        const Token& t = cur();
        if (t.type == Token::End)
            SyntaxError(t.pos, QStringLiteral("Unerwartetes Ende des Ausdrucks"));
        if (t.type == Token::String)
            SyntaxError(t.pos, QStringLiteral("Unerwartete Zeichenkette '%1'").arg(t.text));
        SyntaxError(t.pos, QStringLiteral("Unerwartetes Wort '%1'").arg(t.text));
    }

    void expect(Token::Type type, const QString& what)
    {
        if (cur().type != type) {
            if (cur().type == Token::End)
                SyntaxError(cur().pos, QStringLiteral("%1 erwartet, aber der Ausdruck ist zu Ende").arg(what));
            SyntaxError(cur().pos, QStringLiteral("%1 erwartet").arg(what));
        }
        advance();
    }

    static NodePtr make(Node::Kind k, int pos)
    {
        auto n = std::make_shared<Node>();
        n->kind = k;
        n->pos = pos;
        return n;
    }

    // A lone operand is returned without a wrapper. A chain such as "a OR b OR c" gives one Or
    // node with three kids instead of nested pairs. parseAnd works the same way one level down.
    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        if (!isKeyword("OR"))
            return left;
        NodePtr n = make(Node::Or, left->pos);
        n->kids.push_back(left);
        while (isKeyword("OR")) {
            advance();
            n->kids.push_back(parseAnd());
        }
        return n;
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseNot();
        if (!isKeyword("AND"))
            return left;
        NodePtr n = make(Node::And, left->pos);
        n->kids.push_back(left);
        while (isKeyword("AND")) {
            advance();
            n->kids.push_back(parseNot());
        }
        return n;
    }

    // NOT takes just the next condition: "NOT a = 1 AND b = 2" means "(NOT a = 1) AND b = 2".
    // Parentheses are handled here and hold a whole condition, so "(a) = 1" ends in an error at
    // the "=".
    NodePtr parseNot()
    {
        if (isKeyword("NOT")) {
            NodePtr n = make(Node::Not, cur().pos);
            advance();
            n->kids.push_back(parseNot());
            return n;
        }
        if (cur().type == Token::LParen) {
            advance();
            NodePtr inner = parseOr();
            expect(Token::RParen, QStringLiteral("')'"));
            return inner;
        }
        return parsePredicate();
    }

    NodePtr parseOperand()
    {
        const Token& t = cur();
        NodePtr n;
        switch (t.type) {
        case Token::Name:
            n = make(Node::FieldRef, t.pos);
            n->name = t.text;
            break;
        case Token::String:
            n = make(Node::Const, t.pos);
            n->raw = QVariant(t.text);
            break;
        case Token::Number:
            n = make(Node::Const, t.pos);
            n->raw = t.number;
            break;
        case Token::Keyword:
            if (t.text == QLatin1String("TRUE") || t.text == QLatin1String("FALSE")) {
                n = make(Node::Const, t.pos);
                n->raw = QVariant(t.text == QLatin1String("TRUE"));
                break;
            }
            // raw stays an invalid QVariant, which stands for null. "a = NULL" is therefore
            // accepted but never true; IS NULL is the test for null.
            if (t.text == QLatin1String("NULL")) {
                n = make(Node::Const, t.pos);
                break;
            }
            // Does not return, so nothing falls through into the next case.
            unexpected();
        case Token::End:
            SyntaxError(t.pos, QStringLiteral("Unerwartetes Ende des Ausdrucks"));
        default:
            SyntaxError(t.pos, QStringLiteral("Feldname oder Wert erwartet statt '%1'").arg(t.text));
        }
        // Constants that binding does not convert, such as a LIKE pattern, are evaluated with this
        // value.
        n->value = n->raw;
        advance();
        return n;
    }

    // Reads one operand and lets the next token decide the kind of condition. Without an operator,
    // IS, IN or LIKE behind it, the operand alone is the condition and becomes a Truth node.
    NodePtr parsePredicate()
    {
        NodePtr left = parseOperand();
        const Token& t = cur();
        if (t.type == Token::Op) {
            NodePtr n = make(Node::Compare, t.pos);
            const QString& o = t.text;
            n->op = o == QLatin1String("=")    ? Node::Eq
                    : o == QLatin1String("<>") ? Node::Ne
                    : o == QLatin1String("<")  ? Node::Lt
                    : o == QLatin1String("<=") ? Node::Le
                    : o == QLatin1String(">")  ? Node::Gt
                                               : Node::Ge;
            advance();
            n->kids.push_back(left);
            n->kids.push_back(parseOperand());
            return n;
        }
        if (isKeyword("IS")) {
            NodePtr n = make(Node::IsNull, t.pos);
            advance();
            if (isKeyword("NOT")) {
                n->negated = true;
                advance();
            }
            if (!isKeyword("NULL"))
                SyntaxError(cur().pos, QStringLiteral("NULL erwartet"));
            advance();
            n->kids.push_back(left);
            return n;
        }
        bool negated = false;
        int notPos = t.pos;
        if (isKeyword("NOT")) {
            negated = true;
            advance();
            if (!isKeyword("IN") && !isKeyword("LIKE"))
                SyntaxError(cur().pos, QStringLiteral("IN oder LIKE erwartet"));
        }
        if (isKeyword("IN")) {
            NodePtr n = make(Node::In, negated ? notPos : cur().pos);
            n->negated = negated;
            advance();
            expect(Token::LParen, QStringLiteral("'('"));
            n->kids.push_back(left);
            // At least one value is required: in "IN ()" parseOperand meets the ")" and throws.
            n->kids.push_back(parseOperand());
            while (cur().type == Token::Comma) {
                advance();
                n->kids.push_back(parseOperand());
            }
            expect(Token::RParen, QStringLiteral("')'"));
            return n;
        }
        if (isKeyword("LIKE")) {
            NodePtr n = make(Node::Like, negated ? notPos : cur().pos);
            n->negated = negated;
            advance();
            n->kids.push_back(left);
            n->kids.push_back(parseOperand());
            return n;
        }
        // A field or value alone.
        NodePtr n = make(Node::Truth, left->pos);
        n->kids.push_back(left);
        return n;
    }
};

// Copies the whole subtree. Copying a node alone would copy just the pointers to its kids, and
// binding the copy would then change nodes that other expressions share.
NodePtr Clone(const NodePtr& n)
{
    if (!n)
        return n;
    auto c = std::make_shared<Node>(*n);
    for (auto& k : c->kids)
        k = Clone(k);
    return c;
}

// Reads a constant as a value of the field's type.
QVariant ConstantForField(const Node& c, const Field& f)
{
    if (data::IsNullValue(c.raw))
        return QVariant();
    // An error from CoerceValue is replaced by one that gives the constant's position in the
    // filter text.
    try {
        switch (f.type()) {
        case FieldType::String:
        case FieldType::Memo:
            if (c.raw.metaType().id() == QMetaType::QString)
                return c.raw;
            return data::CoerceValue(f.type(), 0, f.name(), c.raw, false);
        case FieldType::Float:
        case FieldType::DateTime:
            // Numbers written in the filter keep their exact value.
            if (data::IsNumericValue(c.raw) && c.raw.metaType().id() != QMetaType::Bool)
                return QVariant(c.raw.toDouble());
            return data::CoerceValue(f.type(), 0, f.name(), c.raw, false);
        case FieldType::Int16:
        case FieldType::Int32:
        case FieldType::Int64:
            // 2.5 compared with an integer field keeps its fraction (never equal).
            if (c.raw.metaType().id() == QMetaType::Double)
                return c.raw;
            // Read as 64 bits whatever the width of the field, so 40000 keeps its value when
            // compared with an Int16 field.
            return data::CoerceValue(FieldType::Int64, 0, f.name(), c.raw, false);
        default:
            return data::CoerceValue(f.type(), 0, f.name(), c.raw, false);
        }
    } catch (const DataError&) {
        SyntaxError(c.pos, QStringLiteral("Der Wert '%1' passt nicht zum Feld '%2'").arg(c.raw.toString(), f.name()));
    }
}

// Field nodes keep a bare pointer into the table, so the table and its fields must outlive
// evaluation with this binding.
void BindNode(Node& n, const MemTable& table)
{
    if (n.kind == Node::FieldRef) {
        n.field = table.findField(n.name);
        if (!n.field)
            SyntaxError(n.pos, QStringLiteral("Feld '%1' nicht gefunden").arg(n.name));
        return;
    }
    // The kids come first, because the step below needs the field pointers they have found.
    for (auto& k : n.kids)
        BindNode(*k, table);
    // Constants take the type of the field they meet.
    if (n.kind == Node::Compare || n.kind == Node::In) {
        // The first field among the operands sets the type, on whichever side it stands: "5 <
        // Price" reads 5 for Price just as "Price > 5" does. Without a field the constants keep
        // the value they were written with.
        const Field* f = nullptr;
        for (auto& k : n.kids)
            if (k->kind == Node::FieldRef) {
                f = k->field;
                break;
            }
        if (f)
            for (auto& k : n.kids)
                if (k->kind == Node::Const)
                    k->value = ConstantForField(*k, *f);
    }
}

// The text form that LIKE and the truth test work on. Byte arrays are read as UTF-8.
QString TextOf(const QVariant& v)
{
    switch (v.metaType().id()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Double:
        return FloatToStr(v.toDouble());
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

}  // namespace

FilterExpression::FilterExpression() = default;
FilterExpression::~FilterExpression() = default;
FilterExpression::FilterExpression(const FilterExpression&) = default;
FilterExpression& FilterExpression::operator=(const FilterExpression&) = default;

FilterExpression FilterExpression::parse(const QString& text)
{
    FilterExpression e;
    e.m_text = text;
    // Blank text is no error: it leaves the expression without a tree, and such a filter lets
    // every row through.
    if (text.trimmed().isEmpty())
        return e;
    Parser p(text);
    e.m_root = p.parseAll();
    return e;
}

bool FilterExpression::isEmpty() const
{
    return !m_root;
}

QString FilterExpression::text() const
{
    return m_text;
}

void FilterExpression::bind(const MemTable& table)
{
    if (!m_root) {
        m_bound = true;
        return;
    }
    NodePtr copy = Clone(m_root);   // copies share the parsed tree; binding works on our own
    BindNode(*copy, table);
    // Assigned only after BindNode has succeeded. If a field is not found, the exception leaves
    // this expression with its earlier tree and bound state.
    m_root = copy;
    m_bound = true;
}

bool FilterExpression::isBound() const
{
    return m_bound;
}

namespace {

// A field that is not bound gives null here, not an error.
QVariant OperandValue(const Node& n, const FilterExpression::ValueSource& src)
{
    if (n.kind == Node::FieldRef)
        return n.field ? src(*n.field) : QVariant();
    return n.value;
}

// Works with true and false alone, without SQL's third value "unknown": a comparison with null is
// simply false. With a null, "a <> 1" is false, but "NOT a = 1" is true, because NOT turns the
// false around. Or and And stop at the first condition that decides, so src may not be called for
// the later fields.
bool Eval(const Node& n, const FilterExpression::ValueSource& src, bool ci)
{
    switch (n.kind) {
    case Node::Or:
        for (const auto& k : n.kids)
            if (Eval(*k, src, ci))
                return true;
        return false;
    case Node::And:
        for (const auto& k : n.kids)
            if (!Eval(*k, src, ci))
                return false;
        return true;
    case Node::Not:
        return !Eval(*n.kids[0], src, ci);
    case Node::Compare: {
        const QVariant a = OperandValue(*n.kids[0], src);
        if (data::IsNullValue(a))
            return false;
        const QVariant b = OperandValue(*n.kids[1], src);
        if (data::IsNullValue(b))
            return false;
        const int c = data::CompareValues(a, b, ci);
        switch (n.op) {
        case Node::Eq: return c == 0;
        case Node::Ne: return c != 0;
        case Node::Lt: return c < 0;
        case Node::Le: return c <= 0;
        case Node::Gt: return c > 0;
        case Node::Ge: return c >= 0;
        }
        return false;
    }
    case Node::IsNull:
        // Comparing with negated turns the result around for IS NOT NULL: a null value gives true
        // != true, which is false.
        return data::IsNullValue(OperandValue(*n.kids[0], src)) != n.negated;
    case Node::In: {
        const QVariant a = OperandValue(*n.kids[0], src);
        // A null value fails both IN and NOT IN, since this returns before negated is applied.
        if (data::IsNullValue(a))
            return false;
        bool found = false;
        // Starts at 1 because kids[0] is the tested value. Nulls in the list are passed over, so
        // for a = 2 the condition "a NOT IN (1, NULL)" is true, where standard SQL would give
        // unknown.
        for (size_t i = 1; i < n.kids.size() && !found; ++i) {
            const QVariant b = OperandValue(*n.kids[i], src);
            found = !data::IsNullValue(b) && data::CompareValues(a, b, ci) == 0;
        }
        return found != n.negated;
    }
    case Node::Like: {
        const QVariant a = OperandValue(*n.kids[0], src);
        const QVariant p = OperandValue(*n.kids[1], src);
        if (data::IsNullValue(a) || data::IsNullValue(p))
            return false;
        // Other types are matched by their text: an integer 12 fits the pattern '1%'.
        return FilterLikeMatch(TextOf(a), TextOf(p), ci) != n.negated;
    }
    // A value standing alone is true when it is a true boolean, a number other than 0 or a text
    // that is not empty. The text '0' is therefore true, the number 0 is not.
    case Node::Truth: {
        const QVariant v = OperandValue(*n.kids[0], src);
        if (data::IsNullValue(v))
            return false;
        if (v.metaType().id() == QMetaType::Bool)
            return v.toBool();
        if (data::IsNumericValue(v))
            return v.toDouble() != 0;
        return !TextOf(v).isEmpty();
    }
    // These are operands, read by OperandValue. The parser wraps one that stands alone in Truth,
    // so they do not arrive here as conditions.
    case Node::FieldRef:
    case Node::Const:
        break;
    }
    return false;
}

}  // namespace

bool FilterExpression::evaluate(const ValueSource& value, bool caseInsensitive) const
{
    if (!m_root)
        return true;
    return Eval(*m_root, value, caseInsensitive);
}

// Makes a string literal that the lexer reads back as the same text: O'Neil becomes 'O''Neil'. Use
// it when a value is put into a filter text.
QString FilterQuote(const QString& text)
{
    QString s = text;
    s.replace(u'\'', QStringLiteral("''"));
    return u'\'' + s + u'\'';
}

// The pattern must cover the whole text: "%" stands for any number of characters, also none, and
// "_" for exactly one QChar. There is no escape, so a pattern cannot ask for a literal "%" or "_"
// alone. An empty pattern matches only an empty text.
bool FilterLikeMatch(const QString& text, const QString& pattern, bool caseInsensitive)
{
    auto same = [caseInsensitive](QChar a, QChar b) {
        if (a == b)
            return true;
        return caseInsensitive && a.toCaseFolded() == b.toCaseFolded();
    };
    // Iterative wildcard match with backtracking to the last '%'.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    const qsizetype tn = text.size(), pn = pattern.size();
    while (t < tn) {
        // Tested before the comparison of characters; otherwise a "%" in the text would use up the
        // wildcard as an ordinary character.
        if (p < pn && pattern[p] == u'%') {
            starP = p++;
            starT = t;
        } else if (p < pn && (pattern[p] == u'_' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            // Lets the last "%" take one character more and tries the rest of the pattern again.
            // For "abcbd" with "a%bd", the "b" at index 1 fits but "c" does not fit "d"; the "%"
            // then grows over "b" and "c", and "bd" fits from index 3. Going back to the last "%"
            // is enough, since an earlier one taking more could not open a match that this one
            // misses.
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // With the text used up, the remaining "%" stand for nothing: "ab%" matches "ab". Anything
    // else left in the pattern means no match.
    while (p < pn && pattern[p] == u'%')
        ++p;
    return p == pn;
}

}  // namespace zl24
