// The registry store. One tree per root, one mutex for all of it; HKCU is
// mirrored to the per-user text file after every change.
#include "platform/registry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/system.h"
#include "ascii.h"

namespace plat {
namespace {

// One named value. The data holds the raw bytes as stored, so a string type keeps its terminating
// NUL in them. An empty name is the key's default value, which the text format writes as @.
struct Value {
    std::string name;
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
};

// A parent owns its children through shared_ptr, and an open handle shares that ownership, so a
// key deleted while a handle is open stays allocated until the handle is closed or the store is
// reset. The parent pointer is raw because an owning one would form a cycle; it is null for a root
// and for a deleted key.
struct Key {
    std::string name;
    // Copied from the parent on creation, so that Store::changed can tell a per-user key without
    // walking up the tree.
    HKey root = 0;
    Key* parent = nullptr;
    // Set by Store::remove. Store::resolve checks it and refuses handles that still point here.
    bool deleted = false;
    // Creation order is the enumeration order, so plain vectors.
    std::vector<std::shared_ptr<Key>> children;
    std::vector<Value> values;
};

struct RootName {
    HKey root;
    const char* name;
    const char* abbrev;
};
// Store::reset builds a tree for each row. Parsed text may use either spelling of a root, while
// saved text uses the long one from root_name.
constexpr RootName kRootNames[] = {
    {kHkeyClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {kHkeyCurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {kHkeyLocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {kHkeyUsers, "HKEY_USERS", "HKU"},
    {kHkeyDynData, "HKEY_DYN_DATA", "HKDD"},
};

// The parameter is unsigned so that bytes from 0x80 up do not turn negative and pass for control
// characters where char is signed.
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

const char* root_name(HKey root) {
    for (const auto& r : kRootNames)
        if (r.root == root) return r.name;
    return "";
}

std::optional<HKey> root_from_name(std::string_view name) {
    for (const auto& r : kRootNames)
        if (ascii::equal_ignoring_case(name, r.name) || ascii::equal_ignoring_case(name, r.abbrev)) return r.root;
    return std::nullopt;
}

Key* find_child(const Key& key, std::string_view name) {
    for (const auto& c : key.children)
        if (ascii::equal_ignoring_case(c->name, name)) return c.get();
    return nullptr;
}

Value* find_value(Key& key, std::string_view name) {
    for (auto& v : key.values)
        if (ascii::equal_ignoring_case(v.name, name)) return &v;
    return nullptr;
}

// Key names go into the [path] lines of the text format without escaping. A backslash would read
// back as a separator and a newline would break the line, so both are refused here, for API paths
// and parsed text alike.
bool valid_key_name(std::string_view name) {
    if (name.empty() || name.size() > kRegMaxKeyNameLen) return false;
    return std::none_of(name.begin(), name.end(), [](char c) { return c == '\\' || is_control(c); });
}

// Splits a subkey path; a single trailing '\' is tolerated, other empty
// components are not.
std::optional<std::vector<std::string_view>> split_path(const char* subkey) {
    // An empty list means the starting key itself and differs from nullopt, which marks a bad
    // path. The views point into the caller's string, which has to outlive them.
    std::vector<std::string_view> parts;
    if (!subkey || !*subkey) return parts;
    std::string_view path(subkey);
    // "A\B\" gives A and B. "A\\B" and a lone "\" leave an empty component, which valid_key_name
    // refuses below.
    if (path.back() == '\\') path.remove_suffix(1);
    size_t start = 0;
    while (true) {
        size_t end = path.find('\\', start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!valid_key_name(part)) return std::nullopt;
        parts.push_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

void set_value_in(Key& key, std::string_view name, uint32_t type, std::vector<uint8_t> data) {
    if (Value* v = find_value(key, name)) {
        // Rewriting keeps the first spelling and the enumeration position.
        v->type = type;
        v->data = std::move(data);
        return;
    }
    key.values.push_back(Value{std::string(name), type, std::move(data)});
}

// The flag is set on creation but not cleared otherwise, so create_path can pass the same one
// through all levels and learn whether any of them was new. The returned pointer survives later
// growth of the children vector, because that moves the shared_ptrs and not the keys.
Key* create_child(Key& parent, std::string_view name, bool* created) {
    if (Key* k = find_child(parent, name)) return k;
    *created = true;
    auto k = std::make_shared<Key>();
    k->name = std::string(name);
    k->root = parent.root;
    k->parent = &parent;
    parent.children.push_back(k);
    return k.get();
}

// ---- text format -----------------------------------------------------------

void append_escaped(std::string& out, std::string_view s) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    // Reading the bytes as unsigned keeps the shift below a valid table index. Byte 0x1b comes out
    // as \x1b, while bytes from 0x80 up pass through unchanged.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (is_control(c)) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
}

// Bytes 0x01 and 0xff become "01,ff". Empty data adds nothing, which parse_hex_list reads back as
// empty data.
void append_hex(std::string& out, const std::vector<uint8_t>& data) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += ',';
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
}

// The strings of a multi-string whose bytes are exactly their canonical
// encoding (each string and its NUL, then one more NUL); nullopt otherwise.
std::optional<std::vector<std::string_view>> canonical_multi(const std::vector<uint8_t>& data) {
    std::vector<std::string_view> items;
    if (data.empty() || data.back() != 0) return std::nullopt;
    // The closing NUL of the list is left out of the view, so what remains must be strings that
    // each end in their own NUL. The five bytes a 0 b 0 0 leave "a\0b\0" and give the items a and
    // b; a single NUL gives an empty list.
    std::string_view all(reinterpret_cast<const char*>(data.data()), data.size() - 1);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nul = all.find('\0', pos);
        // A last string without its own NUL, as in the bytes a 0, or an empty string inside the
        // list cannot be rebuilt exactly from the quoted form, so the caller falls back to hex.
        if (nul == std::string_view::npos || nul == pos) return std::nullopt;
        items.push_back(all.substr(pos, nul - pos));
        pos = nul + 1;
    }
    return items;
}

// True when the one NUL in the data is its last byte. The bytes a 0 pass; a 0 b 0, unterminated
// data and empty data do not, since the quoted form would lose or add bytes.
bool canonical_sz(const std::vector<uint8_t>& data) {
    return !data.empty() && data.back() == 0 && std::find(data.begin(), data.end() - 1, 0) == data.end() - 1;
}

// Shared by the writer and by Parser::byte_type, so a tag added here must also be added to the
// list there to be read back.
const char* byte_tag(uint32_t type) {
    switch (type) {
        case kRegNone: return "none";
        case kRegBinary: return "binary";
        case kRegResourceList: return "resource_list";
        case kRegFullResourceDescriptor: return "full_resource_descriptor";
        default: return nullptr;
    }
}

// Picks the most readable form that still gives back the same type and bytes when parsed. The
// checks on the data matter as much as the type: a kRegDword value of three bytes, for example, is
// written as type(N) with hex bytes.
void append_value_line(std::string& out, const Value& v) {
    if (v.name.empty()) out += '@';
    else append_escaped(out, v.name);
    out += '=';
    const auto& d = v.data;
    if ((v.type == kRegSz || v.type == kRegExpandSz) && canonical_sz(d)) {
        out += v.type == kRegSz ? "sz:" : "expand_sz:";
        append_escaped(out, std::string_view(reinterpret_cast<const char*>(d.data()), d.size() - 1));
    } else if (v.type == kRegDword && d.size() == 4) {
        char buf[16];
        // The stored order is low byte first whatever the host's order is, so 78 56 34 12 is
        // written as dword:12345678.
        uint32_t x = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[2]) << 16 | uint32_t(d[3]) << 24;
        snprintf(buf, sizeof buf, "dword:%08x", x);
        out += buf;
    } else if (auto items = v.type == kRegMultiSz ? canonical_multi(d) : std::nullopt) {
        out += "multi_sz:";
        for (size_t i = 0; i < items->size(); ++i) {
            if (i) out += ',';
            append_escaped(out, (*items)[i]);
        }
    } else if (const char* tag = byte_tag(v.type)) {
        out += tag;
        out += ':';
        append_hex(out, d);
    } else {
        // Any other type, or a string type whose bytes the readable form
        // cannot reproduce exactly.
        out += "type(" + std::to_string(v.type) + "):";
        append_hex(out, d);
    }
    out += '\n';
}

// A key without values but with subkeys needs no line of its own: the lines
// of its subkeys bring it back, in the same place.
void append_key(std::string& out, const Key& key, const std::string& path, bool is_root) {
    if (!key.values.empty() || (!is_root && key.children.empty())) {
        out += "\n[" + path + "]\n";
        for (const auto& v : key.values) append_value_line(out, v);
    }
    // Subkeys are written depth first in creation order. Loading creates keys in the order of the
    // lines, which is how the enumeration order survives a save and a load.
    for (const auto& c : key.children) append_key(out, *c, path + "\\" + c->name, false);
}

// What a text holds, checked completely before any of it reaches the store.
struct ParsedKey {
    HKey root = 0;
    // The components below the root, empty when the line names the root itself. They are copies,
    // so a ParsedKey does not depend on the text it came from.
    std::vector<std::string> path;
    std::vector<Value> values;
};

// Line-by-line reader of the format append_key writes. It keeps a view of the text, which has to
// stay alive during parse, and collects keys in a list without touching the store. Parsing ends at
// the first error with the earlier keys still in that list, so a caller must drop the list when
// parse returns false.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    bool parse(std::vector<ParsedKey>* out, std::string* error) {
        // A UTF-8 byte order mark would otherwise become part of the first line and make it
        // unrecognisable.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") text_.remove_prefix(3);
        size_t pos = 0;
        int number = 0;
        while (pos < text_.size()) {
            size_t nl = text_.find('\n', pos);
            std::string_view line = text_.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
            pos = nl == std::string_view::npos ? text_.size() : nl + 1;
            // Blank and comment lines count too, so the number in the error matches what an editor
            // shows.
            ++number;
            if (!parse_line(trim(line), out)) {
                if (error) *error = "line " + std::to_string(number) + ": " + why_;
                return false;
            }
        }
        return true;
    }

private:
    static std::string_view trim(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
        return s;
    }

    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }

