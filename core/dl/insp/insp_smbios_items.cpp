/*
 * Walks the SMBIOS structures type by type and writes their fields as labelled items.
 * Decoder::run() reports the version, then calls each() once for a type; each() steps through the
 * structures of that type and passes them to a decoder as a Structure. The reads there return an
 * empty optional for a field beyond the formatted area, so a decoder can tell an absent field from
 * a zero one. Depending on the field, an absent one is shown as not available or left out. The
 * helpers turn codes, bit sets and string numbers into text, and the sink is the only state kept
 * between calls.
 */
#include "insp_smbios_items.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zvx_util.h"

namespace insp {
namespace {

constexpr uint32_t kMisc = kMiscellaneous;
// The two differ: the first is for a field that is there but names nothing, the second for a field
// the structure is too short to hold.
constexpr uint32_t kNoneSpecified = 2221, kNotAvailable = 2308;
constexpr int kMostStructures = 4096;  // of one type; a table that loops ends here

// In code_item() the value is compared with the whole field; in list() and the memory type loops
// it is a bit number.
struct Code {
    uint32_t value;
    uint32_t text;
};

// One structure's formatted area; nothing outside it is read.
class Structure {
public:
    // The length byte covers only the formatted area. The strings come after it and are reached
    // through GetSMBiosString(), which is why that call gets the structure's start.
    explicit Structure(const uint8_t* p) : p_(p), length_(p[1]) {}
    const uint8_t* data() const { return p_; }
    uint8_t length() const { return length_; }
    std::optional<uint8_t> byte(unsigned at) const {
        if (at >= length_) return std::nullopt;
        return p_[at];
    }
    // Both bytes must fit: with a length of 20 the last word that can be read is at 18.
    std::optional<uint16_t> word(unsigned at) const {
        if (at + 2 > length_) return std::nullopt;
        return static_cast<uint16_t>(p_[at] | p_[at + 1] << 8);
    }
    std::optional<uint32_t> dword(unsigned at) const {
        if (at + 4 > length_) return std::nullopt;
        return uint32_t(p_[at]) | uint32_t(p_[at + 1]) << 8 | uint32_t(p_[at + 2]) << 16 | uint32_t(p_[at + 3]) << 24;
    }
    // The string a field names, "" for index 0 or a string that is not there.
    std::string string(unsigned at) const {
        const auto index = byte(at);
        return index ? GetSMBiosString(p_, *index) : "";
    }

private:
    const uint8_t* p_;
    uint8_t length_;
};

class Decoder {
public:
    explicit Decoder(ItemSink& sink) : sink_(sink) {}

    void run();

private:
    void item(uint32_t label, const std::string& value) { sink_.item_id(kMisc, kMisc, label, value); }
    void item_text(uint32_t label, uint32_t value) { item(label, sink_.text(value)); }
    void missing(uint32_t label) { item_text(label, kNotAvailable); }
    void blank(int n) { sink_.blank(kMisc, kMisc, n); }
    std::string yes_no(bool b) { return sink_.text(b ? kTextYes : kTextNo); }

    // A string field: the Part's "None" for no string.
    void string_item(const Structure& s, uint32_t label, unsigned at, uint32_t none = kTextNone) {
        // An absent field reads as not available, while a field that is there but yields no string
        // gets the none text.
        if (!s.byte(at)) return missing(label);
        const std::string text = s.string(at);
        item(label, text.empty() ? sink_.text(none) : text);
    }
    // Only when the field names a string.
    void string_if_named(const Structure& s, uint32_t label, unsigned at) {
        const auto index = s.byte(at);
        if (!index) return missing(label);
        // Number 0 gets no line. A number whose string turns out empty still gets one, with the
        // none text.
        if (*index != 0) string_item(s, label, at);
    }
    // Writes a line only on a match and reports whether it did, so the caller decides if an
    // unlisted code gets a fallback or stays out.
    bool code_item(uint32_t label, uint32_t value, std::initializer_list<Code> codes) {
        for (const Code& c : codes)
            if (c.value == value) {
                item_text(label, c.text);
                return true;
            }
        return false;
    }
    // Joins the texts of the set bits in the order of the codes, not of the bits. With the SRAM
    // codes in cache(), 14h has bits 2 and 4 set and joins texts 2237 and 2239.
    std::string list(uint32_t bits, std::initializer_list<Code> codes) {
        std::string out;
        for (const Code& c : codes)
            if (bits >> c.value & 1) out += (out.empty() ? "" : ", ") + sink_.text(c.text);
        return out.empty() ? sink_.text(kTextUnknown) : out;
    }

