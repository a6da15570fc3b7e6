// GetProcessorInfo: the system board, product and processors of the machine,
// from the BIOS signature, the EISA ports, SMBIOS, the system-information
// table, CPUID and (where the tables are absent) what Linux reports.
#include <cpuid.h>
#include <sched.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "dl_text.h"
#include "platform/hardware.h"
#include "platform/memory.h"
#include "processor_info_tables.h"
#include "system_info.h"
#include "zvx_util.h"

// Indexed by the CpuType code, so the order must not change: 16 is "Pentium(R)", 25 is "AMD K6".
// The empty entry 0 makes type_name look for a name elsewhere.
const char* const kCpuTypeNames[kCpuTypeNameCount] = {
    "",          "8088",          "8086",         "286",          "386",           "386SX",
    "486",       "386SL",         "386SL",        "486SX",        "486SX",         "486DX2",
    "486",       "Pentium(R)",    "486SX2",       "DX4",          "Pentium(R)",    "486DX2",
    "Pentium Pro(R)", "Pentium(R) w/ MMX", "MediaGX Technology", "AMD K5", "Pentium II",
    "MediaGX Technology", "Pentium II(R)", "AMD K6", "Celeron", "Pentium III(R)", "Pentium III Xeon(R)",
};

namespace {

using dlfw::copy_text;

constexpr uint8_t kSmbiosSystem = 1;
constexpr uint8_t kSmbiosBoard = 2;
constexpr uint8_t kSmbiosProcessor = 4;
constexpr uint8_t kSmbiosCache = 7;
constexpr uint8_t kSmbiosOemStrings = 11;
constexpr uint8_t kSmbiosMemoryDevice = 17;
constexpr uint8_t kSmbiosProcessorLink = 197;
// Entry types of the system-information table, fetched once in Identification::run; a null pointer
// is treated as an absent entry.
constexpr uint8_t kSitBoard = 6;
constexpr uint8_t kSitProcessors = 13;
constexpr uint8_t kSitProduct = 16;
constexpr uint8_t kFamilyTwoLogical = 0xB3;
constexpr size_t kSitEntrySize = 13;
constexpr uint16_t kBiosSegment = 0xF000;
constexpr uint16_t kBiosSignatureOffset = 0xFFD9;

// Unused slots in keys are zero, and the lookup skips zero, so a signature whose masked key is 0
// matches no row.
struct SignatureRow {
    uint16_t keys[4];
    uint32_t code;
};
// Keys are signature & 0x0FF0; rows whose keys can never match stay as the
// table has them.
constexpr SignatureRow kSignatureRows[] = {
    {{0x0500}, 21},
    {{0x0510}, 13},
    {{0x0530, 0x0520, 0x052C, 0x0570}, 16},
    {{0x0540, 0x0580}, 19},
    {{0x0560}, 25},
    {{0x0610}, 25},
    {{0x0630}, 22},
    {{0x0650}, 24},
    {{0x0660}, 24},
    {{0x0670, 0x0680, 0x06A0}, 27},
};

// Indexed by the brand byte of CPUID leaf 1 (EBX bits 0 to 7). An empty entry is an index without
// a name, which IntelBrandName reports as null.
const char* const kIntelBrands[24] = {
    "Genuine Intel", "Intel(R) Celeron(R)", "Intel(R) Pentium(R) III", "Intel(R) Pentium(R) III Xeon TM",
    "Intel(R) Pentium(R) III", "", "Mobile Intel(R) Pentium(R) III-M", "Mobile Intel(R) Celeron(R)",
    "Intel(R) Pentium(R) 4", "Intel(R) Pentium(R) 4", "Intel(R) Celeron(R)", "Intel(R) Xeon TM",
    "Intel(R) Xeon MP TM", "", "Mobile Intel(R) Pentium(R) 4-M", "Mobile Intel(R) Celeron(R)",
    "", "", "", "Mobile Intel(R) Celeron(R)", "", "", "Intel(R) Pentium(R) M", "",
};

uint16_t u16_at(const uint8_t* p, size_t offset) { return static_cast<uint16_t>(p[offset] | p[offset + 1] << 8); }
uint8_t length_of(const uint8_t* s) { return s[1]; }
// A structure's byte, 0 when the structure is too short to hold it.
uint8_t byte_of(const uint8_t* s, size_t offset) { return s && offset < length_of(s) ? s[offset] : 0; }
// Both bytes must lie inside the structure: a word at offset 22 needs a length of at least 24. A
// shorter structure or a null pointer gives 0, which callers take as not told.
uint16_t word_of(const uint8_t* s, size_t offset) {
    return s && offset + 1 < length_of(s) ? u16_at(s, offset) : 0;
}
// String number 0 means no string in SMBIOS, so it is not looked up; the result is never null.
const char* string_of(const uint8_t* s, size_t offset) {
    const uint8_t n = byte_of(s, offset);
    const char* text = n ? GetSMBiosString(s, n) : nullptr;
    return text ? text : "";
}

std::string upper(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
bool contains_ci(const char* text, const char* part) { return upper(text).find(upper(part)) != std::string::npos; }

void save_system(const char* key, const char* value) { SaveZVXItemEx("System", key, value); }
void save_system_number(const char* key, const char* format, uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    save_system(key, text);
}
std::string section(const char* name, int number) { return std::string(name) + " " + std::to_string(number); }
void save_cfg(const std::string& sec, const char* key, const char* value) {
    SaveCfgVerificationItemEx(sec.c_str(), key, value);
}
void save_cfg_number(const std::string& sec, const char* key, const char* format, uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    save_cfg(sec, key, text);
}

struct CpuidFlags {
    uint8_t logical = 0, tsc = 0, ht = 0, ia32e = 0;
    uint8_t brand = 0;
    bool intel = false;
    bool present = false;
    uint32_t signature = 0;  // leaf 1 EAX
    // The cores' threads: how many each runs, and whether it could run more
    // than one (the several-logical-processors bit says neither).
    uint32_t threadsPerCore = 0;
    bool smtPossible = false;
};

// Entries of a kernel CPU list ("0-1", "0,4", "3"); 0 when it cannot be read.
uint32_t linux_list_count(const std::string& path) {
    std::ifstream in(path);
    std::string list;
    if (!std::getline(in, list)) return 0;
    uint32_t count = 0;
    const char* p = list.c_str();
    // Each turn takes one number or range: "0-3,8-11" counts 4 and then 4, giving 8. A reversed
    // range, or one spanning more than 4096, makes the whole list count as unreadable.
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        char* end = nullptr;
        const unsigned long first = std::strtoul(p, &end, 10);
        unsigned long last = first;
        if (*end == '-') last = std::strtoul(end + 1, &end, 10);
        if (last < first || last - first > 4096) return 0;
        count += static_cast<uint32_t>(last - first + 1);
        p = *end == ',' ? end + 1 : end;
    }
    return count;
}

// The kernel's word on simultaneous multithreading: 1 the cores have it (on
// or switched off), 0 they have none, -1 not told.
int linux_smt_capable() {
    std::ifstream in("/sys/devices/system/cpu/smt/control");
    std::string state;
    if (!std::getline(in, state)) return -1;
    if (state == "on" || state == "off" || state == "forceoff") return 1;
    return state == "notsupported" ? 0 : -1;
}

// Threads per core: what Linux reports of the processor the routine runs on,
// else CPUID's topology (leaf 0Bh at its SMT level, AMD's leaf 8000001Eh,
// else logical processors per package over cores per package).
void read_topology(CpuidFlags& f, unsigned maxLeaf, unsigned ebx1) {
    unsigned a, b, c, d;
    const int cpu = sched_getcpu();
    f.threadsPerCore = linux_list_count("/sys/devices/system/cpu/cpu" + std::to_string(cpu < 0 ? 0 : cpu) +
                                        "/topology/thread_siblings_list");
    uint32_t cpuidThreads = 0;
    bool smtLevel = false;
    // __cpuid_count does not check the leaf itself, so the highest leaf has to be tested first.
    if (maxLeaf >= 0x0B) {
        __cpuid_count(0x0B, 0, a, b, c, d);
        // Level type 1 is the SMT level; there EBX holds the threads of one core, and a non-zero
        // shift in EAX means the core has room for more than one.
        if (((c >> 8) & 0xFF) == 1) {
            smtLevel = (a & 0x1F) != 0;
            cpuidThreads = b & 0xFFFF;
        }
    }
    const unsigned maxExtended = __get_cpuid_max(0x80000000, nullptr);
    // Leaf 8000001Eh is read only when ECX bit 22 of leaf 80000001h announces it. Its field holds
    // threads per core less one, so 1 means 2.
    if (cpuidThreads == 0 && !f.intel && maxExtended >= 0x8000001E && __get_cpuid(0x80000001, &a, &b, &c, &d) &&
        (c & (1u << 22))) {
        __get_cpuid(0x8000001E, &a, &b, &c, &d);
        cpuidThreads = ((b >> 8) & 0xFF) + 1;
    }
    // Last resort: logical processors per package divided by cores. 8 logical over 4 cores give 2;
    // with no more logical processors than cores the answer is 1.
    if (cpuidThreads == 0) {
        uint32_t cores = 1;
        if (f.intel && maxLeaf >= 4) {
            __cpuid_count(4, 0, a, b, c, d);
            if (a & 0x1F) cores = (a >> 26) + 1;
        } else if (!f.intel && maxExtended >= 0x80000008 && __get_cpuid(0x80000008, &a, &b, &c, &d)) {
            cores = (c & 0xFF) + 1;
        }
        // ebx1 is leaf 1's EBX, passed in because b has been overwritten by the later leaves.
        // Without the HT flag the count there is not used.
        const uint32_t logical = f.ht ? (ebx1 >> 16) & 0xFF : 1;
        cpuidThreads = logical > cores ? logical / cores : 1;
    }
    if (f.threadsPerCore == 0) f.threadsPerCore = cpuidThreads;
    const int capable = linux_smt_capable();
    // The kernel's answer wins because it also knows of SMT that is switched off; the CPUID guess
    // serves when it is silent.
    f.smtPossible = capable >= 0 ? capable == 1 : smtLevel || f.threadsPerCore > 1;
}

CpuidFlags read_cpuid() {
    CpuidFlags f;
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return f;
    f.present = true;
    char vendor[13] = {};
    // The vendor text lies in EBX, EDX, ECX, in that order.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    f.intel = std::strcmp(vendor, "GenuineIntel") == 0;
    const unsigned maxLeaf = a;
    if (maxLeaf >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
        f.signature = a;
        f.logical = static_cast<uint8_t>((b >> 16) & 0x0F);
        // Kept as the raw bit, so a set flag is 0x10 and not 1; test it for non-zero.
        f.tsc = static_cast<uint8_t>(d & 0x10);
        f.ht = static_cast<uint8_t>((d >> 28) & 1);
        f.brand = static_cast<uint8_t>(b & 0xFF);
        read_topology(f, maxLeaf, b);
    }
    if (__get_cpuid(0x80000001, &a, &b, &c, &d)) f.ia32e = static_cast<uint8_t>((d >> 29) & 1);
    return f;
}

// The processor's full signature (CPUID leaf 1 EAX); 0 without CPUID.
uint32_t cpuid_leaf1_signature() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
    return a;
}

