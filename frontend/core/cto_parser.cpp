#include "cto_parser.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "contract/error_stream.h"
#include "outside_libs.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "zvx_util.h"

namespace {

constexpr const char* kSource = "VSLDIAG.EXE";
constexpr uint32_t kValueSize = 256;  // ordered values: 255 characters
constexpr uint32_t kUnitsSize = 81;   // units and tolerances: 80 characters
constexpr size_t kWindowsDirMax = 99;

struct Key {
    const char* section;
    const char* key;
};

constexpr Key kRequiredModelKeys[] = {
    {"System", "ID"},       {"System", "Firmware"}, {"Processor 1", "ID"}, {"Processor 1", "Speed"},
    {"Memory", "Type"},     {"Memory", "Size"},     {"Hard Drive 1", "Size"},
};

constexpr const char* kBlankedDevices[] = {"Network",      "Modem",     "Audio", "CD-ROM / Power Drive", "Hard Drive",
                                           "Floppy Drive", "Processor", "Video", "Zip Drive"};

constexpr const char* kAddedDevices[] = {"Network-Card", "Modem", "Audio", "CD-ROM", "Video", "Hard-Drive", "Zip-Drive"};

// Keys an added device leaves out, looked up in this order.
constexpr Key kDroppedKeys[] = {
    {"Audio", "Part-Number"},         {"Audio", "Cache"},
    {"Audio", "Size-Units"},          {"CD-ROM", "Firmware-Date"},
    {"CD-ROM", "Firmware-Rev"},       {"CD-ROM", "Part-Number"},
    {"CD-ROM", "Speed-Units"},        {"Floppy-Drive", "Firmware-Date"},
    {"Floppy-Drive", "Firmware-Rev"}, {"Floppy-Drive", "Part-Number"},
    {"Floppy-Drive", "Size-Units"},   {"Hard-Drive", "Firmware-Date"},
    {"Hard-Drive", "Firmware-Rev"},   {"Hard-Drive", "Part-Number"},
    {"Hard-Drive", "Size-Units"},     {"Keyboard", "Firmware-Date"},
    {"Keyboard", "Firmware-Rev"},     {"Keyboard", "Part-Number"},
    {"Memory", "Size-Units"},         {"Modem", "Firmware-Date"},
    {"Modem", "Firmware-Rev"},        {"Modem", "Part-Number"},
    {"Modem", "Slot"},                {"Modem", "Slot-ID"},
    {"Modem", "Slot-Type"},           {"Mouse", "Part-Number"},
    {"Network-Card", "Part-Number"},  {"Network-Card", "Slot"},
    {"Network-Card", "Slot-ID"},      {"Network-Card", "Slot-Type"},
    {"Processor", "Part-Number"},     {"Processor", "Speed-Units"},
    {"System-Board", "Firmware-Date"}, {"System-Board", "Firmware-Rev"},
    {"System-Board", "Part-Number"},  {"Tape-Drive", "Firmware-Date"},
    {"Tape-Drive", "Firmware-Rev"},   {"Tape-Drive", "Part-Number"},
    {"Video", "Part-Number"},         {"Video", "Size-Units"},
};
static_assert(sizeof kDroppedKeys / sizeof kDroppedKeys[0] == 40);  // every pair listed

bool same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }
bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
bool begins(const std::string& text, const char* prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}
char first_letter(const std::string& text) {
    return text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}
// Modem sections: first letter M, third letter d.
bool is_modem(const std::string& name) {
    return first_letter(name) == 'M' && name.size() > 2 && std::tolower(static_cast<unsigned char>(name[2])) == 'd';
}
std::string replace_all(std::string text, char from, char to) {
    for (char& c : text)
        if (c == from) c = to;
    return text;
}

// The profile reads below fill a buffer on the stack, left uninitialised
// past its two leading NULs: the calls terminate what they copy, and a
// fresh zeroed 32 KB block for every read cost more than the read.
constexpr uint32_t kReadMax = CpUut::kModelTextSize;
static_assert(CpUut::kOrderedNamesSize <= kReadMax && kUnitsSize <= kValueSize);

std::string read_value(const std::string& section, const std::string& key, const char* fallback, uint32_t size,
                       const std::string& file) {
    char buffer[kValueSize];
    size = size < kValueSize ? size : kValueSize;
    buffer[0] = '\0';
    ReadIniString(section.c_str(), key.c_str(), fallback, buffer, size, file.c_str());
    buffer[size - 1] = '\0';
    return buffer;
}

