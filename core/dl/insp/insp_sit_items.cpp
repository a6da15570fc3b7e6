/*
 * Turns the records of a table into labelled items, fetching a record by its id and decoding it by
 * fixed byte positions. Decoder::run() first asks whether the table is there, then goes through a
 * list of ids in output order. A record that is found is wrapped in a Record, shown by block() as
 * a heading with a hex dump, and handed to the member function listed for its id. Those functions
 * use small helpers that test a position against the record's length before they write a line. The
 * sink is the only state they share, so decoding one record does not depend on another.
 */
#include "insp_sit_items.h"

#include <initializer_list>
#include <string>

#include "zvx_util.h"

namespace insp {
namespace {

constexpr uint32_t kMisc = kMiscellaneous;
// Numbers like these, passed on as labels, headings, units or choice texts, are text ids that the
// sink resolves; they are not values found in a record.
constexpr uint32_t kNotAvailable = 2308, kReserved = 2316, kNotInstalled = 2228, kUndefined = 2339;
constexpr uint32_t kUnitMinutes = 2415, kUnitPercent = 2419, kUnitKbytes = 2021, kUnitNs = 2022, kUnitMb = 2117,
                   kUnitMhz = 2019;
// number_text() singles this label out: a zero under it reads as not available instead of "0".
constexpr uint32_t kLabelMemorySpeed = 2223;

// A field value and the id of the text shown for it.
struct Choice {
    uint32_t value;
    uint32_t text;
};

// One record: its id, its data length and the bytes; a position at or past
// its length L is not there.
class Record {
public:
    // The stored length leaves out the id and length bytes, hence the 2. A stored 10 gives a
    // length of 12, with positions 0 to 11.
    explicit Record(const uint8_t* p) : p_(p), length_(static_cast<uint8_t>(p[1] + 2)) {}
    unsigned length() const { return length_; }
    bool has(unsigned at) const { return at < length_; }
    // A position past the end reads as 0, so a caller for whom 0 has a meaning must ask has()
    // first.
    uint8_t byte(unsigned at) const { return has(at) ? p_[at] : 0; }
    // Low byte first, and both bytes must lie in the record: 34h 12h gives 1234h, while a word cut
    // by the record's end gives 0.
    uint16_t word(unsigned at) const { return has(at + 1) ? static_cast<uint16_t>(p_[at] | p_[at + 1] << 8) : 0; }
    const uint8_t* data() const { return p_; }

private:
    // Borrowed, not copied: the table's bytes must stay in place while the Record is in use.
    const uint8_t* p_;
    uint8_t length_;
};

class Decoder {
public:
    explicit Decoder(ItemSink& sink) : sink_(sink) {}
    void run();

private:
    using Fn = void (Decoder::*)(const Record&);

    std::string t(uint32_t id) { return sink_.text(id); }
    // The defaults file a line under kMisc; peripherals(), recovery() and hood() pass other masks
    // for a few of their lines.
    void item(uint32_t label, const std::string& value, uint32_t indent = 0, uint32_t mask = kMisc,
              uint32_t detail = kMisc) {
        sink_.item(mask, detail, t(label), value, indent);
    }
    void heading(uint32_t id, uint32_t indent = 0) { sink_.heading_id(kMisc, kMisc, id, indent); }
    void blank() { sink_.blank(kMisc, kMisc, 1); }