    bool parse_line(std::string_view line, std::vector<ParsedKey>* out) {
        if (line.empty() || line[0] == ';' || line[0] == '#') return true;
        // This comes after the comment test, so a NUL inside a comment line does no harm.
        if (line.find('\0') != std::string_view::npos) return fail("NUL character in the line");
        if (line[0] == '[') return parse_key_line(line, out);
        if (line[0] == '"' || line[0] == '@') {
            if (out->empty()) return fail("value before any [key] line");
            // A value belongs to the nearest [key] line above it. The same key may appear in
            // several lines; Store::apply and load_user merge them in order, so a later value
            // replaces an earlier one of the same name.
            return parse_value_line(line, &out->back().values);
        }
        return fail("expected a [key] line, a value line (\"name\"=type:data or @=type:data) or a comment");
    }

    bool parse_key_line(std::string_view line, std::vector<ParsedKey>* out) {
        if (line.size() < 2 || line.back() != ']') return fail("key line does not end with ']'");
        std::string_view path = line.substr(1, line.size() - 2);
        ParsedKey key;
        size_t sep = path.find('\\');
        // Without a backslash sep is npos and substr takes the whole path, so [HKCU] names the
        // root itself.
        auto root = root_from_name(path.substr(0, sep));
        if (!root) return fail("unknown root key '" + std::string(path.substr(0, sep)) + "'");
        key.root = *root;
        // For HKCU\A\B, sep is 4, then 6 after reading A, then npos after reading B, which ends
        // the loop. A trailing backslash yields an empty part and is an error here, although
        // split_path tolerates it.
        while (sep != std::string_view::npos) {
            size_t start = sep + 1;
            sep = path.find('\\', start);
            std::string_view part = path.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
            if (!valid_key_name(part))
                return fail("bad key name '" + std::string(part) + "' (empty, longer than " +
                            std::to_string(kRegMaxKeyNameLen) + " characters or holding a control character)");
            key.path.emplace_back(part);
        }
        out->push_back(std::move(key));
        return true;
    }