// The processor signature as 0x0FMS (family, model, stepping); 0 without CPUID.
uint16_t cpuid_signature() { return static_cast<uint16_t>(cpuid_leaf1_signature() & 0x0FFF); }

// The brand string of CPUID leaves 0x80000002-4, without leading blanks.
std::string cpuid_brand() {
    unsigned words[12] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf)
        if (!__get_cpuid(0x80000002 + leaf, &words[4 * leaf], &words[4 * leaf + 1], &words[4 * leaf + 2],
                         &words[4 * leaf + 3]))
            return "";
    char text[49] = {};
    std::memcpy(text, words, 48);
    std::string brand = text;
    const size_t first = brand.find_first_not_of(' ');
    brand = first == std::string::npos ? "" : brand.substr(first);
    while (!brand.empty() && brand.back() == ' ') brand.pop_back();
    return brand;
}

void fill_cpuid(ProcessorRecord& p, const CpuidFlags& f) {
    p.LogicalPerPackage = f.logical;
    p.TimeStampCounter = f.tsc;
    p.HyperThreading = f.ht;
    p.Ia32e = f.ia32e;
}

const char* hyperthreading_text(const ProcessorRecord& p, const CpuidFlags& f) {
    return HyperthreadingText(p.HyperThreading != 0, p.LogicalPerPackage, f.threadsPerCore, f.smtPossible);
}

