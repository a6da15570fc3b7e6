/*
 * Tells which I/O address belongs to a COM number and whether the number is an infrared port, by
 * matching device names and ids gathered from the registry. The readers fill their device lists
 * while they are being constructed, and SerialViewAgent picks the readers for the running Windows
 * family. Each slot of Viewers has a fixed role that the three functions at the end rely on: 0 for
 * serial ports, 1 for infrared and 2 for network devices on Windows 9x, 3 for the infrared service
 * on Windows 2000 and XP. Slots without a reader stay null, which the lookups accept.
 */
#include "ser_lookup.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "dl_text.h"
#include "platform/registry.h"

namespace serdl {
namespace {

constexpr const char* kEnumRoot = "System\\CurrentControlSet\\Enum";

// A null or empty word matches nothing here, whereas strstr would find an empty word in every
// text.
bool has(const char* text, const char* word) { return word && *word && std::strstr(text, word); }

}  // namespace

// A missing key, a failed read and a value that is not text all give "". The size leaves the last
// zero byte out of reach, so a value stored without a terminator still ends.
std::string RegistryText(const std::string& keyPath, const char* name) {
    plat::HKey key = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, keyPath.c_str(), &key) != 0) return "";
    char buffer[kHrvTextSize] = {};
    uint32_t size = sizeof buffer - 1, type = 0;
    const bool read = plat::reg_query_value(key, name, &type, reinterpret_cast<uint8_t*>(buffer), &size) == 0;
    plat::reg_close_key(key);
    if (!read || (type != plat::kRegSz && type != plat::kRegMultiSz && type != plat::kRegExpandSz)) return "";
    return buffer;  // a multi-string's first
}

// The filter must be set before the walk, which delivers the values to ReadValue from inside this
// constructor. Only the pointer is kept, so the text has to outlive the reader.
SerialWin2KHardwareResourceViewer::SerialWin2KHardwareResourceViewer(const char* serviceFilter)
    : filter_(serviceFilter) {
    WalkRegistry(plat::kHkeyLocalMachine, kEnumRoot);
}

void SerialWin2KHardwareResourceViewer::ReadValue(const char* keyPath, const char*, const uint8_t* data,
                                                  uint32_t length, uint32_t type) {
    if (type != hrv::kRegResourceListType) return;
    const std::string path = keyPath ? keyPath : "";
    std::string display, service, driver;
    if (filter_) {
        // The resource list sits in a "Control" key below the device instance, and the names are
        // read from its parent. The leading backslash keeps "CurrentControlSet" in the root path
        // from matching.
        if (path.find("\\Control") == std::string::npos) return;
        const std::string instance = path.substr(0, path.rfind('\\'));
        service = RegistryText(instance, "Service");
        if (service != filter_) return;
        const std::string mfg = RegistryText(instance, "Mfg"), friendly = RegistryText(instance, "FriendlyName");
        // The hardware id is joined on because FindComPortInViewer looks for it in the
        // description. "Communications Port (COM1)" with id "ACPI\PNP0501" ends in
        // "(COM1)ACPI\PNP0501", which satisfies both of its tests.
        display = (friendly.find(mfg) == std::string::npos ? mfg + " " : "") + friendly +
                  RegistryText(instance, "HardwareId");
        driver = RegistryText(instance, "Driver");
    }
    auto* device = new (std::nothrow) HrvDevice;
    if (!device) return;
    dlfw::copy_text(device->Name, kHrvTextSize, display.c_str());
    dlfw::copy_text(device->Description, kHrvTextSize, display.c_str());
    dlfw::copy_text(device->KeyName, kHrvTextSize, service.c_str());
    dlfw::copy_text(device->KeyPath, kHrvTextSize, driver.c_str());
    const uint32_t before = Devices.GetCount();
    hrv::AddOwned(Devices, device);
    // An unchanged count means the list did not take the device, so it must not be touched any
    // more.
    if (Devices.GetCount() == before) return;
    hrv::DecodeResourceList(data, length, device->Resources, false);
}