    // A quoted string at s[*i]; leaves *i after the closing quote.
    bool parse_quoted(std::string_view s, size_t* i, std::string* value) {
        if (*i >= s.size() || s[*i] != '"') return fail("expected '\"'");
        value->clear();
        // The caller's index moves on success alone; an error leaves it at the opening quote.
        for (size_t p = *i + 1; p < s.size(); ++p) {
            char c = s[p];
            if (c == '"') {
                *i = p + 1;
                return true;
            }
            if (c != '\\') {
                *value += c;
                continue;
            }
            if (++p >= s.size()) break;
            switch (s[p]) {
                case '\\': *value += '\\'; break;
                case '"': *value += '"'; break;
                case 'n': *value += '\n'; break;
                case 'r': *value += '\r'; break;
                case 't': *value += '\t'; break;
                case 'x': {
                    int hi = p + 1 < s.size() ? hex_digit(s[p + 1]) : -1;
                    int lo = p + 2 < s.size() ? hex_digit(s[p + 2]) : -1;
                    if (hi < 0 || lo < 0) return fail("\\x needs two hex digits");
                    // String data ends at its first NUL, so a NUL inside the quotes could not form
                    // a canonical string. append_value_line writes such data as hex.
                    if (hi == 0 && lo == 0) return fail("NUL in a string (use the type(N) hex form)");
                    *value += char(hi << 4 | lo);
                    // p stood on the x and now stands on the second digit; the loop's own
                    // increment steps past it.
                    p += 2;
                    break;
                }
                default: return fail(std::string("unknown escape \\") + s[p]);
            }
        }
        return fail("string without its closing '\"'");
    }

    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        c = ascii::lower(c);
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    }

    static void skip_blanks(std::string_view s, size_t* i) {
        while (*i < s.size() && (s[*i] == ' ' || s[*i] == '\t')) ++*i;
    }

    // Inverse of append_hex, with blanks allowed around the bytes: "01, ff" gives 0x01 and 0xff.
    // Nothing but blanks means empty data, while a trailing comma is an error because the loop
    // then demands another byte.
    bool parse_hex_list(std::string_view s, std::vector<uint8_t>* data) {
        size_t i = 0;
        skip_blanks(s, &i);
        if (i == s.size()) return true;
        while (true) {
            skip_blanks(s, &i);
            int hi = i < s.size() ? hex_digit(s[i]) : -1;
            int lo = i + 1 < s.size() ? hex_digit(s[i + 1]) : -1;
            if (hi < 0 || lo < 0) return fail("expected a byte as two hex digits");
            data->push_back(uint8_t(hi << 4 | lo));
            i += 2;
            skip_blanks(s, &i);
            if (i == s.size()) return true;
            if (s[i] != ',') return fail("expected ',' between bytes");
            ++i;
        }
    }

    // The value is built in a local and appended at the very end, so a line that fails adds
    // nothing to the key.
    bool parse_value_line(std::string_view line, std::vector<Value>* values) {
        Value v;
        size_t i = 0;
        if (line[0] == '@') {
            i = 1;
        } else {
            if (!parse_quoted(line, &i, &v.name)) return false;
            if (v.name.empty()) return fail("empty value name (the default value is written @)");
            if (v.name.size() > kRegMaxValueNameLen) return fail("value name too long");
        }
        skip_blanks(line, &i);
        if (i >= line.size() || line[i] != '=') return fail("expected '=' after the value name");
        ++i;
        skip_blanks(line, &i);
        // The search starts behind the '=', so a colon in the quoted name does not matter, and it
        // stops at the first one, so the data may hold colons too: sz:"12:30" has the tag sz.
        size_t colon = line.find(':', i);
        if (colon == std::string_view::npos) return fail("expected type:data after '='");
        std::string tag;
        for (char c : line.substr(i, colon - i)) tag += ascii::lower(c);
        std::string_view rest = line.substr(colon + 1);

        if (tag == "sz" || tag == "expand_sz") {
            v.type = tag == "sz" ? kRegSz : kRegExpandSz;
            std::string s;
            size_t j = 0;
            skip_blanks(rest, &j);
            if (!parse_quoted(rest, &j, &s)) return false;
            if (!at_end(rest, j)) return false;
            v.data.assign(s.begin(), s.end());
            // The text form leaves out the terminating NUL that the stored data includes, so it is
            // added back here.
            v.data.push_back(0);
        } else if (tag == "multi_sz") {
            v.type = kRegMultiSz;
            size_t j = 0;
            skip_blanks(rest, &j);
            bool first = true;
            while (j < rest.size()) {
                if (!first) {
                    if (rest[j] != ',') return fail("expected ',' between strings");
                    ++j;
                    skip_blanks(rest, &j);
                }
                std::string s;
                if (!parse_quoted(rest, &j, &s)) return false;
                // In the stored bytes an empty string looks like the end of the list.
                if (s.empty()) return fail("empty string in a multi_sz list");
                v.data.insert(v.data.end(), s.begin(), s.end());
                v.data.push_back(0);
                skip_blanks(rest, &j);
                first = false;
            }
            // This NUL ends the list, after the one behind each string: "a","b" becomes a 0 b 0 0,
            // and an empty list becomes a single NUL. canonical_multi accepts exactly this layout.
            v.data.push_back(0);
        } else if (tag == "dword") {
            std::string_view digits = trim(rest);
            // Eight hex digits fill 32 bits, so the shifts below cannot push a digit out.
            if (digits.empty() || digits.size() > 8) return fail("dword needs 1 to 8 hex digits");
            uint32_t x = 0;
            for (char c : digits) {
                int d = hex_digit(c);
                if (d < 0) return fail("dword needs 1 to 8 hex digits");
                x = x << 4 | uint32_t(d);
            }
            v.type = kRegDword;
            // Low byte first, the order append_value_line reads: dword:1f is stored as 1f 00 00
            // 00.
            v.data = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)};
        } else if (auto type = byte_type(tag)) {
            v.type = *type;
            if (!parse_hex_list(rest, &v.data)) return false;
        } else {
            return fail("unknown value type '" + tag + "'");
        }
        values->push_back(std::move(v));
        return true;
    }

    bool at_end(std::string_view s, size_t i) {
        skip_blanks(s, &i);
        return i == s.size() || fail("unexpected text after the value");
    }

    // Tags whose data is a list of hex bytes: the named ones and type(N).
    static std::optional<uint32_t> byte_type(const std::string& tag) {
        for (uint32_t t : {kRegNone, kRegBinary, kRegResourceList, kRegFullResourceDescriptor})
            if (tag == byte_tag(t)) return t;
        // The shortest valid form is type(N) with one digit, seven characters. The number is the
        // tag without its six fixed characters, so type(11) leaves "11".
        if (tag.size() < 7 || tag.compare(0, 5, "type(") != 0 || tag.back() != ')') return std::nullopt;
        std::string_view num(tag.data() + 5, tag.size() - 6);
        // 4294967295 has ten digits. With that limit the 64-bit sum cannot overflow, and the check
        // after the loop refuses what does not fit in 32 bits.
        if (num.empty() || num.size() > 10) return std::nullopt;
        uint64_t n = 0;
        for (char c : num) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + uint64_t(c - '0');
        }
        if (n > 0xffffffffu) return std::nullopt;
        return uint32_t(n);
    }

    std::string_view text_;
    std::string why_;
};