// The processor clock Linux reports, for machines without BIOS tables.
uint32_t linux_cpu_mhz() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("cpu MHz", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) break;
        const double mhz = std::strtod(line.c_str() + colon + 1, nullptr);
        // Only the first "cpu MHz" line counts. 2893.2 gives 2893; a value that would not fit the
        // record's 16 bits gives 0.
        return mhz > 0 && mhz < 65535 ? static_cast<uint32_t>(mhz + 0.5) : 0;
    }
    return 0;
}

// Cache size in KB of a type-7 structure (bit 15: 64 KB granularity).
uint32_t cache_kb(const uint8_t* s) {
    const uint16_t size = word_of(s, 9);
    // 0x0200 is 512 KB; 0x8020 is 32 units of 64 KB, so 2048 KB.
    return (size & 0x8000) ? (size & 0x7FFFu) * 64 : size;
}
// SMBIOS counts levels from 0: 0 is the first-level cache, 1 the second, 2 the third.
uint8_t cache_level(const uint8_t* s) { return byte_of(s, 5) & 7; }

// One identification of the machine, filling the record r_ and saving the same facts as System and
// configuration items. run fetches the table pointers and sets the order; the other methods depend
// on those pointers and on what earlier steps put into r_, so they cannot be called on their own.
// A null table pointer selects another source.
class Identification {
public:
    explicit Identification(SystemInfoRecord& r) : r_(r) {}
    void run();

private:
    void identify_system();
    void socket_walk();
    void processor_texts();
    void processor_table_path();
    void multi_processor_path();
    void cache_items();
    void registry_step();
    std::string type_name(uint32_t code);
    std::string fallback_text();
    std::string speed_format(const char* name, uint32_t mhz) {
        char out[kSysTextSize];
        FormatProcessorSpeed(out, sizeof out, name, mhz, r_.AtText, r_.MhzText, r_.GhzText);
        return out;
    }
    // "CPUStep": the CPU ID the inventory shows for the same step word.
    void save_step(const std::string& sec, uint16_t step) {
        char text[kCpuIdTextSize];
        FormatCpuId(text, sizeof text, step);
        save_cfg(sec, "CPUStep", text);
    }
    void save_processor_text(const std::string& text) {
        save_system("Processor", text.c_str());
        save_cfg(section("Processor", 1), "Processor", text.c_str());
    }

    SystemInfoRecord& r_;
    const uint8_t* sit6_ = nullptr;
    const uint8_t* sit13_ = nullptr;
    const uint8_t* sit16_ = nullptr;
    bool smbios_ = false;
    const uint8_t* cpu4_ = nullptr;
    uint16_t memory_speed_ = 0;
    bool memory_speed_known_ = false;
    std::string processor_text_;
    int repeat_ = 0;
};

// The order matters. identify_system needs the table pointers and smbios_; the texts need the
// count from socket_walk, the speed text, and the memory speed, which multi_processor_path saves
// again for each processor. registry_step and the CPUID fallback come last because they act only
// while CpuStep is still 0 or 0xFFFF.
void Identification::run() {
    sit13_ = GetSITStructPtr(kSitProcessors);
    sit6_ = GetSITStructPtr(kSitBoard);
    sit16_ = GetSITStructPtr(kSitProduct);
    r_.SitType13 = plat::low_addr(sit13_);
    r_.SitType6 = plat::low_addr(sit6_);
    r_.SitType16 = plat::low_addr(sit16_);
    smbios_ = GetSMBiosVersion() != 0;
    if (smbios_) cpu4_ = FindFirstSMBiosStructure(kSmbiosProcessor);

    // A first count from the platform; socket_walk replaces it when SMBIOS shows at least one
    // populated socket.
    r_.ProcessorCount = static_cast<uint16_t>(plat::hw_processor_count());
    identify_system();
    if (smbios_) socket_walk();
    if (smbios_) cpu4_ = FindFirstSMBiosStructure(kSmbiosProcessor);
    save_system("Product", r_.ProductName);

    if (r_.BiosSignatureKind != 0) {
        const uint16_t first = Zvx_InportWord(0xC80);
        // The port gives the identifier's first byte in the low half, so the word is swapped
        // before the letters are cut out. Each letter is five bits plus 0x40: 0x0443 holds 1, 2, 3
        // and reads "ABC". A second word of 0x3412 is printed low byte first, as "1234".
        const uint16_t swapped = static_cast<uint16_t>(first << 8 | first >> 8);
        const uint16_t second = Zvx_InportWord(0xC82);
        std::snprintf(r_.EisaIdText, sizeof r_.EisaIdText, "%c%c%c%02X%02X", ((swapped >> 10) & 0x1F) + 0x40,
                      ((swapped >> 5) & 0x1F) + 0x40, (swapped & 0x1F) + 0x40, second & 0xFF, second >> 8);
    }

    const std::string cpu1 = section("Processor", 1);
    save_step(cpu1, r_.CpuStep);
    save_cfg_number(cpu1, "Speed", "%d", r_.SpeedMHz);

    uint16_t location = 0;
    uint8_t reg = 0;
    // The item is saved only when the device is there and its register was read; bit 2 chooses
    // between 1 and 0.
    if (Zvx_PCIUnitSearch(0x8086, 0x1130, 0, &location) == 0 && Zvx_PCIReadByte(location, 0x50, &reg) == 0)
        save_cfg(cpu1, "PciGmchSysMemFreq", (reg & 4) ? "1" : "0");

    if (smbios_ && FindFirstSMBiosStructure(kSmbiosMemoryDevice)) {
        memory_speed_known_ = true;
        for (const uint8_t* s = FindFirstSMBiosStructure(kSmbiosMemoryDevice); s;
             s = FindNextSMBiosStructure(kSmbiosMemoryDevice, s)) {
            // Stops at the first memory device with a speed, passing over those that report 0.
            // When all report 0 the saved value is 0.
            if ((memory_speed_ = word_of(s, 21)) != 0) break;
        }
        save_cfg_number(cpu1, "MemorySpeed", "%d", memory_speed_);
    }
    if (cpu4_) save_cfg_number(cpu1, "ExternalClock", "%d", word_of(cpu4_, 18));

    const CpuidFlags flags = read_cpuid();
    fill_cpuid(r_.Processors[0], flags);
    save_cfg(cpu1, "Hyperthreading", hyperthreading_text(r_.Processors[0], flags));
    save_cfg(cpu1, "IA32eAvailable", r_.Processors[0].Ia32e ? "Yes" : "No");

    save_system_number("SystemId", "%X", r_.SystemId);
    // None of the steps here sets EisaCpuId, so this shows the value that came in with the record.
    save_system_number("EisaCpuId", "%X", r_.EisaCpuId);
    save_system_number("CpuType", "%d", r_.CpuType);
    save_system_number("ProdType", "%d", r_.ProdType);
    save_system_number("EisaMachine", "%d", r_.BiosSignatureKind);
    save_system_number("Processor1Speed", "%d", r_.SpeedMHz);

    processor_texts();
    // processor_table_path has already set and saved the cache totals when the type-13 entry
    // exists.
    if (!sit13_) cache_items();
    if (r_.ProcessorCount == 1 && !processor_text_.empty())
        copy_text(r_.Processors[0].Name, sizeof r_.Processors[0].Name, processor_text_.c_str());
    // Without tables that name them one by one, every processor is named by
    // what the processor itself reports.
    if (r_.ProcessorCount > 1 && !sit13_ && !smbios_ && !processor_text_.empty())
        for (int i = 0; i < r_.ProcessorCount && i < kSysMaxProcessors; ++i)
            copy_text(r_.Processors[i].Name, sizeof r_.Processors[i].Name, processor_text_.c_str());
    registry_step();
    // When no table and no registry told it, the processor itself tells its
    // signature.
    if (r_.CpuStep == 0 || r_.CpuStep == 0xFFFF) {
        // CPUID's 0x0FMS form matches the step word's, so it can go through the same type lookup;
        // CpuType is changed only if no source had named one.
        if (const uint16_t step = cpuid_signature()) {
            r_.CpuStep = step;
            if (r_.CpuType == 0) r_.CpuType = CpuTypeFromSignature(step, r_.Processors[0].L3CacheKB);
            save_step(section("Processor", 1), r_.CpuStep);
        }
    }
}

