#include "par_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "hrv.h"
#include "par_device.h"
#include "par_ids.h"
#include "par_port.h"
#include "platform/registry.h"
#include "superio.h"
#include "zvx_eng.h"

namespace {

constexpr const char* kAdapters = "Hardware\\Description\\System\\MultifunctionAdapter";
constexpr size_t kConfigurationBaseOffset = 20;
// Init high and the printer selected, nothing strobed.
constexpr uint8_t kIdleControl = 0x0C;

bool Accepted(uint16_t base) {
    for (uint16_t b : kParBases)
        if (b == base) return true;
    return false;
}

}  // namespace

ParallelDiagnosticLibrary::ParallelDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                                     DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kParAreaUnits) {}

bool ParallelDiagnosticLibrary::Initialize() {
    firstPort_ = 1;
    return DiagnosticLibrary::Initialize();
}

void ParallelDiagnosticLibrary::SaveCfgItem(uint32_t sectionId, uint32_t keyId, const char* value) {
    char section[kParTextSize] = {}, key[kParTextSize] = {};
    LoadModuleString(sectionId, section, sizeof section);
    LoadModuleString(keyId, key, sizeof key);
    SaveCfgVerificationItemEx(section, key, value);
}

void ParallelDiagnosticLibrary::SaveCfgItemId(uint32_t sectionId, uint32_t keyId, uint32_t valueId) {
    char value[kParTextSize] = {};
    LoadModuleString(valueId, value, sizeof value);
    SaveCfgItem(sectionId, keyId, value);
}

void ParallelDiagnosticLibrary::RecordCardBridge() {
    // Found when the location comes back nonzero; the status is not looked at.
    uint16_t location = 0;
    Zvx_PCIUnitSearch(kTiVendor, kTi1620, 0, &location);
    if (location) return SaveCfgItemId(IDS_CFG_PCMCIA, IDS_CFG_CARD_NAME, IDS_TI_1620);
    location = 0;
    Zvx_PCIUnitSearch(kTiVendor, kTi1520, 0, &location);
    if (location) SaveCfgItemId(IDS_CFG_PCMCIA, IDS_CFG_CARD_NAME, IDS_TI_1520);
}

void ParallelDiagnosticLibrary::SenseCable() {
    BoardOut(kCableSenseControl, static_cast<uint8_t>(BoardIn(kCableSenseControl) | 0x01));
    if ((BoardIn(kCableSenseStatus) & 0x01) == 0) SaveCfgItem(IDS_CFG_CABLE_SECTION, IDS_CFG_CABLE_KEY, "1");
}

bool ParallelDiagnosticLibrary::Identify() {
    const bool identified = DiagnosticLibrary::Identify();
    const bool orvex = IsOrvex();
    const bool locked = LockTestParameterArea();
    if (!identified || !locked) {
        // A lock had is given back: a module that keeps it stops every other.
        if (locked) UnlockTestParameterArea();
        return false;
    }
    bool result = true;

    int32_t count = 0;
    SaveCfgItem(IDS_CFG_PARALLEL, IDS_CFG_PORT_COUNT, "0");
    RecordCardBridge();

    TestItemRecord group{};
    group.Reserved = 1;
    group.CategoryMask = kParCategory;
    group.UserLevelMask = 0xFFFFFFFFu;
    group.ItemPrefix = AddModuleMessage(IDS_PARALLEL_GROUP, nullptr);
    group.Parent = -1;
    const int32_t groupIndex = AddTestItemEx(sizeof group, group);

    SenseCable();

    for (int index = 0; index < kParPortIndexes; ++index) {
        const uint16_t base = orvex ? ReadRegistryParallelBase(index) : FindParallelPortBase(index);
        if (!Accepted(base)) continue;
        const int32_t number = index + 1;
        AddParallelPortInventory(*this, base, number);
        ++count;
        std::unique_ptr<IOController> controller(DetectIOController());
        if (controller) controller->SetParallelBase(base);

        // What the registers held, to give them back after the tests; the
        // kernel's driver lets them be read only while the port is held.
        // A port that cannot be read gets the idle state back instead.
        uint8_t control = kIdleControl, data = 0;
        {
            LptClaim claim(base);
            LptAccess port(base);
            if (!claim.Busy()) {
                port.Read(plat::kLptControl, &control);
                port.Read(plat::kLptData, &data);
            }
        }

        char title[kParTextSize] = {}, keyword[kParTextSize] = {};
        LoadModuleString(IDS_PARALLEL_PORT, title, sizeof title);
        LoadModuleString(IDS_KEY_LPT, keyword, sizeof keyword);
        std::snprintf(title + std::strlen(title), sizeof title - std::strlen(title), "%d", number);
        std::snprintf(keyword + std::strlen(keyword), sizeof keyword - std::strlen(keyword), "%d", number);

        const int32_t id = GetNextDeviceId();
        if (id == -1) {
            result = false;
            continue;
        }
        auto* device = new ParallelDevice(title, controller ? controller->GetName() : "", keyword, id, this, groupIndex);
        SetDevice(device, id);
        if (!GetDevice(id)) {
            result = false;
            continue;
        }
        device->SetErrorFamily(kParErrorFamily);
        device->SetController(controller.release());
        device->SetBase(base);
        device->SetPortNumber(number);
        device->SetControlValue(control);
        device->SetDataValue(data);
        SaveCfgItem(IDS_CFG_PARALLEL, IDS_CFG_PORT_COUNT, std::to_string(count).c_str());
        result = device->Identify();
    }

    AddInspectBlankLines(kParCategory, false, 1);
    UnlockTestParameterArea();
    return result;
}