// ---- the store -------------------------------------------------------------

std::vector<uint8_t> bytes_of_sz(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s) + 1); }

// Holds the trees and the open handles. Its methods do not lock; they expect the caller to hold
// mu, which the API functions do through Locked. Keys are handed around as raw pointers that are
// good while the lock is held, and a handle is what keeps a key reachable from one call to the
// next.
class Store {
public:
    std::mutex mu;
    // Debugger output lines waiting for the lock to be released, so that a
    // capture sink may itself use the registry.
    std::vector<std::string> pending;

    void note(std::string line) { pending.push_back(std::move(line)); }

    Store() { reset(); }

    void reset() {
        roots_.clear();
        for (const auto& r : kRootNames) {
            auto k = std::make_shared<Key>();
            k->root = r.root;
            roots_[r.root] = k;
        }
        // Earlier handles now fail in resolve instead of reaching keys of the old trees.
        handles_.clear();
        // The per-user file is read again at the next use of HKEY_CURRENT_USER. The reset itself
        // does not write to it.
        user_loaded_ = false;
        user_path_.clear();
        user_bad_text_.reset();
        user_unreadable_ = false;
        add_international(*roots_[kHkeyUsers], ".Default\\Control Panel\\International");
        add_default_locale(*roots_[kHkeyUsers]);
        Key* perf = create_path(*roots_[kHkeyDynData], {"PerfStats", "StatData"});
        const std::vector<uint8_t> zero(4, 0);
        // The backslash is part of the value name. Value names are not split into paths, so this
        // is no subkey.
        set_value_in(*perf, "VFAT\\DirtyData", kRegBinary, zero);
        set_value_in(*perf, "KERNEL\\CPUUsage", kRegBinary, zero);
    }

