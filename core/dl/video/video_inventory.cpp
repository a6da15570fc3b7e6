/*
 * Decodes raw hardware records into the texts and numbers the inventory stores. The functions keep
 * no state; the two maker words are worked out once at start-up and choose which monitors get an
 * encoded serial.
 */
#include "video_inventory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Packs three capital letters into five bits each, A being 1. "VSL" is 22, 19, 12, which packs to
// 5A6Ch and is returned swapped as 6C5Ah.
uint16_t EdidManufacturerWord(const char* letters) {
    uint16_t code = 0;
    for (int i = 0; i < 3; ++i) code = static_cast<uint16_t>(code << 5 | ((letters[i] - 'A' + 1) & 0x1F));
    return static_cast<uint16_t>(code >> 8 | (code & 0xFF) << 8);  // stored big-endian, read little-endian
}
const uint16_t kMakerEdidId = EdidManufacturerWord("VSL");
const uint16_t kLaterMakerEdidId = EdidManufacturerWord("VLM");

std::string EdidSerialText(const uint8_t* e) {
    // Descriptors 3 and 4 start at bytes 90 and 108; the tag is at offset 3 and the text at offset
    // 5.
    const size_t from = e[93] == 0xFE && e[111] == 0xFE ? 113 : 95;
    std::string s;
    for (size_t i = from; i < from + 13 && i < kEdidBlock && e[i] != '\n'; ++i) s += static_cast<char>(e[i]);
    const size_t nul = s.find('\0');
    return nul == std::string::npos ? s : s.substr(0, nul);
}

std::string EncodedMonitorSerial(const uint8_t* e) {
    const uint16_t maker = static_cast<uint16_t>(e[8] | e[9] << 8);
    const unsigned year = e[17];
    // EDID counts years from 1990, so the first maker qualifies from 2002 and the later one from
    // 2003.
    if (!((maker == kMakerEdidId && year > 11) || (maker == kLaterMakerEdidId && year > 12))) return {};
    const char y = static_cast<char>('0' + year % 10);
    char ww[3];
    std::snprintf(ww, sizeof ww, "%02u", e[16] % 100u);
    const char l1 = static_cast<char>((e[23] & 0x1F) + 0x40);
    const char l2 = static_cast<char>((e[12] >> 3) + 0x40);
    // This letter straddles two bytes: 0Ah and 44h give 2 << 2 | 1 = 9, an 'I'.
    const char l3 = static_cast<char>(((e[12] & 7) << 2 | (e[13] & 0xC0) >> 6) + 0x40);
    const char l4 = static_cast<char>(((e[13] >> 1) & 0x1F) + 0x40);
    char n[8];
    std::snprintf(n, sizeof n, "%05u", static_cast<unsigned>((e[13] & 1) << 16 | e[14] << 8 | e[15]));
    // A number starting with 99 gives the ten-character form, which leaves both nines out.
    if (n[0] == '9' && n[1] == '9') return {l1, l2, y, ww[0], ww[1], l3, l4, n[2], n[3], n[4]};
    return {y, ww[0], ww[1], l1, l2, n[0], n[1], l3, l4, n[2], n[3], n[4]};
}

// Sizes must match exactly; 12 MB, for one, reads as "Unknown".
const char* MemorySizeText(uint32_t bytes, bool nt5) {
    switch (bytes) {
    case 0x100000: return "1 Megabyte";
    case 0x200000: return "2 Megabytes";
    case 0x400000: return "4 Megabytes";
    case 0x600000: return "6 Megabytes";
    case 0x800000: return "8 Megabytes";
    case 0xF00000: return "15 Megabytes";
    case 0x1000000: return "16 Megabytes";
    case 0x1F00000: return "31 Megabytes";
    case 0x2000000: return "32 Megabytes";
    case 0x4000000: return "64 Megabytes";
    case 0x3000000: return nt5 ? "48 Megabytes" : "Unknown";
    case 0x8000000: return nt5 ? "128 Megabytes" : "Unknown";
    case 0x10000000: return nt5 ? "256 Megabytes" : "Unknown";
    default: return "Unknown";
    }
}

uint16_t ParsePciLocation(const char* location) {
    const std::string s = location ? location : "";
    // Reads the decimal number between the word and the next comma, or 0 when the word is absent.
    // "PCI bus 2, device 3, function 1" thus becomes 0219h.
    auto number_after = [&](const char* word) -> unsigned {
        size_t at = s.find(word);
        if (at == std::string::npos) return 0;
        at += std::strlen(word);
        const size_t end = s.find(',', at);
        return static_cast<unsigned>(std::strtoul(s.substr(at, end == std::string::npos ? end : end - at).c_str(),
                                                  nullptr, 10));
    };
    return static_cast<uint16_t>((number_after("bus") & 0xFF) << 8 | (number_after("device") & 0x1F) << 3 |
                                 (number_after("function") & 7));
}
