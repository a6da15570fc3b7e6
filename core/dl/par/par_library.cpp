/*
 * Builds the parallel module's inventory and its device tree. Identify holds the lock on the test
 * parameter area while it records the card bridge and the cable, then goes through the port
 * positions. An accepted base gets its inventory lines, a controller if one is detected, a copy of
 * its control and data bytes and a ParallelDevice, which adds its own tests. Initialize has to run
 * first, because it arms the heading that goes with the first port.
 */
#include "par_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "par_device.h"
#include "par_ids.h"
#include "par_port.h"
#include "par_roster.h"
#include "par_search.h"
#include "superio.h"
#include "zvx_eng.h"

namespace {

// Init high and the printer selected, nothing strobed.
constexpr uint8_t kIdleControl = 0x0C;

// A base of 0 is not in the list, so it is turned away like any other unknown value.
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
    // The 1620 is looked for first and ends the search, so at most one bridge name is saved.
    if (location) return SaveCfgItemId(IDS_CFG_PCMCIA, IDS_CFG_CARD_NAME, IDS_TI_1620);
    location = 0;
    Zvx_PCIUnitSearch(kTiVendor, kTi1520, 0, &location);
    if (location) SaveCfgItemId(IDS_CFG_PCMCIA, IDS_CFG_CARD_NAME, IDS_TI_1520);
}

void ParallelDiagnosticLibrary::SenseCable() {
    // Sets bit 0 and writes the other bits back as they were read; the status port is looked at
    // only after this.
    BoardOut(kCableSenseControl, static_cast<uint8_t>(BoardIn(kCableSenseControl) | 0x01));
    if ((BoardIn(kCableSenseStatus) & 0x01) == 0) SaveCfgItem(IDS_CFG_CABLE_SECTION, IDS_CFG_CABLE_KEY, "1");
}

bool ParallelDiagnosticLibrary::Identify() {
    const bool identified = DiagnosticLibrary::Identify();
    const bool orvex = IsOrvex();
    // The lock is tried even when identification failed, so the two outcomes are tested separately
    // below.
    const bool locked = LockTestParameterArea();
    if (!identified || !locked) {
        // A lock had is given back: a module that keeps it stops every other.
        if (locked) UnlockTestParameterArea();
        return false;
    }
    bool result = true;

    int32_t count = 0;
    // Saved before the search, so the item exists even on a machine without a port; it is saved
    // again with the running count once a port has its device.
    SaveCfgItem(IDS_CFG_PARALLEL, IDS_CFG_PORT_COUNT, "0");
    RecordCardBridge();

    // The group comes with its first port: a machine without one has none.
    int32_t groupIndex = -1;

    SenseCable();

    for (int index = 0; index < kParPortIndexes; ++index) {
        const uint16_t base = orvex ? ReadRegistryParallelBase(index) : FindParallelPortBase(index);
        if (!Accepted(base)) continue;
        // The number follows the position and not the count: with positions 0 and 2 accepted, the
        // ports are 1 and 3 and the count is 2.
        const int32_t number = index + 1;
        AddPortInventory(base, number);
        ++count;
        // Can be null, in which case the device gets an empty description and no controller. Until
        // the release below, this pointer owns the controller and frees it when the loop moves on
        // early.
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
        // Appends the number at the terminator of the loaded text; the size passed is the space
        // left, so a long title is cut and not overrun.
        std::snprintf(title + std::strlen(title), sizeof title - std::strlen(title), "%d", number);
        std::snprintf(keyword + std::strlen(keyword), sizeof keyword - std::strlen(keyword), "%d", number);

        const int32_t id = GetNextDeviceId();
        if (id == -1) {
            result = false;
            continue;
        }
        if (groupIndex < 0) groupIndex = AddGroupNode(kParCategory, AddModuleMessage(IDS_PARALLEL_GROUP, nullptr));
        auto* device = new ParallelDevice(title, controller ? controller->GetName() : "", keyword, id, this, groupIndex,
                                          kParPortTests);
        SetDevice(device, id);
        // Asks the library for the device again to learn whether it was taken in; the setters
        // below run only if it was.
        if (!GetDevice(id)) {
            result = false;
            continue;
        }
        device->SetErrorFamily(kParErrorFamily);
        // Ownership moves to the device here, so the local pointer must not be used after this.
        device->SetController(controller.release());
        device->SetBase(base);
        device->SetPortNumber(number);
        device->SetControlValue(control);
        device->SetDataValue(data);
        SaveCfgItem(IDS_CFG_PARALLEL, IDS_CFG_PORT_COUNT, std::to_string(count).c_str());
        // Comes after the setters, so the tests are added to a device that already has its base,
        // controller and saved register bytes.
        result = device->Identify();
    }

    AddInspectBlankLines(kParCategory, false, 1);
    UnlockTestParameterArea();
    return result;
}

void ParallelDiagnosticLibrary::AddPortInventory(uint16_t base, int32_t number) {
    uint32_t label = 0;
    // Initialize sets the flag to 1 and the first port clears it, so both lines of that port carry
    // the heading and those of later ports have label 0.
    if (firstPort_) {
        label = IDS_LPT_PORTS;
        firstPort_ = 0;
    }
    char lpt[kParTextSize] = {}, address[kParTextSize] = {}, format[kParTextSize] = {};
    LoadModuleString(IDS_LPT, lpt, sizeof lpt);
    LoadModuleString(IDS_ADDRESS, format, sizeof format);
    std::snprintf(address, sizeof address, format, base);
    // Twice the usual size, because the port name and the address are joined in it.
    char value[2 * kParTextSize];
    std::snprintf(value, sizeof value, "%s %d", lpt, number);
    AddInspectItemIdText(kParPortCategory, false, label, value, 0);
    std::snprintf(value, sizeof value, "%s %d %s", lpt, number, address);
    AddInspectItemIdText(kParCategory, false, label, value, 0);
}