void Identification::identify_system() {
    // The fifth byte stays zero, so strcmp sees a terminated text. Kinds 1 and 2 lead to the port
    // reads below; 0 leads to SMBIOS or the Zvx calls.
    char signature[5] = {};
    for (int i = 0; i < 4; ++i) signature[i] = static_cast<char>(Zvx_PeekByte(kBiosSegment, kBiosSignatureOffset + i));
    r_.BiosSignatureKind = std::strcmp(signature, "EISA") == 0 ? 1 : std::strcmp(signature, "NVRM") == 0 ? 2 : 0;

    const uint8_t* board = smbios_ ? FindFirstSMBiosStructure(kSmbiosBoard) : nullptr;
    if (r_.BiosSignatureKind != 0) {
        const uint16_t port = Zvx_InportWord(0xC82);
        uint16_t raw = static_cast<uint16_t>(port << 8 | port >> 8);
        // An identifier with nothing above its low five bits is replaced: 0x001F becomes 0x0100.
        if ((raw & 0xFFE0) == 0) raw = 0x0100;
        r_.RawSystemId = raw;
        Zvx_OutportByte(0x820, 0);
        r_.CpuStep = static_cast<uint16_t>(Zvx_InportByte(0x809) << 8 | Zvx_InportByte(0x808));
    } else if (smbios_) {
        const char* product = board ? string_of(board, 5) : "";
        uint16_t raw = 0;
        // Reads up to four leading hex digits of the board's product text: "0B4Ch" gives 0x0B4C,
        // and a text starting with another character gives 0.
        for (int i = 0; i < 4 && std::isxdigit(static_cast<unsigned char>(product[i])); ++i)
            raw = static_cast<uint16_t>(raw << 4 | std::strtoul(std::string(1, product[i]).c_str(), nullptr, 16));
        r_.RawSystemId = raw;
        r_.CpuStep = word_of(cpu4_, 8);
    } else {
        // The record is packed: its fields are not aligned for the callee.
        uint16_t id = 0, step = 0;
        Zvx_GetSystemID(&id);
        Zvx_GetCPUStep(&step);
        r_.RawSystemId = id;
        r_.CpuStep = step;
    }
    // Drops the low bits, five with a BIOS signature and two without: 0x0B4E becomes 0x0B4C in the
    // second case. An alias found for the raw identifier replaces the result.
    r_.SystemId = static_cast<uint16_t>(r_.RawSystemId & (r_.BiosSignatureKind ? 0xFFE0 : 0xFFFC));
    r_.RawSystemIdCopy = r_.RawSystemId;
    const uint16_t alias =
        LookupSystemValue(r_.BiosSignatureKind ? kSignatureAliasRows : kPlainAliasRows, r_.RawSystemId);
    if (alias) r_.SystemId = alias;
    if (const uint16_t prod = LookupSystemValue(kProductTypeRows, r_.RawSystemId)) r_.ProdType = prod;
    // 0 and 0xFFFF both mean that no step was read; SMBIOS then supplies it when the ports did
    // not.
    if ((r_.CpuStep == 0 || r_.CpuStep == 0xFFFF) && cpu4_) r_.CpuStep = word_of(cpu4_, 8);

    // First and second cache of processor record 0.
    ProcessorRecord& p0 = r_.Processors[0];
    const uint8_t* cache = smbios_ ? FindFirstSMBiosStructure(kSmbiosCache) : nullptr;
    // A first structure at level 0 is the first-level cache and is passed over once.
    if (cache && cache_level(cache) == 0) cache = FindNextSMBiosStructure(kSmbiosCache, cache);
    p0.L2CacheKB = static_cast<uint16_t>(cache ? cache_kb(cache) : 0);
    if (p0.L2CacheKB == 0 && sit6_) p0.L2CacheKB = static_cast<uint16_t>(sit6_[5] * 16);
    const uint8_t* second = cache ? FindNextSMBiosStructure(kSmbiosCache, cache) : nullptr;
    // With a single remaining cache both fields get its size. L3CacheKB is the second-cache size
    // that CpuTypeFromSignature compares with 128, so the caches have to be read before the type
    // is set.
    if (!second) second = cache;
    p0.L3CacheKB = static_cast<uint16_t>(second ? cache_kb(second) : 0);
    if (p0.L3CacheKB == 0 && sit6_) p0.L3CacheKB = static_cast<uint16_t>(sit6_[15] * 16);

    if (r_.CpuStep != 0) {
        r_.CpuType = CpuTypeFromSignature(r_.CpuStep, p0.L3CacheKB);
        if (r_.CpuType == 16 && cpu4_) {
            // Type 16 is the plain Pentium(R) name; SMBIOS families 0x19 to 0x1F turn it into 25,
            // AMD K6.
            const uint8_t family = byte_of(cpu4_, 6);
            if (family >= 0x19 && family <= 0x1F) r_.CpuType = 25;
        }
    }

    // Speed sources in order: SMBIOS, the type-13 entry, the type-6 entry, Linux. A leading 0 or ?
    // in SpeedText is how the text methods recognise an unknown speed.
    if (smbios_) {
        if (cpu4_) r_.SpeedMHz = word_of(cpu4_, 22);
        std::snprintf(r_.SpeedText, sizeof r_.SpeedText, "%d", r_.SpeedMHz);
    } else if (sit13_ && sit13_[1] >= 2 + 2) {
        r_.SpeedMHz = u16_at(sit13_, 2);
        std::snprintf(r_.SpeedText, sizeof r_.SpeedText, "%d", r_.SpeedMHz);
    } else if (sit6_) {
        r_.SpeedMHz = u16_at(sit6_, 2);
        std::snprintf(r_.SpeedText, sizeof r_.SpeedText, "%d", r_.SpeedMHz);
    } else if (const uint32_t mhz = linux_cpu_mhz()) {
        r_.SpeedMHz = static_cast<uint16_t>(mhz);
        std::snprintf(r_.SpeedText, sizeof r_.SpeedText, "%u", mhz);
    } else {
        copy_text(r_.SpeedText, sizeof r_.SpeedText, "?");
    }

    const char* fallback = sit13_ ? kServerLineProductName : "Unknown Product";
    r_.ProductName[0] = '\0';
    // With a BIOS signature the type-16 text is used only for product types 0x71 and from 0x75 up;
    // without one it is used whenever it exists.
    if ((r_.BiosSignatureKind && (r_.ProdType == 0x71 || r_.ProdType >= 0x75) && sit16_) ||
        (!r_.BiosSignatureKind && sit16_)) {
        char name[kSysTextSize];
        // The length byte covers the two header bytes, hence the minus 2. The text is cut to the
        // buffer and terminated here, so the entry need not end in a zero.
        const size_t room = sit16_[1] > 2 ? sit16_[1] - 2u : 0;
        const size_t n = room < kSysTextSize - 1 ? room : kSysTextSize - 1;
        std::memcpy(name, sit16_ + 2, n);
        name[n] = '\0';
        copy_text(r_.ProductName, sizeof r_.ProductName, name);
    }
    if (!r_.ProductName[0] && smbios_ && r_.RawSystemId != kSmbiosProductExcludedId) {
        if (const uint8_t* system = FindFirstSMBiosStructure(kSmbiosSystem))
            copy_text(r_.ProductName, sizeof r_.ProductName, string_of(system, 5));
    }
    // A machine whose product type is not known at all keeps the fallback
    // name; a known type outside the table is a new product.
    if (!r_.ProductName[0] && r_.ProdType != 0) {
        const char* name = (r_.ProdType >= 0x56 && r_.ProdType <= 0x8F) ? kProductNames[r_.ProdType - 0x56]
                                                                        : "New Product";
        copy_text(r_.ProductName, sizeof r_.ProductName, name);
    }
    if (!r_.ProductName[0]) copy_text(r_.ProductName, sizeof r_.ProductName, fallback);
}

