/*
 * Turns the expressions in report templates into trees and computes their values. The parser reads
 * one token ahead and descends from or/xor through and, comparison, sum and product to unary
 * operators and primaries. Evaluation walks the finished tree recursively and asks the caller's
 * ExpressionContext for fields, system values and functions that are not built in.
 * ParseTemplateText() cuts a text into literals and bracketed expressions and parses those at
 * once, so syntax errors surface before evaluation. Errors are thrown as ReportError.
 */
#include "platform/report/report_expression.h"

#include "platform/format/format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zl24 {

// One node of a parsed tree; type decides which fields are in use. Evaluation indexes args without
// looking at their number, so the parser must give Neg and Not one argument and Binary two. A Call
// may have any number.
struct ExpressionNode {
    enum class Type { Const, Field, Name, Call, Neg, Not, Binary };
    enum class Op { Add, Sub, Mul, Div, IntDiv, Mod, Eq, Ne, Lt, Gt, Le, Ge, And, Or, Xor };
    Type type = Type::Const;
    Op op = Op::Add;
    ReportValue value;
    QString dataSet;   // Field
    QString name;      // Field: field name; Name/Call: the name
    std::vector<std::shared_ptr<const ExpressionNode>> args;
    int height = 1;    // levels of the tree below and including this node
};

namespace {

using NodePtr = std::shared_ptr<const ExpressionNode>;

// Evaluating and freeing a tree recurse once per level, so its height is bounded: a
// chain of binary operators ("1+1+...") builds one level per operator, and the
// parser's own recursion (brackets, unary operators, arguments) has a bound of its own.
// No real template comes near either.
constexpr int kMaxTreeHeight = 1000;
// Counted in parseUnary(), which nested brackets, signs, not and arguments pass through: 199
// brackets around a number reach depth 200 and parse, 200 are refused.
constexpr int kMaxParseDepth = 200;

// String is a text in single quotes, Quoted one in double quotes. Both are constants as operands,
// but after a dot only Quoted or Ident can name a field.
enum class Tok { End, Number, String, Ident, Quoted, Op };

struct Token {
    Tok type = Tok::End;
    QString text;
    double number = 0;
    int pos = 0;
};

// Recursive descent with one method per precedence level, each calling the next tighter one for
// its operands. On entry m_tok is the first unused token, and a method returns with m_tok on the
// first token it does not take.
class Parser {
public:
    explicit Parser(const QString& text) : m_text(text) { advance(); }

    NodePtr parseAll()
    {
        if (m_tok.type == Tok::End)
            fail(QStringLiteral("leerer Ausdruck"));
        NodePtr n = parseOr();
        // parseOr() just stops at a token it cannot continue with, so leftovers must be refused
        // here: '1 2' would otherwise yield 1.
        if (m_tok.type != Tok::End)
            fail(QStringLiteral("unerwartetes '%1'").arg(m_tok.text));
        return n;
    }

private:
    [[noreturn]] void fail(const QString& what) const
    {
        // A made template may hold an expression of hundreds of kilobytes: the message
        // quotes its beginning only; the position still points into the whole text.
        constexpr qsizetype kQuoted = 200;
        const QString shown = m_text.size() > kQuoted ? m_text.left(kQuoted) + QStringLiteral(" …") : m_text;
        throw ReportError(QStringLiteral("Fehler im Ausdruck '%1': %2 (Position %3)").arg(shown, what).arg(m_tok.pos + 1));
    }

    static bool isIdentStart(QChar c) { return c.isLetter() || c == u'_'; }
    static bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

