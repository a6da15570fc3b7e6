/*
 * Takes the processor module from driver start to finished devices. Initialize needs the driver at
 * the expected version. Identify then fills the system information record in state_, writes the
 * inventory lines from it and makes the devices, which are handed that same state_. The inventory
 * has to come first, because the processor devices take their count, names and speeds from the
 * record. Uninitialize drops the driver instance and the indexed I/O prototype. The [CPU]
 * InitState item goes back to "0" when a test is terminated and when the library is destroyed.
 */
#include "cpu_library.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpu_device.h"
#include "cpu_ids.h"
#include "cpu_roster.h"
#include "cpu_tm_indexed_io.h"
#include "cpu_vncpu.h"
#include "dl_text.h"
#include "platform/debug.h"
#include "platform/hardware.h"
#include "platform/memory.h"
#include "zvx_eng.h"

namespace {

constexpr uint32_t kMaskSystemBox = 0x2000000;
constexpr uint32_t kMaskSystemAndAsset = 3;
constexpr uint32_t kMaskSystem = 1;
constexpr uint32_t kSitEntrySize = 13;
constexpr uint8_t kNvramProbeFirst = 128, kNvramProbeLast = 129;

// A null text gives an empty string. The cast to unsigned char is needed because toupper is
// undefined for negative values, which a plain char above 127 can be.
std::string upper(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool IsNt() { return GetWindowsVersion() == 2; }

std::string format_number(const char* format, int value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The same text "CPUStep" of the configuration file records.
std::string cpu_id_text(uint16_t step) {
    char text[kCpuIdTextSize];
    FormatCpuId(text, sizeof text, step);
    return text;
}

// True when flat NVRAM bytes 128 and 129 both keep 55h and AAh (each byte is
// given back as it was).
bool ProbeFlatNvramWritable() {
    for (unsigned index = kNvramProbeFirst; index <= kNvramProbeLast; ++index) {
        const auto at = static_cast<uint8_t>(index);
        const uint8_t kept = Zvx_ReadFlatNVRAMByte(at);
        Zvx_WriteFlatNVRAMByte(at, 0x55);
        const uint8_t first = Zvx_ReadFlatNVRAMByte(at);
        Zvx_WriteFlatNVRAMByte(at, 0xAA);
        const uint8_t second = Zvx_ReadFlatNVRAMByte(at);
        // The kept value goes back before the patterns are judged, so the early return below
        // cannot leave a test pattern in NVRAM.
        Zvx_WriteFlatNVRAMByte(at, kept);
        if (first != 0x55 || second != 0xAA) return false;
    }
    return true;
}

}  // namespace

CPUDiagnosticLibrary::CPUDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kCpuParameterAreaUnits) {}

CPUDiagnosticLibrary::~CPUDiagnosticLibrary() { SaveZVXItemEx("CPU", "InitState", "0"); }

void CPUDiagnosticLibrary::ShowDriverError(const char* text, const char* caption) {
    plat::message_box(0, text, caption, plat::kMbOk | plat::kMbIconError | plat::kMbSystemModal);
}

bool CPUDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    // Runs even when the base failed; the base's result is looked at only afterwards.
    PrepareDriver(kVnCpuService, kVnCpuDisplayName, kVnCpuDeviceName);
    if (!base) return false;

    if (!c_VnCpuService::CreateInstance()) {
        char text[kCpuTextSize], caption[kCpuTextSize];
        LoadModuleString(IDS_DRIVER_LOAD_FAILED, text, sizeof text);
        LoadModuleString(IDS_ERROR_CAPTION, caption, sizeof caption);
        ShowDriverError(text, caption);
        return false;
    }
    uint16_t major = 0, minor = 0;
    const uint32_t result = c_VnCpuService::Instance().GetDriverVersion(&major, &minor);
    // A failed query and a wrong number end the same way: the text is shown, logged and Initialize
    // fails. Both halves of the version must match exactly, so a newer driver is refused too.
    if (result != 0 || major != kVnCpuVersionMajor || minor != kVnCpuVersionMinor) {
        char wrong[kCpuTextSize], expected[kCpuTextSize], text[3 * kCpuTextSize];
        LoadModuleString(IDS_WRONG_DRIVER_VERSION, wrong, sizeof wrong);
        LoadModuleString(IDS_EXPECTED_DRIVER_VERSION, expected, sizeof expected);
        std::snprintf(text, sizeof text, "%s, %s %d.%d", wrong, expected, kVnCpuVersionMajor, kVnCpuVersionMinor);
        ShowDriverError(text, text);
        LogMessage(text, kCpuMaskAll);
        return false;
    }
    SetByteIndexedIoPrototype(std::make_unique<c_ZvxByteIndexedIoDriver>(0, 0));
    return true;
}