// Counts sockets in n and filled ones in populated. A filled socket has a status byte and a speed
// that are both non-zero. Family goes to the record of the socket's own number, so an empty socket
// leaves its record untouched, and a walk without filled sockets leaves ProcessorCount as it was.
void Identification::socket_walk() {
    int n = 0;
    int populated = 0;
    for (const uint8_t* s = FindFirstSMBiosStructure(kSmbiosProcessor); s;
         s = FindNextSMBiosStructure(kSmbiosProcessor, s)) {
        ++n;
        const bool present = byte_of(s, 24) != 0 && word_of(s, 22) != 0;
        if (present) {
            ++populated;
            r_.ProcessorCount = static_cast<uint16_t>(populated);
            if (n <= kSysMaxProcessors) r_.Processors[n - 1].Family = byte_of(s, 6);
        }
        if (n <= kSysMaxProcessors) save_cfg(section("CPU Socket", n), "Processor", present ? "Installed" : "Empty");
    }
}

// Looks for a name in steps: the table, then the maker from SMBIOS, then the CPUID brand string
// when there is no processor structure. A code beyond the table gives a text like "? 0x0100",
// which is not empty and so ends the search.
std::string Identification::type_name(uint32_t code) {
    char text[kSysTextSize];
    if (code < kCpuTypeNameCount) copy_text(text, sizeof text, kCpuTypeNames[code]);
    else std::snprintf(text, sizeof text, "? 0x%04x", code);
    std::string name = text;
    if (name.empty() && cpu4_) {
        const std::string maker = upper(string_of(cpu4_, 7));
        if (!maker.empty()) {
            if (maker.find("AMD") != std::string::npos) name = "AMD";
            else if (maker.find("CYRIX") != std::string::npos) name = "Cyrix";
            else name = "Intel ";
            const uint16_t speed = word_of(cpu4_, 22);
            // The speed is added here only if SpeedText is unknown; otherwise fallback_text adds
            // it, and it would appear twice.
            if ((r_.SpeedText[0] == '0' || r_.SpeedText[0] == '?') && speed != 0)
                name += ", " + std::to_string(speed) + " Mhz";
        }
    }
    // A processor the tables do not name is called by its own brand string.
    if (name.empty() && !cpu4_) name = cpuid_brand();
    return name;
}

std::string Identification::fallback_text() {
    const std::string name = type_name(r_.CpuType);
    if (r_.SpeedText[0] == '0' || r_.SpeedText[0] == '?' || r_.SpeedText[0] == '\0') return name;
    return speed_format(name.c_str(), static_cast<uint32_t>(std::strtoul(r_.SpeedText, nullptr, 10)));
}