// A "name\0name\0\0" list as the profile calls give it. A list that filled
// its buffer may end in a cut name, which is dropped rather than taken for
// another one.
std::vector<std::string> split_list(const char* buffer, uint32_t size) {
    std::vector<std::string> out;
    uint32_t pos = 0;
    bool filled = false;
    while (pos + 1 < size && buffer[pos]) {
        const size_t length = strnlen(buffer + pos, size - pos - 1);
        out.emplace_back(buffer + pos, length);
        pos += static_cast<uint32_t>(length) + 1;
        filled = pos >= size - 1;
    }
    if (filled && !out.empty()) out.pop_back();
    return out;
}

std::vector<std::string> read_section_names(uint32_t size, const std::string& file) {
    char buffer[kReadMax];
    size = size < kReadMax ? size : kReadMax;
    buffer[0] = buffer[1] = '\0';
    ReadIniString(nullptr, nullptr, "", buffer, size, file.c_str());
    buffer[size - 1] = '\0';
    return split_list(buffer, size);
}

struct Entry {
    std::string key;
    std::string value;
};

// The section's entries split at their first '='; empty when the section
// did not fit (a cut section is never taken for the whole one).
std::vector<Entry> read_entries(const std::string& section, uint32_t size, const std::string& file, bool* cut) {
    char buffer[kReadMax];
    size = size < kReadMax ? size : kReadMax;
    buffer[0] = buffer[1] = '\0';
    const uint32_t copied = ReadIniSection(section.c_str(), buffer, size, file.c_str());
    buffer[size - 1] = '\0';
    if (size >= 2) buffer[size - 2] = '\0';
    *cut = size >= 2 && copied >= size - 2;
    std::vector<Entry> out;
    if (*cut) return out;
    for (const std::string& line : split_list(buffer, size)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos) out.push_back({line, ""});
        else out.push_back({line.substr(0, eq), line.substr(eq + 1)});
    }
    return out;
}

bool write_section(const std::string& section, const std::vector<std::string>& lines, const std::string& file) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text.push_back('\0');
    }
    text.push_back('\0');
    return WriteIniSection(section.c_str(), text.c_str(), file.c_str());
}

// Sizes are read as double and truncated toward zero; a product that double
// cannot hold as a 64-bit integer saturates. In double a decimal size such
// as 4.3 gives 4300 megabytes.
int64_t truncate_mb(double value) {
    constexpr double kLimit = 9.0e15;
    if (std::isnan(value)) return 0;
    if (value >= kLimit) return static_cast<int64_t>(kLimit);
    if (value <= -kLimit) return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(value);
}
double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }
std::string decimal(int64_t value) { return std::to_string(value); }

void log_line(const std::string& text) { LogOutsideLibraryLine(text, kSource); }

}  // namespace

// --- model classes -------------------------------------------------------------

bool CpDevice::AddItem(std::string key) {
    if (itemCount_ >= kMaxItems) return false;
    items_[itemCount_++] = std::make_unique<CpItem>(std::move(key));
    return true;
}

bool CpUut::AddDevice(std::string name) {
    if (deviceCount_ >= kMaxDevices) return false;
    devices_[deviceCount_++] = std::make_unique<CpDevice>(std::move(name));
    return true;
}

const CpDevice* CpUut::FindDevice(const std::string& name) const {
    for (uint8_t i = 0; i < deviceCount_; ++i)
        if (same(devices_[i]->Name(), name.c_str())) return devices_[i].get();
    return nullptr;
}

void CpUut::ReadModel(const std::string& modelFile) {
    for (const std::string& name : read_section_names(kModelTextSize, modelFile)) {
        if (!AddDevice(name)) break;
        CpDevice& device = *devices_[deviceCount_ - 1];
        bool cut = false;
        for (const Entry& entry : read_entries(name, kModelTextSize, modelFile, &cut))
            if (!device.AddItem(entry.key)) break;
    }
}

std::vector<std::string> CpUut::OrderedNames() const {
    std::vector<std::string> names = split_list(orderedNames_, sizeof orderedNames_);
    if (names.size() > kMaxDevices) names.resize(kMaxDevices);
    return names;
}