    // The key a handle stands for; null with *err set when there is none.
    Key* resolve(HKey h, uint32_t* err) {
        if (auto it = roots_.find(h); it != roots_.end()) {
            // The per-user file is read on the first use of this root. Handles to keys below it
            // are obtained through the root, so they cannot exist before the load.
            if (h == kHkeyCurrentUser) load_user();
            return it->second.get();
        }
        auto it = handles_.find(h);
        // A deleted key's handle stays in the table until it is closed, so using it fails here
        // while closing it still succeeds.
        if (it == handles_.end() || it->second->deleted) {
            *err = kErrInvalidHandle;
            return nullptr;
        }
        return it->second.get();
    }

    bool is_root(HKey h) const { return roots_.count(h) != 0; }

    uint32_t new_handle(Key* key, HKey* out) {
        // Handles count up from 1, and numbers from kHkeyClassesRoot on are not given out, which
        // keeps new handles from being mistaken for that root.
        if (next_handle_ >= kHkeyClassesRoot) return kErrNotEnoughMemory;
        HKey h = next_handle_++;
        // The shared pointer keeps the key alive even if it is deleted through another handle.
        // Opening a key twice gives two handles that are closed separately.
        handles_[h] = shared_of(key);
        *out = h;
        return kErrSuccess;
    }

    uint32_t close(HKey h) {
        // Roots are not in handles_, so closing one succeeds and has no effect.
        if (is_root(h)) return kErrSuccess;
        return handles_.erase(h) ? kErrSuccess : kErrInvalidHandle;
    }

    // Returns the starting key itself when parts is empty. The flag tells whether at least one
    // level had to be created, so callers can skip saving when all existed.
    static Key* create_path(Key& from, const std::vector<std::string_view>& parts, bool* created = nullptr) {
        bool made = false;
        Key* k = &from;
        for (auto part : parts) k = create_child(*k, part, &made);
        if (created) *created = made;
        return k;
    }

    static Key* find_path(Key& from, const std::vector<std::string_view>& parts) {
        Key* k = &from;
        for (auto part : parts)
            if (!(k = find_child(*k, part))) return nullptr;
        return k;
    }

    // Deletes a childless, non-root key; its handles go stale.
    static uint32_t remove(Key* k) {
        // A missing parent means a root. Keys with subkeys are refused too, so a deletion cannot
        // leave children whose parent pointer dangles.
        if (!k->parent || !k->children.empty()) return kErrAccessDenied;
        auto& siblings = k->parent->children;
        // The key is marked and detached before the erase, because the erase may drop the last
        // reference and free it.
        k->deleted = true;
        k->parent = nullptr;  // a stale handle may outlive the parent
        siblings.erase(std::find_if(siblings.begin(), siblings.end(), [k](const auto& c) { return c.get() == k; }));
        return kErrSuccess;
    }

    // The other roots live in memory alone. A change under HKEY_CURRENT_USER rewrites the whole
    // file, so callers report a change once it is complete.
    void changed(const Key& k) {
        if (k.root == kHkeyCurrentUser) save_user();
    }