// Chooses one of four routes: the type-13 entry, several processors in SMBIOS, one processor in
// SMBIOS, or neither table. Only the last two set processor_text_, which run then copies into the
// records.
void Identification::processor_texts() {
    if (sit13_) {
        processor_table_path();
        return;
    }
    if (smbios_ && r_.ProcessorCount > 1) {
        multi_processor_path();
    } else if (smbios_) {
        const uint8_t* oem = FindFirstSMBiosStructure(kSmbiosOemStrings);
        const char* s1 = oem ? GetSMBiosString(oem, 1) : nullptr;
        const char* s2 = oem ? GetSMBiosString(oem, 2) : nullptr;
        const char* s4 = oem ? GetSMBiosString(oem, 4) : nullptr;
        const CpuidFlags flags = read_cpuid();
        const char* brand = flags.intel ? IntelBrandName(flags.brand) : nullptr;
        const char* version = cpu4_ ? string_of(cpu4_, 16) : "";
        // On Intel the brand byte wins over the version text of SMBIOS; elsewhere, or for an index
        // without a name, the version text is used.
        const std::string name = brand ? brand : version;
        // A marker in OEM string 1 means string 2 holds the processor name and string 4 its speed.
        // String 4 is added only when string 2 does not already state MHz or GHz.
        if (s1 && std::strstr(s1, "KRW v. 1.0") && s2 && *s2 && s4 && *s4) {
            processor_text_ = (contains_ci(s2, "MHZ") || contains_ci(s2, "GHZ"))
                                  ? std::string(s2)
                                  : std::string(s2) + r_.AtText + s4;
        } else if (cpu4_ && !name.empty()) {
            const std::string up = upper(name.c_str());
            if (!brand && (up == "M II" || up.find("CYRIX M II") != std::string::npos ||
                           up.find("MHZ") != std::string::npos || up.find("GHZ") != std::string::npos))
                processor_text_ = name;
            else processor_text_ = speed_format(name.c_str(), word_of(cpu4_, 22));
        } else {
            processor_text_ = fallback_text();
        }
        save_processor_text(processor_text_);
    } else {
        processor_text_ = fallback_text();
        if (!processor_text_.empty()) save_processor_text(processor_text_);
    }
    if (smbios_ && r_.Processors[0].Family == kFamilyTwoLogical)
        save_cfg(section("Processor", 1), "LogicalCPUs", "2");
}

void Identification::processor_table_path() {
    save_system_number("NumProcs", "%d", r_.ProcessorCount);
    // Entries are 13 bytes after a two-byte header, so a length of 28 gives 2. The cap keeps
    // number within Processors.
    size_t entries = sit13_[1] / kSitEntrySize;
    if (entries > kSysMaxProcessors) entries = kSysMaxProcessors;
    uint16_t step = r_.CpuStep == 0xFFFF ? 0 : r_.CpuStep;
    const bool step_known = step != 0;
    if (!step_known && cpu4_) step = word_of(cpu4_, 8);
    const uint8_t* next4 = cpu4_;
    const bool reversed = LookupSystemValue(kReversedOrderRows, r_.SystemId) != 0;
    const bool sockets = LookupSystemValue(kSocketNumberRows, r_.SystemId) != 0;
    int p = 0;
    for (size_t i = 0; i < entries; ++i) {
        const size_t index = reversed && entries <= 4 ? 3 - i : i;
        if (index >= entries) continue;
        const uint8_t* e = sit13_ + 2 + index * kSitEntrySize;
        const uint16_t speed = u16_at(e, 0);
        // A speed of 0 or 0xFFFF marks an entry without a processor. number grows only for valid
        // entries, so the numbering has no gaps for absent ones.
        const bool valid = speed != 0 && speed != 0xFFFF;
        int number = 0;
        if (valid) number = ++p;
        const uint8_t code = e[5] & 0x0F;
        if (valid && code != 0) {
            // Codes 11 to 15 share entry 11 of both tables; a zero type there leaves CpuType as it
            // was.
            const char* family = kSitFamilyNames[code < 11 ? code : 11];
            if (const uint32_t cpu_type = kSitFamilyCpuTypes[code < 11 ? code : 11]) r_.CpuType = cpu_type;
            save_system_number("CpuType", "%d", r_.CpuType);
            char key[32];
            std::snprintf(key, sizeof key, "Processor%d", number);
            save_system(key, family);
            save_cfg(section("Processor", number), "Processor", family);
            const std::string text = std::string(family) + speed_format("", speed);
            ProcessorRecord& rec = r_.Processors[number - 1];
            copy_text(rec.Name, sizeof rec.Name, text.c_str());
            rec.SpeedMHz = speed;
            if (sockets && (e[12] >> 4) != 0) rec.SocketNumber = e[12] >> 4;
            if (e[6] & 1) {
                // Bit 0 of the flag byte tells whether the cache counts; its size is in units of
                // 64 KB, so 8 is 512 KB.
                rec.L2CacheKB = static_cast<uint16_t>(e[7] * 64);
                save_cfg_number(section("Cache", number), "Size", "%d", rec.L2CacheKB);
                r_.L2CacheInstalled = 1;
                r_.L2CacheKB = rec.L2CacheKB;
            }
            if (e[9] & 1) {
                rec.L3CacheKB = static_cast<uint16_t>(e[10] * 64);
                save_cfg_number(section("Cache", number), "Size", "%d", rec.L3CacheKB);
                r_.L3CacheInstalled = 1;
                r_.L3CacheKB = rec.L3CacheKB;
            }
            if (r_.SpeedText[0] == '\0' || r_.SpeedText[0] == '0')
                std::snprintf(r_.SpeedText, sizeof r_.SpeedText, "%d", speed);
            std::snprintf(key, sizeof key, "Processor%dSpeed", number);
            save_system_number(key, "%d", speed);
        }
        // While the step is not known, each entry after the first moves on to the next SMBIOS
        // processor. When those run out the last step read is kept.
        if (!step_known && i > 0 && next4) {
            next4 = FindNextSMBiosStructure(kSmbiosProcessor, next4);
            if (next4) step = word_of(next4, 8);
        }
        if (valid) {
            if (step) save_step(section("Processor", number), step);
            save_cfg_number(section("Processor", number), "Speed", "%d", speed);
        }
    }
    save_system_number("L2CacheInstalled", "%d", r_.L2CacheInstalled);
    save_system_number("L2CacheSize", "%d", r_.L2CacheKB);
    save_system_number("L3CacheInstalled", "%d", r_.L3CacheInstalled);
    save_system_number("L3CacheSize", "%d", r_.L3CacheKB);
}

