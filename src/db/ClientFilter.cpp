/*
 * Turns the text of a dataset filter into a tree of test nodes and evaluates that tree for one row
 * at a time. The scanner in TParser hands over one token at a time, the grammar methods build
 * operands and comparisons from them, and the kind of the field decides how a constant is read and
 * which node class compares it. All conversion of constants happens while parsing, so a bad filter
 * raises EDataSetError before a row is tested. The field nodes keep a reference to the row source
 * and read the field again at each evaluation, so the source must outlive the expression.
 */
#include "ClientFilter.h"

#include "DateLiteral.h"
#include "Exceptions.h"

#include <QDateTime>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// Null values: a comparison with a null field value is false, whatever the operator, and NOT
// simply negates (two-valued logic); "= NULL" and "<> NULL" are the way to test for null.

static const QDate kFilterEpoch(1899, 12, 30);

// Whole days since the epoch plus the elapsed part of the day: 1 January 1900, 18:00 gives 2 +
// 0.75 = 2.75. The day part is added before the epoch too, so 29 December 1899, 06:00 gives -1 +
// 0.25 = -0.75.
double DateTimeToFilterNumber(const QDateTime &value)
{
    const double days = double(kFilterEpoch.daysTo(value.date()));
    return days + double(value.time().msecsSinceStartOfDay()) / 86400000.0;
}

QDateTime FilterNumberToDateTime(double value)
{
    // Rounding down rather than towards zero keeps the day part non-negative: -0.75 splits into
    // day -1 and 0.25, which is 06:00 again.
    const double days = std::floor(value);
    int ms = int(std::llround((value - days) * 86400000.0));
    qint64 d = qint64(days);
    // Rounding can reach a full day, which QTime does not accept. For 2.999999999999 the part of
    // the day rounds to 86400000 ms, so it becomes day 3 at 00:00.
    if (ms >= 86400000) {
        ms -= 86400000;
        ++d;
    }
    return QDateTime(kFilterEpoch.addDays(d), QTime::fromMSecsSinceStartOfDay(ms));
}

namespace KFilterDetail {

// A parsed condition. Evaluation is const and works on a row number, so one tree serves any number
// of rows.
class TNode
{
public:
    virtual ~TNode() = default;
    virtual bool eval(int row) const = 0;
};

} // namespace KFilterDetail

using KFilterDetail::TNode;
using TNodePtr = std::unique_ptr<TNode>;