    // Reads the token at m_pos into m_tok and leaves m_pos behind it. At the end of the text the
    // fresh Token keeps type End, also on repeated calls.
    void advance()
    {
        const int n = m_text.size();
        while (m_pos < n && m_text[m_pos].isSpace())
            ++m_pos;
        m_tok = Token();
        m_tok.pos = m_pos;
        if (m_pos >= n)
            return;
        const QChar c = m_text[m_pos];
        if (c.isDigit() || (c == u'.' && m_pos + 1 < n && m_text[m_pos + 1].isDigit())) {
            int start = m_pos;
            while (m_pos < n && m_text[m_pos].isDigit())
                ++m_pos;
            // A dot belongs to the number only when a digit follows: '1.5' is one token, while
            // '1.' gives the number 1 and then the operator '.'.
            if (m_pos < n && m_text[m_pos] == u'.' && m_pos + 1 < n && m_text[m_pos + 1].isDigit()) {
                ++m_pos;
                while (m_pos < n && m_text[m_pos].isDigit())
                    ++m_pos;
            }
            if (m_pos < n && (m_text[m_pos] == u'e' || m_text[m_pos] == u'E')) {
                // The 'e' is given back when no exponent digits follow: '2e3' is 2000, but '2e+'
                // gives the number 2 and leaves m_pos on 'e', which starts an identifier next.
                int save = m_pos++;
                if (m_pos < n && (m_text[m_pos] == u'+' || m_text[m_pos] == u'-'))
                    ++m_pos;
                if (m_pos < n && m_text[m_pos].isDigit()) {
                    while (m_pos < n && m_text[m_pos].isDigit())
                        ++m_pos;
                } else {
                    m_pos = save;
                }
            }
            m_tok.type = Tok::Number;
            m_tok.text = m_text.mid(start, m_pos - start);
            bool ok = false;
            m_tok.number = m_tok.text.toDouble(&ok);
            if (!ok)
                fail(QStringLiteral("ungültige Zahl '%1'").arg(m_tok.text));
            return;
        }
        if (c == u'\'' || c == u'"') {
            const QChar q = c;
            ++m_pos;
            QString s;
            for (;;) {
                if (m_pos >= n)
                    fail(QStringLiteral("Anführungszeichen %1 nicht geschlossen").arg(q));
                if (m_text[m_pos] == q) {
                    // A doubled quote stands for one quote inside the text, so 'it''s' gives it's;
                    // both characters must be skipped, or the second would end the text.
                    if (m_pos + 1 < n && m_text[m_pos + 1] == q) {
                        s += q;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                s += m_text[m_pos++];
            }
            m_tok.type = q == u'\'' ? Tok::String : Tok::Quoted;
            m_tok.text = s;
            return;
        }
        if (isIdentStart(c)) {
            int start = m_pos;
            while (m_pos < n && isIdentChar(m_text[m_pos]))
                ++m_pos;
            if (m_pos < n && m_text[m_pos] == u'#')
                ++m_pos;
            m_tok.type = Tok::Ident;
            m_tok.text = m_text.mid(start, m_pos - start);
            return;
        }
        // Tried before the single characters, otherwise '<=' would come out as '<' and '='.
        static const QString two[] = {QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">=")};
        for (const QString& t : two) {
            if (m_text.mid(m_pos, 2) == t) {
                m_tok.type = Tok::Op;
                m_tok.text = t;
                m_pos += 2;
                return;
            }
        }
        if (QStringLiteral("+-*/=<>(),.").contains(c)) {
            m_tok.type = Tok::Op;
            m_tok.text = QString(c);
            ++m_pos;
            return;
        }
        fail(QStringLiteral("unerlaubtes Zeichen '%1'").arg(c));
    }

    bool isOp(const char* op) const { return m_tok.type == Tok::Op && m_tok.text == QLatin1String(op); }
    bool isWord(const char* w) const
    {
        return m_tok.type == Tok::Ident && m_tok.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    void expectOp(const char* op)
    {
        if (!isOp(op))
            fail(m_tok.type == Tok::End ? QStringLiteral("'%1' fehlt").arg(QLatin1String(op))
                                        : QStringLiteral("'%1' erwartet statt '%2'").arg(QLatin1String(op), m_tok.text));
        advance();
    }

    [[noreturn]] void failTooDeep() const { fail(QStringLiteral("zu tief verschachtelt")); }

    // A node with its arguments; refused when the tree would grow too high.
    NodePtr withArgs(std::shared_ptr<ExpressionNode> n, std::vector<NodePtr> args) const
    {
        // A leaf has height 1, so '1+1+1' gets 2 for the first sum and 3 for the second; a chain
        // of 1000 plus signs would reach 1001 and is refused. The check comes before the arguments
        // are attached, so no higher tree ever has to be freed.
        for (const NodePtr& a : args)
            n->height = std::max(n->height, a->height + 1);
        if (n->height > kMaxTreeHeight)
            failTooDeep();
        n->args = std::move(args);
        return n;
    }

    NodePtr binary(ExpressionNode::Op op, NodePtr a, NodePtr b) const
    {
        auto n = std::make_shared<ExpressionNode>();
        n->type = ExpressionNode::Type::Binary;
        n->op = op;
        return withArgs(std::move(n), {std::move(a), std::move(b)});
    }

    // or and xor share the loosest level and group from the left: 'a or b xor c' is (a or b) xor
    // c. The loop adds tree height without parser recursion, so only withArgs() limits such
    // chains.
    NodePtr parseOr()
    {
        NodePtr left = parseAnd();
        for (;;) {
            if (isWord("or")) {
                advance();
                left = binary(ExpressionNode::Op::Or, left, parseAnd());
            } else if (isWord("xor")) {
                advance();
                left = binary(ExpressionNode::Op::Xor, left, parseAnd());
            } else {
                return left;
            }
        }
    }

    NodePtr parseAnd()
    {
        NodePtr left = parseCmp();
        while (isWord("and")) {
            advance();
            left = binary(ExpressionNode::Op::And, left, parseCmp());
        }
        return left;
    }

    // Takes at most one comparison: in 'a < b < c' the second '<' is left over and parseAll()
    // refuses it. Because and binds looser, 'a = 1 and b = 2' needs no brackets.
    NodePtr parseCmp()
    {
        NodePtr left = parseAdd();
        using Op = ExpressionNode::Op;
        struct { const char* text; Op op; } ops[] = {{"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt},
                                                      {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
        for (auto& o : ops) {
            if (isOp(o.text)) {
                advance();
                return binary(o.op, left, parseAdd());
            }
        }
        return left;
    }

    NodePtr parseAdd()
    {
        NodePtr left = parseMul();
        for (;;) {
            if (isOp("+")) {
                advance();
                left = binary(ExpressionNode::Op::Add, left, parseMul());
            } else if (isOp("-")) {
                advance();
                left = binary(ExpressionNode::Op::Sub, left, parseMul());
            } else {
                return left;
            }
        }
    }

    NodePtr parseMul()
    {
        NodePtr left = parseUnary();
        using Op = ExpressionNode::Op;
        for (;;) {
            Op op;
            if (isOp("*"))
                op = Op::Mul;
            else if (isOp("/"))
                op = Op::Div;
            else if (isWord("div"))
                op = Op::IntDiv;
            else if (isWord("mod"))
                op = Op::Mod;
            else
                return left;
            advance();
            left = binary(op, left, parseUnary());
        }
    }

    NodePtr parseUnary()
    {
        // Holds one level for as long as the call lasts; the destructor gives it back also when an
        // error is thrown. Operands side by side do not add up, nested ones do.
        struct Depth {
            int& d;
            explicit Depth(int& v) : d(v) { ++d; }
            ~Depth() { --d; }
        } depth(m_depth);
        if (m_depth > kMaxParseDepth)
            failTooDeep();
        if (isOp("-") || isWord("not")) {
            const bool neg = isOp("-");
            advance();
            auto n = std::make_shared<ExpressionNode>();
            n->type = neg ? ExpressionNode::Type::Neg : ExpressionNode::Type::Not;
            // The operand is again a unary, so signs and not bind tighter than binary operators:
            // '-a * b' is (-a) * b, and 'not a = b' is (not a) = b.
            return withArgs(std::move(n), {parseUnary()});
        }
        if (isOp("+")) {
            advance();
            return parseUnary();
        }
        return parsePrimary();
    }

    NodePtr fieldRef(const QString& dataSet)
    {
        // current token is "." already consumed by the caller
        if (m_tok.type != Tok::Quoted && m_tok.type != Tok::Ident)
            fail(QStringLiteral("Feldname nach '%1.' erwartet").arg(dataSet));
        auto n = std::make_shared<ExpressionNode>();
        n->type = ExpressionNode::Type::Field;
        n->dataSet = dataSet;
        n->name = m_tok.text;
        if (n->name.isEmpty())
            fail(QStringLiteral("leerer Feldname"));
        advance();
        return n;
    }

    NodePtr parsePrimary()
    {
        auto n = std::make_shared<ExpressionNode>();
        switch (m_tok.type) {
        case Tok::Number:
            n->value = ReportValue::number(m_tok.number);
            advance();
            return n;
        case Tok::String:
        case Tok::Quoted:
            n->value = ReportValue::text(m_tok.text);
            advance();
            return n;
        case Tok::Ident: {
            const QString name = m_tok.text;
            // The next token decides the meaning: a dot makes the name a dataset, a bracket a
            // function. Only a name standing alone can be true, false or null; other lone names
            // are resolved at evaluation.
            advance();
            if (isOp(".")) {
                advance();
                return fieldRef(name);
            }
            if (isOp("(")) {
                advance();
                n->type = ExpressionNode::Type::Call;
                n->name = name;
                std::vector<NodePtr> args;
                if (!isOp(")")) {
                    for (;;) {
                        args.push_back(parseOr());
                        if (isOp(",")) {
                            advance();
                            continue;
                        }
                        break;
                    }
                }
                expectOp(")");
                return withArgs(std::move(n), std::move(args));
            }
            const QString lower = name.toLower();
            if (lower == u"true" || lower == u"false") {
                n->value = ReportValue::boolean(lower == u"true");
                return n;
            }
            // n is still a Const with a default value here, which is null.
            if (lower == u"null")
                return n;
            n->type = ExpressionNode::Type::Name;
            n->name = name;
            return n;
        }
        case Tok::Op:
            if (isOp("(")) {
                advance();
                NodePtr inner = parseOr();
                expectOp(")");
                return inner;
            }
            // Where an operand is expected, '<' opens a dataset reference. parseCmp() meets it as
            // a comparison only after a complete operand, so 'a < <ds.f>' is unambiguous.
            if (isOp("<")) {
                advance();
                if (m_tok.type != Tok::Ident)
                    fail(QStringLiteral("Datenquelle nach '<' erwartet"));
                const QString ds = m_tok.text;
                advance();
                expectOp(".");
                NodePtr f = fieldRef(ds);
                expectOp(">");
                return f;
            }
            fail(QStringLiteral("unerwartetes '%1'").arg(m_tok.text));
        case Tok::End:
            fail(QStringLiteral("Ausdruck endet zu früh"));
        }
        fail(QStringLiteral("unerwartetes Zeichen"));
    }

    QString m_text;
    int m_pos = 0;
    int m_depth = 0;
    Token m_tok;
};

ReportValue evalNode(const ExpressionNode& n, ExpressionContext& ctx);

double checkedNumber(const ReportValue& v, const char* op)
{
    if (v.isBytes())
        throw ReportError(QStringLiteral("Binärdaten sind mit '%1' nicht erlaubt").arg(QLatin1String(op)));
    return v.toNumber();
}

ReportError OutOfWholeRange(const char* op, const ReportValue& v)
{
    return ReportError(QStringLiteral("Zahl außerhalb des ganzzahligen Bereichs bei '%1': %2").arg(QLatin1String(op), v.toText()));
}

// div and mod work on the whole part as a 64-bit number; a value beyond that range (or
// infinite, or not a number) has no such whole part and is refused like a division by 0.
qint64 wholeNumber(const ReportValue& v, const char* op)
{
    constexpr double limit = 9223372036854775808.0;   // 2^63, exact as a double
    // The fraction is dropped toward 0, so 7.9 counts as 7 and -7.9 as -7. A divisor of 0.5
    // becomes 0, which the caller then refuses.
    const double d = std::trunc(checkedNumber(v, op));
    // The upper end is excluded because 2^63 is one more than the largest qint64, while -2^63
    // still fits.
    if (!(d >= -limit && d < limit))   // NaN fails both
        throw OutOfWholeRange(op, v);
    return qint64(d);
}

ReportValue evalBinary(const ExpressionNode& n, ExpressionContext& ctx)
{
    using Op = ExpressionNode::Op;
    // The right side is evaluated only when the left one leaves the result open: with n = 0, 'n <>
    // 0 and 10 / n > 1' is false without dividing. or does the same when its left side is true.
    if (n.op == Op::And) {
        if (!evalNode(*n.args[0], ctx).toBool())
            return ReportValue::boolean(false);
        return ReportValue::boolean(evalNode(*n.args[1], ctx).toBool());
    }
    if (n.op == Op::Or) {
        if (evalNode(*n.args[0], ctx).toBool())
            return ReportValue::boolean(true);
        return ReportValue::boolean(evalNode(*n.args[1], ctx).toBool());
    }
    const ReportValue a = evalNode(*n.args[0], ctx);
    const ReportValue b = evalNode(*n.args[1], ctx);
    switch (n.op) {
    case Op::Xor:
        return ReportValue::boolean(a.toBool() != b.toBool());
    case Op::Add:
        // The order of these tests matters: a text on either side makes + join texts before
        // numbers or dates are considered. Two nulls stay null. Exactly one date gives a date, so
        // day 45000 + 30 is day 45030; two dates give a plain number.
        if (a.isText() || b.isText())
            return ReportValue::text(a.toText() + b.toText());
        if (a.isNull() && b.isNull())
            return {};
        if (a.isDate() != b.isDate())
            return ReportValue::date(checkedNumber(a, "+") + checkedNumber(b, "+"));
        return ReportValue::number(checkedNumber(a, "+") + checkedNumber(b, "+"));
    case Op::Sub:
        // Date minus number stays a date, while date minus date is the number of days between
        // them: 45030 - 45000 = 30.
        if (a.isDate() && !b.isDate())
            return ReportValue::date(a.toNumber() - checkedNumber(b, "-"));
        return ReportValue::number(checkedNumber(a, "-") - checkedNumber(b, "-"));
    case Op::Mul:
        return ReportValue::number(checkedNumber(a, "*") * checkedNumber(b, "*"));
    case Op::Div: {
        const double d = checkedNumber(b, "/");
        if (d == 0)
            throw ReportError(QStringLiteral("Division durch 0"));
        return ReportValue::number(checkedNumber(a, "/") / d);
    }
    case Op::IntDiv:
    case Op::Mod: {
        const char* op = n.op == Op::IntDiv ? "div" : "mod";
        const qint64 x = wholeNumber(a, op);
        const qint64 y = wholeNumber(b, op);
        if (y == 0)
            throw ReportError(QStringLiteral("Division durch 0"));
        // -2^63 divided by -1 is 2^63, which qint64 cannot hold, and C++ leaves both / and %
        // undefined for that pair. The remainder by -1 is 0 for every x, so only div has to
        // refuse.
        if (y == -1) {
            // The one quotient beyond 64 bits: the smallest number divided by -1.
            if (n.op == Op::Mod)
                return ReportValue::number(0);
            if (x == std::numeric_limits<qint64>::min())
                throw OutOfWholeRange(op, a);
            return ReportValue::number(double(-x));
        }
        // Both operators truncate toward 0 and the remainder takes the sign of x: -7 div 2 is -3,
        // and -7 mod 2 is -1.
        return ReportValue::number(double(n.op == Op::IntDiv ? x / y : x % y));
    }
    case Op::Eq:
        return ReportValue::boolean(CompareReportValues(a, b) == 0);
    case Op::Ne:
        return ReportValue::boolean(CompareReportValues(a, b) != 0);
    case Op::Lt:
        return ReportValue::boolean(CompareReportValues(a, b) < 0);
    case Op::Gt:
        return ReportValue::boolean(CompareReportValues(a, b) > 0);
    case Op::Le:
        return ReportValue::boolean(CompareReportValues(a, b) <= 0);
    case Op::Ge:
        return ReportValue::boolean(CompareReportValues(a, b) >= 0);
    default:
        break;
    }
    return {};
}

// Must run before a built-in function indexes its arguments, because the parser accepts any number
// of them.
void checkArgs(const ExpressionNode& n, int count)
{
    if (int(n.args.size()) != count)
        throw ReportError(QStringLiteral("Funktion %1 erwartet %2 Argument(e), nicht %3")
                              .arg(n.name)
                              .arg(count)
                              .arg(n.args.size()));
}

ReportValue evalCall(const ExpressionNode& n, ExpressionContext& ctx)
{
    const QString lower = n.name.toLower();
    // Handled before the arguments are evaluated so that only the chosen branch runs: 'iif(n = 0,
    // 0, 10 / n)' gives 0 for n = 0 instead of a division error.
    if (lower == u"iif") {
        checkArgs(n, 3);
        return evalNode(*n.args[evalNode(*n.args[0], ctx).toBool() ? 1 : 2], ctx);
    }
    ReportValueList args;
    args.reserve(int(n.args.size()));
    // Arguments are evaluated before the name is examined further, so an error in one of them is
    // thrown ahead of a wrong count or an unknown function.
    for (const auto& a : n.args)
        args.append(evalNode(*a, ctx));
    if (lower == u"formatfloat") {
        checkArgs(n, 2);
        // A null value prints as empty text and does not reach the formatter.
        if (args[1].isNull())
            return ReportValue::text(QString());
        return ReportValue::text(FormatFloatAny(args[0].toText(), args[1].toNumber()));
    }
    if (lower == u"formatdatetime") {
        checkArgs(n, 2);
        if (args[1].isNull())
            return ReportValue::text(QString());
        return ReportValue::text(FormatDateTime(args[0].toText(), args[1].toDate()));
    }
    if (lower == u"trim") {
        checkArgs(n, 1);
        return ReportValue::text(args[0].toText().trimmed());
    }
    if (lower == u"lowercase") {
        checkArgs(n, 1);
        return ReportValue::text(args[0].toText().toLower());
    }
    if ((lower == u"date" || lower == u"now" || lower == u"time") && args.isEmpty()) {
        const TDateTime now = Now();
        if (lower == u"date")
            return ReportValue::date(DateOf(now));
        if (lower == u"time")
            return ReportValue::date(TimeOf(now));
        return ReportValue::date(now);
    }
    ReportValue out;
    // Asked last, so the context cannot replace the built-in functions above. It gets the name as
    // written in the template, not in lower case.
    if (ctx.callFunction(n.name, args, out))
        return out;
    throw ReportError(QStringLiteral("Unbekannte Funktion '%1'").arg(n.name));
}

ReportValue evalNode(const ExpressionNode& n, ExpressionContext& ctx)
{
    switch (n.type) {
    case ExpressionNode::Type::Const:
        return n.value;
    case ExpressionNode::Type::Field:
        return ctx.fieldValue(n.dataSet, n.name);
    // A bare name is tried as a system value, then as date, now or time, then as a function
    // without arguments. The context can thus override a bare 'date', whereas 'date()' goes
    // straight to evalCall().
    case ExpressionNode::Type::Name: {
        ReportValue out;
        if (ctx.systemValue(n.name, out))
            return out;
        const QString lower = n.name.toLower();
        if (lower == u"date" || lower == u"now" || lower == u"time") {
            ExpressionNode call;
            call.type = ExpressionNode::Type::Call;
            call.name = n.name;
            return evalCall(call, ctx);
        }
        if (ctx.callFunction(n.name, {}, out))
            return out;
        throw ReportError(QStringLiteral("Unbekannter Name '%1'").arg(n.name));
    }
    case ExpressionNode::Type::Call:
        return evalCall(n, ctx);
    // Null stays null; a negated date becomes a plain number.
    case ExpressionNode::Type::Neg: {
        const ReportValue v = evalNode(*n.args[0], ctx);
        if (v.isNull())
            return v;
        return ReportValue::number(-checkedNumber(v, "-"));
    }
    case ExpressionNode::Type::Not:
        return ReportValue::boolean(!evalNode(*n.args[0], ctx).toBool());
    case ExpressionNode::Type::Binary:
        return evalBinary(n, ctx);
    }
    return {};
}

}  // namespace

// Returns -1, 0 or 1 and stands behind all six comparison operators. The order of the tests
// decides how mixed types compare: two nulls are equal, then text takes precedence, then binary
// data, and what remains is compared as numbers.
int CompareReportValues(const ReportValue& a, const ReportValue& b)
{
    auto cmpNum = [](double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (a.isNull() && b.isNull())
        return 0;
    if (a.isText() || b.isText()) {
        // A text against a number compares as numbers when the text is one.
        if (!(a.isText() && b.isText()) && !a.isNull() && !b.isNull()) {
            // '10' against the number 9 gives 1 here, while the two texts '10' and '9' compare by
            // character and give -1. When a conversion throws, the empty handler lets the
            // comparison go on as text.
            try {
                return cmpNum(a.toNumber(), b.toNumber());
            } catch (const ReportError&) {
            }
        }
        return QString::compare(a.toText(), b.toText(), Qt::CaseSensitive) < 0
                   ? -1
                   : (a.toText() == b.toText() ? 0 : 1);
    }
    if (a.isBytes() || b.isBytes())
        return a.toBytes() == b.toBytes() ? 0 : (a.toBytes() < b.toBytes() ? -1 : 1);
    return cmpNum(a.toNumber(), b.toNumber());
}

// The parser throws on bad input, so a returned expression has a root. The tree does not change
// afterwards and can be evaluated repeatedly with different contexts.
Expression Expression::parse(const QString& text)
{
    Expression e;
    e.m_text = text;
    Parser p(text);
    e.m_root = p.parseAll();
    return e;
}

ReportValue Expression::evaluate(ExpressionContext& context) const
{
    // A default-constructed Expression, such as the one in a literal segment, has no tree and
    // gives null.
    if (!m_root)
        return {};
    return evalNode(*m_root, context);
}

// Brackets and a leading plus leave no node, so '(ds.f)' also counts as a single field. Either
// pointer may be null, and neither target is written when the answer is false.
bool Expression::isSingleField(QString* dataSet, QString* field) const
{
    if (!m_root || m_root->type != ExpressionNode::Type::Field)
        return false;
    if (dataSet)
        *dataSet = m_root->dataSet;
    if (field)
        *field = m_root->name;
    return true;
}

// Literals come out without empty ones between adjacent expressions, and an empty text gives no
// segments. Outside brackets, quotes and a stray ']' are plain text.
std::vector<TextSegment> ParseTemplateText(const QString& text)
{
    std::vector<TextSegment> out;
    QString literal;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c != u'[') {
            literal += c;
            ++i;
            continue;
        }
        // Find the matching bracket, skipping quoted texts and nested brackets.
        int depth = 0;
        int j = i;
        // A null QChar means outside quotes. Inside them brackets do not count, so [f(']')] ends
        // at its last bracket. A doubled quote closes and reopens at once and needs no case of its
        // own.
        QChar quote;
        for (; j < n; ++j) {
            const QChar d = text[j];
            if (!quote.isNull()) {
                if (d == quote)
                    quote = QChar();
                continue;
            }
            if (d == u'\'' || d == u'"') {
                quote = d;
            } else if (d == u'[') {
                ++depth;
            } else if (d == u']') {
                if (--depth == 0)
                    break;
            }
        }
        if (j >= n)
            throw ReportError(QStringLiteral("Fehler im Text '%1': zur Klammer '[' an Position %2 fehlt ']'")
                                  .arg(text)
                                  .arg(i + 1));
        if (!literal.isEmpty()) {
            TextSegment s;
            s.literal = literal;
            out.push_back(std::move(s));
            literal.clear();
        }
        TextSegment s;
        s.isExpression = true;
        // i is the opening bracket and j its partner: in 'A[b]C' they are 1 and 3, so mid(2, 1)
        // takes 'b' and the scan goes on at 4. Empty brackets are refused by parseAll().
        s.expression = Expression::parse(text.mid(i + 1, j - i - 1));
        out.push_back(std::move(s));
        i = j + 1;
    }
    if (!literal.isEmpty()) {
        TextSegment s;
        s.literal = literal;
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace zl24
