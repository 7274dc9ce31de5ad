/*
 * Turns the text form of a layout into a tree of LayoutObject. Lexer cuts the text into tokens on
 * demand and counts lines; Parser holds one token of look-ahead and descends recursively through
 * objects, properties and values. Strings, character codes and hex data are decoded in the lexer,
 * so the parser sees finished bytes. The first error throws LayoutSyntaxError with a line number,
 * and no partial tree is returned.
 */
#include "TextLayoutParser.h"

#include "forms/FormStream.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

// Compares without regard to case, so END closes an object as well as end. The casts keep bytes
// above 127 from reaching tolower as negative values, which it does not accept.
bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The kind decides which field counts: `integer` for Integer, `real` for Float, `text` for the
// others. A default token is End, and the lexer returns that each time it is asked after the text
// is used up.
struct Token {
    enum class Kind { End, Ident, Integer, Float, String, Binary, Symbol } kind = Kind::End;
    std::string text;           // Ident, String (decoded), Binary (decoded bytes), Symbol
    int64_t integer = 0;
    double real = 0.0;
    int line = 1;

    // The kind is checked first because a quoted '=' or 'end' has the same text as the symbol or
    // the word but must stay a string.
    bool Is(char symbol) const { return kind == Kind::Symbol && text.size() == 1 && text[0] == symbol; }
    bool IsWord(std::string_view word) const { return kind == Kind::Ident && SameWord(text, word); }
};

class Lexer {
public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    Token Next()
    {
        SkipSpace();
        Token t;
        t.line = m_line;
        if (m_pos >= m_text.size())
            return t;
        const char c = m_text[m_pos];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.kind = Token::Kind::Ident;
            // Dots belong to the identifier, so a property name such as Font.Name arrives as one
            // token.
            while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) ||
                                             m_text[m_pos] == '_' || m_text[m_pos] == '.'))
                t.text += m_text[m_pos++];
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
                   ((c == '-' || c == '+') && m_pos + 1 < m_text.size() &&
                    (std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])) || m_text[m_pos + 1] == '$'))) {
            // A sign starts a number only when a digit or '$' follows directly: -5 is one token,
            // while the '+' in 'a' + 'b' stays a symbol.
            Number(t);
        } else if (c == '\'' || c == '#') {
            t.kind = Token::Kind::String;
            t.text = String();
        } else if (c == '{') {
            t.kind = Token::Kind::Binary;
            t.text = Binary();
        } else {
            t.kind = Token::Kind::Symbol;
            t.text = std::string(1, c);
            ++m_pos;
        }
        return t;
    }

    int Line() const { return m_line; }

private:
    // Reports the line reached so far. The parser's own Fail reports the line on which the current
    // token began, which can be earlier for binary data.
    [[noreturn]] void Fail(const std::string& message) const { throw LayoutSyntaxError(m_line, message); }

    void SkipSpace()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n')
                ++m_line;
            if (!std::isspace(static_cast<unsigned char>(c)))
                return;
            ++m_pos;
        }
    }

    // Collects sign and digits without the '$', then converts them in one go: -$10 gives the
    // digits "-10" in base 16, so -16. A '.' or an exponent makes it a Float; in hex, 'e' is just
    // a digit.
    void Number(Token& t)
    {
        std::string digits;
        if (m_text[m_pos] == '-' || m_text[m_pos] == '+')
            digits += m_text[m_pos++];
        bool hex = false;
        if (m_pos < m_text.size() && m_text[m_pos] == '$') {
            hex = true;
            ++m_pos;
        }
        bool real = false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))) {
                digits += c;
            } else if (!hex && (c == '.' || c == 'e' || c == 'E')) {
                real = true;
                digits += c;
                // A sign directly after the exponent letter is taken along, so 1e-5 does not break
                // off at the minus.
                if ((c == 'e' || c == 'E') && m_pos + 1 < m_text.size() &&
                    (m_text[m_pos + 1] == '-' || m_text[m_pos + 1] == '+'))
                    digits += m_text[++m_pos];
            } else {
                break;
            }
            ++m_pos;
        }
        char* end = nullptr;
        errno = 0;
        if (real) {
            t.kind = Token::Kind::Float;
            t.real = std::strtod(digits.c_str(), &end);
        } else {
            t.kind = Token::Kind::Integer;
            t.integer = std::strtoll(digits.c_str(), &end, hex ? 16 : 10);
        }
        // Catches a lone '$' (no digits), leftovers such as the second point in 1.2.3, and values
        // out of range, since strtoll and strtod report those through errno. That is why errno is
        // cleared beforehand.
        if (end == digits.c_str() || *end != '\0' || errno == ERANGE)
            Fail("'" + digits + "' is not a number");
    }

    // Quoted parts ('it''s') and character codes (#13) written next to each other.
    std::string String()
    {
        std::string s;
        // Each round takes one quoted part or one character code, as long as they touch:
        // 'it''s'#13 gives it's and a carriage return. A space between parts ends the token.
        while (m_pos < m_text.size() && (m_text[m_pos] == '\'' || m_text[m_pos] == '#')) {
            if (m_text[m_pos] == '#') {
                ++m_pos;
                std::string digits;
                while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos])))
                    digits += m_text[m_pos++];
                // The length is checked before stoi, so stoi never sees a number too big for an
                // int. #255 passes; #256 and #0255 fail.
                if (digits.empty() || digits.size() > 3 || std::stoi(digits) > 255)
                    Fail("'#" + digits + "' is not a character code from 0 to 255");
                s += static_cast<char>(std::stoi(digits));
                continue;
            }
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size() || m_text[m_pos] == '\n')
                    Fail("a string is not closed on its line");
                if (m_text[m_pos] == '\'') {
                    // Two quotes in a row inside a string stand for one and do not close it. An
                    // empty string '' is not affected, because its first quote has been consumed
                    // already.
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                        s += '\'';
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                s += m_text[m_pos++];
            }
        }
        return s;
    }

    std::string Binary()
    {
        ++m_pos; // '{'
        std::string bytes;
        // Holds a first hex digit until its partner comes. It outlives white space, so a pair may
        // be split across lines; {0A f F} gives the bytes 0A and FF.
        std::string pair;
        while (m_pos < m_text.size() && m_text[m_pos] != '}') {
            const char c = m_text[m_pos++];
            // SkipSpace does not see the line breaks inside the braces, so they are counted here
            // to keep later line numbers right.
            if (c == '\n')
                ++m_line;
            if (std::isspace(static_cast<unsigned char>(c)))
                continue;
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                Fail(std::string("'") + c + "' in binary data");
            pair += c;
            if (pair.size() == 2) {
                bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
                pair.clear();
            }
        }
        if (m_pos >= m_text.size())
            Fail("binary data is not closed with '}'");
        if (!pair.empty())
            Fail("binary data has an odd number of hex digits");
        ++m_pos;
        return bytes;
    }

    std::string_view m_text;
    size_t m_pos = 0;
    int m_line = 1;
};