namespace {

enum class TOp { Eq, Ne, Lt, Gt, Le, Ge };

// The operator to use when the two sides change places: "5 < Price" is evaluated as "Price > 5".
// Equality and inequality are symmetric and stay as they are.
TOp mirrored(TOp op)
{
    switch (op) {
    case TOp::Lt:
        return TOp::Gt;
    case TOp::Gt:
        return TOp::Lt;
    case TOp::Le:
        return TOp::Ge;
    case TOp::Ge:
        return TOp::Le;
    default:
        return op;
    }
}

// All six operators are expressed through == and <, so T needs no others; for example a <= b is
// tested as !(b < a).
template <typename T> inline bool compareWith(TOp op, const T &a, const T &b)
{
    switch (op) {
    case TOp::Eq:
        return a == b;
    case TOp::Ne:
        return !(a == b);
    case TOp::Lt:
        return a < b;
    case TOp::Gt:
        return b < a;
    case TOp::Le:
        return !(b < a);
    case TOp::Ge:
        return !(a < b);
    }
    return false;
}

// Applies an operator to a three-way comparison result: with c = -1 (first text smaller) Lt tests
// -1 < 0 and holds, Ge does not.
inline bool compareResult(TOp op, int c)
{
    return compareWith(op, c, 0);
}

// ---- evaluator nodes ---------------------------------------------------------------------

class TConstNode final : public TNode
{
public:
    explicit TConstNode(bool v)
        : m_value(v)
    { }
    bool eval(int) const override { return m_value; }

private:
    bool m_value;
};

// True when no item fails, stopping at the first false one. The parser creates it with at least
// two items; a single condition is returned without a wrapper.
class TAndNode final : public TNode
{
public:
    std::vector<TNodePtr> items;
    bool eval(int row) const override
    {
        for (const auto &n : items)
            if (!n->eval(row))
                return false;
        return true;
    }
};

// Stops at the first true item. Chained ORs share one node, so the items are tested in the order
// they were written.
class TOrNode final : public TNode
{
public:
    std::vector<TNodePtr> items;
    bool eval(int row) const override
    {
        for (const auto &n : items)
            if (n->eval(row))
                return true;
        return false;
    }
};

class TNotNode final : public TNode
{
public:
    explicit TNotNode(TNodePtr n)
        : m_item(std::move(n))
    { }
    bool eval(int row) const override { return !m_item->eval(row); }

private:
    TNodePtr m_item;
};

// The test for null itself, used for IS [NOT] NULL and for = or <> with NULL. It yields an answer
// for null rows where the other field nodes return false.
class TNullNode final : public TNode
{
public:
    TNullNode(const IFilterRowSource &src, int field, bool wantNull)
        : m_src(src)
        , m_field(field)
        , m_wantNull(wantNull)
    { }
    bool eval(int row) const override { return m_src.FilterIsNull(m_field, row) == m_wantNull; }

private:
    const IFilterRowSource &m_src;
    int m_field;
    bool m_wantNull;
};

// Compares the field's number with a constant, for number and date fields alike. The comparison is
// exact, so a date value with a time, such as 2.75, does not equal the bare day 2. The operator is
// a template argument and therefore a constant inside eval, which runs once per row.
template <TOp Op> class TNumberNode final : public TNode
{
public:
    TNumberNode(const IFilterRowSource &src, int field, double value)
        : m_src(src)
        , m_field(field)
        , m_value(value)
    { }
    bool eval(int row) const override
    {
        if (m_src.FilterIsNull(m_field, row))
            return false;
        return compareWith(Op, m_src.FilterNumber(m_field, row), m_value);
    }

private:
    const IFilterRowSource &m_src;
    int m_field;
    double m_value;
};

// Booleans compare as true/false: any non-zero number is true.
class TBooleanNode final : public TNode
{
public:
    TBooleanNode(const IFilterRowSource &src, int field, TOp op, bool value)
        : m_src(src)
        , m_field(field)
        , m_op(op)
        , m_value(value ? 1 : 0)
    { }
    bool eval(int row) const override
    {
        if (m_src.FilterIsNull(m_field, row))
            return false;
        // Both sides are reduced to 0 or 1 first, so a stored -1 equals TRUE. For the ordering
        // operators false is less than true.
        const int v = m_src.FilterNumber(m_field, row) != 0 ? 1 : 0;
        return compareWith(m_op, v, m_value);
    }

private:
    const IFilterRowSource &m_src;
    int m_field;
    TOp m_op;
    int m_value;
};

// ---- case-insensitive matching on code points ------------------------------------------------

constexpr char32_t kAnyChar = 0xFFFFFFFF; // "?" or "_"
// Both wildcard marks lie above U+10FFFF, the last code point, so no folded character can be
// mistaken for one.
constexpr char32_t kAnyRun = 0xFFFFFFFE; // "*" or "%"
constexpr char32_t kFoldTableSize = 0x0530;

// Simple case folding; a table covers the alphabets of the program's texts (Latin, Greek,
// Cyrillic), the rest asks Qt.
std::array<char16_t, kFoldTableSize> makeFoldTable()
{
    // Every entry fits in 16 bits because simple folding leaves these characters in the basic
    // plane.
    std::array<char16_t, kFoldTableSize> t {};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = QChar(char16_t(i)).toCaseFolded().unicode();
    return t;
}

// Filled once at start-up (QChar's tables need no application object); read-only afterwards.
const std::array<char16_t, kFoldTableSize> kFoldTable = makeFoldTable();

// Pattern and text must both go through this function, since the matcher compares folded values
// directly. One code point folds to one code point, so "ß" does not match "ss".
inline char32_t fold(char32_t c)
{
    if (c < kFoldTableSize)
        return kFoldTable[c];
    return QChar::toCaseFolded(c);
}

// Folded code points; kAnyRun and kAnyChar stand for the wildcards of a LIKE pattern.
struct TPattern
{
    // Neighbouring runs are stored as one, and MatchPattern relies on this: the item after a run
    // is never another run.
    std::vector<char32_t> items;
    // It is compared with a length in code units. That is a valid lower bound, because a text
    // never has fewer units than code points.
    qsizetype minLength = 0; // code points a text needs at least
    // Valid for UTF-16 texts. In UTF-8 folding may change the length: the Kelvin sign takes three
    // bytes and its folded form "k" takes one.
    qsizetype exactUnits = -1; // without wildcards: the UTF-16 length a match has
};

// With an escape character (0: none) the character after it is taken literally.
TPattern CompilePattern(const QString &text, bool wildcards, char32_t escape = 0)
{
    TPattern p;
    const QChar *s = text.constData();
    qsizetype literalUnits = 0;
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        // Reads the code point at i and leaves i on its last unit, so the loop's own ++i moves
        // past a surrogate pair. It adds one or two to literalUnits; the wildcard and escape
        // branches take their unit back.
        const auto take = [&] {
            char32_t c = s[i].unicode();
            if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(s[i], s[i + 1]);
                ++i;
                ++literalUnits;
            }
            ++literalUnits;
            return c;
        };
        const char32_t c = take();
        // With "\" as escape, "a\_b" becomes three literal items with minLength 3 and exactUnits
        // 3. This test comes before the wildcard test, so an escape character that is itself a
        // wildcard still escapes. As the last character of the pattern it has nothing to escape
        // and is handled like any other character.
        if (wildcards && escape && c == escape && i + 1 < n) {
            --literalUnits;
            ++i;
            ++p.minLength;
            p.items.push_back(fold(take()));
            continue;
        }
        if (wildcards && (c == u'*' || c == u'%')) {
            --literalUnits;
            // "a**b" is stored as "a*b". A run adds nothing to minLength, since it may be empty.
            if (p.items.empty() || p.items.back() != kAnyRun)
                p.items.push_back(kAnyRun);
            continue;
        }
        ++p.minLength;
        p.items.push_back(wildcards && (c == u'?' || c == u'_') ? kAnyChar : fold(c));
    }
    // Simple case folding keeps a character in its plane, so an exact match has the same
    // UTF-16 length.
    if (std::find(p.items.begin(), p.items.end(), kAnyRun) == p.items.end()
        && std::find(p.items.begin(), p.items.end(), kAnyChar) == p.items.end())
        p.exactUnits = literalUnits;
    return p;
}