    // With a unit text U and hex set, 30 becomes "30 U (1Eh)". The memory speed test comes first,
    // so its zero gets neither unit nor hex.
    std::string number_text(uint32_t label, unsigned value, uint32_t unit, bool hex) {
        if (label == kLabelMemorySpeed && value == 0) return t(kNotAvailable);
        std::string out = format("%u", value);
        if (unit) out += " " + t(unit);
        if (hex) out += format(" (%02Xh)", value);
        return out;
    }
    // Here the position only decides whether the line appears. The value comes ready from the
    // caller, who may have masked or scaled it, and for a byte past the end it would be a false 0.
    void number(const Record& r, unsigned at, uint32_t label, unsigned value, uint32_t unit = 0, bool hex = false,
                uint32_t indent = 0) {
        if (r.has(at)) item(label, number_text(label, value, unit, hex), indent);
    }
    void byte_number(const Record& r, unsigned at, uint32_t label, uint32_t unit = 0, bool hex = false,
                     uint32_t indent = 0) {
        number(r, at, label, r.byte(at), unit, hex, indent);
    }
    void word_number(const Record& r, unsigned at, uint32_t label, uint32_t unit = 0, bool hex = false,
                     uint32_t indent = 0) {
        // Tests the word's high byte, so a word only half inside the record is left out.
        number(r, at + 1, label, r.word(at), unit, hex, indent);
    }
    void bit(const Record& r, unsigned at, unsigned bit_number, uint32_t label, uint32_t indent = 0) {
        // The shift binds before the mask, and the mask before the question mark: a byte of 08h
        // with bit number 3 gives 1, so yes.
        if (r.has(at)) item(label, t(r.byte(at) >> bit_number & 1 ? kTextYes : kTextNo), indent);
    }
    // Labels ids first, first + 1, ... for the bits from `from` on.
    void bits(const Record& r, unsigned at, unsigned from, unsigned count, uint32_t first_label) {
        for (unsigned b = 0; b < count; ++b) bit(r, at, from + b, first_label + b);
    }
    // Shows the text paired with the value, or the fallback text when no pair matches. A fallback
    // of 0 means that an unlisted value gets no line at all.
    void choice(const Record& r, unsigned at, uint32_t label, unsigned value, std::initializer_list<Choice> choices,
                uint32_t otherwise, uint32_t indent = 0) {
        if (!r.has(at)) return;
        uint32_t text = otherwise;
        for (const Choice& c : choices)
            if (c.value == value) text = c.text;
        if (text) item(label, t(text), indent);
    }

    void block(const Record& r, uint32_t heading_id);
    void cache_block(const Record& r, unsigned at, unsigned installed, unsigned option, unsigned write_back,
                     bool option_first, uint32_t indent);
    void power_block(const Record& r, unsigned at, uint32_t heading_id);
    void cmos_location(const Record& r, unsigned at, uint32_t heading_id);
    void soft_drive(const Record& r, unsigned at, unsigned nibble, unsigned address_at, uint32_t heading_id);
    void atapi(const Record& r, unsigned at, uint32_t label, unsigned value);

    void power(const Record& r);
    void timeouts(const Record& r);
    void security(const Record& r);
    void processor_memory(const Record& r);
    void peripherals(const Record& r);
    void memory_modules(const Record& r);
    void timeout_defaults(const Record& r);
    void cmos_nvram(const Record& r);
    void recovery(const Record& r);
    void memory_banks(const Record& r);
    void multiprocessor(const Record& r);
    void extended_disk(const Record& r);
    void division(const Record& r);
    void product_name(const Record& r);
    void converters(const Record& r);
    void patches(const Record& r);
    void hood(const Record& r);
    void nothing(const Record&) {}