bool CPUDiagnosticLibrary::Uninitialize() {
    // The base's result is not passed on; this method returns true in any case.
    DiagnosticLibrary::Uninitialize();
    c_VnCpuService::DestroyInstance();
    DestroyByteIndexedIoPrototype();
    return true;
}

bool CPUDiagnosticLibrary::TerminateTest(DLRequest* request, DLReply* reply) {
    const bool result = DiagnosticLibrary::TerminateTest(request, reply);
    SaveZVXItemEx("CPU", "InitState", "0");
    return result;
}

bool CPUDiagnosticLibrary::Identify() {
    bool result = DiagnosticLibrary::Identify();
    RunInventory();
    // Without the lock no device is made, though the inventory lines are already written. The lock
    // spans the making of all devices, and both steps below stand left of && so that the second
    // still runs when the first has failed.
    if (!LockTestParameterArea()) return false;
    result = CreateProcessorDevices() && result;
    result = CreateOtherDevices() && result;
    UnlockTestParameterArea();
    return result;
}

void CPUDiagnosticLibrary::RunInventory() {
    SystemInfoRecord& r = state_.SystemInfo();
    // Clears what an earlier Identify left. The unit texts must be loaded after this, or they
    // would be wiped.
    std::memset(&r, 0, sizeof r);
    LoadModuleString(IDS_AT, r.AtText, sizeof r.AtText);
    LoadModuleString(IDS_MHZ, r.MhzText, sizeof r.MhzText);
    LoadModuleString(IDS_GHZ, r.GhzText, sizeof r.GhzText);
    LoadModuleString(IDS_KBYTES, r.KbText, sizeof r.KbText);
    GetProcessorInfo(&r);

    const int count = r.ProcessorCount;
    AddInspectItemIdText(kMaskSystemBox | kMaskSystemAndAsset, false, IDS_NUMBER_OF_PROCESSORS,
                         format_number("%d", count).c_str(), 0);
    const bool eisaText = r.BiosSignatureKind != 0 && r.EisaIdText[0] != '\0';
    if (count == 1) {
        if (r.Processors[0].Name[0])
            AddInspectItemIdText(kMaskSystemBox | kMaskSystemAndAsset, false, IDS_PROCESSOR, r.Processors[0].Name, 0);
        if (r.CpuStep != 0) AddInspectItemIdText(kMaskSystem, true, IDS_CPU_ID, cpu_id_text(r.CpuStep).c_str(), 0);
        if (eisaText) AddInspectItemIdText(kMaskSystem, true, IDS_FROM_SYSTEM_BOARD, r.EisaIdText, 1);
    } else {
        // With several processors the first name stands alone under the system box mask, while the
        // numbered names go under the other masks. With one processor a single item serves them
        // all.
        if (r.Processors[0].Name[0]) AddInspectItemIdText(kMaskSystemBox, false, IDS_PROCESSOR, r.Processors[0].Name, 0);
        bool anyCpuId = false;
        for (int i = 0; i < count && i < kSysMaxProcessors; ++i) {
            const ProcessorRecord& p = r.Processors[i];
            // Adding i to the first id requires the numbered processor texts to have consecutive
            // ids in the string table.
            if (p.Name[0]) AddInspectItemIdText(kMaskSystemAndAsset, false, IDS_PROCESSOR_1 + i, p.Name, 0);
            if (p.CpuIdWord != 0) {
                anyCpuId = true;
                AddInspectItemIdText(kMaskSystem, true, IDS_CPU_ID, cpu_id_text(p.CpuIdWord).c_str(), 1);
            }
            if (p.SocketNumber != 0)
                AddInspectItemIdText(kMaskSystem, false, IDS_SOCKET, format_number("%d", p.SocketNumber).c_str(), 1);
        }
        // When no processor has its own CPUID word, the system-wide one is shown instead, here
        // even if it is 0.
        if (!anyCpuId) AddInspectItemIdText(kMaskSystem, true, IDS_CPU_ID, cpu_id_text(r.CpuStep).c_str(), 0);
        if (eisaText) {
            AddInspectBlankLines(kMaskSystem, true, 1);
            AddInspectItemIdText(kMaskSystem, true, IDS_FROM_SYSTEM_BOARD, r.EisaIdText, 0);
        }
    }
    if (!IsNt()) return;
    AddInspectBlankLines(kMaskSystem, true, 1);
    AddInspectHeadingId(kMaskSystem, true, IDS_TOTAL_IDENTIFIED_BY, 0);
    int mappedOut = 0;
    if (const uint8_t* table = plat::from_low_addr<const uint8_t>(r.SitType13)) {
        // Byte 1 of the table is the length of the entries that follow the two leading bytes. A
        // length of 26 gives two entries, at offsets 2 and 15; a remainder shorter than 13 bytes
        // is ignored.
        const size_t entries = table[1] / kSitEntrySize;
        int present = 0;
        for (size_t e = 0; e < entries; ++e) {
            const uint8_t* entry = table + 2 + e * kSitEntrySize;
            const uint16_t word = static_cast<uint16_t>(entry[0] | entry[1] << 8);
            // The entry's first word, low byte first, decides: FFFFh is a mapped-out processor, 0
            // is counted nowhere, and any other value is present.
            if (word == 0xFFFF) ++mappedOut;
            else if (word != 0) ++present;
        }
        AddInspectItemIdText(kMaskSystem, true, IDS_DIAGNOSTIC, format_number("%d", present).c_str(), 1);
    }
    AddInspectItemIdText(kMaskSystem, true, IDS_WINDOWS, format_number("%d", count).c_str(), 1);
    if (mappedOut) AddInspectItemIdText(kMaskSystem, true, IDS_MAPPED_OUT, format_number("%d", mappedOut).c_str(), 1);
}