// Pattern for plain equality: "*", "%", "?" and "_" are ordinary characters, and exactUnits is
// set.
TPattern CompileLiteral(const QString &text)
{
    return CompilePattern(text, false);
}

// Gives the matcher code points from UTF-16. A surrogate without its partner is returned as it is,
// with length 1, so the scan still moves forward.
struct TUtf16Text
{
    const QChar *s;
    qsizetype n;
    qsizetype units() const { return n; }
    char32_t at(qsizetype i, qsizetype &len) const
    {
        const char16_t c = s[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
            len = 2;
            return QChar::surrogateToUcs4(c, s[i + 1].unicode());
        }
        len = 1;
        return c;
    }
};

// Gives the matcher code points from UTF-8 bytes that it does not own. One- and two-byte sequences
// are decoded in at(): D0 98 gives (0x10 << 6) | 0x18 = U+0418, the letter "И".
struct TUtf8Text
{
    const unsigned char *s;
    qsizetype n;
    qsizetype units() const { return n; }
    char32_t at(qsizetype i, qsizetype &len) const
    {
        const unsigned char b = s[i];
        if (b < 0x80) {
            len = 1;
            return b;
        }
        if ((b & 0xE0) == 0xC0 && i + 1 < n && (s[i + 1] & 0xC0) == 0x80) {
            len = 2;
            return (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
        }
        return longer(i, len);
    }

private:
    // Three- and four-byte sequences; a malformed one reads as U+FFFD, one byte long.
    Q_NEVER_INLINE char32_t longer(qsizetype i, qsizetype &len) const
    {
        const unsigned char b = s[i];
        const int extra = (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
        // The length stays 1 until the whole sequence has proved valid. After a malformed or
        // cut-off sequence the matcher thus goes on with the very next byte and skips no good
        // character.
        len = 1;
        // Covers a stray continuation byte and a sequence that would run past the end, so the loop
        // below can read its bytes without further range checks.
        if (extra == 0 || i + extra >= n)
            return 0xFFFD;
        char32_t c = b & (extra == 2 ? 0x0F : 0x07);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char cb = s[i + k];
            if ((cb & 0xC0) != 0x80)
                return 0xFFFD;
            c = (c << 6) | (cb & 0x3F);
        }
        len = extra + 1;
        return c;
    }
};

// Wildcard matching with one backtracking point per run: linear for the usual patterns
// ("Ив*", "*ов*"), and no allocation.
template <class Text> bool MatchPattern(const TPattern &pattern, const Text &text)
{
    // With "*ов*" and "Иванов" the run starts at 0, "И" does not fit "о", and the search for "о"
    // moves starT to 4. Then "о" and "в" match, the text ends, and the run left in the pattern is
    // skipped after the loop.
    const qsizetype n = text.units();
    if (n < pattern.minLength)
        return false;
    const std::vector<char32_t> &pat = pattern.items;
    const size_t m = pat.size();
    size_t p = 0;
    qsizetype t = 0;
    // Position of the last run in the pattern, SIZE_MAX while there is none; starT is where the
    // text after that run is currently assumed to begin. Earlier runs need no second try, because
    // lengthening the last one covers the same texts.
    size_t starP = SIZE_MAX;
    qsizetype starT = 0;
    while (t < n) {
        if (p < m && pat[p] == kAnyRun) {
            if (p + 1 == m)
                return true; // a final run takes the rest
            starP = p++;
            starT = t;
            continue;
        }
        qsizetype len = 1;
        const char32_t c = text.at(t, len);
        if (p < m && (pat[p] == kAnyChar || pat[p] == fold(c))) {
            ++p;
            t += len;
            continue;
        }
        // Without a run before it, a mismatch cannot be repaired.
        if (starP == SIZE_MAX)
            return false;
        // Let the last run take one more character and try again after it.
        if (t == starT) {
            // The character just read is the one at starT, so its length is known. Otherwise len
            // belongs to a later position and the length at starT has to be read again.
            starT += len;
        } else {
            qsizetype skip = 1;
            text.at(starT, skip);
            starT += skip;
        }
        p = starP + 1;
        // Move on to the next place where the character after the run fits.
        const char32_t next = pat[p];
        if (next != kAnyChar) {
            while (starT < n) {
                const char32_t d = text.at(starT, len);
                if (fold(d) == next)
                    break;
                starT += len;
            }
        }
        // If no place was found, t is now n and the loop ends with p on an unmatched item, which
        // gives false below.
        t = starT;
    }
    // The text is used up; a remaining run can match nothing, any other remaining item means no
    // match.
    while (p < m && pat[p] == kAnyRun)
        ++p;
    return p == m;
}

// Prefers the source's UTF-8 bytes, which saves building a QString for the row, and falls back to
// FilterText when the source offers none. The view is used within this call and not kept.
bool MatchField(const IFilterRowSource &src, int field, int row, const TPattern &pattern)
{
    std::string_view utf8;
    if (src.FilterTextUtf8(field, row, utf8))
        return MatchPattern(pattern,
            TUtf8Text {
                reinterpret_cast<const unsigned char *>(utf8.data()), qsizetype(utf8.size()) });
    const QString text = src.FilterText(field, row);
    // Cheap rejection for patterns without wildcards: the literal "abc" cannot equal a text of
    // four units.
    if (pattern.exactUnits >= 0 && text.size() != pattern.exactUnits)
        return false;
    return MatchPattern(pattern, TUtf16Text { text.constData(), text.size() });
}

// A LIKE pattern: "*"/"%" any run, "?"/"_" one character; case-insensitive.
class TLikeNode final : public TNode
{
public:
    TLikeNode(const IFilterRowSource &src, int field, const QString &pattern, bool negate,
        char32_t escape)
        : m_src(src)
        , m_field(field)
        , m_negate(negate)
        , m_pattern(CompilePattern(pattern, true, escape))
    { }
    bool eval(int row) const override
    {
        if (m_src.FilterIsNull(m_field, row))
            return false;
        // The null test above comes first, so NOT LIKE is false for a null field. NOT (Name LIKE
        // 'A*') differs: it negates that false and accepts the null row.
        return MatchField(m_src, m_field, row, m_pattern) != m_negate;
    }

private:
    const IFilterRowSource &m_src;
    int m_field;
    bool m_negate;
    TPattern m_pattern;
};

// Case-insensitive comparison of a text field with a constant. Equality uses the folding matcher
// without wildcards, the ordering operators use QString::compare; m_value and m_literal hold the
// same constant for these two ways.
class TTextNode final : public TNode
{
public:
    TTextNode(const IFilterRowSource &src, int field, TOp op, const QString &value)
        : m_src(src)
        , m_field(field)
        , m_op(op)
        , m_value(value)
        , m_literal(CompileLiteral(value))
    { }
    bool eval(int row) const override
    {
        if (m_src.FilterIsNull(m_field, row))
            return false;
        if (m_op == TOp::Eq || m_op == TOp::Ne)
            return MatchField(m_src, m_field, row, m_literal) == (m_op == TOp::Eq);
        const QString text = m_src.FilterText(m_field, row);
        return compareResult(m_op, text.compare(m_value, Qt::CaseInsensitive));
    }

private:
    const IFilterRowSource &m_src;
    int m_field;
    TOp m_op;
    QString m_value;
    TPattern m_literal;
};

// Two fields against each other: as numbers when both are numeric, else as texts.
class TFieldsNode final : public TNode
{
public:
    TFieldsNode(const IFilterRowSource &src, int a, int b, TOp op, bool numeric)
        : m_src(src)
        , m_a(a)
        , m_b(b)
        , m_op(op)
        , m_numeric(numeric)
    { }
    bool eval(int row) const override
    {
        if (m_src.FilterIsNull(m_a, row) || m_src.FilterIsNull(m_b, row))
            return false;
        if (m_numeric)
            return compareWith(m_op, m_src.FilterNumber(m_a, row), m_src.FilterNumber(m_b, row));
        return compareResult(m_op,
            m_src.FilterText(m_a, row).compare(m_src.FilterText(m_b, row), Qt::CaseInsensitive));
    }

private:
    const IFilterRowSource &m_src;
    int m_a, m_b;
    TOp m_op;
    bool m_numeric;
};

// ---- tokens --------------------------------------------------------------------------------

enum class TTok {
    End,
    Name,
    String,
    Number,
    Date,
    LParen,
    RParen,
    Op,
    Minus,
    And,
    Or,
    Not,
    Like,
    Escape,
    Null,
    Is,
    True,
    False
};

// One scanned token. The value of op has a meaning for kind Op, and text stays empty for signs and
// brackets.
struct TToken
{
    TTok kind = TTok::End;
    QString text; // name, string value, number or date source text
    TOp op = TOp::Eq;
    qsizetype pos = 0; // 1-based position in the filter text
};

// One side of a comparison. For a number, text keeps the source spelling with its sign, which
// comparisons with text fields need; for a field it is the name used in messages. The position
// points into the filter text for error messages.
struct TOperand
{
    enum Kind { Field, Number, String, Date, Null, Boolean } kind = Null;
    int field = -1;
    double number = 0;
    QString text;
    bool boolean = false;
    qsizetype pos = 0;
};

// Recursive descent with one token of lookahead: each grammar method starts with m_tok on its
// first token and leaves m_tok on the first token it did not use. OR binds weakest, then AND, then
// NOT.
class TParser
{
public:
    TParser(const QString &text, const IFilterRowSource &src)
        : m_text(text)
        , m_src(src)
    {
        // The grammar methods expect a token to be loaded. A filter that begins with a bad
        // character therefore fails in the constructor already.
        next();
    }