    void apply(const std::vector<ParsedKey>& keys) {
        bool user = false;
        for (const auto& pk : keys) {
            std::vector<std::string_view> parts(pk.path.begin(), pk.path.end());
            Key* root = roots_[pk.root].get();
            if (pk.root == kHkeyCurrentUser) {
                // The file must be in the tree before the new values are merged. If it were loaded
                // later, its old values would overwrite them; the load also sets the path that
                // save_user needs.
                load_user();
                user = true;
            }
            Key* k = create_path(*root, parts);
            for (const auto& v : pk.values) set_value_in(*k, v.name, v.type, v.data);
        }
        // One save covers the whole batch instead of one for each value.
        if (user) save_user();
    }

private:
    std::shared_ptr<Key> shared_of(Key* key) {
        // A deleted key has no parent either and would be taken for its root, so this must be
        // called with live keys, as found by find_path or create_path.
        if (!key->parent) return roots_[key->root];
        for (const auto& c : key->parent->children)
            if (c.get() == key) return c;
        return nullptr;  // unreachable: a live key is in its parent
    }

    void add_international(Key& root, const char* path) {
        static const char* const kDefaults[][2] = {
            {"s1159", "AM"}, {"s2359", "PM"}, {"sTime", ":"}, {"iTime", "0"}, {"iTLZero", "0"}, {"sShortDate", "M/d/yy"},
        };
        auto parts = split_path(path);
        Key* k = create_path(root, *parts);
        // Only missing values are filled in, so settings read from the per-user file win over
        // these defaults.
        for (const auto& d : kDefaults)
            if (!find_value(*k, d[0])) set_value_in(*k, d[0], kRegSz, bytes_of_sz(d[1]));
    }

    // The system's locale where programs look for it: "Locale" of the
    // default user's international settings and, as older versions keep it,
    // the default value of its ResourceLocale key; eight hex digits each.
    void add_default_locale(Key& users) {
        char locale[16];
        // Padded with zeros to eight digits: 0x409 becomes 00000409.
        std::snprintf(locale, sizeof locale, "%08X", unsigned{system_language()});
        set_value_in(*create_path(users, *split_path(".Default\\Control Panel\\International")), "Locale", kRegSz,
                     bytes_of_sz(locale));
        set_value_in(*create_path(users, *split_path(".Default\\Control Panel\\desktop\\ResourceLocale")), "",
                     kRegSz, bytes_of_sz(locale));
    }

    // The variable naming the file comes before the home directory, and one that is set but empty
    // counts as unset. An empty result means that per-user keys live in memory only.
    static std::string user_file_path() {
        if (const char* p = std::getenv("VSLDIAG_REGISTRY"); p && *p) return p;
        if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.vsldiag/registry";
        return "";
    }

    void load_user() {
        if (user_loaded_) return;
        // Set before the attempt, so a file that is missing or fails to parse is not tried again
        // until the next reset.
        user_loaded_ = true;
        user_path_ = user_file_path();
        if (user_path_.empty()) {
            note("registry: no $VSLDIAG_REGISTRY or $HOME; per-user keys are not saved\n");
        } else if (auto text = read_file(user_path_)) {
            std::vector<ParsedKey> keys;
            std::string error;
            bool ok = Parser(*text).parse(&keys, &error);
            // All keys are checked before the first is applied, so a file with one foreign root is
            // ignored as a whole.
            for (size_t i = 0; ok && i < keys.size(); ++i)
                if (keys[i].root != kHkeyCurrentUser) {
                    ok = false;
                    error = "only HKEY_CURRENT_USER keys belong in the per-user file";
                }
            if (ok) {
                Key& root = *roots_[kHkeyCurrentUser];
                for (const auto& pk : keys) {
                    Key* k = create_path(root, std::vector<std::string_view>(pk.path.begin(), pk.path.end()));
                    for (const auto& v : pk.values) set_value_in(*k, v.name, v.type, v.data);
                }
            } else {
                note("registry: ignoring " + user_path_ + ": " + error + "\n");
                // Held until the next save, which writes it to the .bad file before replacing the
                // original.
                user_bad_text_ = std::move(*text);
            }
        } else if (file_exists(user_path_)) {
            note("registry: cannot read " + user_path_ + "; per-user keys are not saved\n");
            // Blocks saving, since a save would replace contents that were not seen. A file that
            // does not exist raises no note and leaves saving enabled.
            user_unreadable_ = true;
        }
        // Runs whether or not a file was read, and after it, so that the file's own values are
        // kept. Loading does not save; the defaults reach the file with the next change.
        add_international(*roots_[kHkeyCurrentUser], "Control Panel\\International");
    }

    void save_user() {
        if (user_path_.empty() || user_unreadable_) return;
        if (user_bad_text_) {
            // Keep what could not be read before replacing it.
            if (!replace_file(user_path_ + ".bad", *user_bad_text_))
                note("registry: cannot keep " + user_path_ + ".bad\n");
            user_bad_text_.reset();
        }
        // The parser skips this line as a comment.
        std::string out = "; VSLDIAG per-user registry\n";
        append_key(out, *roots_[kHkeyCurrentUser], root_name(kHkeyCurrentUser), true);
        if (!replace_file(user_path_, out)) note("registry: cannot write " + user_path_ + "\n");
    }