int32_t CpUut::Translate(const std::string& orderedFile, const std::string& expectedFile) {
    std::memset(orderedNames_, 0, sizeof orderedNames_);
    ReadIniString(nullptr, nullptr, "", orderedNames_, sizeof orderedNames_, orderedFile.c_str());
    orderedNames_[sizeof orderedNames_ - 1] = '\0';
    const std::vector<std::string> ordered = OrderedNames();

    int32_t result = 1;
    for (uint8_t i = 0; i < deviceCount_; ++i) {
        const CpDevice& device = *devices_[i];
        const std::string orderedName = ToOrderedName(device.Name());
        bool listed = false;
        for (const std::string& name : ordered)
            if (same(name, orderedName.c_str())) listed = true;
        if (listed) {
            if (CopyOrderedValues(device, orderedFile, expectedFile) != 1) result = 0;
            continue;
        }
        for (const char* blanked : kBlankedDevices)
            if (contains(device.Name(), blanked)) {
                if (!BlankDevice(device.Name(), expectedFile)) result = 0;
                break;
            }
    }
    if (result == 1 && !AddUnlistedDevices(orderedFile, expectedFile)) result = 0;
    return result;
}

int32_t CpUut::CopyOrderedValues(const CpDevice& device, const std::string& orderedFile,
                                 const std::string& expectedFile) {
    const std::string& n = device.Name();
    const std::string s = ToOrderedName(n);
    const bool hardDrive = begins(n, "Hard Drive");
    const char* expected = expectedFile.c_str();
    if (hardDrive) WriteIniString(n.c_str(), "Size", nullptr, expected);

    bool ranged = false;
    int sizeCount = 0;
    bool ok = true;
    for (uint8_t i = 0; i < device.ItemCount(); ++i) {
        const std::string& k = device.Item(i).Key();
        std::string v = read_value(s, ToOrderedKey(s, k), "", kValueSize, orderedFile);
        bool rangeMade = false;
        SizeRange range;

        if (same(k, "Speed")) {
            const std::string units =
                begins(n, "Processor") ? std::string(" ") : read_value(s, "Speed-Units", "", kUnitsSize, orderedFile);
            v += " " + units;
        } else if (same(k, "Size")) {
            std::string units = read_value(s, "Size-Units", "", kUnitsSize, orderedFile);
            if (!hardDrive) {
                ConvertUnits(v, units);
                v += " " + units;
            } else {
                ++sizeCount;
                if (begins(units, "GB")) {
                    range = HardDriveRange(v, ToleranceFile(orderedFile));
                    ranged = rangeMade = true;
                } else if (begins(units, "MB")) {
                    v += "  ";
                } else {
                    v += " " + units;
                }
            }
            if (v == "120 Megabytes" && contains(n, "Floppy Drive")) v = "120MB";
        }

        // The range is added once, where the size was read; later keys of a
        // ranged device are not written.
        if (rangeMade && sizeCount == 1) {
            bool cut = false;
            std::vector<std::string> lines;
            for (const Entry& e : read_entries(n, kModelTextSize, expectedFile, &cut)) lines.push_back(e.key + "=" + e.value);
            if (cut) {
                ok = false;
            } else {
                lines.push_back("Size=>=" + decimal(range.low));
                lines.push_back("Size=<=" + decimal(range.high));
                if (!write_section(n, lines, expectedFile)) ok = false;
            }
        }

        if (v.empty()) continue;
        if (n == "Processor 1" && k == "ID") continue;
        if (!ranged && sizeCount < 2)
            if (!WriteIniString(n.c_str(), k.c_str(), AdjustValue(n, k, v).c_str(), expected)) ok = false;
    }
    return ok ? 1 : 0;
}

bool CpUut::BlankDevice(const std::string& name, const std::string& expectedFile) {
    // Every letter blanks the section of the device not ordered, so a second
    // device of a kind ("Audio 2") never clears the first one's values.
    std::vector<const char*> keys;
    switch (first_letter(name)) {
        case 'A': keys = {"Controller"}; break;
        case 'C': keys = {"Model", "Firmware"}; break;
        case 'H': keys = {"Controller", "Size", "Firmware", "Model"}; break;
        case 'M':
            if (is_modem(name)) keys = {"Type", "Port", "Variant", "Firmware"};
            break;
        case 'N': keys = {"Type"}; break;
        case 'V': keys = {"Type", "Size", "Firmware"}; break;
        case 'Z': keys = {"Model", "Firmware", "Target"}; break;
        default: break;
    }
    bool ok = true;
    for (const char* key : keys)
        if (!WriteIniString(name.c_str(), key, "", expectedFile.c_str())) ok = false;
    return ok;
}