// Describes the processors from SMBIOS, one record for each pass of the loop. Empty sockets take a
// number too and are saved with speed 0. CPUID is read once and the same flags go to every filled
// record, since it tells only about the processor this code runs on.
void Identification::multi_processor_path() {
    save_system_number("NumProcs", "%d", r_.ProcessorCount);
    if ((r_.CpuStep == 0 || r_.CpuStep == 0xFFFF) && cpu4_) r_.CpuStep = word_of(cpu4_, 8);
    const CpuidFlags flags = read_cpuid();
    bool l3_found = false;
    int n = 0;
    // No step in the loop header: the structure advances at the bottom, and the continue there
    // starts another record for the same structure.
    for (const uint8_t* s = FindFirstSMBiosStructure(kSmbiosProcessor); s && n < kSysMaxProcessors;) {
        ++n;
        ProcessorRecord& rec = r_.Processors[n - 1];
        const std::string sec = section("Processor", n);
        rec.CpuIdWord = word_of(s, 8);
        const uint16_t speed = word_of(s, 22);
        const bool populated = byte_of(s, 24) != 0 && speed != 0;
        char key[32];
        if (populated) {
            rec.Family = byte_of(s, 6);
            fill_cpuid(rec, flags);
            std::string name = string_of(s, 16);
            bool typed = false;
            // Name sources in order: version text, maker, then a type name worked out from the
            // signature. Only the last sets typed, and only then does the System item get the
            // name; the configuration item gets it in each case.
            if (name.empty()) name = string_of(s, 7);
            if (name.empty()) {
                const uint32_t code = CpuTypeFromSignature(rec.CpuIdWord, 0);
                r_.CpuType = code;
                name = type_name(code);
                typed = true;
            }
            const std::string up = upper(name.c_str());
            if (up.find("MHZ") == std::string::npos && up.find("GHZ") == std::string::npos)
                name += speed_format("", speed);
            std::snprintf(key, sizeof key, "Processor%d", n);
            save_system(key, typed ? name.c_str() : "");
            save_cfg(sec, "Processor", name.c_str());
            copy_text(rec.Name, sizeof rec.Name, name.c_str());
            rec.SpeedMHz = speed;
            bool l2 = false, l3 = false;
            for (const uint8_t* c = FindFirstSMBiosStructure(kSmbiosCache); c && !(l2 && l3);
                 c = FindNextSMBiosStructure(kSmbiosCache, c)) {
                // SMBIOS links caches by handle: offset 28 of the processor names its second-level
                // cache and offset 30 the third. The search ends once both are found.
                const uint16_t handle = word_of(c, 2);
                if (handle == word_of(s, 28) && !l2) {
                    l2 = true;
                    rec.L2CacheKB = static_cast<uint16_t>(cache_kb(c));
                    save_cfg_number(section("Cache", n), "Size", "%d", rec.L2CacheKB);
                    r_.L2CacheInstalled = 1;
                    r_.L2CacheKB = rec.L2CacheKB;
                } else if (handle == word_of(s, 30) && !l3) {
                    l3 = l3_found = true;
                    rec.L3CacheKB = static_cast<uint16_t>(cache_kb(c));
                    save_cfg_number(section("Cache", n), "L3Size", "%d", rec.L3CacheKB);
                    r_.L3CacheInstalled = 1;
                    r_.L3CacheKB = rec.L3CacheKB;
                }
            }
        }
        if (r_.SpeedText[0] == '\0' || r_.SpeedText[0] == '0')
            std::snprintf(r_.SpeedText, sizeof r_.SpeedText, "%d", speed);
        std::snprintf(key, sizeof key, "Processor%dSpeed", n);
        save_system_number(key, "%d", populated ? speed : 0);
        if (populated) {
            // The word the inventory shows for this processor.
            const uint16_t step = rec.CpuIdWord ? rec.CpuIdWord : r_.CpuStep;
            if (step && step != 0xFFFF) save_step(sec, step);
            save_cfg_number(sec, "Speed", "%d", speed);
            if (memory_speed_known_) save_cfg_number(sec, "MemorySpeed", "%d", memory_speed_);
            save_cfg_number(sec, "ExternalClock", "%d", word_of(s, 18));
            if (rec.Family == kFamilyTwoLogical) save_cfg(sec, "LogicalCPUs", "2");
            save_cfg(sec, "Hyperthreading", hyperthreading_text(rec, flags));
            save_cfg(sec, "IA32eAvailable", rec.Ia32e ? "Yes" : "No");
            // A package that type-197 structures name several times counts
            // as that many processors.
            int links = 0;
            for (const uint8_t* l = FindFirstSMBiosStructure(kSmbiosProcessorLink); l;
                 l = FindNextSMBiosStructure(kSmbiosProcessorLink, l))
                if (word_of(l, 4) == word_of(s, 2)) ++links;
            if (links >= ++repeat_) continue;
        }
        repeat_ = 0;
        s = FindNextSMBiosStructure(kSmbiosProcessor, s);
    }
    save_system_number("L2CacheInstalled", "%d", r_.L2CacheInstalled);
    save_system_number("L2CacheSize", "%d", r_.L2CacheKB);
    if (l3_found) {
        save_system_number("L3CacheInstalled", "%d", r_.L3CacheInstalled);
        save_system_number("L3CacheSize", "%d", r_.L3CacheKB);
    }
}

void Identification::cache_items() {
    if (smbios_) {
        for (const uint8_t* c = FindFirstSMBiosStructure(kSmbiosCache); c; c = FindNextSMBiosStructure(kSmbiosCache, c)) {
            // Level 1 here is the second-level cache. The first such structure decides, even when
            // its size is 0.
            if (cache_level(c) != 1) continue;
            if (const uint32_t kb = cache_kb(c)) {
                r_.L2CacheInstalled = 1;
                r_.L2CacheKB = static_cast<uint16_t>(kb);
                save_cfg_number(section("Cache", 1), "Size", "%d", kb);
            }
            break;
        }
        int k = 0;
        for (const uint8_t* c = FindFirstSMBiosStructure(kSmbiosCache); c; c = FindNextSMBiosStructure(kSmbiosCache, c)) {
            // Each third-level cache with a size gets its own numbered item, while the record
            // keeps the last one.
            if (cache_level(c) != 2) continue;
            if (const uint32_t kb = cache_kb(c)) {
                r_.L3CacheInstalled = 1;
                r_.L3CacheKB = static_cast<uint16_t>(kb);
                save_cfg_number(section("Cache", ++k), "L3Size", "%d", kb);
            }
        }
    } else if (sit6_ && (sit6_[4] & 3) == 3) {
        // Both low bits of byte 4 must be set to get here; the size is in units of 16 KB, so 32 is
        // 512 KB.
        r_.L2CacheInstalled = 1;
        r_.L2CacheKB = static_cast<uint16_t>(sit6_[5] * 16);
        save_cfg_number(section("Cache", 1), "Size", "%d", r_.L2CacheKB);
    }
}

