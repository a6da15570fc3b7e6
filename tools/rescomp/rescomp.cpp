// rescomp: compiles a deliverable's resource files into one C++ source that
// holds its plat::ResourceTable and registers it when the deliverable loads.
//
//   rescomp --module SYSNAME --out FILE.cpp [file.res ...]
//
// Resource files are UTF-8 text, one item per line:
//
//   # a comment, to the end of the line (outside quotes)
//   language 0x0407            the entries below are in this language
//   1003 "Text"                string 1003 of that language
//        " and more"           a line of quoted text alone continues the
//                              string on the line just above it
//   rcdata 100 record 14       RCDATA 100 of that language, up to "end";
//     u16 4 1 1  i32 41018  u16 3000 0     "record N" (optional) makes every
//     u16 4 1 2  i32 41019  u16 3001 0     line give exactly N bytes
//   end
//
// Quoted texts take the escapes \n \t \r \0 \" \' \\ and \xNN (two hex
// digits). A string may not hold a NUL and must be valid UTF-8; an empty
// string "" is allowed and reads as missing.
//
// Inside rcdata the values are written little-endian in the type last named:
// u8, u16, u32, i8, i16, i32 (a block starts with u8). "hex" switches to raw
// bytes given as pairs of hex digits ("hex 0A0B ff"). A quoted text gives its
// bytes without a terminator (write "\0" for one). Commas separate like
// blanks. Numbers are decimal or 0x-hex; negative ones only for i types.
//
// Ids are 0..4294967295, languages 0..0xFFFF. An id may appear once per
// language and kind over all input files. Errors are reported as
// file:line: message; then nothing is written and the exit status is 1.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

struct Location {
    std::string file;
    int line = 0;
};

struct StringEntry {
    uint16_t language;
    uint32_t id;
    std::string text;
    Location where;
};

struct DataEntry {
    uint16_t language;
    uint32_t id;
    std::vector<uint8_t> bytes;
    Location where;
};

struct Token {
    bool quoted = false;
    std::string text;
};

class Diagnostics {
public:
    void error(const Location& at, const std::string& message) {
        std::fprintf(stderr, "%s:%d: error: %s\n", at.file.c_str(), at.line, message.c_str());
        ++count_;
    }
    void error(const std::string& message) {
        std::fprintf(stderr, "rescomp: error: %s\n", message.c_str());
        ++count_;
    }
    int count() const { return count_; }

private:
    int count_ = 0;
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == ',' || c == '\f' || c == '\v'; }

