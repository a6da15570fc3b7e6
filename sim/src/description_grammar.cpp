/*
 * Turns one line of a machine description into tokens, and the text of those tokens into checked
 * values. tokenize comes first; the line parsers then pass its tokens, or pieces of their text, to
 * the other helpers. Addresses, sizes, PCI locations and repeat counts all go through number,
 * which holds the range check. No state is kept between calls, and each refusal leaves through
 * fail as an exception, so a helper that returns has accepted its input.
 */
#include "description_grammar.h"

#include <cctype>

namespace sim {

// Does not return, which lets callers use a value right after the check and lets yes_no end
// without a return statement.
void fail(const std::string& message) { throw ParseError(message); }

std::string lower(std::string s) {
    // std::tolower takes only unsigned char values or EOF; without the inner cast a byte above 127
    // could reach it as a negative number.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

namespace {

// Gives -1 for a character that is no hex digit; callers must test for it before using the value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Quotes open a text only at the start of a word. Inside a word they are ordinary characters, so
// key="a b" becomes the two words key="a and b". An empty pair of quotes still yields a token,
// with empty text and quoted set. A blank or comment line yields no tokens.
std::vector<Token> tokenize(const std::string& line) {
    std::vector<Token> out;
    out.reserve(8);  // most lines hold fewer words: one allocation, not a growth per word
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A carriage return counts as a blank, so files with CRLF line ends read the same as those
        // with LF.
        if (c == ' ' || c == '\t' || c == '\r') { ++i; continue; }
        if (c == '#') break;
        Token t;
        if (c == '"') {
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') { closed = true; break; }
                if (d != '\\') { t.text += d; continue; }
                if (i >= line.size()) fail("unfinished escape in a quoted text");
                char e = line[i++];
                switch (e) {
                case '\\': t.text += '\\'; break;
                case '"': t.text += '"'; break;
                case 'n': t.text += '\n'; break;
                case 't': t.text += '\t'; break;
                case 'x': {
                    // i stands on the first digit here, and both positions are checked against the
                    // end of the line before they are read. \x41 gives 4 * 16 + 1 = 65, the letter
                    // A.
                    int h = i < line.size() ? hex_digit(line[i]) : -1;
                    int l = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
                    if (h < 0 || l < 0) fail("\\x needs two hex digits");
                    t.text += static_cast<char>(h * 16 + l);
                    i += 2;
                    break;
                }
                default: fail(std::string("unknown escape \\") + e);
                }
            }
            if (!closed) fail("quoted text without its closing quote");
        } else {
            // The first character is already known to be no blank, quote or '#', so the word has
            // at least one character and the outer loop moves on.
            const size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') ++i;
            t.text.assign(line, start, i - start);
        }
        out.push_back(std::move(t));
    }
    return out;
}

// The bound is tested before each digit is added, so v can neither pass max nor wrap. With max
// 255, "256" reaches v = 25 and d = 6; (255 - 6) / 10 is 24, which is less than 25, so it is
// refused. "255" passes, as 250 / 10 is 25. A leading zero does not mean octal: "010" is ten.
uint64_t number(const std::string& s, uint64_t max, const char* what) {
    if (s.empty()) fail(std::string("missing ") + what);
    uint64_t v = 0;
    size_t i = 0;
    int base = 10;
    // A bare "0x" is too short to count as hex; it is read as decimal and fails at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) { base = 16; i = 2; }
    if (i >= s.size()) fail(std::string("bad ") + what + " '" + s + "'");
    for (; i < s.size(); ++i) {
        int d = base == 16 ? hex_digit(s[i]) : (std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0' : -1);
        if (d < 0) fail(std::string("bad ") + what + " '" + s + "'");
        // A digit above the maximum would wrap the bound below.
        if (static_cast<uint64_t>(d) > max || v > (max - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            fail(std::string(what) + " '" + s + "' is out of range");
        v = v * base + static_cast<uint64_t>(d);
    }
    return v;
}

uint32_t address(const std::string& s, uint32_t max) { return static_cast<uint32_t>(number(s, max, "address")); }

// A single digit passes too: "7" is 7 and "0x1F" is 1 * 16 + 15 = 31.
uint8_t hex_byte(const std::string& s) {
    std::string t = s;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty() || t.size() > 2) fail("bad byte '" + s + "' (two hex digits)");
    int v = 0;
    for (char c : t) {
        int d = hex_digit(c);
        if (d < 0) fail("bad byte '" + s + "' (two hex digits)");
        v = v * 16 + d;
    }
    return static_cast<uint8_t>(v);
}

std::vector<uint8_t> byte_list(const std::vector<Token>& t, size_t first, size_t limit) {
    std::vector<uint8_t> out;
    for (size_t i = first; i < t.size(); ++i) {
        const std::string& s = t[i].text;
        size_t star = s.find('*');
        // Tested before the star, so a '*' inside a quoted text stays a plain byte.
        if (t[i].quoted) {
            out.insert(out.end(), s.begin(), s.end());
        } else if (star != std::string::npos) {
            // The count is decimal unless it starts with 0x, while the byte is always hex: "10*10"
            // is ten bytes of 16. Capping the count at limit bounds the insert before the total is
            // checked below.
            uint64_t n = number(s.substr(0, star), limit, "repeat count");
            uint8_t b = hex_byte(s.substr(star + 1));
            out.insert(out.end(), static_cast<size_t>(n), b);
        } else {
            out.push_back(hex_byte(s));
        }
        if (out.size() > limit) fail("too many bytes");
    }
    return out;
}

bool yes_no(const std::string& s) {
    std::string l = lower(s);
    if (l == "yes" || l == "on") return true;
    if (l == "no" || l == "off") return false;
    fail("expected yes or no, not '" + s + "'");
}

// min and max count the setting name itself, so a line with exactly one argument needs 2 and 2.
void need(const std::vector<Token>& t, size_t min, size_t max, const char* usage) {
    if (t.size() < min || t.size() > max) fail(std::string("usage: ") + usage);
}

// With with_fn, "00:1f.2" gives bus 0, device 31 and function 2. Without it a dot is refused and
// fn is left untouched.
void location(const std::string& s, uint8_t* bus, uint8_t* dev, uint8_t* fn, bool with_fn) {
    size_t colon = s.find(':');
    size_t dot = s.find('.');
    if (colon == std::string::npos || (with_fn ? dot == std::string::npos || dot < colon : dot != std::string::npos))
        fail("bad location '" + s + (with_fn ? "' (bus:device.function, in hex)" : "' (bus:device, in hex)"));
    // Adding "0x" makes number read the part as hex. An empty part becomes a bare "0x", which
    // number refuses.
    auto hex = [&](const std::string& part, unsigned max) {
        return static_cast<uint8_t>(number("0x" + part, max, "location"));
    };
    *bus = hex(s.substr(0, colon), 0xFF);
    *dev = hex(with_fn ? s.substr(colon + 1, dot - colon - 1) : s.substr(colon + 1), 0x1F);
    if (with_fn) *fn = hex(s.substr(dot + 1), 7);
}

uint32_t size_value(const std::string& s) {
    if (s.empty()) fail("missing size");
    uint64_t mul = 1;
    std::string digits = s;
    char last = static_cast<char>(std::toupper(static_cast<unsigned char>(s.back())));
    if (last == 'K' || last == 'M') {
        mul = last == 'K' ? 1024 : 1024 * 1024;
        digits = s.substr(0, s.size() - 1);
    }
    // The product is formed in 64 bits, so it cannot wrap before the check: "4095M" fits, while
    // "4096M" is exactly 2^32 and is refused. A lone "K" leaves no digits and fails in number.
    uint64_t v = number(digits, 0xFFFFFFFFull, "size") * mul;
    if (v > 0xFFFFFFFFull) fail("size '" + s + "' is out of range");
    return static_cast<uint32_t>(v);
}

// Splits at the first '=', so a value may itself contain one, and "key=" gives an empty value.
// Keys are lowered and must be listed in known in lower case; values keep their case, so callers
// lower them where it matters.
std::map<std::string, std::string> attributes(const std::vector<Token>& t, size_t first,
                                              std::initializer_list<const char*> known) {
    std::map<std::string, std::string> out;
    for (size_t i = first; i < t.size(); ++i) {
        size_t eq = t[i].text.find('=');
        if (t[i].quoted || eq == std::string::npos) fail("expected key=value, not '" + t[i].text + "'");
        std::string key = lower(t[i].text.substr(0, eq));
        bool ok = false;
        for (const char* k : known) ok = ok || key == k;
        if (!ok) fail("unknown key '" + key + "'");
        if (out.count(key)) fail("key '" + key + "' given twice");
        out[key] = t[i].text.substr(eq + 1);
    }
    return out;
}

}  // namespace sim