void Identification::registry_step() {
    // Skipped once a step is known, so the registry never replaces what a table told.
    if (GetWindowsVersion() != 2 || (r_.CpuStep != 0 && r_.CpuStep != 0xFFFF)) return;
    char text[256] = {};
    if (GetRegistryStringEx(0x80000002u, "Hardware\\Description\\System\\CentralProcessor\\0", "Identifier", text,
                            sizeof text) == 0)
        return;
    std::string digits;
    // Takes the one character after each word and its space: "x86 Family 6 Model 8 Stepping 3"
    // gives "683", read as 0x683.
    for (const char* word : {"Family", "Model", "Stepping"}) {
        const char* at = std::strstr(text, word);
        if (!at) continue;
        at += std::strlen(word);
        if (*at == ' ') ++at;
        if (*at) digits += *at;
    }
    const unsigned long step = digits.empty() ? 0 : std::strtoul(digits.c_str(), nullptr, 16);
    if (step != 0 && step != 0xFFFF) {
        r_.CpuStep = static_cast<uint16_t>(step);
        save_step(section("Processor", 1), r_.CpuStep);
    }
}

}  // namespace

// The mask removes the stepping, so 0x0683 looks up 0x0680 and gives 27. The search ends at the
// first row with a match; 0 means no row had one.
uint32_t CpuTypeFromSignature(uint16_t signature, uint16_t secondCacheKB) {
    const uint16_t key = signature & 0x0FF0;
    uint32_t code = 0;
    for (const SignatureRow& row : kSignatureRows) {
        for (uint16_t k : row.keys)
            if (k != 0 && k == key) code = row.code;
        if (code) break;
    }
    if (code == 13 && signature == 0x0501) code = 21;
    // A second cache of 128 KB tells the Celeron (26) from the Pentium II(R) (24), which share
    // signature 0x0660.
    if (code == 24 && signature == 0x0660 && secondCacheKB == 128) code = 26;
    return code;
}

// Widens a 16-bit step to the full signature only when the low 12 bits agree: step 0x06EA with
// 0x000906EA gives 0x000906EA. With a signature of 0 or of another processor the step comes back
// unchanged.
uint32_t ProcessorSignature(uint16_t step, uint32_t signature) {
    if (signature == 0 || (signature & 0x0FFF) != (step & 0x0FFFu)) return step;
    return signature;
}

void FormatCpuId(char* out, size_t size, uint16_t step) {
    uint32_t shown = step;
    // Looks for an SMBIOS processor with this step and joins its words at offsets 8 and 10 into
    // one signature; the loop ends as soon as that adds something to the step.
    for (const uint8_t* s = FindFirstSMBiosStructure(kSmbiosProcessor); s && shown == step;
         s = FindNextSMBiosStructure(kSmbiosProcessor, s))
        if (length_of(s) >= 12 && u16_at(s, 8) == step)
            shown = ProcessorSignature(step, u16_at(s, 8) | uint32_t(u16_at(s, 10)) << 16);
    if (shown == step) shown = ProcessorSignature(step, cpuid_leaf1_signature());
    // At least four digits: 0x0683 prints as "0683" and 0x000906EA as "906EA".
    std::snprintf(out, size, "%04X", shown);
}

// The tests run in this order: no HT flag is NotSupported; one logical processor per package is
// Disable; more than one thread per core is Enable. What remains shows no second thread, and
// smtPossible decides between switched off and not there.
const char* HyperthreadingText(bool htt, uint32_t logicalPerPackage, uint32_t threadsPerCore, bool smtPossible) {
    if (!htt) return "NotSupported";
    if (logicalPerPackage == 1 || threadsPerCore > 1) return logicalPerPackage == 1 ? "Disable" : "Enable";
    return smtPossible ? "Disable" : "NotSupported";
}

const char* IntelBrandName(uint8_t index) {
    if (index >= 24) return nullptr;
    const char* name = kIntelBrands[index];
    // Empty names become null, so callers need one test to fall back on another text.
    return std::strlen(name) > 1 ? name : nullptr;
}

// Joins a name, a separator and a speed. A speed already in the name is cut first, found as three
// characters in a row from '.' to '9': "Pentium 700MHz" with 850 keeps "Pentium" and then gets the
// new speed.
void FormatProcessorSpeed(char* out, size_t size, const char* name, uint32_t speedMHz, const char* at, const char* mhz,
                          const char* ghz) {
    std::string cut = name ? name : "";
    // Starts at the third character, so names such as "486" and "8088" are not taken for speeds.
    for (size_t i = 2; i + 2 < cut.size(); ++i) {
        auto digitish = [&](size_t j) { return cut[j] >= '.' && cut[j] <= '9'; };
        if (digitish(i) && digitish(i + 1) && digitish(i + 2)) {
            cut.erase(i);
            if (!cut.empty() && cut.back() == ' ') cut.pop_back();
            break;
        }
    }
    char text[2 * kSysTextSize + 32];
    if (speedMHz >= 1000) {
        char value[32];
        // From 1000 on the speed is shown in GHz: 1400 is passed on as 1.4.
        FloatToString(speedMHz / 1000.0, 3, value, sizeof value);
        std::snprintf(text, sizeof text, "%s%s%s%s", cut.c_str(), at, value, ghz);
    } else {
        std::snprintf(text, sizeof text, "%s%s%d%s", cut.c_str(), at, static_cast<int>(speedMHz), mhz);
    }
    copy_text(out, size, text);
}

// Works on a copy of the caller's record, so the separator and unit texts AtText, MhzText and
// GhzText must be filled in before the call. Fields that no source tells keep what came in. The
// copy is static, so calls must not overlap. A null record returns at once.
extern "C" void GetProcessorInfo(SystemInfoRecord* record) {
    if (!record) return;
    // One private copy, as the routine has always worked on.
    static SystemInfoRecord copy;
    std::memcpy(&copy, record, sizeof copy);
    Identification(copy).run();
    std::memcpy(record, &copy, sizeof copy);
}