// Splits a line into words and quoted texts; false with `why` on a malformed
// text.
bool tokenize(std::string_view line, std::vector<Token>& out, std::string& why) {
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (is_blank(c)) {
            ++i;
            continue;
        }
        if (c == '#') break;
        Token tok;
        if (c != '"') {
            while (i < line.size() && !is_blank(line[i]) && line[i] != '"' && line[i] != '#') tok.text += line[i++];
            out.push_back(std::move(tok));
            continue;
        }
        tok.quoted = true;
        ++i;
        for (;;) {
            if (i >= line.size()) {
                why = "text without closing quote";
                return false;
            }
            char ch = line[i++];
            if (ch == '"') break;
            if (ch != '\\') {
                tok.text += ch;
                continue;
            }
            if (i >= line.size()) {
                why = "text without closing quote";
                return false;
            }
            char esc = line[i++];
            switch (esc) {
            case 'n': tok.text += '\n'; break;
            case 't': tok.text += '\t'; break;
            case 'r': tok.text += '\r'; break;
            case '0': tok.text += '\0'; break;
            case '"': tok.text += '"'; break;
            case '\'': tok.text += '\''; break;
            case '\\': tok.text += '\\'; break;
            case 'x': {
                int hi = i < line.size() ? hex_value(line[i]) : -1;
                int lo = i + 1 < line.size() ? hex_value(line[i + 1]) : -1;
                if (hi < 0 || lo < 0) {
                    why = "\\x needs two hex digits";
                    return false;
                }
                tok.text += char(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                why = std::string("unknown escape \\") + esc;
                return false;
            }
        }
        out.push_back(std::move(tok));
    }
    return true;
}

std::optional<int64_t> parse_number(const std::string& word) {
    std::string_view s(word);
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty() || s.size() > 16) return std::nullopt;
    int64_t value = 0;
    for (char c : s) {
        int d = base == 16 ? hex_value(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        if (value > (INT64_MAX - d) / base) return std::nullopt;
        value = value * base + d;
    }
    return negative ? -value : value;
}

bool valid_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + n >= s.size()) return false;  // truncated sequence
        for (size_t k = 1; k <= n; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

enum class ValueType { U8, U16, U32, I8, I16, I32, Hex };

std::optional<ValueType> value_type(const std::string& word) {
    static const std::pair<const char*, ValueType> kTypes[] = {
        {"u8", ValueType::U8},   {"u16", ValueType::U16}, {"u32", ValueType::U32}, {"i8", ValueType::I8},
        {"i16", ValueType::I16}, {"i32", ValueType::I32}, {"hex", ValueType::Hex},
    };
    for (const auto& [name, type] : kTypes)
        if (word == name) return type;
    return std::nullopt;
}

struct Range {
    int64_t min, max;
    int width;
};

Range range_of(ValueType t) {
    switch (t) {
    case ValueType::U8: return {0, 0xFF, 1};
    case ValueType::U16: return {0, 0xFFFF, 2};
    case ValueType::U32: return {0, 0xFFFFFFFFLL, 4};
    case ValueType::I8: return {-0x80, 0x7F, 1};
    case ValueType::I16: return {-0x8000, 0x7FFF, 2};
    case ValueType::I32: return {-0x80000000LL, 0x7FFFFFFF, 4};
    case ValueType::Hex: break;
    }
    return {0, 0xFF, 1};
}

const char* type_name(ValueType t) {
    switch (t) {
    case ValueType::U8: return "u8";
    case ValueType::U16: return "u16";
    case ValueType::U32: return "u32";
    case ValueType::I8: return "i8";
    case ValueType::I16: return "i16";
    case ValueType::I32: return "i32";
    case ValueType::Hex: return "hex";
    }
    return "?";
}

std::string hex16(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

class Compiler {
public:
    explicit Compiler(Diagnostics& diag) : diag_(diag) {}

    void compile_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            diag_.error("cannot open " + path);
            return;
        }
        std::stringstream buffer;
        buffer << in.rdbuf();
        std::string text = buffer.str();
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);

        language_.reset();
        block_.reset();
        last_string_ = -1;
        Location at{path, 0};
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            ++at.line;
            line(at, std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
        if (block_) diag_.error(block_->where, "rcdata " + std::to_string(block_->id) + " has no \"end\"");
        block_.reset();
    }

    const std::vector<StringEntry>& strings() const { return strings_; }
    const std::vector<DataEntry>& rcdata() const { return rcdata_; }

private:
    struct Block {
        uint32_t id;
        uint16_t language;
        uint32_t record = 0;
        std::vector<uint8_t> bytes;
        Location where;
    };

    void line(const Location& at, std::string_view text) {
        std::vector<Token> tokens;
        std::string why;
        if (!tokenize(text, tokens, why)) {
            diag_.error(at, why);
            last_string_ = -1;
            return;
        }
        if (tokens.empty()) {
            last_string_ = -1;
            return;
        }
        if (block_) {
            block_line(at, tokens);
            return;
        }
        if (tokens[0].quoted) {
            continuation(at, tokens);
            return;
        }
        last_string_ = -1;
        const std::string& word = tokens[0].text;
        if (word == "language") language_line(at, tokens);
        else if (word == "rcdata") rcdata_line(at, tokens);
        else if (word == "end") diag_.error(at, "\"end\" without \"rcdata\"");
        else if (parse_number(word)) string_line(at, tokens);
        else diag_.error(at, "unknown keyword \"" + word + "\"");
    }

    std::optional<uint32_t> id_of(const Location& at, const Token& tok) {
        auto v = tok.quoted ? std::nullopt : parse_number(tok.text);
        if (!v || *v < 0 || *v > 0xFFFFFFFFLL) {
            diag_.error(at, "bad id \"" + tok.text + "\"");
            return std::nullopt;
        }
        return uint32_t(*v);
    }

    bool need_language(const Location& at) {
        if (language_) return true;
        diag_.error(at, "entry before any \"language\" line");
        return false;
    }

    void language_line(const Location& at, const std::vector<Token>& tokens) {
        auto v = tokens.size() == 2 && !tokens[1].quoted ? parse_number(tokens[1].text) : std::nullopt;
        if (!v || *v < 0 || *v > 0xFFFF) {
            diag_.error(at, "\"language\" needs one language id from 0 to 0xFFFF");
            return;
        }
        language_ = uint16_t(*v);
    }

    bool check_text(const Location& at, const std::string& text) {
        if (text.find('\0') != std::string::npos) {
            diag_.error(at, "a string cannot hold a NUL");
            return false;
        }
        if (!valid_utf8(text)) {
            diag_.error(at, "string is not valid UTF-8");
            return false;
        }
        return true;
    }

    void string_line(const Location& at, const std::vector<Token>& tokens) {
        if (!need_language(at)) return;
        auto id = id_of(at, tokens[0]);
        if (!id) return;
        if (tokens.size() < 2) {
            diag_.error(at, "string " + std::to_string(*id) + " needs a quoted text");
            return;
        }
        std::string text;
        for (size_t i = 1; i < tokens.size(); ++i) {
            if (!tokens[i].quoted) {
                diag_.error(at, "unexpected \"" + tokens[i].text + "\" after string " + std::to_string(*id));
                return;
            }
            text += tokens[i].text;
        }
        if (!check_text(at, text)) return;
        auto key = std::make_pair(*language_, *id);
        if (auto it = string_at_.find(key); it != string_at_.end()) {
            const Location& first = strings_[it->second].where;
            diag_.error(at, "string " + std::to_string(*id) + " appears twice in language " + hex16(*language_) +
                                " (first at " + first.file + ":" + std::to_string(first.line) + ")");
            return;
        }
        string_at_[key] = strings_.size();
        strings_.push_back({*language_, *id, std::move(text), at});
        last_string_ = int(strings_.size() - 1);
    }

    void continuation(const Location& at, const std::vector<Token>& tokens) {
        if (last_string_ < 0) {
            diag_.error(at, "quoted text without a string entry on the line above");
            return;
        }
        std::string more;
        for (const Token& tok : tokens) {
            if (!tok.quoted) {
                diag_.error(at, "unexpected \"" + tok.text + "\" in a continued string");
                last_string_ = -1;
                return;
            }
            more += tok.text;
        }
        StringEntry& entry = strings_[size_t(last_string_)];
        std::string text = entry.text + more;
        if (!check_text(at, text)) {
            last_string_ = -1;
            return;
        }
        entry.text = std::move(text);
    }

    void rcdata_line(const Location& at, const std::vector<Token>& tokens) {
        if (!need_language(at)) return;
        if (tokens.size() < 2) {
            diag_.error(at, "\"rcdata\" needs an id");
            return;
        }
        auto id = id_of(at, tokens[1]);
        if (!id) return;
        Block b{*id, *language_, 0, {}, at};
        if (tokens.size() == 4 && !tokens[2].quoted && tokens[2].text == "record") {
            auto n = tokens[3].quoted ? std::nullopt : parse_number(tokens[3].text);
            if (!n || *n < 1 || *n > 0xFFFF) {
                diag_.error(at, "\"record\" needs a size from 1 to 65535");
                return;
            }
            b.record = uint32_t(*n);
        } else if (tokens.size() != 2) {
            diag_.error(at, "expected \"rcdata ID\" or \"rcdata ID record SIZE\"");
            return;
        }
        block_ = std::move(b);
        type_ = ValueType::U8;
    }

    void block_line(const Location& at, const std::vector<Token>& tokens) {
        if (tokens.size() == 1 && !tokens[0].quoted && tokens[0].text == "end") {
            close_block(at);
            return;
        }
        size_t before = block_->bytes.size();
        for (const Token& tok : tokens) {
            if (!value(at, tok)) return;
        }
        size_t added = block_->bytes.size() - before;
        if (block_->record && added != block_->record) {
            diag_.error(at, "record of " + std::to_string(added) + " bytes in rcdata " + std::to_string(block_->id) +
                                ", expected " + std::to_string(block_->record));
        }
    }

    bool value(const Location& at, const Token& tok) {
        std::vector<uint8_t>& out = block_->bytes;
        if (tok.quoted) {
            out.insert(out.end(), tok.text.begin(), tok.text.end());
            return true;
        }
        if (auto t = value_type(tok.text)) {
            type_ = *t;
            return true;
        }
        if (type_ == ValueType::Hex) {
            const std::string& s = tok.text;
            if (s.size() % 2 != 0) {
                diag_.error(at, "hex bytes need pairs of digits: \"" + s + "\"");
                return false;
            }
            for (size_t i = 0; i < s.size(); i += 2) {
                int hi = hex_value(s[i]), lo = hex_value(s[i + 1]);
                if (hi < 0 || lo < 0) {
                    diag_.error(at, "not hex bytes: \"" + s + "\"");
                    return false;
                }
                out.push_back(uint8_t(hi * 16 + lo));
            }
            return true;
        }
        auto v = parse_number(tok.text);
        if (!v) {
            diag_.error(at, "not a number: \"" + tok.text + "\"");
            return false;
        }
        Range r = range_of(type_);
        if (*v < r.min || *v > r.max) {
            diag_.error(at, tok.text + " does not fit " + type_name(type_));
            return false;
        }
        auto u = static_cast<uint64_t>(*v);
        for (int i = 0; i < r.width; ++i) out.push_back(uint8_t(u >> (8 * i)));
        return true;
    }

    void close_block(const Location& at) {
        Block b = std::move(*block_);
        block_.reset();
        if (b.bytes.empty()) {
            diag_.error(at, "rcdata " + std::to_string(b.id) + " holds no bytes");
            return;
        }
        if (b.bytes.size() > 0xFFFFFFFFull) {
            diag_.error(at, "rcdata " + std::to_string(b.id) + " is too large");
            return;
        }
        auto key = std::make_pair(b.language, b.id);
        if (auto it = rcdata_at_.find(key); it != rcdata_at_.end()) {
            const Location& first = rcdata_[it->second].where;
            diag_.error(b.where, "rcdata " + std::to_string(b.id) + " appears twice in language " + hex16(b.language) +
                                     " (first at " + first.file + ":" + std::to_string(first.line) + ")");
            return;
        }
        rcdata_at_[key] = rcdata_.size();
        rcdata_.push_back({b.language, b.id, std::move(b.bytes), b.where});
    }

    Diagnostics& diag_;
    std::optional<uint16_t> language_;
    std::optional<Block> block_;
    ValueType type_ = ValueType::U8;
    int last_string_ = -1;
    std::vector<StringEntry> strings_;
    std::vector<DataEntry> rcdata_;
    std::map<std::pair<uint16_t, uint32_t>, size_t> string_at_, rcdata_at_;
};