    std::unordered_map<HKey, std::shared_ptr<Key>> roots_;
    std::unordered_map<HKey, std::shared_ptr<Key>> handles_;
    HKey next_handle_ = 1;  // never reset, so a stale handle never names a new key
    bool user_loaded_ = false;
    bool user_unreadable_ = false;
    std::string user_path_;
    std::optional<std::string> user_bad_text_;
};

Store& store() {
    // Never destroyed: threads may still use the registry while statics go.
    static Store* s = new Store;
    return *s;
}

// The store under its lock; queued debugger lines go out after unlocking.
class Locked {
public:
    Locked() : s_(store()), lock_(s_.mu) {}
    ~Locked() {
        // The queue is shared state, so it is taken over while the lock is still held. Printing
        // then works on a local copy that other threads cannot touch.
        std::vector<std::string> lines = std::move(s_.pending);
        s_.pending.clear();
        lock_.unlock();
        for (const auto& line : lines) debug_output(line.c_str());
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Store* operator->() { return &s_; }

private:
    // Must stay declared before lock_: members are initialised in declaration order, and lock_
    // locks the mutex through this reference.
    Store& s_;
    std::unique_lock<std::mutex> lock_;
};

// Copies a name into a caller's buffer of *len characters.
uint32_t copy_name(const std::string& name, char* buf, uint32_t* len) {
    // On entry *len counts the room including the NUL; on return it is the length without it.
    // "Run" needs a *len of at least 4; with 3 the result is kErrMoreData, *len is 3 and the
    // buffer holds an empty string.
    if (name.size() >= *len) {
        if (*len) buf[0] = '\0';
        *len = uint32_t(name.size());
        return kErrMoreData;
    }
    std::memcpy(buf, name.data(), name.size());
    buf[name.size()] = '\0';
    *len = uint32_t(name.size());
    return kErrSuccess;
}

uint32_t copy_data(const Value& v, uint32_t* type, uint8_t* data, uint32_t* data_len) {
    // The type is reported even when the data does not fit. Without data_len nothing more is done;
    // with data_len but no buffer the call just reports the size, and a buffer that is too small
    // is left untouched while *data_len gets the size needed.
    if (type) *type = v.type;
    if (!data_len) return kErrSuccess;
    uint32_t size = uint32_t(v.data.size());
    if (data) {
        if (*data_len < size) {
            *data_len = size;
            return kErrMoreData;
        }
        if (size) std::memcpy(data, v.data.data(), size);
    }
    *data_len = size;
    return kErrSuccess;
}

// A null name and an empty one both stand for the default value.
std::string name_of(const char* name) { return name ? name : ""; }

}  // namespace

uint32_t reg_open_key(HKey root, const char* subkey, HKey* out) {
    if (!out) return kErrInvalidParameter;
    Locked s;
    uint32_t err = kErrSuccess;
    Key* from = s->resolve(root, &err);
    if (!from) return err;
    auto parts = split_path(subkey);
    // A malformed path cannot name an existing key, so opening reports it as not found, whereas
    // reg_create_key calls it an invalid parameter.
    if (!parts) return kErrFileNotFound;
    Key* k = Store::find_path(*from, *parts);
    if (!k) return kErrFileNotFound;
    // A null or empty subkey ends up here with the starting key itself, which then gets a second
    // handle.
    return s->new_handle(k, out);
}

uint32_t reg_create_key(HKey root, const char* subkey, HKey* out) {
    if (!out) return kErrInvalidParameter;
    Locked s;
    uint32_t err = kErrSuccess;
    Key* from = s->resolve(root, &err);
    if (!from) return err;
    auto parts = split_path(subkey);
    if (!parts) return kErrInvalidParameter;
    bool created = false;
    Key* k = s->create_path(*from, *parts, &created);
    // An existing path is simply opened and causes no write to the per-user file.
    if (created) s->changed(*k);
    return s->new_handle(k, out);
}

uint32_t reg_close_key(HKey key) {
    Locked s;
    return s->close(key);
}

uint32_t reg_query_info(HKey key, uint32_t* subkeys, uint32_t* max_subkey_len, uint32_t* values,
                        uint32_t* max_value_name_len, uint32_t* max_value_len) {
    Locked s;
    uint32_t err = kErrSuccess;
    Key* k = s->resolve(key, &err);
    if (!k) return err;
    size_t max_key = 0, max_name = 0, max_data = 0;
    // Name lengths are reported without a NUL, so a caller sizing a buffer for reg_enum_key or
    // reg_enum_value adds one. Data lengths are the stored sizes, including any NUL held in the
    // data.
    for (const auto& c : k->children) max_key = std::max(max_key, c->name.size());
    for (const auto& v : k->values) {
        max_name = std::max(max_name, v.name.size());
        max_data = std::max(max_data, v.data.size());
    }
    if (subkeys) *subkeys = uint32_t(k->children.size());
    if (max_subkey_len) *max_subkey_len = uint32_t(max_key);
    if (values) *values = uint32_t(k->values.size());
    if (max_value_name_len) *max_value_name_len = uint32_t(max_name);
    if (max_value_len) *max_value_len = uint32_t(max_data);
    return kErrSuccess;
}