    ItemSink& sink_;
};

// Comes ahead of the decoded fields, so the raw bytes are shown even for a record whose decoder
// writes nothing, as for id 128.
void Decoder::block(const Record& r, uint32_t heading_id) {
    blank();
    heading(heading_id);
    add_hex_dump(sink_, kMisc, r.data(), r.length());
    blank();
    // The id and stored length are read from the data, not from the kind list, so record 129 shown
    // in place of 8 reads "129 (81h)". Record 1 goes without these two lines.
    if (r.data()[0] != 1) {
        item(2306, format("%d (%02Xh)", r.data()[0], r.data()[0]));
        item(2307, format("%d (%02Xh)", r.data()[1], r.data()[1]));
    }
}

// Three bits of one byte describe a cache. The caller gives their bit numbers because some bytes
// hold two caches; option_first only swaps the first two lines.
void Decoder::cache_block(const Record& r, unsigned at, unsigned installed, unsigned option, unsigned write_back,
                          bool option_first, uint32_t indent) {
    if (!r.has(at)) return;
    const uint8_t b = r.byte(at);
    const auto show_installed = [&] { item(2338, t(b >> installed & 1 ? 2337 : kNotInstalled), indent); };
    const auto show_option = [&] { item(2345, t(b >> option & 1 ? 2346 : kNotAvailable), indent); };
    if (option_first) {
        show_option();
        show_installed();
    } else {
        show_installed();
        show_option();
    }
    item(2234, t(b >> write_back & 1 ? 2235 : 2236), indent);
}

// Five bytes in a row, three in minutes and then two in percent. Only the first is tested here;
// byte_number() drops the later ones if the record ends early.
void Decoder::power_block(const Record& r, unsigned at, uint32_t heading_id) {
    if (!r.has(at)) return;
    heading(heading_id);
    const uint32_t labels[] = {2414, 2416, 2417, 2418, 2187};
    for (unsigned i = 0; i < 5; ++i) byte_number(r, at + i, labels[i], i < 3 ? kUnitMinutes : kUnitPercent, true, 1);
}

void Decoder::cmos_location(const Record& r, unsigned at, uint32_t heading_id) {
    if (!r.has(at)) return;
    heading(heading_id);
    byte_number(r, at, 2420, 0, false, 1);
    if (!r.has(at + 1)) return;
    // The second byte holds two fields. For 25h the low half shows 5, and the high half, 2, picks
    // text 2270; a high half above 2 gets no line.
    item(2421, format("%u", r.byte(at + 1) & 0xF), 1);
    choice(r, at + 1, 2347, r.byte(at + 1) >> 4, {{0, 2304}, {1, 2309}, {2, 2270}}, 0, 1);
}

// A drive is four bits: bit 0 says supported, bit 1 picks one of two texts, and bits 2 and 3 index
// the location. A nibble of Bh is supported, takes text 2326 and location 2, which is 2270. An
// unsupported drive ends after the first line, since its other bits are not looked at.
void Decoder::soft_drive(const Record& r, unsigned at, unsigned nibble, unsigned address_at, uint32_t heading_id) {
    if (!r.has(at)) return;
    heading(heading_id);
    const bool supported = nibble & 1;
    item(2330, t(supported ? kTextYes : kTextNo), 1);
    if (!supported) return;
    item(2331, t(nibble & 2 ? 2326 : 2325), 1);
    const uint32_t location[] = {2348, 2304, 2270, kUndefined};
    // The mask keeps the index within 0 to 3, the four entries of the table.
    item(2327, t(location[nibble >> 2 & 3]), 1);
    byte_number(r, address_at, 2422, 0, true, 1);
}

// The value is a nibble, so 4 to 15 are possible and read as reserved.
void Decoder::atapi(const Record& r, unsigned at, uint32_t label, unsigned value) {
    choice(r, at, label, value, {{0, kNotInstalled}, {1, 2340}, {2, 2328}, {3, 2329}}, kReserved, 1);
}

void Decoder::power(const Record& r) {
    bits(r, 2, 0, 7, 2424);
    // Bits 0 to 6 took labels 2424 to 2430. Bit 7 has 2432, not the next number, so it cannot join
    // that run.
    bit(r, 2, 7, 2432);
    bits(r, 3, 0, 8, 2433);
    bits(r, 4, 0, 8, 2441);
    bits(r, 5, 0, 2, 2449);
    byte_number(r, 6, 2451);
    byte_number(r, 7, 2452);
    word_number(r, 8, 2453);
    word_number(r, 10, 2454);
    bit(r, 12, 0, 2458);
    // This byte packs four fields: bit 0, bits 1 and 2, bit 3, and bits 5 to 7. For 2Bh they are
    // 1, 1, 1 and 1, giving yes, text 2315, yes and text 2312.
    const uint8_t b12 = r.byte(12);
    if (r.length() >= 13) choice(r, 12, 2313, b12 >> 1 & 3, {{0, 2314}, {1, 2315}}, kReserved);
    bit(r, 12, 3, 2459);
    if (r.length() >= 13) choice(r, 12, 2349, b12 >> 5 & 7, {{1, 2312}, {2, 2310}, {3, 2311}}, kReserved);
    // The words here start at odd positions, which is fine because Record builds a word from
    // single bytes.
    word_number(r, 13, 2455, 0, true);
    word_number(r, 15, 2456, 0, true);
    if (r.length() > 17) {
        item(2457, format("%u", r.byte(17) & 0xF));
        item(2322, t(r.byte(17) & 0x80 ? 2323 : 2324));
        byte_number(r, 18, 2460);
    }
}

// Serves records 2, 3 and 4. A stored length of 3 gives lines numbered 0 to 2 from positions 2 to
// 4, and has() keeps the loop inside the record.
void Decoder::timeouts(const Record& r) {
    for (unsigned i = 0; i < r.data()[1] && r.has(2 + i); ++i) {
        const uint8_t b = r.byte(2 + i);
        sink_.item(kMisc, kMisc, format("%s %d", t(2423).c_str(), i),
                   format("%d (%02Xh) %s", b, b, t(kUnitMinutes).c_str()), 0);
    }
}

void Decoder::security(const Record& r) {
    // Bit 7 of byte 3 turns off nine lines: the eight bits of byte 2 and bit 0 of byte 3. With
    // byte 3 at 82h they are gone, yet bit 1 still shows as yes below. A record without byte 3
    // keeps the lines for byte 2.
    if (!(r.length() >= 3 && r.has(3) && r.byte(3) & 0x80)) {
        bits(r, 2, 0, 8, 2461);
        bit(r, 3, 0, 2469);
    }
    bits(r, 3, 1, 6, 2470);
    if (r.length() > 4) {
        // The low three bits are one field, so 2 to 7 read as reserved; bits 3 to 6 are flags with
        // labels from 2476.
        choice(r, 4, 2356, r.byte(4) & 7, {{0, 2350}, {1, 2351}}, kReserved);
        bits(r, 4, 3, 4, 2476);
    }
}

void Decoder::processor_memory(const Record& r) {
    word_number(r, 2, 2187, kUnitMhz);
    if (r.length() > 4) {
        heading(2335);
        cache_block(r, 4, 0, 1, 2, false, 1);
    }
    // The byte counts steps of 16 KB, so 16 shows as 256; the size in byte 7 below counts steps of
    // 64 KB, so 8 shows as 512.
    number(r, 5, 2020, r.byte(5) * 16u, kUnitKbytes, false, 1);
    byte_number(r, 6, 2250, kUnitNs, false, 1);
    number(r, 7, 2480, r.byte(7) * 64u, kUnitKbytes);
    word_number(r, 8, 2481, kUnitMb);
    word_number(r, 10, 2482, kUnitMb);
    const uint8_t b12 = r.byte(12), b13 = r.byte(13);
    if (r.length() > 12 && (b12 & 0x21 || b13 & 0x22)) {
        heading(2336);
        // One row says where a processor's cache data is: the byte with its flags, the three bit
        // numbers, and the positions of size and speed. Two processors share a flag byte, one in
        // each half, so a wrong bit number would show the neighbour's state.
        struct Cpu {
            uint32_t heading;
            unsigned at, installed, option, write_back, size, speed, above;
        };
        for (const Cpu& c : {Cpu{2014, 12, 1, 0, 2, 15, 16, 12}, {2332, 12, 4, 5, 6, 17, 18, 12},
                             {2333, 13, 0, 1, 2, 19, 20, 13}, {2334, 13, 4, 5, 6, 21, 22, 13}}) {
            // Ends the row early when the flag byte itself is past the record, so no heading is
            // left without lines under it.
            if (r.length() <= c.above) continue;
            heading(c.heading, 1);
            blank();
            cache_block(r, c.at, c.installed, c.option, c.write_back, true, 2);
            number(r, c.size, 2020, r.byte(c.size) * 64u, kUnitKbytes, false, 2);
            byte_number(r, c.speed, 2250, kUnitNs, false, 2);
        }
    }
    number(r, 14, 2483, r.byte(14) & 7);
}

void Decoder::peripherals(const Record& r) {
    bits(r, 2, 0, 8, 2484);
    bits(r, 3, 0, 2, 2492);
    // Bit 2 goes out under its own masks, which is why the flags of this byte are written in two
    // runs around it.
    if (r.has(3)) item(2494, t(r.byte(3) & 4 ? kTextYes : kTextNo), 0, 0x3000, 0x3000);
    bits(r, 3, 3, 4, 2495);
    if (r.length() > 4)
        choice(r, 4, 2302, r.byte(4) & 0x3F,
               {{1, 2357}, {2, 2358}, {3, 2352}, {4, 2341}, {5, 2342}, {6, 2343}, {7, 2344}}, kUndefined);
    // Byte 5 describes two drives, low half first, with their addresses in bytes 7 and 8; byte 6
    // does the same with bytes 9 and 10.
    if (r.length() >= 6) {
        soft_drive(r, 5, r.byte(5) & 0xF, 7, 2499);
        soft_drive(r, 5, r.byte(5) >> 4, 8, 2500);
    }
    if (r.length() >= 7) {
        soft_drive(r, 6, r.byte(6) & 0xF, 9, 2501);
        soft_drive(r, 6, r.byte(6) >> 4, 10, 2502);
    }
    if (r.length() > 11) byte_number(r, 11, 2359);
    if (r.length() > 12) {
        item(2093, format("%u", r.byte(12) & 7));
        // Bit 3 counts only when bit 4 is set. For 13h the number above is 3 and bit 3 shows as
        // no; for 03h its line is left out.
        if (r.byte(12) & 0x10) bit(r, 12, 3, 2094);
        bit(r, 12, 5, 2095);
    }
    number(r, 13, 2096, r.byte(13) & 0xF);
    bit(r, 13, 4, 2097);
    if (r.length() > 14) {
        choice(r, 14, 2361, r.byte(14) & 0xF, {{1, 2360}, {2, 2355}}, kTextNone);
        for (unsigned d = 0; d < 4; ++d) bit(r, 14, 4 + d, 2503 + d);
    }
    cmos_location(r, 15, 2507);
    cmos_location(r, 17, 2508);
    bit(r, 19, 0, 2509);
    word_number(r, 20, 2510);
    if (r.length() > 22) {
        // Three fields in one byte: 53h gives 3 from the low three bits, 2 from the next three,
        // and text 2363 because bit 6 is set.
        item(2511, format("%u", r.byte(22) & 7));
        item(2512, format("%u", r.byte(22) >> 3 & 7));
        item(2362, t(r.byte(22) & 0x40 ? 2363 : 2125));
    }
    if (r.length() > 23) {
        heading(2364);
        // The high half comes first here, unlike the drives above: 21h gives 2 to label 2089 and 1
        // to label 2090.
        atapi(r, 23, 2089, r.byte(23) >> 4);
        atapi(r, 23, 2090, r.byte(23) & 0xF);
        atapi(r, 24, 2091, r.byte(24) >> 4);
        atapi(r, 24, 2092, r.byte(24) & 0xF);
    }
    if (r.length() > 25) {
        heading(2365);
        choice(r, 25, 2047, r.byte(25) & 0xF, {{0, 2367}, {1, 2368}}, kReserved, 1);
        choice(r, 25, 2366, r.byte(25) & 0xF, {{0, 2367}, {1, 2369}}, kReserved, 1);
    }
    if (r.length() > 26) {
        bits(r, 26, 0, 3, 2515);
        bit(r, 27, 0, 2518);
        for (unsigned i = 0; i < 4; ++i) word_number(r, 28 + 2 * i, 2023 + i, 0, true);
        byte_number(r, 36, 2027, 0, true);
        byte_number(r, 37, 2028, 0, true);
        byte_number(r, 38, 2029, 0, true);
        byte_number(r, 39, 2080, 0, true);
        for (unsigned d = 0; d < 4; ++d) {
            if (!r.has(40 + d)) break;
            const uint8_t b = r.byte(40 + d);
            // A byte feeds two labels, low half first, and 15 stands for none. For F5h the first
            // label reads "5 (05h)" and the second none.
            for (const auto& [label, nibble] : {std::pair{2081u + 2 * d, b & 0xF}, {2082u + 2 * d, b >> 4}})
                item(label, nibble == 15 ? t(kTextNone) : number_text(label, nibble, 0, true));
        }
    }
}

// Handles two layouts, told apart by the id byte: record 8 has entries of 4 bytes, and record 129,
// which run() may pass instead, has entries of 9.
void Decoder::memory_modules(const Record& r) {
    const bool short_entries = r.data()[0] == 8;
    byte_number(r, 2, 2098);
    const unsigned sockets = r.byte(2), size = short_entries ? 4 : 9;
    const uint32_t forms[] = {2209, 2375, 2376, 2210, 2382};
    const uint32_t types[] = {2211, 2212, 2213, 2214};
    for (unsigned s = 0; s < sockets; ++s) {
        // Entries start after the id, length and socket count. In the 9-byte layout socket 2
        // begins at 3 + 2 * 9 = 21.
        const unsigned e = 3 + s * size;
        // The socket count is only a claim; the record's length ends the loop if it is shorter.
        if (!r.has(e)) break;
        const uint8_t b0 = r.byte(e), b1 = r.byte(e + 1);
        const unsigned amount = short_entries ? b1 : r.word(e + 2) & 0xFF;
        const bool holds = short_entries ? amount != 0 : r.word(e + 2) != 0;
        // In the short layout the last byte holds three fields: 31h is form 1, parity set and type
        // 1. The long layout spreads them over bytes 5, 7 and 6 of the entry.
        const unsigned form = short_entries ? r.byte(e + 3) & 7 : r.byte(e + 5) & 0xF;
        const bool parity = short_entries ? r.byte(e + 3) & 0x10 : r.byte(e + 7) & 1;
        const unsigned type = short_entries ? r.byte(e + 3) >> 5 : r.byte(e + 6) & 0xF;
        number(r, e, 2513, short_entries ? b0 & 0xF : b0);
        number(r, e, 2099, short_entries ? b0 >> 4 : b1, 0, false, 1);
        number(r, short_entries ? e + 1 : e + 3, 2514, amount, kUnitMb, false, 1);
        // An empty socket has no speed or type to show, so both lines depend on holds. A filled
        // socket with speed 0 reads as not available.
        if (holds) number(r, short_entries ? e + 2 : e + 4, 2223, r.byte(short_entries ? e + 2 : e + 4), kUnitNs, false, 1);
        const unsigned form_at = short_entries ? e + 3 : e + 5;
        // The form field can exceed the five table entries, so it is checked before it is used as
        // an index; the type below is treated alike.
        if (r.has(form_at)) item(2377, t(form < 5 ? forms[form] : kTextUnknown), 1);
        const unsigned parity_at = short_entries ? e + 3 : e + 7;
        if (r.has(parity_at)) item(2381, t(parity ? kTextYes : kTextNo), 1);
        const unsigned type_at = short_entries ? e + 3 : e + 6;
        if (holds && r.has(type_at)) item(2222, t(type < 4 ? types[type] : kTextUnknown), 1);
    }
}

// Two sets of five bytes follow each other, at 2 to 6 and 7 to 11.
void Decoder::timeout_defaults(const Record& r) {
    power_block(r, 2, 2519);
    power_block(r, 7, 2520);
}

void Decoder::cmos_nvram(const Record& r) {
    word_number(r, 2, 2521, 0, true);
    word_number(r, 4, 2522, 0, true);
    // The four choices cover each value of the two bits, so the fallback of 0 is not reached.
    if (r.length() > 6) choice(r, 6, 2391, r.byte(6) & 3, {{0, kTextNone}, {1, 2383}, {2, 2384}, {3, kUndefined}}, 0);
}

void Decoder::recovery(const Record& r) {
    bits(r, 2, 0, 3, 2523);
    if (r.has(2)) {
        const std::string ecc = t(r.byte(2) & 8 ? kTextYes : kTextNo);
        // The same answer is written twice, under two different pairs of masks, so a change to it
        // has to keep both lines in step.
        item(2526, ecc, 0, 8256, 8256);
        item(2526, ecc);
    }
    bits(r, 3, 0, 2, 2527);
    // Labels 2529 to 2531 belong to bytes 7 and 8 below, so bits 2 and 3 jump to 2532 and 2533.
    bit(r, 3, 2, 2532);
    bit(r, 3, 3, 2533);
    bit(r, 4, 0, 2534);
    if (r.length() > 5) {
        item(2378, t(r.byte(5) & 0xF ? 2380 : 2379), 1);
        bit(r, 5, 4, 2559);
        number(r, 5, 2560, r.byte(5) >> 5, 0, true);
        byte_number(r, 6, 2561, 0, true);
        byte_number(r, 7, 2529, 0, true);
        byte_number(r, 8, 2530, 2531, true);
    }
}

void Decoder::memory_banks(const Record& r) {
    number(r, 2, 2535, r.byte(2) & 0xF);
    number(r, 2, 2536, r.byte(2) >> 4);
    number(r, 3, 2537, r.byte(3) & 0xF);
    number(r, 3, 2538, r.byte(3) >> 4);
    // This byte splits five to three, not in halves: 65h gives 5 and 3.
    number(r, 4, 2539, r.byte(4) & 0x1F);
    number(r, 4, 2540, r.byte(4) >> 5);
    if (r.length() > 5) {
        choice(r, 5, 2385, r.byte(5) & 0xF, {{1, 2386}, {2, 2387}}, 2312);
        item(2388, t(r.byte(5) & 0x80 ? 2389 : 2390));
    }
    if (r.length() > 6) {
        word_number(r, 6, 2548);
        word_number(r, 8, 2549);
    }
}

void Decoder::multiprocessor(const Record& r) {
    const uint32_t headings[] = {2014, 2332, 2333, 2334};
    for (unsigned p = 0; p < 4; ++p) {
        // An entry is 13 bytes, so processor 2 starts at 2 + 13 * 2 = 28.
        const unsigned e = 2 + 13 * p;
        // A processor is shown only if its whole entry lies in the record and its first word is
        // not 0. Skipping goes on to the next one, so later processors keep their own headings.
        if (!r.has(e + 12) || r.word(e) == 0) continue;
        heading(headings[p]);
        const std::string mhz = t(kUnitMhz);
        // Here the unit follows without a blank, unlike number_text(), and 550 ends in "(226h)"
        // because two digits are only the least.
        item(2557, format("%u%s (%02Xh)", r.word(e), mhz.c_str(), r.word(e)));
        item(2558, format("%u%s (%02Xh)", r.word(e + 2), mhz.c_str(), r.word(e + 2)));
        number(r, e + 4, 2483, r.byte(e + 4) & 7, 0, false, 1);
        const unsigned type = r.byte(e + 5) & 0xF;
        const char* names[] = {"386", "486", "Pentium", "Pentium Pro", "Pentium II"};
        // The table covers 0 to 4. Values 5, 6 and 11 to 14 match none of the tests and read as
        // reserved.
        std::string type_text = type < 5 ? names[type]
                                : type == 7 || type == 9 || type == 10 ? "Pentium III"
                                : type == 8 ? "Pentium III Xeon"
                                : type == 15 ? t(kTextUnknown)
                                             : t(kReserved);
        item(2546, type_text, 1);
        // Two caches of three bytes each: flags, size in steps of 64 KB, then speed. A speed of 0
        // gets no line.
        for (const auto& [label, at] : {std::pair{2335u, e + 6}, {2336u, e + 9}}) {
            heading(label, 1);
            cache_block(r, at, 0, 1, 2, false, 2);
            number(r, at + 1, 2020, r.byte(at + 1) * 64u, kUnitKbytes, false, 2);
            if (r.byte(at + 2)) byte_number(r, at + 2, 2250, kUnitNs, false, 2);
        }
        byte_number(r, e + 12, 2556, 0, false, 1);
    }
}

void Decoder::extended_disk(const Record& r) { word_number(r, 2, 2547); }

void Decoder::division(const Record& r) {
    // The two characters carry no closing zero, so the string is built with a length of 2.
    for (const auto& [label, at] : {std::pair{2395u, 2u}, {2396u, 4u}, {2397u, 6u}})
        if (r.has(at + 1)) item(label, std::string(reinterpret_cast<const char*>(r.data() + at), 2));
    bit(r, 8, 0, 2555);
}

// The name runs from position 2 to the first zero byte; a zero at 8 gives the six characters at 2
// to 7. Without a zero inside the record no line is written, so the text cannot run past its end.
void Decoder::product_name(const Record& r) {
    for (unsigned i = 2; i < r.length(); ++i)
        if (r.byte(i) == 0) {
            item(2401, std::string(reinterpret_cast<const char*>(r.data() + 2), i - 2));
            return;
        }
}

void Decoder::converters(const Record& r) {
    // The two leading bytes do not upset the division: with two entries of 5 the length is 12, and
    // 12 / 5 gives 2, at positions 2 and 7.
    for (unsigned k = 1; k <= r.length() / 5; ++k) {
        const unsigned e = 2 + 5 * (k - 1);
        if (!r.has(e)) break;
        sink_.heading(kMisc, kMisc, format("%s %d", t(2398).c_str(), k));
        choice(r, e, 2399, r.byte(e) & 0xF, {{0, 2014}, {1, 2406}, {2, 2407}}, kTextUnknown, 1);
        item(2408, t(r.byte(e) > 15 ? kTextNo : 2412), 1);
        byte_number(r, e + 1, 2541, 0, false, 1);
        // The byte just shown as a number also answers yes or no here, with any value but 0 as
        // yes.
        if (r.has(e + 1)) item(2409, t(r.byte(e + 1) ? kTextYes : kTextNo), 1);
        byte_number(r, e + 2, 2542, 0, false, 1);
        byte_number(r, e + 3, 2543, 0, false, 1);
        number(r, e + 4, 2544, r.byte(e + 4) & 0xF, 0, false, 1);
        number(r, e + 4, 2545, r.byte(e + 4) >> 4, 0, false, 1);
    }
}

void Decoder::patches(const Record& r) {
    for (unsigned k = 1; k <= r.length() / 12; ++k) {
        const unsigned e = 2 + 12 * (k - 1);
        // Unlike the converters, an entry must be complete; one cut short ends the list.
        if (!r.has(e + 11)) break;
        sink_.heading(kMisc, kMisc, format("%s %d", t(2413).c_str(), k));
        for (const auto& [label, at] : {std::pair{2550u, e}, {2551u, e + 4}, {2554u, e + 8}}) {
            // The low word comes first, so words 1 and 2 give 131073. The cast keeps the shift in
            // unsigned arithmetic.
            const uint32_t v = r.word(at) | uint32_t(r.word(at + 2)) << 16;
            item(label, format("%u", v), 1);
        }
    }
}

void Decoder::hood(const Record& r) {
    char text[64] = {};
    if (r.has(3)) {
        const uint16_t w = r.word(2);
        // The word splits into five, six and five bits: 6BC0h gives 13, 30 and 0.
        FormatTime(text, w >> 11, w >> 5 & 0x3F, w & 0x1F);
        item(2410, text, 0, 0x3003, kMisc);
    }
    if (r.has(5)) {
        const uint16_t w = r.word(4);
        // The year is the top seven bits counted from 1980, then come four bits of month and five
        // of day: 2821h is month 1, day 1 of 2000. The buffer can be used again because item()
        // took the time as a string of its own.
        FormatShortDate(text, w >> 5 & 0xF, w & 0x1F, 1980 + (w >> 9));
        item(2411, text, 0, 0x3003, kMisc);
    }
    sink_.blank(kSystem | kAssetControl, 0, 1);
    byte_number(r, 6, 2552);
    byte_number(r, 8, 2553);
}

// The yes or no line is written in both cases; without a table nothing follows it.
void Decoder::run() {
    const bool present = GetSITStatus();
    item(2305, t(present ? kTextYes : kTextNo));
    if (!present) return;
    struct Kind {
        uint8_t id;
        uint32_t heading;
        Fn decode;
    };
    // The order of rows is the order of output. A new record needs a row here, and ids 2 to 4 show
    // that rows may share a decoder.
    static const Kind kKinds[] = {
        {1, 2317, &Decoder::power},           {2, 2318, &Decoder::timeouts},
        {3, 2319, &Decoder::timeouts},        {4, 2320, &Decoder::timeouts},
        {5, 2321, &Decoder::security},        {6, 2353, &Decoder::processor_memory},
        {7, 2354, &Decoder::peripherals},     {8, 2370, &Decoder::memory_modules},
        {9, 2371, &Decoder::timeout_defaults}, {10, 2372, &Decoder::cmos_nvram},
        {11, 2373, &Decoder::recovery},       {12, 2374, &Decoder::memory_banks},
        {13, 2392, &Decoder::multiprocessor}, {14, 2393, &Decoder::extended_disk},
        {15, 2394, &Decoder::division},       {16, 2400, &Decoder::product_name},
        {17, 2402, &Decoder::converters},     {18, 2403, &Decoder::patches},
        {19, 2404, &Decoder::hood},           {128, 2405, &Decoder::nothing},
    };
    for (const Kind& k : kKinds) {
        const uint8_t* p = GetSITStructPtr(k.id);
        // Without record 8, record 129 holds the memory modules.
        if (!p && k.id == 8) p = GetSITStructPtr(129);
        // A record that is not in the table leaves no trace, not even a heading.
        if (!p) continue;
        const Record r(p);
        block(r, k.heading);
        (this->*k.decode)(r);
        blank();
    }
}

}  // namespace

void add_sit_records(ItemSink& sink) { Decoder(sink).run(); }

}  // namespace insp