bool CpUut::AddUnlistedDevices(const std::string& orderedFile, const std::string& expectedFile) {
    bool ok = true;
    for (const std::string& s : OrderedNames()) {
        const std::string m = ToModelName(s);
        if (FindDevice(m)) continue;
        bool added = false;
        for (const char* kind : kAddedDevices)
            if (contains(s, kind)) added = true;
        if (!added) continue;

        bool cut = false;
        std::vector<Entry> entries = read_entries(s, kOrderedNamesSize, orderedFile, &cut);
        if (cut) {
            ok = false;
            continue;
        }
        if (entries.size() > CpDevice::kMaxItems) entries.resize(CpDevice::kMaxItems);

        std::vector<std::string> lines;
        for (size_t i = 0; i < entries.size(); ++i) {
            const std::string& k = entries[i].key;
            const std::string& v = entries[i].value;
            const bool unitsNext = i + 1 < entries.size();
            if (same(k, "Size")) {
                if (unitsNext && entries[i + 1].key == "Size-Units") {
                    std::string units = entries[++i].value;
                    if (begins(units, "GB") && contains(m, "Hard Drive")) {
                        const SizeRange range = HardDriveRange(v, ToleranceFile(expectedFile));
                        lines.push_back("Size=>=" + decimal(range.low));
                        lines.push_back("Size=<=" + decimal(range.high));
                    } else {
                        std::string value = v;
                        ConvertUnits(value, units);
                        lines.push_back("Size=" + value + " " + units);
                    }
                } else {
                    lines.push_back("Size=" + v);
                }
                continue;
            }
            if (same(k, "Speed")) {
                std::string line = "Speed=" + v;
                if (unitsNext && entries[i + 1].key == "Speed-Units") line += " " + entries[++i].value;
                lines.push_back(line);
                continue;
            }
            bool dropped = false;
            for (const Key& d : kDroppedKeys)
                if (contains(s, d.section) && k == d.key) {
                    dropped = true;
                    break;
                }
            if (dropped) continue;
            const std::string key = ToModelKey(s, k);
            lines.push_back(key + "=" + AdjustValue(m, key, v));
        }
        if (!write_section(m, lines, expectedFile)) ok = false;
    }
    return ok;
}

// --- mappings ------------------------------------------------------------------

std::string ToOrderedName(const std::string& modelName) {
    std::string out = modelName;
    switch (first_letter(modelName)) {
        case 'C':
            if (same(modelName, "CD-ROM / Power Drive")) return "CD-ROM";
            break;
        case 'F':
            if (same(modelName, "Floppy Drive 1")) out = "Floppy-Drive";
            break;
        case 'H':
            if (same(modelName, "Hard Drive 1")) out = "Hard-Drive";
            break;
        case 'P':
            if (same(modelName, "Processor 1")) out = "Processor";
            break;
        case 'V':
            if (same(modelName, "Video 1")) out = "Video";
            break;
        case 'N':
            if (contains(modelName, "Network")) {
                if (modelName == "Network 1") out = "Network-Card";
                else if (modelName.rfind("Network ", 0) == 0) out = "Network-Card " + modelName.substr(8);
            }
            break;
        default: break;
    }
    return replace_all(out, ' ', '-');
}

std::string ToModelName(const std::string& orderedName) {
    if (same(orderedName, "CD-ROM")) return "CD-ROM / Power Drive";
    std::string out = orderedName;
    if (same(orderedName, "Floppy-Drive")) out = "Floppy Drive 1";
    else if (same(orderedName, "Hard-Drive")) out = "Hard Drive 1";
    else if (same(orderedName, "Processor")) out = "Processor 1";
    else if (same(orderedName, "Video")) out = "Video 1";
    else if (same(orderedName, "Zip-Drive")) out = "Zip Drive 1";
    else if (contains(orderedName, "Network-Card")) {
        if (orderedName == "Network-Card") out = "Network 1";
        else if (orderedName.rfind("Network-Card-", 0) == 0) out = "Network " + orderedName.substr(13);
    }
    return replace_all(out, '-', ' ');
}

std::string ToOrderedKey(const std::string& orderedSection, const std::string& modelKey) {
    const char letter = first_letter(orderedSection);
    if (is_modem(orderedSection)) {
        if (same(modelKey, "Firmware")) return "Firmware-Rev";
        if (same(modelKey, "Port")) return "Location";
        if (same(modelKey, "Variant")) return "Country";
    } else if (letter == 'C' || letter == 'F' || letter == 'H') {
        if (same(modelKey, "Firmware")) return "Firmware-Rev";
    } else if (letter == 'T') {
        if (same(modelKey, "Firmware")) return "Firmware-Date";
    }
    return modelKey;
}