uint32_t reg_enum_key(HKey key, uint32_t index, char* name, uint32_t* name_len) {
    if (!name || !name_len) return kErrInvalidParameter;
    Locked s;
    uint32_t err = kErrSuccess;
    Key* k = s->resolve(key, &err);
    if (!k) return err;
    // The index is a position in creation order. Deleting a subkey moves the later ones down by
    // one, so a caller that deletes while enumerating has to stay at the same index.
    if (index >= k->children.size()) return kErrNoMoreItems;
    return copy_name(k->children[index]->name, name, name_len);
}

uint32_t reg_enum_value(HKey key, uint32_t index, char* name, uint32_t* name_len, uint32_t* type,
                        uint8_t* data, uint32_t* data_len) {
    if (!name || !name_len || (data && !data_len)) return kErrInvalidParameter;
    Locked s;
    uint32_t err = kErrSuccess;
    Key* k = s->resolve(key, &err);
    if (!k) return err;
    if (index >= k->values.size()) return kErrNoMoreItems;
    const Value& v = k->values[index];
    // If the name does not fit, the call ends here and leaves the type and the data outputs
    // untouched.
    if (uint32_t e = copy_name(v.name, name, name_len)) return e;
    return copy_data(v, type, data, data_len);
}

uint32_t reg_query_value(HKey key, const char* name, uint32_t* type, uint8_t* data, uint32_t* data_len) {
    if (data && !data_len) return kErrInvalidParameter;
    Locked s;
    uint32_t err = kErrSuccess;
    Key* k = s->resolve(key, &err);
    if (!k) return err;
    const Value* v = find_value(*k, name_of(name));
    if (!v) return kErrFileNotFound;
    return copy_data(*v, type, data, data_len);
}

uint32_t reg_set_value(HKey key, const char* name, uint32_t type, const void* data, uint32_t data_len) {
    if (data_len && !data) return kErrInvalidParameter;
    std::string n = name_of(name);
    if (n.size() > kRegMaxValueNameLen) return kErrInvalidParameter;
    Locked s;
    uint32_t err = kErrSuccess;
    Key* k = s->resolve(key, &err);
    if (!k) return err;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The bytes are stored as given: no NUL is added to a string and a dword is not checked for
    // its four bytes. append_value_line falls back to hex for such data, so it survives a save.
    set_value_in(*k, n, type, std::vector<uint8_t>(bytes, bytes + data_len));
    s->changed(*k);
    return kErrSuccess;
}

uint32_t reg_delete_value(HKey key, const char* name) {
    Locked s;
    uint32_t err = kErrSuccess;
    Key* k = s->resolve(key, &err);
    if (!k) return err;
    std::string n = name_of(name);
    auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return ascii::equal_ignoring_case(v.name, n); });
    if (it == k->values.end()) return kErrFileNotFound;
    k->values.erase(it);
    s->changed(*k);
    return kErrSuccess;
}

uint32_t reg_delete_key(HKey root, const char* subkey) {
    Locked s;
    uint32_t err = kErrSuccess;
    Key* from = s->resolve(root, &err);
    if (!from) return err;
    auto parts = split_path(subkey);
    if (!parts) return kErrFileNotFound;
    Key* k = Store::find_path(*from, *parts);
    if (!k) return kErrFileNotFound;
    // Read now, because remove may free the key when no handle holds it.
    HKey key_root = k->root;
    if (uint32_t e = Store::remove(k)) return e;
    // The starting key is passed since k may be gone. It lies under the same root, and if it is
    // itself the deleted key, the handle it was reached through still keeps it alive.
    if (key_root == kHkeyCurrentUser) s->changed(*from);
    return kErrSuccess;
}

bool reg_load_text_string(const std::string& text, std::string* error) {
    std::vector<ParsedKey> keys;
    // Parsing needs no store, so it runs before the lock is taken, and an error in the text leaves
    // the registry unchanged.
    if (!Parser(text).parse(&keys, error)) return false;
    Locked s;
    s->apply(keys);
    return true;
}

bool reg_load_text(const std::string& path, std::string* error) {
    auto text = read_file(path);
    if (!text) {
        if (error) *error = path + ": cannot read the file";
        return false;
    }
    std::string why;
    if (reg_load_text_string(*text, &why)) return true;
    if (error) *error = path + ": " + why;
    return false;
}

void reg_reset() {
    Locked s;
    s->reset();
}

}  // namespace plat