// A C++ string literal holding exactly these bytes.
std::string literal(std::string_view bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F && c != '?') {
            out += ch;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);  // octal: never swallows a following digit
            out += buf;
        }
    }
    return out + "\"";
}

template <typename T>
std::vector<const T*> sorted_by_key(const std::vector<T>& items) {
    std::vector<const T*> out;
    for (const T& e : items) out.push_back(&e);
    std::stable_sort(out.begin(), out.end(), [](const T* a, const T* b) {
        return std::make_pair(a->id, a->language) < std::make_pair(b->id, b->language);
    });
    return out;
}

std::string generate(const std::string& module, const std::vector<std::string>& inputs, const Compiler& c) {
    std::ostringstream o;
    o << "// Generated by rescomp from the resources of " << module << "; do not edit.\n";
    for (const std::string& in : inputs) {
        size_t slash = in.find_last_of('/');
        o << "//   " << (slash == std::string::npos ? in : in.substr(slash + 1)) << "\n";
    }
    o << "#include <cstdint>\n\n#include \"platform/resources.h\"\n\nnamespace {\n\n";

    // Sorted by id: the lookup bisects.
    auto strings = sorted_by_key(c.strings());
    if (!strings.empty()) {
        o << "const plat::ResString kStrings[] = {\n";
        for (const StringEntry* s : strings)
            o << "    {" << hex16(s->language) << ", " << s->id << "u, " << literal(s->text) << "},\n";
        o << "};\n\n";
    }
    auto rcdata = sorted_by_key(c.rcdata());
    for (size_t i = 0; i < rcdata.size(); ++i) {
        o << "const uint8_t kData" << i << "[] = {";
        const auto& bytes = rcdata[i]->bytes;
        for (size_t k = 0; k < bytes.size(); ++k) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X,", bytes[k]);
            o << (k % 14 == 0 ? "\n    " : " ") << buf;
        }
        o << "\n};\n";
    }
    if (!rcdata.empty()) {
        o << "\nconst plat::ResData kData[] = {\n";
        for (size_t i = 0; i < rcdata.size(); ++i)
            o << "    {" << hex16(rcdata[i]->language) << ", " << rcdata[i]->id << "u, kData" << i << ", "
              << rcdata[i]->bytes.size() << "u},\n";
        o << "};\n\n";
    }
    o << "const plat::ResourceTable kTable = {\n    " << literal(module) << ",\n    "
      << (strings.empty() ? "nullptr" : "kStrings") << ", " << strings.size() << "u,\n    "
      << (rcdata.empty() ? "nullptr" : "kData") << ", " << rcdata.size() << "u,\n};\n\n";
    o << "// Registers the table while the image loads and withdraws it before the\n"
         "// image goes away.\n"
         "struct Registration {\n"
         "    Registration() { plat::register_resources(&kTable); }\n"
         "    ~Registration() { plat::unregister_resources(&kTable); }\n"
         "    Registration(const Registration&) = delete;\n"
         "    Registration& operator=(const Registration&) = delete;\n"
         "} registration;\n\n"
         "}  // namespace\n";
    return o.str();
}

