// The grammar every line of a machine description shares (sim/README.md,
// "Description format"): words and quoted texts, numbers, bytes, sizes,
// PCI locations and key=value words. A malformed word throws ParseError,
// which the reader places at its file and line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace sim {

struct Token {
    std::string text;
    bool quoted = false;
};

class ParseError {
public:
    explicit ParseError(std::string m) : message(std::move(m)) {}
    std::string message;
};

[[noreturn]] void fail(const std::string& message);

std::string lower(std::string s);

// Splits a line into words and "quoted texts" (escapes \\ \" \n \t \xHH);
// '#' outside quotes starts a comment.
std::vector<Token> tokenize(const std::string& line);

// Decimal or 0x hex, at most max; `what` names the word in errors.
uint64_t number(const std::string& s, uint64_t max, const char* what);
// A 32-bit address.
uint32_t address(const std::string& s, uint32_t max = 0xFFFFFFFFu);
// Two hex digits, with or without 0x.
uint8_t hex_byte(const std::string& s);
// Hex bytes from t[first..]; "N*xx" repeats a byte N times, a quoted text
// stands for its bytes.
std::vector<uint8_t> byte_list(const std::vector<Token>& t, size_t first, size_t limit = 0x10000);
bool yes_no(const std::string& s);
// The line has min to max words, else "usage: <usage>".
void need(const std::vector<Token>& t, size_t min, size_t max, const char* usage);
// "bb:dd.f" in hex, as lspci writes it ("bb:dd" without with_fn).
void location(const std::string& s, uint8_t* bus, uint8_t* dev, uint8_t* fn, bool with_fn);
// A number with K or M after it.
uint32_t size_value(const std::string& s);
// key=value words from t[first..], each key one of `known` and given once.
std::map<std::string, std::string> attributes(const std::vector<Token>& t, size_t first,
                                              std::initializer_list<const char*> known);

}  // namespace sim