void AddParallelPortInventory(ParallelDiagnosticLibrary& library, uint16_t base, int32_t number) {
    uint32_t label = 0;
    if (library.IsFirstPort()) {
        label = IDS_LPT_PORTS;
        library.ClearFirstPort();
    }
    char lpt[kParTextSize] = {}, address[kParTextSize] = {}, format[kParTextSize] = {};
    library.LoadModuleString(IDS_LPT, lpt, sizeof lpt);
    library.LoadModuleString(IDS_ADDRESS, format, sizeof format);
    std::snprintf(address, sizeof address, format, base);
    char value[2 * kParTextSize];
    std::snprintf(value, sizeof value, "%s %d", lpt, number);
    library.AddInspectItemIdText(kParPortCategory, false, label, value, 0);
    std::snprintf(value, sizeof value, "%s %d %s", lpt, number, address);
    library.AddInspectItemIdText(kParCategory, false, label, value, 0);
}

uint16_t FindParallelPortInViewer(const VHardwareResourceViewer& viewer, int index) {
    char first[64] = {}, second[64] = {};
    if (viewer.IsNT4()) {
        std::snprintf(first, sizeof first, "Parport (ParallelPort%d)", index);
    } else if (viewer.IsWin9x() || viewer.IsWin2000() || viewer.IsWinXP()) {
        std::snprintf(first, sizeof first, "(LPT%d)", index + 1);
        std::snprintf(second, sizeof second, "PNP04");
    }
    const TTypeList<HrvDevice*>& devices = viewer.Devices;
    for (uint32_t i = 0; i < devices.GetCount(); ++i) {
        const HrvDevice* d = *devices.At(i);
        if (!d) continue;
        bool match;
        // The 9x and NT 4 readers name a device in its description.
        if (viewer.IsWin9x()) match = std::strstr(d->Description, first) && std::strstr(d->HardwareId, second);
        else if (viewer.IsWin2000()) match = std::strstr(d->Name, first) && std::strstr(d->Name, second);
        else if (viewer.IsWinXP()) match = std::strstr(d->Name, first) != nullptr;
        else match = std::strcmp(d->Description, first) == 0 || std::strcmp(d->Description, second) == 0;
        if (!match) continue;
        for (uint32_t r = 0; r < d->Resources.GetCount(); ++r) {
            const HrvResource* res = *d->Resources.At(r);
            if (res && res->Type == HrvResource::kPort) return static_cast<uint16_t>(res->Start);
        }
    }
    return 0;
}

uint16_t FindParallelPortBase(int index) {
    HardwareResourceViewAgent agent;
    return agent.Viewer ? FindParallelPortInViewer(*agent.Viewer, index) : 0;
}

uint16_t ReadRegistryParallelBase(int index) {
    uint32_t adapters = 0;
    if (!GetNumberOfKeys(plat::kHkeyLocalMachine, kAdapters, &adapters) || adapters == 0) return 0;
    for (uint32_t n = 0; n < adapters; ++n) {
        const std::string adapter = std::string(kAdapters) + "\\" + std::to_string(n);
        char identifier[4096] = {};
        GetRegistryStringEx(plat::kHkeyLocalMachine, adapter.c_str(), "Identifier", identifier, sizeof identifier);
        if (!std::strstr(identifier, "ISA")) continue;
        // Only the first ISA adapter is examined, whatever it holds.
        const std::string controllers = adapter + "\\ParallelController";
        uint32_t count = 0;
        if (!GetNumberOfKeys(plat::kHkeyLocalMachine, controllers.c_str(), &count) || count <= uint32_t(index))
            return 0;
        uint8_t data[4096] = {};
        const std::string key = controllers + "\\" + std::to_string(index);
        if (!GetRegistryStringEx(plat::kHkeyLocalMachine, key.c_str(), "Configuration Data", reinterpret_cast<char*>(data),
                                 sizeof data))
            return 0;
        uint32_t v = 0;
        std::memcpy(&v, data + kConfigurationBaseOffset, sizeof v);
        return static_cast<uint16_t>(v);
    }
    return 0;
}
