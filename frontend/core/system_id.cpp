// Identification of the machine itself.
#include "system_id.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "inventory.h"
#include "zvx_util.h"

namespace fe {
namespace {

constexpr size_t kProductMax = 511;
constexpr size_t kSitTextMax = 512;
constexpr size_t kItemText = 512;

constexpr uint32_t kProductMask = 0x02000003;  // System, Asset Control and summary group bit 25
constexpr uint32_t kProductBlankMask = 3;
constexpr uint32_t kSystemMask = 1;

constexpr uint32_t kStrNone = 20191;
constexpr uint32_t kStrProduct = 20223;
constexpr uint32_t kStrRomHeading = 20225;
constexpr uint32_t kStrDmiHeading = 20226;
constexpr uint32_t kStrRevision = 20227;
constexpr uint32_t kStrVendor = 20228;
constexpr uint32_t kStrVersion = 20230;
constexpr uint32_t kStrReleaseDate = 20231;
constexpr uint32_t kStrBoardId = 20352;

constexpr uint8_t kSmbiosBios = 0;
constexpr uint8_t kSmbiosSystem = 1;
constexpr uint8_t kSmbiosOem = 0xC1;
constexpr uint8_t kSitProductName = 0x10;

constexpr uint16_t kRomSegment = 0xF000;
constexpr uint16_t kRomTail = 0xFFE4;  // 28 bytes to the end of the segment
constexpr size_t kRomTailSize = 28;
// Offsets into the 28-byte copy, not segment addresses: 0xFFEA - 0xFFE4 = 6 for the maker text and
// 0xFFF5 - 0xFFE4 = 17 for the date.
constexpr size_t kRomMakerAt = 0xFFEA - kRomTail;
constexpr size_t kRomDateAt = 0xFFF5 - kRomTail;
constexpr const char* kRomMaker = "VASTEL";
constexpr const char* kMakerVersion = "Vastel";

// Half-width katakana; UTF-8 like every other text of the system.
constexpr const char* kFamilyJp = " \uFF8C\uFF67\uFF90\uFF98  ";
constexpr const char* kSeriesJp = " \uFF7C\uFF98\uFF70\uFF7D\uFF9E ";

// Decides whether the "Firmware" verification item is written. identify_rom clears it when the
// saved setting says No, and it stays cleared for later IdentifySystem calls until
// ResetFirmwareFlagForTest.
std::atomic<bool> firmware_flag{true};

// The string whose number is at `offset` of the structure's formatted area;
// "" when the area is too short to hold the number.
std::string structure_string(SystemIdSources& src, const uint8_t* s, uint8_t offset) {
    // s[1] is the structure's length byte, so an offset equal to it already lies one past the
    // area. With a length of 6, offset 5 can be read and offset 6 cannot.
    if (!s || s[1] <= offset) return {};
    // SMBIOS numbers its strings from 1; a 0 means that the field has no string, so it is answered
    // without a lookup.
    const uint8_t number = s[offset];
    return number == 0 ? std::string() : src.SmbiosString(s, number);
}

std::string trim_right(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Changes the first match only and leaves the text alone when there is none. The two strings may
// differ in length.
void replace_first(std::string& text, const char* from, const char* to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, std::strlen(from), to);
}

// Keeps whole UTF-8 characters.
void bound_text(std::string& text, size_t limit) {
    if (text.size() <= limit) return;
    // text[end] is the first byte to be dropped. While it is a continuation byte, the cut would
    // split a character, so it moves back to the lead byte. With a limit of 5 and a three-byte
    // character at bytes 3 to 5, end goes 5, 4, 3 and the whole character is dropped.
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
}

// True for an empty string too, which is why FormatRomDate tests the year for emptiness itself.
bool all_digits(const std::string& s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Takes the name from the SMBIOS system structure. The SIT entry is asked only when that leaves no
// text, for example because the name is missing or all blanks.
void identify_product(SystemIdSources& src, bool japanese) {
    std::string text;
    if (const uint8_t* system = src.SmbiosStructure(kSmbiosSystem)) {
        const std::string name = structure_string(src, system, 5);
        if (!name.empty()) {
            text = trim_right(name);
            const std::string version = structure_string(src, system, 6);
            // Only this copy is upper-cased for the search, so the shown name keeps its case;
            // kServerModelLine has to be upper case to match.
            std::string upper = name;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (version != kMakerVersion && upper.find(kServerModelLine) != std::string::npos)
                text += " " + trim_right(version);
        }
    }
    if (text.empty()) {
        if (const uint8_t* entry = src.SitEntry(kSitProductName)) {
            // The entry's own length bounds its data.
            const size_t length = std::min<size_t>(entry[1], kSitTextMax);
            // The data follows two header bytes, the second being the length. It may end early at
            // a NUL, and strnlen takes whichever end comes first.
            const char* data = reinterpret_cast<const char*>(entry + 2);
            text.assign(data, strnlen(data, length));
        }
    }
    // The katakana texts are longer in bytes than the words they replace (15 or 17 against 7), so
    // the limit is applied after them; before them, the text could outgrow kProductMax again.
    if (japanese) {
        replace_first(text, " Family", kFamilyJp);
        replace_first(text, " Series", kSeriesJp);
        replace_first(text, " series", kSeriesJp);
    }
    bound_text(text, kProductMax);
    if (text.empty()) return;
    AddItemIdText(kProductMask, false, kStrProduct, text.c_str(), 0);
    AddBlankLines(kProductBlankMask, false, 1);
}

void identify_board(SystemIdSources& src) {
    // Both items are emptied first, so a failed ID read does not leave an older value standing.
    src.SaveItem("System", "SystemId", "");
    src.SaveCfgVerificationItem("System", "ID", "");
    uint16_t id = 0;
    if (!src.SystemId(&id)) return;
    char text[16];
    // Hexadecimal without prefix or leading zeros: 0x0B4C becomes B4C.
    std::snprintf(text, sizeof text, "%X", id);
    AddItemIdText(kSystemMask, true, kStrBoardId, text, 0);
    AddBlankLines(kSystemMask, true, 1);
    src.SaveItem("System", "SystemId", text);
    src.SaveCfgVerificationItem("System", "ID", text);
}

// romFound tells that identify_rom matched its maker text. The ROM date then has priority for the
// "Firmware" item, and only "SMBIOSFirmware" is written from here.
void identify_smbios(SystemIdSources& src, bool romFound) {
    const uint8_t* bios = src.SmbiosStructure(kSmbiosBios);
    if (!bios) return;
    const uint8_t* oem = src.SmbiosStructure(kSmbiosOem);

    AddHeadingId(kSystemMask, true, kStrDmiHeading, 0);
    const std::string vendor = structure_string(src, bios, 4);
    const std::string version = structure_string(src, bios, 5);
    const std::string released = structure_string(src, bios, 8);
    // An empty value still gets its line, with the kStrNone text in place of the value.
    auto item = [](uint32_t label, const std::string& value) {
        if (value.empty()) AddItemIdId(kSystemMask, true, label, kStrNone, 1);
        else AddItemIdText(kSystemMask, true, label, value.c_str(), 1);
    };
    item(kStrVendor, vendor);
    item(kStrVersion, version);
    // An empty date is passed on as it is, because FormatRomDate would turn it into "//" and the
    // kStrNone text would not appear.
    item(kStrReleaseDate, released.empty() ? released : FormatRomDate(released));

    // The first non-empty of date, version and vendor. The date is saved here as the firmware
    // gives it, unlike the formatted one in the item list.
    const std::string firmware = !released.empty() ? released : !version.empty() ? version : vendor;
    if (!firmware.empty()) {
        src.SaveCfgVerificationItem("System", "SMBIOSFirmware", firmware.c_str());
        if (!romFound && firmware_flag) src.SaveCfgVerificationItem("System", "Firmware", firmware.c_str());
    }
    if (oem) {
        const std::string boot = structure_string(src, oem, 5);
        if (!boot.empty()) {
            const std::string formatted = FormatRomDate(boot);
            if (oem[1] > 4 && oem[4] == 1)
                src.SaveCfgVerificationItem("System", "Redundant Firmware", formatted.c_str());
            src.SaveCfgVerificationItem("System", "Bootblock", formatted.c_str());
        }
    }
    AddBlankLines(kSystemMask, true, 1);
}

// Looks for the maker text in the last 28 bytes of segment 0xF000. Without it the machine is
// described from SMBIOS alone; with it the ROM date comes first and SMBIOS follows.
void identify_rom(SystemIdSources& src) {
    char rom[kRomTailSize];
    for (size_t i = 0; i < kRomTailSize; ++i)
        rom[i] = static_cast<char>(src.PeekByte(kRomSegment, static_cast<uint16_t>(kRomTail + i)));
    if (strncasecmp(rom + kRomMakerAt, kRomMaker, std::strlen(kRomMaker)) != 0) {
        identify_smbios(src, false);
        return;
    }
    AddHeadingId(kSystemMask, true, kStrRomHeading, 0);
    // Skips one leading blank. The date is then cut by fixed columns, and slashes replace whatever
    // separators the ROM has. Even with the blank, the last byte used is 17 + 1 + 7 = 25, inside
    // the 28 copied.
    const char* raw = rom + kRomDateAt + (rom[kRomDateAt] == ' ' ? 1 : 0);
    const std::string date = std::string(raw, 2) + "/" + std::string(raw + 3, 2) + "/" + std::string(raw + 6, 2);
    const std::string formatted = FormatRomDate(date);
    AddItemIdText(kSystemMask, true, kStrRevision, formatted.c_str(), 1);
    AddBlankLines(kSystemMask, true, 1);
    // Has to come before the save below, which depends on the flag.
    if (strcasecmp(src.SavedItem("Diagnostics", "ShowSystemFirmwareFromMemory").c_str(), "No") == 0)
        firmware_flag = false;
    if (firmware_flag) src.SaveCfgVerificationItem("System", "Firmware", formatted.c_str());
    identify_smbios(src, true);
}

}  // namespace

const uint8_t* SystemIdSources::SmbiosStructure(uint8_t type) { return FindFirstSMBiosStructure(type); }
std::string SystemIdSources::SmbiosString(const uint8_t* structure, uint8_t number) {
    return GetSMBiosString(structure, number);
}
// The table is searched only when GetSITStatus reports it as present; otherwise the caller gets
// null, as for a missing entry.
const uint8_t* SystemIdSources::SitEntry(uint8_t type) { return GetSITStatus() ? GetSITStructPtr(type) : nullptr; }
bool SystemIdSources::SystemId(uint16_t* id) { return Zvx_GetSystemID(id); }
uint8_t SystemIdSources::PeekByte(uint16_t segment, uint16_t offset) { return Zvx_PeekByte(segment, offset); }
std::string SystemIdSources::SavedItem(const char* section, const char* key) {
    char text[kItemText] = {};
    if (!GetSavedZVXItemEx(section, key, text, sizeof text)) return {};
    // Ends the text even if the item filled the whole buffer.
    text[sizeof text - 1] = '\0';
    return text;
}
void SystemIdSources::SaveItem(const char* section, const char* key, const char* value) {
    SaveZVXItemEx(section, key, value);
}
void SystemIdSources::SaveCfgVerificationItem(const char* section, const char* key, const char* value) {
    SaveCfgVerificationItemEx(section, key, value);
}

// Reads fixed columns: month at 0, day at 3, up to four year digits from 6. The separators are not
// checked. If a group is incomplete or not numeric, the three pieces come back joined by slashes,
// without going through FormatShortDate.
std::string FormatRomDate(const std::string& text) {
    auto group = [&](size_t from, size_t count) {
        // substr throws when its start lies beyond the end, so a short text gives empty groups
        // instead.
        return from < text.size() ? text.substr(from, count) : std::string();
    };
    const std::string month = group(0, 2), day = group(3, 2), year = group(6, 4);
    if (month.size() == 2 && day.size() == 2 && !year.empty() && all_digits(month) && all_digits(day) &&
        all_digits(year)) {
        // Short years turn at 50: 04 gives 2004, 50 gives 2050, 51 gives 1951 and 98 gives 1998. A
        // full year such as 2004 is kept.
        int y = std::atoi(year.c_str());
        if (y <= 50) y += 2000;
        else if (y <= 99) y += 1900;
        char out[256] = {};
        FormatShortDate(out, std::atoi(month.c_str()), std::atoi(day.c_str()), y);
        return out;
    }
    return month + "/" + day + "/" + year;
}

void IdentifySystem(SystemIdSources& sources, bool japanese) {
    identify_product(sources, japanese);
    identify_board(sources);
    identify_rom(sources);
}

void IdentifySystem(bool japanese) {
    SystemIdSources sources;
    IdentifySystem(sources, japanese);
}

bool FirmwareFlag() { return firmware_flag; }
void ResetFirmwareFlagForTest() { firmware_flag = true; }

}  // namespace fe