// The base constructor has filled Devices by now. FindInfraredComName compares the whole
// description, so it must be the bare port name; "-DNF-" can equal none.
SerialWin95HardwareResourceViewer::SerialWin95HardwareResourceViewer(const char* classFilter)
    : Win95HardwareResourceViewer(classFilter) {
    if (std::strcmp(classFilter, "Infrared") != 0) return;
    for (uint32_t i = 0; i < Devices.GetCount(); ++i) {
        HrvDevice* d = *Devices.At(i);
        const std::string name = RegistryText(std::string("Enum\\") + d->KeyName, "VirtualComPortName");
        dlfw::copy_text(d->Description, kHrvTextSize, name.empty() ? "-DNF-" : name.c_str());
    }
}

SerialViewAgent::SerialViewAgent() {
    VHardwareResourceViewer probe;
    if (probe.IsWin2000() || probe.IsWinXP()) {
        Viewers[0] = new (std::nothrow) SerialWin2KHardwareResourceViewer("Serial");
        Viewers[3] = new (std::nothrow) SerialWin2KHardwareResourceViewer("SMCIRDA");
    } else if (probe.IsNT4()) {
        Viewers[0] = new (std::nothrow) WinNTHardwareResourceViewer("Serial");
    } else if (probe.IsWin9x()) {
        Viewers[0] = new (std::nothrow) SerialWin95HardwareResourceViewer("Ports");
        Viewers[1] = new (std::nothrow) SerialWin95HardwareResourceViewer("Infrared");
        Viewers[2] = new (std::nothrow) SerialWin95HardwareResourceViewer("Net");
    }
    // Covers an unknown Windows family as well as a failed allocation, so slot 0 can be used
    // without a null check.
    if (!Viewers[0]) Viewers[0] = new VHardwareResourceViewer;
}

SerialViewAgent::~SerialViewAgent() {
    for (auto*& v : Viewers) {
        delete v;
        v = nullptr;
    }
}

uint32_t DeviceBase(const HrvDevice& device) {
    for (uint32_t r = 0; r < device.Resources.GetCount(); ++r) {
        const HrvResource* res = *device.Resources.At(r);
        if (res && res->Type == HrvResource::kPort) return res->Start;
    }
    return 0;
}

// The index counts from 0: index 0 looks for "(COM1)", or "Serial (Serial0)" on NT4. The closing
// parenthesis keeps COM1 from matching COM10.
uint32_t FindComPortInViewer(VHardwareResourceViewer* viewer, int index, int32_t* kind) {
    *kind = 0;
    if (!viewer) return 0;
    char pattern[32];
    const bool nt4 = viewer->IsNT4(), win9x = viewer->IsWin9x(), win2000 = viewer->IsWin2000();
    if (nt4) std::snprintf(pattern, sizeof pattern, "Serial (Serial%d)", index);
    else std::snprintf(pattern, sizeof pattern, "(COM%d)", index + 1);
    uint32_t base = 0;
    bool taken = false;
    for (uint32_t i = 0; i < viewer->Devices.GetCount(); ++i) {
        const HrvDevice* d = *viewer->Devices.At(i);
        if (!d) continue;
        const char* name = d->Description;
        const char* info1 = d->HardwareId;
        int match = -1;  // the kind it sets
        if (win9x) {
            if (has(name, pattern) && has(info1, "PNP05")) match = 0;
            else if (has(name, pattern) && has(info1, "SMCF0")) match = 1;
        } else if (win2000) {
            // The id is part of the name here, so both tests read the name. The SMCF0 test does
            // not look at the COM number and can match at any index.
            if (has(name, pattern) && has(name, "PNP05")) match = 0;
            else if (has(name, "SMCF0")) match = 1;
        } else if (nt4) {
            if (std::strcmp(name, pattern) == 0) match = *kind;
        } else {
            if (has(name, pattern)) match = 0;
            else if (has(name, "SMC")) match = 1;
        }
        if (match < 0) continue;
        *kind = match;
        // The base of the first match that has one; the kind of the last.
        const uint32_t b = DeviceBase(*d);
        if (!taken && b) base = b, taken = true;
    }
    return base;
}