bool CPUDiagnosticLibrary::CreateProcessorDevices() {
    const SystemInfoRecord& r = state_.SystemInfo();
    // Only the low byte of the count is used, and the result is kept between 1 and
    // kCpuMaxProcessorDevices. A record that reports no processor still gives one try, and outside
    // NT one is the limit.
    int count = r.ProcessorCount & 0xFF;
    if (count == 0) count = 1;
    if (count > kCpuMaxProcessorDevices) count = kCpuMaxProcessorDevices;
    if (!IsNt()) count = 1;

    const int32_t parent = AddGroupNode(kCpuSystemCategory, AddModuleMessage(IDS_PROCESSORS, nullptr));

    bool result = true;
    int made = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t id = GetNextDeviceId();
        if (id < 0) continue;
        const ProcessorRecord& p = r.Processors[i];
        char name[kCpuTextSize];
        dlfw::copy_text(name, sizeof name, p.Name);
        char speed[kSysSpeedTextSize];
        // With the table present each processor shows its own speed; otherwise all share the
        // record's one speed text.
        if (r.SitType13) std::snprintf(speed, sizeof speed, "%d", p.SpeedMHz);
        else dlfw::copy_text(speed, sizeof speed, r.SpeedText);

        const std::string upperName = upper(name);
        const bool alpha = upper(speed).find("ALPHA") != std::string::npos;
        char at[kCpuTextSize], display[3 * kCpuTextSize];
        LoadModuleString(IDS_AT, at, sizeof at);
        // A name that already tells its speed is shown as it is; others get the speed appended. "M
        // II" also occurs inside "PENTIUM III", so names with "PENTIUM I" are excepted: "Pentium
        // III" at 800 still gets "800Mhz" after the "at" text.
        if (upperName.find("MHZ") != std::string::npos || upperName.find("GHZ") != std::string::npos ||
            (upperName.find("M II") != std::string::npos && upperName.find("PENTIUM I") == std::string::npos) ||
            alpha)
            dlfw::copy_text(display, sizeof display, name);
        else
            std::snprintf(display, sizeof display, "%s%s%sMhz", name, at, speed);
        if (!name[0] && !speed[0]) LoadModuleString(IDS_INTEL_PROCESSOR, display, sizeof display);
        // An ALPHA text need not start with a number and could read as 0 in the next check, which
        // would drop the processor. After this line speed serves that check only.
        if (alpha) dlfw::copy_text(speed, sizeof speed, "400");
        if (std::strtol(speed, nullptr, 10) == 0) continue;

        char keyword[kCpuTextSize], title[kCpuTextSize], format[kCpuTextSize];
        LoadModuleString(IDS_KEY_CPU, keyword, sizeof keyword);
        const size_t used = std::strlen(keyword);
        // The number is written over the terminator of the loaded keyword, within the space left.
        // It follows the processor's place in the record, so a skipped processor leaves a gap in
        // the numbering.
        std::snprintf(keyword + used, sizeof keyword - used, "%d", i + 1);
        LoadModuleString(IDS_PROCESSOR_N, format, sizeof format);
        dlfw::format_text(title, sizeof title, format, {i + 1});
        auto* device = new c_CpuDevice(title, display, keyword, id, this, parent, state_, kCpuProcessorTests);
        if (!device) continue;
        SetDevice(device, id);
        result = device->Identify() && result;

        char section[32], key[32];
        std::snprintf(section, sizeof section, "Processor %d", i + 1);
        std::snprintf(key, sizeof key, "Processor%dMask", i + 1);
        // The mask bit counts devices made, not places in the record. If processor 1 is skipped
        // for a zero speed, processor 2 is saved as "Processor2Mask" with 1 << 0 = 1.
        SaveCfgVerificationItemEx(section, key, format_number("%d", 1 << made).c_str());
        ++made;
    }
    return result;
}