    void record_block(const Structure& s, uint32_t heading, bool blank_before);
    void bios(const Structure& s);
    void four_strings(const Structure& s, uint32_t heading);
    void enclosure(const Structure& s);
    void processor(const Structure& s);
    void memory_controller(const Structure& s);
    void memory_module(const Structure& s);
    void cache(const Structure& s);
    void oem_strings(const Structure& s);
    void memory_array(const Structure& s);
    void memory_device(const Structure& s);
    void other_rom(const Structure& s);

    template <class F>
    void each(uint8_t type, bool first_only, F decode) {
        // The count stops the walk if the chain of structures does not end by itself.
        int n = 0;
        for (const uint8_t* p = FindFirstSMBiosStructure(type); p && n < kMostStructures;
             p = FindNextSMBiosStructure(type, p), ++n) {
            // invoke accepts both the member functions and the lambdas that run() passes, since
            // both can take the Decoder pointer first.
            std::invoke(decode, this, Structure(p));
            if (first_only) break;
        }
    }

    ItemSink& sink_;
};

// The dump covers the formatted area only, not the strings after it. Only bios() asks for the
// blank line in front; the blocks after it rely on the blanks that end the one before.
void Decoder::record_block(const Structure& s, uint32_t heading, bool blank_before) {
    if (blank_before) blank(1);
    sink_.heading_id(kMisc, kMisc, heading);
    add_hex_dump(sink_, kMisc, s.data(), s.length());
    blank(1);
}

void Decoder::bios(const Structure& s) {
    record_block(s, 2148, true);
    string_item(s, 2149, 4);
    string_item(s, 2150, 5);
    string_item(s, 2151, 8);
    blank(1);
}

// Types 1 and 2 keep these four strings at the same positions, so they differ only in the heading.
void Decoder::four_strings(const Structure& s, uint32_t heading) {
    record_block(s, heading, false);
    string_item(s, 2153, 4);
    string_item(s, 2154, 5);
    string_item(s, 2157, 6);
    string_item(s, 2158, 7);
    blank(2);
}

void Decoder::enclosure(const Structure& s) {
    record_block(s, 2156, false);
    string_item(s, 2153, 4);
    // Only the top bit is shown; the other seven bits are ignored.
    if (const auto b = s.byte(5)) item(2159, yes_no(*b & 0x80));
    else missing(2159);
    string_if_named(s, 2157, 6);
    string_if_named(s, 2158, 7);
    string_if_named(s, 2107, 8);
    blank(2);
}

void Decoder::processor(const Structure& s) {
    record_block(s, 2160, false);
    string_item(s, 2161, 4);
    if (const auto type = s.byte(5)) code_item(2188, *type, {{3, 2162}, {4, 2163}, {5, 2164}, {6, 2165}});
    if (const auto family = s.byte(6)) {
        // An unlisted family is shown as its number, so 0Fh reads "Fh".
        if (!code_item(2176, *family, {{0x06, 2166}, {0x0B, 2167}, {0x0C, 2168}, {0x0D, 2169}, {0x12, 2170}, {0x19, 2171}}))
            item(2176, format("%Xh", *family));
    } else {
        missing(2176);
    }
    string_if_named(s, 2153, 7);
    const auto low = s.dword(8), high = s.dword(12);
    // The high half is printed first to make one 16-digit number: low 00000673h and high 0383FBFFh
    // give "0383FBFF00000673h". If either half is 0 or absent, there is no line.
    if (low && high && *low && *high) item(2177, format("%08X%08Xh", *high, *low));
    string_if_named(s, 2157, 16);
    if (const auto v = s.byte(17); v && *v) {
        // Bit 7 chooses the reading. If it is set, the rest is tenths of a volt, so 92h is 18
        // tenths, "1.8 Volt". If not, one of three bits names a voltage, and a mix such as 3 reads
        // as unknown.
        if (*v & 0x80) {
            const int tenths = *v & 0x7F;
            item(2172, format("%d.%d Volt", tenths / 10, tenths % 10));
        } else if (!code_item(2172, *v & 7, {{1, 2173}, {2, 2174}, {4, 2175}})) {
            item_text(2172, kTextUnknown);
        }
    }
    // Here and in the speeds below, 0 means there is nothing to show, so the line is left out, not
    // marked as not available.
    if (const auto w = s.word(18); w && *w) item(2178, format("%dMHz", *w));
    if (const auto w = s.word(20); w && *w) item(2179, format("%dMhz", *w));
    if (const auto w = s.word(22); w && *w) item(2187, format("%dMhz", *w));
    if (const auto b = s.byte(24); b && *b) item(2180, format("%Xh", *b));
    if (const auto b = s.byte(25))
        code_item(2186, *b, {{3, 2181}, {4, 2182}, {5, 2183}, {6, kTextNone}, {7, 2184}, {8, 2185}});
    blank(2);
}

void Decoder::memory_controller(const Structure& s) {
    record_block(s, 2189, false);
    // Values 0 to 2 get no line; 3 and unlisted higher ones read as none.
    if (const auto b = s.byte(4); b && *b > 2)
        if (!code_item(2201, *b, {{4, 2190}, {5, 2191}, {6, 2192}, {7, 2193}, {8, 2200}})) item_text(2201, kTextNone);
    // This byte is a set of bits, but only single ones have a text. A mix such as 18h is shown in
    // hex.
    if (const auto b = s.byte(5); b && *b > 2)
        if (!code_item(2194, *b, {{4, kTextNone}, {8, 2202}, {16, 2203}, {32, 2204}})) item(2194, format("%Xh", *b));
    const std::initializer_list<Code> interleave = {{3, 2195}, {4, 2196}, {5, 2197}, {6, 2198}, {7, 2199}};
    if (const auto b = s.byte(6)) code_item(2205, *b, interleave);
    if (const auto b = s.byte(7)) code_item(2206, *b, interleave);
    // The byte is a power of two in megabytes, so 8 gives 256MB; the mask keeps the shift below
    // 32.
    if (const auto b = s.byte(8); b && *b) item(2207, format("%dMB", 1 << (*b & 0x1F)));
    if (const auto w = s.word(9)) {
        std::string speeds;
        // Listed from bit 4 down, so the fastest speed comes first: 0Ch gives "60 ns, 70 ns".
        for (const auto& [bit, text] : {std::pair{4, "50 ns"}, {3, "60 ns"}, {2, "70 ns"}})
            if (*w >> bit & 1) speeds += (speeds.empty() ? "" : ", ") + std::string(text);
        item(2208, speeds.empty() ? sink_.text(kTextUnknown) : speeds);
    } else {
        missing(2208);
    }
    if (const auto w = s.word(11)) {
        // Bit 7 wins over bit 8, so at most one of them opens the list. For 0480h that is text
        // 2209, followed by 2214 for bit 10.
        std::string types = *w & 0x80 ? sink_.text(2209) : *w & 0x100 ? sink_.text(2210) : "";
        for (const Code& c : {Code{3, 2211}, {4, 2212}, {9, 2213}, {10, 2214}})
            if (*w >> c.value & 1) types += (types.empty() ? "" : ", ") + sink_.text(c.text);
        item(2215, types.empty() ? sink_.text(kTextUnknown) : types);
    } else {
        missing(2215);
    }
    if (const auto b = s.byte(13); b && *b)
        if (!code_item(2216, *b, {{1, 2173}, {2, 2174}, {4, 2175}})) item(2216, format("%Xh", *b));
    if (const auto b = s.byte(14); b && *b) item(2217, format("%d", *b));
    blank(2);
}

// Only the low five bits are the exponent, so 05h and 85h both give 32MB.
std::string module_size(uint8_t b) { return format("%dMB", 1 << (b & 0x1F)); }

void Decoder::memory_module(const Structure& s) {
    record_block(s, 2218, false);
    string_item(s, 2219, 4, kNoneSpecified);
    if (const auto b = s.byte(5)) {
        std::string banks;
        // Each half names a bank line and 15 means none: 01h gives "RAS#0, RAS#1", 1Fh gives
        // "RAS#1" and F2h gives "RAS#2". A whole byte of 0 is taken as none specified before the
        // halves count.
        if (*b <= 239) banks = format("RAS#%X", *b >> 4);
        if ((*b & 0xF) != 15) banks += ((*b >> 4) != 15 && !banks.empty() ? ", " : "") + format("RAS#%X", *b & 0xF);
        item(2220, *b ? banks : sink_.text(kNoneSpecified));
    } else {
        missing(2220);
    }
    if (const auto b = s.byte(6)) item(2223, *b ? format("%d", *b) : sink_.text(kNoneSpecified));
    else missing(2223);
    // Read ahead of the type at 7, because the type's wording depends on whether a module is
    // installed.
    const auto installed = s.byte(9);
    if (const auto w = s.word(7)) {
        if (installed && *installed != 0 && *installed != 0x7F) {
            std::string type = *w & 0x80 ? sink_.text(2209) : *w & 0x100 ? sink_.text(2210) : "";
            // Only the first hit is named, so the order matters: bit 3 is tried last and counts
            // only when bits 4, 9 and 10 are clear.
            for (const Code& c : {Code{4, 2212}, {9, 2213}, {10, 2214}, {3, 2211}})
                if (*w >> c.value & 1) {
                    type += (type.empty() ? "" : ", ") + sink_.text(c.text);
                    break;
                }
            item(2222, type.empty() ? sink_.text(kNoneSpecified) : type);
        } else {
            // With no module to describe, the type word is shown as a plain hex number.
            item(2222, format("%Xh", *w));
        }
    } else {
        missing(2222);
    }
    if (installed) {
        // These two values are codes, not sizes, and must be caught before module_size() would
        // read them as a power of two.
        if (*installed == 0x7D) item_text(2224, 2226);
        else if (*installed == 0x7F) item_text(2224, 2228);
        else item(2224, module_size(*installed));
    } else {
        missing(2224);
    }
    if (const auto b = s.byte(10)) {
        if (*b == 126 || *b == 127) item_text(2225, 2227);
        else item(2225, module_size(*b));
    } else {
        missing(2225);
    }
    if (const auto b = s.byte(11)) item(2229, format("%Xh", *b));
    else missing(2229);
    blank(2);
}

// Bit 15 switches the step from 1 KB to 64 KB: 0200h is 512KB and 8010h is 16 * 64 = 1024KB.
std::string cache_size(uint16_t w) { return format("%dKB", (w & 0x7FFF) * (w & 0x8000 ? 64 : 1)); }

void Decoder::cache(const Structure& s) {
    record_block(s, 2230, false);
    if (const auto index = s.byte(4); index && *index) string_item(s, 2219, 4, kNoneSpecified);
    if (const auto w = s.word(5)) {
        // For 0181h the policy is 1, the location 0 and the level 1, which is shown as "L2"
        // because levels count from 0. Levels above 2 get no line.
        const unsigned policy = *w >> 8 & 3, location = *w >> 5 & 3, level = *w & 7;
        item_text(2234, policy == 0 ? 2236 : policy == 1 ? 2235 : kTextUnknown);
        item(2231, yes_no(*w & 0x80));
        item_text(2247, location == 0 ? 2232 : location == 1 ? 2233 : kTextUnknown);
        item(2246, yes_no(*w & 0x08));
        if (level <= 2) item(2242, format("L%u", level + 1));
    } else {
        missing(2234);
    }
    // A size of 0 is left out here, while the size at 9 below is shown even as "0KB".
    if (const auto w = s.word(7); w && (*w & 0x7FFF)) item(2243, cache_size(*w));
    if (const auto w = s.word(9)) item(2224, cache_size(*w));
    else missing(2224);
    const std::initializer_list<Code> sram = {{2, 2237}, {3, 2238}, {4, 2239}, {5, 2240}, {6, 2241}};
    // Words below 4 have none of the listed bits set and would only read as unknown, so they are
    // left out.
    if (const auto w = s.word(11); w && *w > 3 && *w <= 64) item(2244, list(*w, sram));
    if (const auto w = s.word(13)) {
        // Matches a single bit only; a word with several bits set is shown as a decimal number.
        if (!code_item(2245, *w, {{4, 2237}, {8, 2238}, {16, 2239}, {32, 2240}, {64, 2241}}))
            item(2245, format("%d", *w));
    }
    blank(2);
}

void Decoder::oem_strings(const Structure& s) {
    record_block(s, 2248, false);
    const auto count = s.byte(4);
    if (!count) {
        missing(2587);
    } else {
        item(2587, format("%d", *count));
        // String numbers start at 1. The counter is wider than a byte because a count of 255 would
        // otherwise wrap and loop without end. Empty strings are skipped, but the others keep
        // their numbers.
        for (unsigned n = 1; n <= *count; ++n) {
            const std::string text = GetSMBiosString(s.data(), static_cast<uint8_t>(n));
            if (!text.empty()) sink_.item(kMisc, kMisc, format("%d", n), text, 0);
        }
    }
    blank(3);
}

void Decoder::memory_array(const Structure& s) {
    record_block(s, 2272, false);
    if (const auto b = s.byte(4))
        code_item(2273, *b, {{3, 2271}, {4, 2255}, {5, 2256}, {6, 2257}, {7, 2258}, {8, 2259}, {9, 2260},
                             {10, 2268}, {0xA0, 2251}, {0xA1, 2252}, {0xA2, 2253}, {0xA3, 2254}});
    if (const auto b = s.byte(5)) code_item(2269, *b, {{3, 2261}, {4, 2262}, {5, 2263}, {6, 2270}, {7, 2264}});
    if (const auto b = s.byte(6)) code_item(2201, *b, {{3, kTextNone}, {4, 2265}, {5, 2202}, {6, 2274}, {7, 2200}});
    if (const auto d = s.dword(7)) {
        // This value stands for an unknown capacity, so it must not be printed as a size.
        if (*d == 0x80000000u) item_text(2266, kTextUnknown);
        else item(2266, format("%XKB", *d));
    } else {
        missing(2266);
    }
    if (const auto w = s.word(13)) item(2267, format("%d", *w));
    else missing(2267);
    blank(2);
}

void Decoder::memory_device(const Structure& s) {
    record_block(s, 2301, false);
    for (const auto& [label, at] : {std::pair{2275u, 8u}, {2276u, 10u}}) {
        if (const auto w = s.word(at)) item(label, *w == 0xFFFF ? sink_.text(kTextUnknown) : format("%d", *w));
        else missing(label);
    }
    if (const auto w = s.word(12)) {
        // Must come before the test of bit 15, which FFFFh has set as well. After it, 8200h is
        // 512KB and 0100h is 256MB.
        if (*w == 0xFFFF) item_text(2138, kTextUnknown);
        else if (*w & 0x8000) item(2138, format("%dKB", *w & 0x7FFF));
        else item(2138, format("%dMB", *w));
    } else {
        missing(2138);
    }
    if (const auto b = s.byte(14))
        code_item(2302, *b, {{3, 2209}, {4, 2277}, {5, 2278}, {6, 2279}, {7, 2280}, {8, 2297}, {9, 2210},
                             {10, 2289}, {11, 2290}, {12, 2291}});
    if (const auto b = s.byte(15)) item(2303, format("%Xh", *b));
    else missing(2303);
    string_item(s, 2295, 16, kNoneSpecified);
    string_item(s, 2296, 17, kNoneSpecified);
    if (const auto b = s.byte(18))
        code_item(2222, *b, {{3, 2281}, {4, 2282}, {5, 2283}, {6, 2284}, {8, 2285}, {9, 2263}, {10, 2286},
                             {11, 2287}, {12, 2288}});
    // The word is a set of bits compared as a whole, so one with two bits set, such as 0480h,
    // matches nothing and gets no line.
    if (const auto w = s.word(19))
        code_item(2298, *w, {{8, 2211}, {16, 2299}, {32, 2300}, {64, 2292}, {128, 2240}, {256, 2304},
                             {512, 2212}, {1024, 2293}, {2048, 2294}, {4096, 2270}});
    blank(2);
}

void Decoder::other_rom(const Structure& s) {
    record_block(s, 2588, false);
    const auto b4 = s.byte(4), b5 = s.byte(5), b6 = s.byte(6);
    std::string redundant = b4 && b5 && *b4 && *b5 ? GetSMBiosString(s.data(), 5) : "";
    std::string boot = b6 && *b6 ? GetSMBiosString(s.data(), 6) : "";
    // The verification entry is made only for a text that exists; the item below is written either
    // way, with none in its place.
    if (!redundant.empty()) sink_.verification("System", "RedundantROM", redundant);
    item(2589, redundant.empty() ? sink_.text(kTextNone) : redundant);
    if (!boot.empty()) sink_.verification("System", "BootBlockROM", boot);
    item(2590, boot.empty() ? sink_.text(kTextNone) : boot);
    blank(2);
}

void Decoder::run() {
    const uint16_t version = GetSMBiosVersion();
    if (version == 0) {
        item_text(2146, kTextNo);
        return;
    }
    // The low byte is the major number and the high byte the minor: 0302h shows as 2.3.
    item(2146, format("%s (%d.%d)", sink_.text(kTextYes).c_str(), version & 0xFF, version >> 8));
    // The order of calls is the order of output. Types passed with true show only their first
    // structure, the others show what the walk finds.
    each(0, true, &Decoder::bios);
    each(1, true, [](Decoder* d, const Structure& s) { d->four_strings(s, 2152); });
    each(2, true, [](Decoder* d, const Structure& s) { d->four_strings(s, 2155); });
    each(3, false, &Decoder::enclosure);
    each(4, false, &Decoder::processor);
    each(5, false, &Decoder::memory_controller);
    each(6, false, &Decoder::memory_module);
    each(7, false, &Decoder::cache);
    each(11, true, &Decoder::oem_strings);
    each(16, false, &Decoder::memory_array);
    each(17, false, &Decoder::memory_device);
    each(193, true, &Decoder::other_rom);
}

}  // namespace

void add_smbios_records(ItemSink& sink) { Decoder(sink).run(); }

}  // namespace insp