bool valid_module_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: rescomp --module SYSNAME --out FILE.cpp [file.res ...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string module, out;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--module" && i + 1 < argc) module = argv[++i];
        else if (arg == "--out" && i + 1 < argc) out = argv[++i];
        else if (arg == "--help" || arg == "-h") return usage();
        else if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "rescomp: unknown option %s\n", arg.c_str());
            return usage();
        } else inputs.push_back(arg);
    }
    if (out.empty()) return usage();
    if (!valid_module_name(module)) {
        std::fprintf(stderr, "rescomp: --module needs a printable system name\n");
        return usage();
    }

    Diagnostics diag;
    Compiler compiler(diag);
    for (const std::string& in : inputs) compiler.compile_file(in);
    if (diag.count() > 0) return 1;

    // Written whole and renamed into place, so a failed run never leaves a
    // half-written source for the build to pick up.
    std::string text = generate(module, inputs, compiler);
    std::string temp = out + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << text;
        file.flush();
        if (!file) {
            std::remove(temp.c_str());
            diag.error("cannot write " + temp);
            return 1;
        }
    }
    if (std::rename(temp.c_str(), out.c_str()) != 0) {
        std::remove(temp.c_str());
        diag.error("cannot write " + out);
        return 1;
    }
    return 0;
}