    TNodePtr parse()
    {
        TNodePtr root = parseOr();
        // The grammar stops quietly at a token it cannot use. In "a = 1 b = 2" the first
        // comparison is complete and "b" at position 7 is reported here, as is a surplus ")".
        if (m_tok.kind != TTok::End)
            fail(QStringLiteral("лишний текст \"%1\"").arg(tokenText()), m_tok.pos);
        return root;
    }

private:
    [[noreturn]] void fail(const QString &what, qsizetype pos) const
    {
        throw EDataSetError(QStringLiteral("Ошибка в условии фильтра \"%1\": %2 (позиция %3)!")
                                .arg(m_text, what)
                                .arg(pos));
    }

    QString tokenText() const
    {
        // Source text of the current token, quotes and brackets included. The length follows from
        // the 1-based pos and m_end, the 0-based index just after the token.
        return m_tok.kind == TTok::End ? QString()
                                       : m_text.mid(m_tok.pos - 1, m_end - m_tok.pos + 1);
    }

    // ---- scanner
    void next()
    {
        const QChar *s = m_text.constData();
        const qsizetype n = m_text.size();
        while (m_i < n && s[m_i].isSpace())
            ++m_i;
        // Starts from an empty token, since the string branch appends to text and must not
        // continue the previous one.
        m_tok = TToken();
        m_tok.pos = m_i + 1;
        if (m_i >= n) {
            m_end = m_i;
            return;
        }
        const QChar c = s[m_i];
        if (c == u'(' || c == u')') {
            m_tok.kind = c == u'(' ? TTok::LParen : TTok::RParen;
            ++m_i;
        } else if (c == u'=') {
            m_tok.kind = TTok::Op;
            m_tok.op = TOp::Eq;
            ++m_i;
        } else if (c == u'<' || c == u'>' || c == u'!') {
            m_tok.kind = TTok::Op;
            // At the end of the text d is a null character, which none of the tests below accepts.
            const QChar d = m_i + 1 < n ? s[m_i + 1] : QChar();
            if (c == u'<' && d == u'>') {
                m_tok.op = TOp::Ne;
                m_i += 2;
            } else if (c == u'!' && d == u'=') {
                // This has to be tested before the general "=" case, which would take "!=" for
                // ">=".
                m_tok.op = TOp::Ne;
                m_i += 2;
            } else if (d == u'=') {
                m_tok.op = c == u'<' ? TOp::Le : TOp::Ge;
                m_i += 2;
            } else if (c == u'!') {
                fail(QStringLiteral("недопустимый символ \"!\""), m_tok.pos);
            } else {
                m_tok.op = c == u'<' ? TOp::Lt : TOp::Gt;
                ++m_i;
            }
        } else if (c == u'-') {
            m_tok.kind = TTok::Minus;
            ++m_i;
        } else if (c == u'\'') {
            m_tok.kind = TTok::String;
            ++m_i;
            for (;;) {
                if (m_i >= n)
                    fail(QStringLiteral("не закрыта кавычка"), m_tok.pos);
                if (s[m_i] == u'\'') {
                    // Two quotes inside a string stand for one: 'O''Neil' gives O'Neil. A single
                    // quote ends the string.
                    if (m_i + 1 < n && s[m_i + 1] == u'\'') {
                        m_tok.text += u'\'';
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                m_tok.text += s[m_i++];
            }
        } else if (c == u'[') {
            // Brackets allow spaces in a field name and bypass the keyword table, so [Like] is a
            // field. The first "]" ends the name.
            m_tok.kind = TTok::Name;
            const qsizetype close = m_text.indexOf(u']', m_i + 1);
            if (close < 0)
                fail(QStringLiteral("не закрыта скобка \"[\""), m_tok.pos);
            m_tok.text = m_text.mid(m_i + 1, close - m_i - 1).trimmed();
            if (m_tok.text.isEmpty())
                fail(QStringLiteral("пустое имя поля"), m_tok.pos);
            m_i = close + 1;
        } else if (c == u'#') {
            m_tok.kind = TTok::Date;
            const qsizetype close = m_text.indexOf(u'#', m_i + 1);
            if (close < 0)
                fail(QStringLiteral("не закрыт знак \"#\" даты"), m_tok.pos);
            // The text is taken unchecked; whether it is a date is decided in dateNumber, once the
            // field's kind calls for a number.
            m_tok.text = m_text.mid(m_i + 1, close - m_i - 1);
            m_i = close + 1;
        } else if (c.isDigit() || (c == u'.' && m_i + 1 < n && s[m_i + 1].isDigit())) {
            m_tok.kind = TTok::Number;
            qsizetype j = m_i;
            while (j < n && s[j].isDigit())
                ++j;
            if (j < n && s[j] == u'.')
                for (++j; j < n && s[j].isDigit();)
                    ++j;
            // The exponent is accepted if a digit follows it. "1e5" is read whole, while in "1e"
            // the position stays on the "e" and the letter check below rejects it.
            if (j < n && (s[j] == u'e' || s[j] == u'E')) {
                qsizetype k = j + 1;
                if (k < n && (s[k] == u'+' || s[k] == u'-'))
                    ++k;
                if (k < n && s[k].isDigit()) {
                    while (k < n && s[k].isDigit())
                        ++k;
                    j = k;
                }
            }
            // Keeps "12abc" from being read as the number 12 followed by a name; the message shows
            // "12a".
            if (j < n && (s[j].isLetter() || s[j] == u'_'))
                fail(QStringLiteral("неверное число \"%1\"").arg(m_text.mid(m_i, j - m_i + 1)),
                    m_tok.pos);
            m_tok.text = m_text.mid(m_i, j - m_i);
            m_i = j;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = m_i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_'))
                ++j;
            m_tok.text = m_text.mid(m_i, j - m_i);
            m_tok.kind = keyword(m_tok.text);
            m_i = j;
        } else {
            fail(QStringLiteral("недопустимый символ \"%1\"").arg(c), m_tok.pos);
        }
        m_end = m_i;
    }

    static TTok keyword(const QString &w)
    {
        static const struct
        {
            const char16_t *name;
            TTok kind;
        } words[] = {
            { u"AND", TTok::And },
            { u"OR", TTok::Or },
            { u"NOT", TTok::Not },
            { u"LIKE", TTok::Like },
            { u"ESCAPE", TTok::Escape },
            { u"NULL", TTok::Null },
            { u"IS", TTok::Is },
            { u"TRUE", TTok::True },
            { u"FALSE", TTok::False },
        };
        // Six is the length of ESCAPE, the longest keyword. A longer one added to the table needs
        // a larger limit or it will not be recognised.
        if (w.size() <= 6)
            for (const auto &k : words)
                if (w.compare(QStringView(k.name), Qt::CaseInsensitive) == 0)
                    return k.kind;
        return TTok::Name;
    }

    // ---- grammar
    TNodePtr parseOr()
    {
        // AND is parsed one level deeper and so binds tighter: "a = 1 OR b = 2 AND c = 3" becomes
        // OR(a = 1, AND(b = 2, c = 3)).
        TNodePtr first = parseAnd();
        if (m_tok.kind != TTok::Or)
            return first;
        auto node = std::make_unique<TOrNode>();
        node->items.push_back(std::move(first));
        while (m_tok.kind == TTok::Or) {
            next();
            node->items.push_back(parseAnd());
        }
        return node;
    }

    TNodePtr parseAnd()
    {
        TNodePtr first = parseNot();
        if (m_tok.kind != TTok::And)
            return first;
        auto node = std::make_unique<TAndNode>();
        node->items.push_back(std::move(first));
        while (m_tok.kind == TTok::And) {
            next();
            node->items.push_back(parseNot());
        }
        return node;
    }

    TNodePtr parseNot()
    {
        if (m_tok.kind == TTok::Not) {
            next();
            // NOT covers the next comparison or bracket, not a following AND: "NOT a = 1 AND b =
            // 2" means (NOT a = 1) AND b = 2. The recursion allows NOT NOT.
            return std::make_unique<TNotNode>(parseNot());
        }
        if (m_tok.kind == TTok::LParen) {
            const qsizetype pos = m_tok.pos;
            next();
            // Brackets group whole conditions, not values: "(a) = 1" fails, because a comparison
            // operator is expected after "a".
            TNodePtr inner = parseOr();
            if (m_tok.kind != TTok::RParen)
                fail(m_tok.kind == TTok::End
                        ? QStringLiteral("не закрыта скобка, открытая в позиции %1").arg(pos)
                        : QStringLiteral("ожидалась \")\" вместо \"%1\"").arg(tokenText()),
                    m_tok.pos);
            next();
            return inner;
        }
        return parseComparison();
    }

    TOperand parseOperand()
    {
        TOperand o;
        // Taken before a minus sign is consumed, so errors point at the sign and not at the
        // digits.
        o.pos = m_tok.pos;
        bool negative = false;
        if (m_tok.kind == TTok::Minus) {
            next();
            if (m_tok.kind != TTok::Number)
                fail(QStringLiteral("после \"-\" ожидалось число"), o.pos);
            negative = true;
        }
        switch (m_tok.kind) {
        case TTok::Name:
            o.kind = TOperand::Field;
            // Names are resolved during parsing; the nodes keep the index, so the source's field
            // numbering must not change while the expression is in use.
            o.field = m_src.FilterFieldIndex(m_tok.text);
            if (o.field < 0)
                fail(QStringLiteral("поле \"%1\" не найдено").arg(m_tok.text), o.pos);
            o.text = m_tok.text;
            break;
        case TTok::Number: {
            bool ok = false;
            o.kind = TOperand::Number;
            o.number = m_tok.text.toDouble(&ok);
            // The scanner has checked the shape, but a value beyond the range of double, such as
            // 1e999, is still refused here.
            if (!ok)
                fail(QStringLiteral("неверное число \"%1\"").arg(m_tok.text), o.pos);
            if (negative)
                o.number = -o.number;
            o.text = (negative ? QStringLiteral("-") : QString()) + m_tok.text;
            break;
        }
        case TTok::String:
            o.kind = TOperand::String;
            o.text = m_tok.text;
            break;
        case TTok::Date:
            o.kind = TOperand::Date;
            o.text = m_tok.text;
            break;
        case TTok::Null:
            o.kind = TOperand::Null;
            break;
        case TTok::True:
        case TTok::False:
            o.kind = TOperand::Boolean;
            o.boolean = m_tok.kind == TTok::True;
            break;
        case TTok::End:
            fail(QStringLiteral("условие не закончено"), o.pos);
        default:
            fail(QStringLiteral("ожидалось поле или значение вместо \"%1\"").arg(tokenText()),
                o.pos);
        }
        // Comes last because it replaces m_tok, from which the operand was filled.
        next();
        return o;
    }

    TNodePtr parseComparison()
    {
        const TOperand left = parseOperand();
        if (m_tok.kind == TTok::Is) {
            next();
            bool negate = false;
            if (m_tok.kind == TTok::Not) {
                negate = true;
                next();
            }
            if (m_tok.kind != TTok::Null)
                fail(QStringLiteral("после IS ожидалось NULL"), m_tok.pos);
            next();
            // The left side may syntactically be a constant, as in "5 IS NULL", so it is checked
            // here.
            requireField(left, QStringLiteral("IS NULL"));
            return std::make_unique<TNullNode>(m_src, left.field, !negate);
        }
        bool negateLike = false;
        if (m_tok.kind == TTok::Not) {
            next();
            if (m_tok.kind != TTok::Like)
                fail(QStringLiteral("после NOT ожидалось LIKE"), m_tok.pos);
            // The token stays on LIKE, and the common branch below handles both forms.
            negateLike = true;
        }
        if (m_tok.kind == TTok::Like) {
            next();
            const TOperand pattern = parseOperand();
            requireField(left, QStringLiteral("LIKE"));
            if (pattern.kind != TOperand::String)
                fail(QStringLiteral("после LIKE ожидался образец в кавычках"), pattern.pos);
            char32_t escape = 0;
            if (m_tok.kind == TTok::Escape) {
                next();
                const TOperand esc = parseOperand();
                if (esc.kind != TOperand::String || esc.text.size() != 1)
                    fail(QStringLiteral("после ESCAPE ожидался один символ в кавычках"), esc.pos);
                // The escape is exactly one UTF-16 unit, which the size check ensures.
                escape = esc.text.front().unicode();
            }
            return std::make_unique<TLikeNode>(m_src, left.field, pattern.text, negateLike, escape);
        }
        if (m_tok.kind != TTok::Op)
            fail(m_tok.kind == TTok::End
                    ? QStringLiteral("ожидался оператор сравнения")
                    : QStringLiteral("ожидался оператор сравнения вместо \"%1\"").arg(tokenText()),
                m_tok.pos);
        const TOp op = m_tok.op;
        const qsizetype opPos = m_tok.pos;
        next();
        const TOperand right = parseOperand();

        if (left.kind == TOperand::Field && right.kind == TOperand::Field)
            return fieldsNode(left, right, op);
        if (left.kind == TOperand::Field)
            return valueNode(left, op, right, opPos);
        // The node classes expect the field on the left, so the sides are swapped and the operator
        // is turned round with them.
        if (right.kind == TOperand::Field)
            return valueNode(right, mirrored(op), left, opPos);
        return constantNode(left, op, right, opPos);
    }

    void requireField(const TOperand &o, const QString &what) const
    {
        if (o.kind != TOperand::Field)
            fail(QStringLiteral("слева от %1 должно стоять имя поля").arg(what), o.pos);
    }

    TNodePtr fieldsNode(const TOperand &a, const TOperand &b, TOp op)
    {
        const TFilterValueKind ka = m_src.FilterFieldKind(a.field);
        const TFilterValueKind kb = m_src.FilterFieldKind(b.field);
        // One text field is enough to make it a text comparison; numbers, dates and booleans are
        // compared with each other as numbers.
        const bool numeric = ka != TFilterValueKind::Text && kb != TFilterValueKind::Text;
        return std::make_unique<TFieldsNode>(m_src, a.field, b.field, op, numeric);
    }

    double dateNumber(const TOperand &v) const
    {
        TDateLiteral date;
        if (!ParseDateLiteral(v.text, TDateOrder::DayFirstDots, date))
            fail(QStringLiteral("неверная дата \"%1\"").arg(v.text), v.pos);
        return DateTimeToFilterNumber(date.value);
    }

    // Accepts a comma or a point as decimal separator: "12,5" gives 12.5. "1,234.5" becomes
    // "1.234.5" and is refused, as is an empty text.
    static bool textToNumber(const QString &text, double &value)
    {
        bool ok = false;
        QString t = text.trimmed();
        t.replace(u',', u'.');
        value = t.toDouble(&ok);
        return ok;
    }

    template <TOp Op> TNodePtr numberNodeOf(int field, double v)
    {
        return std::make_unique<TNumberNode<Op>>(m_src, field, v);
    }

    // Turns the operator, known at run time, into a template argument. An operator added to TOp
    // needs a case here, otherwise a null node is returned.
    TNodePtr numberNode(int field, TOp op, double v)
    {
        switch (op) {
        case TOp::Eq:
            return numberNodeOf<TOp::Eq>(field, v);
        case TOp::Ne:
            return numberNodeOf<TOp::Ne>(field, v);
        case TOp::Lt:
            return numberNodeOf<TOp::Lt>(field, v);
        case TOp::Gt:
            return numberNodeOf<TOp::Gt>(field, v);
        case TOp::Le:
            return numberNodeOf<TOp::Le>(field, v);
        case TOp::Ge:
            return numberNodeOf<TOp::Ge>(field, v);
        }
        return {};
    }

    // Builds the node for a field against a constant; the kind of the field, not of the constant,
    // decides the comparison. The constant is converted once here. NULL is dealt with first, as it
    // applies to every kind of field.
    TNodePtr valueNode(const TOperand &f, TOp op, const TOperand &v, qsizetype opPos)
    {
        if (v.kind == TOperand::Null) {
            if (op != TOp::Eq && op != TOp::Ne)
                fail(QStringLiteral("NULL сравнивается только операторами = и <>"), opPos);
            return std::make_unique<TNullNode>(m_src, f.field, op == TOp::Eq);
        }
        const TFilterValueKind kind = m_src.FilterFieldKind(f.field);
        switch (kind) {
        case TFilterValueKind::Text: {
            if (v.kind == TOperand::Boolean)
                fail(
                    QStringLiteral("текстовое поле \"%1\" нельзя сравнивать с логическим значением")
                        .arg(f.text),
                    v.pos);
            // Numbers and dates are compared by their spelling: Code = 007 looks for "007" and
            // does not find "7".
            return std::make_unique<TTextNode>(m_src, f.field, op, v.text);
        }
        case TFilterValueKind::Boolean: {
            // This initial value is right for TRUE and FALSE; numbers and strings replace it, and
            // a date is refused. A quoted '1' or '0,0' is accepted like the number.
            bool b = v.boolean;
            if (v.kind == TOperand::Number) {
                b = v.number != 0;
            } else if (v.kind == TOperand::String) {
                double d = 0;
                const QString t = v.text.trimmed();
                if (t.compare(u"true", Qt::CaseInsensitive) == 0)
                    b = true;
                else if (t.compare(u"false", Qt::CaseInsensitive) == 0)
                    b = false;
                else if (textToNumber(t, d))
                    b = d != 0;
                else
                    fail(QStringLiteral("значение \"%1\" не является логическим для поля \"%2\"")
                             .arg(v.text, f.text),
                        v.pos);
            } else if (v.kind == TOperand::Date) {
                fail(QStringLiteral("логическое поле \"%1\" нельзя сравнивать с датой").arg(f.text),
                    v.pos);
            }
            return std::make_unique<TBooleanNode>(m_src, f.field, op, b);
        }
        case TFilterValueKind::Number:
        case TFilterValueKind::DateTime: {
            double d = 0;
            if (v.kind == TOperand::Number) {
                d = v.number;
            } else if (v.kind == TOperand::Boolean) {
                d = v.boolean ? 1 : 0;
            } else if (v.kind == TOperand::Date) {
                d = dateNumber(v);
            } else if (kind == TFilterValueKind::DateTime) {
                d = dateNumber(v);
            } else if (!textToNumber(v.text, d)) {
                fail(QStringLiteral("значение \"%1\" не является числом для поля \"%2\"")
                         .arg(v.text, f.text),
                    v.pos);
            }
            return numberNode(f.field, op, d);
        }
        }
        return {};
    }

    // A comparison without a field, such as "1 = 1", is decided while parsing and becomes a fixed
    // result. TRUE and FALSE count as 1 and 0, so "TRUE = 1" holds. Dates and mixed kinds are
    // refused.
    TNodePtr constantNode(const TOperand &a, TOp op, const TOperand &b, qsizetype opPos)
    {
        auto numberOf = [](const TOperand &o, double &d) {
            if (o.kind == TOperand::Number) {
                d = o.number;
                return true;
            }
            if (o.kind == TOperand::Boolean) {
                d = o.boolean ? 1 : 0;
                return true;
            }
            return false;
        };
        if (a.kind == TOperand::Null || b.kind == TOperand::Null) {
            if (op != TOp::Eq && op != TOp::Ne)
                fail(QStringLiteral("NULL сравнивается только операторами = и <>"), opPos);
            const bool bothNull = a.kind == b.kind;
            // "NULL = NULL" and "5 <> NULL" are true, "NULL <> NULL" and "5 = NULL" are false: the
            // result is true when the operator agrees with both sides being null or not.
            return std::make_unique<TConstNode>((op == TOp::Eq) == bothNull);
        }
        double x = 0, y = 0;
        if (numberOf(a, x) && numberOf(b, y))
            return std::make_unique<TConstNode>(compareWith(op, x, y));
        if (a.kind == TOperand::String && b.kind == TOperand::String)
            return std::make_unique<TConstNode>(
                compareResult(op, a.text.compare(b.text, Qt::CaseInsensitive)));
        fail(QStringLiteral("в сравнении нет имени поля"), a.pos);
    }

    // A reference, so the text must stay in place until parsing is done.
    const QString &m_text;
    const IFilterRowSource &m_src;
    // Index of the next character to scan, 0-based, while the token positions count from 1.
    qsizetype m_i = 0;
    qsizetype m_end = 0;
    TToken m_tok;
};

} // namespace

// Defined where TNode is a complete type, which deleting the node tree requires.
TKFilterExpression::~TKFilterExpression() = default;

// Returns an expression for any valid text; a syntax error, an unknown field or an unsuitable
// value leaves by exception, and the half-built result is released.
std::unique_ptr<TKFilterExpression> TKFilterExpression::Parse(
    const QString &text, const IFilterRowSource &source)
{
    std::unique_ptr<TKFilterExpression> result(new TKFilterExpression);
    result->m_text = text;
    if (!text.trimmed().isEmpty()) {
        // The parser refers to the stored copy of the text, so m_text has to be assigned before
        // this.
        TParser parser(result->m_text, source);
        result->m_root = parser.parse();
    }
    return result;
}

bool TKFilterExpression::Matches(int row) const
{
    // A blank filter has no root and accepts every row.
    return !m_root || m_root->eval(row);
}