// Index 3 looks for exactly "COM4", the form the Windows 9x infrared reader puts in the
// description.
bool FindInfraredComName(VHardwareResourceViewer* viewer, int index) {
    if (!viewer || !viewer->IsWin9x()) return false;
    char pattern[16];
    std::snprintf(pattern, sizeof pattern, "COM%d", index + 1);
    for (uint32_t i = 0; i < viewer->Devices.GetCount(); ++i) {
        const HrvDevice* d = *viewer->Devices.At(i);
        if (d && std::strcmp(d->Description, pattern) == 0) return true;
    }
    return false;
}

// Gives the first nonzero base of a device whose name and hardware id fit the same pair. The kind
// becomes 1 as soon as the list holds a device, even if none fits, so a caller must judge by the
// base; with a null viewer or on NT4 it is left untouched.
uint32_t FindInfraredPortInViewer(VHardwareResourceViewer* viewer, int32_t* kind) {
    if (!viewer || viewer->IsNT4()) return 0;
    static const char* const kPairs[][2] = {{"SMC IrCC", "SMCF0"}, {"PnP", "PNP05"}, {"IrDA", "NSC60"}};
    uint32_t base = 0;
    for (uint32_t i = 0; i < viewer->Devices.GetCount(); ++i) {
        const HrvDevice* d = *viewer->Devices.At(i);
        if (!d) continue;
        *kind = 1;
        for (const auto& pair : kPairs)
            if (!base && has(d->Description, pair[0]) && has(d->HardwareId, pair[1])) base = DeviceBase(*d);
    }
    return base;
}

namespace {

// The devices whose "Class" value is "Infrared", by their DeviceDesc.
class InfraredClassReader : public VHardwareResourceViewer {
public:
    // The list of finds is ready although it is declared last: members are constructed before the
    // constructor's body runs the walk.
    InfraredClassReader() { WalkRegistry(plat::kHkeyLocalMachine, kEnumRoot); }
    void ReadValue(const char* keyPath, const char* valueName, const uint8_t* data, uint32_t length,
                   uint32_t type) override {
        if (type != plat::kRegSz || !valueName || std::strcmp(valueName, "Class") != 0) return;
        // Registry data need not end in a zero, so the length bounds the text. The whole value
        // must match.
        if (std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), length)) !=
            "Infrared")
            return;
        const std::string desc = RegistryText(keyPath ? keyPath : "", "DeviceDesc");
        if (!desc.empty()) found.push_back(desc);
    }
    std::vector<std::string> found;
};

}  // namespace

std::vector<std::string> InfraredDevicesByClass() {
    VHardwareResourceViewer probe;
    if (!probe.IsWin2000() && !probe.IsWinXP()) return {};
    InfraredClassReader reader;
    return reader.found;
}

}  // namespace serdl

// The infrared service is asked only when the serial ports gave no base. That second lookup resets
// the kind, so the kind always belongs to the viewer asked last.
uint32_t GetComPortBase(int index, int32_t* kind) {
    serdl::SerialViewAgent agent;
    uint32_t base = serdl::FindComPortInViewer(agent.Viewers[0], index, kind);
    if (!base && agent.Viewers[3]) base = serdl::FindComPortInViewer(agent.Viewers[3], index, kind);
    return base;
}

bool IsInfraredComPort(int index) {
    serdl::SerialViewAgent agent;
    return serdl::FindInfraredComName(agent.Viewers[1], index);
}

// Slot 2 is filled on Windows 9x only; elsewhere this gives 0 and leaves the caller's kind alone.
uint32_t GetInfraredPortBase(int32_t* kind) {
    serdl::SerialViewAgent agent;
    return serdl::FindInfraredPortInViewer(agent.Viewers[2], kind);
}