// Recursive descent over one current token, loaded by the constructor. Each parsing method expects
// m_token on its first token and leaves it on the first token after what it read; a new method
// must keep to that or its callers lose their place.
class Parser {
public:
    explicit Parser(std::string_view text) : m_lexer(text) { Advance(); }

    LayoutObject Document()
    {
        LayoutObject root = Object(0);
        // A layout is exactly one root object; a second one after it is an error.
        if (m_token.kind != Token::Kind::End)
            Fail("text after the last 'end'");
        return root;
    }

private:
    [[noreturn]] void Fail(const std::string& message) const { throw LayoutSyntaxError(m_token.line, message); }

    void Advance() { m_token = m_lexer.Next(); }

    void Expect(char symbol)
    {
        if (!m_token.Is(symbol))
            Fail(std::string("expected '") + symbol + "'" + Found());
        Advance();
    }

    std::string Found() const
    {
        switch (m_token.kind) {
        case Token::Kind::End: return " but the text ends";
        case Token::Kind::Ident:
        case Token::Kind::Symbol: return ", found '" + m_token.text + "'";
        default: return ", found a value";
        }
    }

    // `what` is only the wording for the error message. Keywords are ordinary identifiers here, so
    // it is up to the callers to test for them first.
    std::string Identifier(const char* what)
    {
        if (m_token.kind != Token::Kind::Ident)
            Fail(std::string("expected ") + what + Found());
        std::string s = m_token.text;
        Advance();
        return s;
    }

    int64_t Integer()
    {
        if (m_token.kind != Token::Kind::Integer)
            Fail("expected an integer" + Found());
        const int64_t v = m_token.integer;
        Advance();
        return v;
    }

    // Nesting is counted as the layout reader counts it, so that whatever compiles also reads.
    void CheckDepth(int depth, const char* what) const
    {
        // The outermost object or value has depth 0, so depth kMaxDepth itself still passes. The
        // limit also bounds the recursion.
        if (depth > formstream::kMaxDepth)
            Fail(std::string(what) + " nested more than " + std::to_string(formstream::kMaxDepth) + " deep");
    }