std::string ToModelKey(const std::string& orderedSection, const std::string& orderedKey) {
    if (same(orderedKey, "Firmware-Date") || same(orderedKey, "Firmware-Rev")) return "Firmware";
    if (is_modem(orderedSection)) {
        if (same(orderedKey, "Location")) return "Port";
        if (same(orderedKey, "Country")) return "Variant";
    }
    return orderedKey;
}

std::string AdjustValue(const std::string& modelName, const std::string& key, const std::string& value) {
    const char letter = first_letter(modelName);
    if (letter == 'H' && same(key, "Controller") && value == "IDE Primary") return "Primary";
    if (letter == 'M' && same(key, "Variant") && value == "US") return "United States";
    return value;
}

void ConvertUnits(std::string& value, std::string& units) {
    if (begins(units, "GB")) {
        value = decimal(truncate_mb(number(value) * 1000.0));
        units = "Megabytes";
    } else if (begins(units, "MB")) {
        units = "Megabytes";
    } else if (begins(units, "KB")) {
        units = "Kbytes";
    } else if (begins(units, "GH") || begins(units, "MH") || begins(units, "KH")) {
        units = " ";
        return;
    } else {
        return;
    }
    if (value == "1" || value == "1.0") units.pop_back();  // "Megabyte", "Kbyte"
}

// --- hard-disk tolerance -----------------------------------------------------------

std::string ToleranceFile(const std::string& file) {
    // Only the file name's extension is replaced: a '.' in a folder name
    // must not make the name point somewhere else.
    const size_t slash = file.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = file.find('.', nameStart);
    return (dot == std::string::npos ? file : file.substr(0, dot)) + ".tbl";
}

std::string HardDriveTolerance(const std::string& toleranceFile, const std::string& sizeText) {
    std::string size = sizeText;
    if (!size.empty() && size[0] == '.') size = "0" + size;
    if (size.find('.') == std::string::npos) size += ".0";
    return read_value("Hard Drive Range", "Range " + size, "5%", kUnitsSize, toleranceFile);
}

SizeRange HardDriveRange(const std::string& sizeText, const std::string& toleranceFile) {
    SizeRange range;
    range.low = truncate_mb(number(sizeText) * 1000.0);
    const std::string tolerance = HardDriveTolerance(toleranceFile, sizeText);
    const double t = number(tolerance);
    if (!tolerance.empty() && tolerance.back() == '%')
        range.high = truncate_mb(static_cast<double>(range.low) * t / 100.0 + static_cast<double>(range.low));
    else
        range.high = range.low + truncate_mb(t * 1000.0);
    // A tolerance below the size (or a size below 0) still gives the range
    // between the two bounds, never one that no size can be in.
    if (range.high < range.low) std::swap(range.low, range.high);
    return range;
}

// --- the translator --------------------------------------------------------------

bool IsSafeFileNamePart(const std::string& text) {
    return text.find_first_of("/\\:*?") == std::string::npos && text.find("..") == std::string::npos;
}

int32_t RunCtoParser(const char* configCode) {
    std::string dir = plat::windows_directory();
    if (dir.size() < 1 || dir.size() > kWindowsDirMax) {
        ReportFrontEndFailure(90, 1, 65, "", "");
        return 0;
    }
    if (dir.back() != '/' && dir.back() != '\\') dir += '/';
    log_line("WinDir: *" + dir + "*");

    char code[5] = {};
    dlerr::copy_text(code, sizeof code, configCode ? configCode : "");
    if (!IsSafeFileNamePart(code)) {
        log_line(std::string("Configuration code refused: *") + code + "*");
        return 0;
    }
    const std::string model = dir + code + ".BAS";
    const std::string ordered = dir + code + ".SCF";
    const std::string expected = dir + code + ".INI";
    log_line("ModelFile= " + model + ", SCFFile= " + ordered + ", TransFile= " + expected);

    const std::optional<std::string> modelText = plat::read_file(plat::map_path(model));
    if (!modelText) {
        ReportFrontEndFailure(90, 1, 52, "", "");
        return 0;
    }
    if (!plat::read_file(plat::map_path(ordered))) return 0;

    for (const Key& required : kRequiredModelKeys)
        if (read_value(required.section, required.key, "", kValueSize, model).empty()) {
            ReportFrontEndFailure(90, 1, 54, "", "");
            return 0;
        }

    if (!plat::replace_file(plat::map_path(expected), *modelText)) return 0;
    CpUut uut;
    uut.ReadModel(model);
    return uut.Translate(ordered, expected);
}
