// The reader of machine descriptions: files and their includes, lines
// and their words, each line handed to the parser its device's table names
// (device_tables.h).
#include "sim/description.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "description_grammar.h"
#include "device_tables.h"

namespace sim {

namespace {

// The lines of one file. A block ("structure" ... "end") takes every line
// up to its end, its own "end" included.
class Reader {
public:
    explicit Reader(Description& d) : d_(d) {}

    void line(const std::vector<Token>& t) {
        if (t.empty()) return;
        if (t[0].quoted) fail("a line starts with a setting name, not a quoted text");
        std::string key = lower(t[0].text);
        if (block_) {
            if (block_->block(key, t, d_)) block_ = nullptr;
            return;
        }
        const LineParser* p = line_parser(key);
        if (!p) fail("unknown setting '" + t[0].text + "'");
        p->parse(key, t, d_);
        if (p->block) {
            block_ = p;
            block_line_ = line_number;
        }
    }

    void finish() {
        if (block_)
            fail("the " + std::string(block_->key) + " begun on line " + std::to_string(block_line_) + " has no \"end\"");
    }
    bool in_block() const { return block_ != nullptr; }
    int line_number = 0;

private:
    Description& d_;
    const LineParser* block_ = nullptr;
    int block_line_ = 0;
};

// An error already placed at its file and line (from an included file).
struct Located {
    std::string message;
};

constexpr int kMaxIncludeDepth = 8;

bool read_text(const std::string& path, std::string* text) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;  // a folder opens, but reads nothing
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *text = s.str();
    return text->size() <= (4u << 20);
}

std::string folder_of(const std::string& file) {
    size_t cut = file.find_last_of('/');
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

// Parses one file's text into d; "include <file>" reads another
// description (relative to this one's folder) at that point.
void parse_into(const std::string& text, const std::string& file, Description& d, int depth) {
    Reader reader(d);
    std::istringstream in(text);
    std::string line;
    int number = 0;
    try {
        while (std::getline(in, line)) {
            ++number;
            reader.line_number = number;
            if (line.find('\0') != std::string::npos) fail("a zero byte in the text");
            std::vector<Token> t = tokenize(line);
            if (!t.empty() && !t[0].quoted && lower(t[0].text) == "include" && !reader.in_block()) {
                need(t, 2, 2, "include <description file>");
                if (depth >= kMaxIncludeDepth) fail("includes nest too deep (a file includes itself?)");
                std::string path = t[1].text.rfind('/', 0) == 0 ? t[1].text : folder_of(file) + t[1].text;
                std::string inner;
                if (!read_text(path, &inner)) fail("cannot read the included description " + path);
                parse_into(inner, path, d, depth + 1);
                continue;
            }
            reader.line(t);
        }
        reader.finish();
    } catch (const ParseError& e) {
        throw Located{file + ":" + std::to_string(number) + ": " + e.message};
    }
}

}  // namespace

bool parse_description(const std::string& text, const std::string& file, Description* out, std::string* error) {
    Description d;
    d.file = file;
    try {
        parse_into(text, file, d, 0);
    } catch (const Located& e) {
        if (error) *error = e.message;
        return false;
    }
    d.file = file;
    for (const DeviceTable* dev : device_tables())
        if (dev->finish) dev->finish(d);
    *out = std::move(d);
    return true;
}

bool load_description(const std::string& path, Description* out, std::string* error) {
    std::string text;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        if (error) *error = path + ": a folder, not a machine description";
        return false;
    }
    if (!read_text(path, &text)) {
        if (error) *error = path + ": cannot read the machine description";
        return false;
    }
    // A file that says nothing would be a machine of defaults only, which
    // no one describes on purpose: most likely the wrong file.
    std::istringstream in(text);
    std::string line;
    bool says_something = false;
    while (!says_something && std::getline(in, line)) {
        try {
            says_something = !tokenize(line).empty();
        } catch (const ParseError&) {
            says_something = true;  // a line that does not read; parse_description says where
        }
    }
    if (!says_something) {
        if (error) *error = path + ": no machine lines in it (empty, or comments only)";
        return false;
    }
    return parse_description(text, path, out, error);
}

std::vector<std::string> description_settings() {
    std::vector<std::string> out;
    for (const DeviceTable* dev : device_tables())
        for (const LineParser& p : dev->lines) out.emplace_back(p.key);
    return out;
}

}  // namespace sim