    LayoutObject Object(int depth)
    {
        CheckDepth(depth, "objects");
        LayoutObject object;
        if (m_token.IsWord("inherited"))
            object.flags |= formstream::kFlagInherited;
        else if (m_token.IsWord("inline"))
            object.flags |= formstream::kFlagInline;
        else if (!m_token.IsWord("object"))
            Fail("expected 'object'" + Found());
        Advance();
        std::string first = Identifier("an object name or class");
        // The first identifier is a name only when a colon follows. "object Ok: TButton" gives
        // name Ok and class TButton; "object TButton" gives the class and leaves the name empty.
        if (m_token.Is(':')) {
            Advance();
            object.name = std::move(first);
            object.className = Identifier("a class name");
        } else {
            object.className = std::move(first);
        }
        if (m_token.Is('[')) {
            Advance();
            object.flags |= formstream::kFlagChildPos;
            object.childPos = Integer();
            Expect(']');
        }
        // Properties and children may be mixed in the text, but they go into separate lists, each
        // in its own order. The words end, object, inherited and inline are tested first and so
        // cannot be property names here. Property values start again at depth 0, however deep the
        // object is.
        while (!m_token.IsWord("end")) {
            if (m_token.IsWord("object") || m_token.IsWord("inherited") || m_token.IsWord("inline"))
                object.children.push_back(Object(depth + 1));
            else if (m_token.kind == Token::Kind::End)
                Fail("object " + object.name + " has no 'end'");
            else
                object.properties.push_back(Property(0));
        }
        Advance();
        return object;
    }

    TPropertyValue Property(int depth)
    {
        TPropertyValue p;
        p.name = Identifier("a property name");
        Expect('=');
        p.value.push_back(Value(depth));
        return p;
    }

    TValue Value(int depth)
    {
        CheckDepth(depth, "values");
        // A copy, because Advance overwrites m_token while the value is still needed.
        const Token t = m_token;
        switch (t.kind) {
        case Token::Kind::Integer: Advance(); return TValue::Int(t.integer);
        case Token::Kind::Float: {
            Advance();
            TValue v;
            v.kind = TValue::Kind::Double;
            v.real = t.real;
            return v;
        }
        case Token::Kind::String: {
            std::string s = t.text;
            Advance();
            // Joins strings written with '+', which may stand on separate lines: 'ab' + 'cd'
            // becomes one value, abcd.
            while (m_token.Is('+')) {
                Advance();
                if (m_token.kind != Token::Kind::String)
                    Fail("expected a string after '+'" + Found());
                s += m_token.text;
                Advance();
            }
            return TValue::Str(std::move(s));
        }
        case Token::Kind::Binary: {
            Advance();
            TValue v;
            v.kind = TValue::Kind::Binary;
            v.binary.assign(t.text.begin(), t.text.end());
            return v;
        }
        case Token::Kind::Ident:
            Advance();
            if (SameWord(t.text, "True"))
                return TValue::Bool(true);
            if (SameWord(t.text, "False"))
                return TValue::Bool(false);
            if (SameWord(t.text, "nil"))
                return TValue{};
            return TValue::Id(t.text);
        case Token::Kind::Symbol:
            // The opening bracket is still the current token here; Set, List and Collection skip
            // it themselves.
            if (t.Is('['))
                return Set();
            if (t.Is('('))
                return List(depth);
            if (t.Is('<'))
                return Collection(depth);
            break;
        case Token::Kind::End: break;
        }
        // Reached by the end of the text and by symbols that open no value. The token has not been
        // advanced, so the message names it and its line.
        Fail("expected a value" + Found());
    }

    TValue Set()
    {
        Advance();
        std::vector<std::string> members;
        while (!m_token.Is(']')) {
            // A comma is required before each member but the first, so [a, b] and [] pass, while
            // [a,] fails because an identifier must follow the comma. Text that ends early fails
            // in Expect or Identifier.
            if (!members.empty())
                Expect(',');
            members.push_back(Identifier("a set member"));
        }
        Advance();
        return TValue::SetOf(std::move(members));
    }

    TValue List(int depth)
    {
        Advance();
        TValue v;
        v.kind = TValue::Kind::List;
        // Items are separated by white space alone: (1 2) has two, and a comma is rejected by
        // Value.
        while (!m_token.Is(')')) {
            if (m_token.kind == Token::Kind::End)
                Fail("a list has no ')'");
            v.list.push_back(Value(depth + 1));
        }
        Advance();
        return v;
    }

    TValue Collection(int depth)
    {
        Advance();
        std::vector<TCollectionItemValue> items;
        while (!m_token.Is('>')) {
            if (!m_token.IsWord("item"))
                Fail("expected 'item' or '>'" + Found());
            Advance();
            // Without this check the '[' would fail in Property with a less telling message.
            if (m_token.Is('['))
                Fail("ordered collection items are not supported");
            TCollectionItemValue item;
            while (!m_token.IsWord("end")) {
                if (m_token.kind == Token::Kind::End)
                    Fail("a collection item has no 'end'");
                // An item's values count one level deeper than the collection, so nested
                // collections cannot escape the depth check.
                item.properties.push_back(Property(depth + 1));
            }
            Advance();
            items.push_back(std::move(item));
        }
        Advance();
        return TValue::CollectionOf(std::move(items));
    }

    Lexer m_lexer;
    Token m_token;
};

} // namespace

LayoutObject ParseTextLayout(std::string_view text)
{
    // The text is only viewed, so it must stay valid during the call. The returned tree holds its
    // own strings.
    return Parser(text).Document();
}