bool CPUDiagnosticLibrary::CreateOtherDevices() {
    struct Row {
        uint32_t title, description, keyword;
        bool factoryOnly;
        const DLTestTable& tests;
    };
    static const Row kRows[] = {
        {IDS_REFRESH_TIMER, IDS_REFRESH_TIMER_DESC, IDS_KEY_TIMER, false, kCpuRefreshTimerTests},
        {IDS_STANDARD_CMOS, IDS_STANDARD_CMOS_DESC, IDS_KEY_CFGMEM, true, kCpuCmosTests},
        {IDS_SPEAKER, IDS_SPEAKER_DESC, IDS_KEY_SPEAKER, false, kCpuSpeakerTests},
        {IDS_NVS, IDS_NVS_DESC, IDS_KEY_NVS, true, kCpuNvsTests},
        {IDS_RTC, IDS_RTC_DESC, IDS_KEY_RTC, false, kCpuClockTests},
    };
    bool factoryChecked = false, factoryDevices = false;
    bool result = true;
    for (const Row& row : kRows) {
        if (row.factoryOnly) {
            if (!factoryChecked) {
                // Decided once, at the first factory-only row, because the probe writes to NVRAM.
                // Without a testing interface && stops before the probe and NVRAM is not touched.
                // The rows are made only if the bytes do not keep the patterns.
                factoryDevices = GetTestingInterface() && !ProbeFlatNvramWritable();
                factoryChecked = true;
            }
            if (!factoryDevices) continue;
        }
        const int32_t id = GetNextDeviceId();
        if (id < 0) continue;
        char title[kCpuTextSize], description[kCpuTextSize], keyword[kCpuTextSize];
        LoadModuleString(row.title, title, sizeof title);
        LoadModuleString(row.description, description, sizeof description);
        LoadModuleString(row.keyword, keyword, sizeof keyword);
        // Parent -1 makes the device a root of the test tree, unlike the processors, which hang
        // under their group node.
        SetDevice(new c_CpuDevice(title, description, keyword, id, this, -1, state_, row.tests), id);
        if (DiagnosticDevice* device = GetDevice(id)) result = device->Identify() && result;
    }
    return result;
}
