/*
 * Reads the batteries at identification, lists them in the inventory and creates a device for each
 * one present. ReadBatteries fills the shared state first, from the power status, the energy
 * control module and the BIOS. AddBatteryInventory and the device loop of IdentifyBatteries then
 * work from that state alone, so the read has to come before both. When the read fails, neither
 * inventory lines nor devices are made, but identification still counts as done.
 */
#include "batt_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "batt_bios.h"
#include "batt_device.h"
#include "batt_ids.h"
#include "batt_roster.h"
#include "energyctl.h"
#include "platform/modules.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

bool IsNt4() { return IsWindowsVersion(ZVX_WIN_NT4); }

// Joins two bytes with the high one first: 0x12, 0x34 gives 0x1234.
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

BatteryDiagnosticLibrary::BatteryDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                                   DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kBattAreaUnits) {
    // All zero, not the status's own "unknown" defaults: NT 4.0 reads no
    // power status, and its inventory shows this one.
    std::memset(&state_.power, 0, sizeof state_.power);
}

// The batteries are identified only while the test parameter area is locked, and the area is
// unlocked only if this call locked it.
bool BatteryDiagnosticLibrary::Identify() {
    const bool identified = DiagnosticLibrary::Identify();
    const bool locked = LockTestParameterArea();
    if (identified && locked) IdentifyBatteries();
    if (locked) UnlockTestParameterArea();
    return identified && locked;
}

// Fills the chemistry and designed capacity of record 0. The buffer starts as zeros, so without
// the module or its functions the chemistry stays empty and the capacity 0. Only a read that fails
// after a successful open sets energyFailed_; a battery that does not open is no error.
void BatteryDiagnosticLibrary::ReadEnergyCtl() {
    uint8_t info[kExtBatteryInformationSize] = {};
    if (const plat::Instance lib = plat::module_load(kEnergyCtlName)) {
        auto open = reinterpret_cast<EnergyOpenBatteryFn>(plat::module_symbol(lib, "OpenBattery"));
        auto close = reinterpret_cast<EnergyCloseBatteryFn>(plat::module_symbol(lib, "CloseBattery"));
        auto read = reinterpret_cast<EnergyGetExtBatteryInformationFn>(plat::module_symbol(lib, "GetExtBatteryInformation"));
        if (open && open() == 0 && read && read(info) != 0) energyFailed_ = true;
        if (close) close();
        plat::module_free(lib);
    }
    // Four characters go into a field of eight that starts as zeros, which keeps the text
    // zero-ended.
    std::memcpy(state_.records[0].chemistry, info + kExtBatteryChemistryOffset, 4);
    std::memcpy(&state_.records[0].designedCapacity, info + kExtBatteryDesignedOffset, 4);
}

// Returns false when the power status, the energy control read or a BIOS status call fails, and
// the caller then drops the whole inventory. A BIOS service that does not open is no failure: the
// record made from the power status stands by itself.
bool BatteryDiagnosticLibrary::ReadBatteries() {
    CBiosAccess bios;
    energyFailed_ = false;
    if (!IsNt4()) {
        if (!plat::get_system_power_status(&state_.power)) return false;
        // Numbered 1 as well when no BIOS finds it, so the host's battery
        // reads "Battery 1" as the BIOS would have named it.
        if (state_.power.battery_flag != 128) state_.records[0].state = 1, state_.records[0].number = 1;
        ReadEnergyCtl();
        if (energyFailed_) return false;
    }
    if (!bios.IsOpen()) return true;

    // Counts only the positions that answer. If the first and third do, they become batteries 1
    // and 2 at addresses 0x30 and 0x34.
    uint8_t number = 1;
    for (int i = 0; i < kBattPositions; ++i) {
        BatteryRecord& rec = state_.records[i];
        const auto address = static_cast<uint8_t>(kBattFirstAddress + 2 * i);
        const uint8_t presence = kCmdPresence;
        uint8_t reply[6] = {};
        // Starts nonzero so that the first attempt is made; up to ten follow until the BIOS
        // returns 0.
        uint8_t ah = 1;
        for (int attempt = 0; attempt < 10 && ah != 0; ++attempt)
            ah = bios.CallBatteryFunction(0, address, 1, 2, &presence, reply);
        if (ah != 0) {
            // This also overrides the state that the power status gave record 0: once the BIOS
            // service is open, its answer decides.
            rec.state = rec.statusByte = rec.charge = kBattAbsent;
            continue;
        }
        std::memcpy(rec.presence, reply, 2);

        plat::BiosRegs r;
        // The status call takes the running number, while the command channel takes the address.
        const uint32_t failed = bios.StatusCall(kSubStatus, number, &r);
        rec.number = number++;
        rec.address = address;
        if (failed) return false;
        // Bit 0 of the flags is the carry flag and the masked byte is AH; both must be clear
        // before the registers are used. Otherwise the record keeps the state it had, which for a
        // record not yet filled is absent.
        if ((r.eflags & 1) == 0 && (r.eax & 0xFF00) == 0) {
            rec.state = static_cast<uint8_t>(r.ebx >> 8);
            rec.statusByte = static_cast<uint8_t>(r.ebx);
            rec.charge = static_cast<uint8_t>(r.ecx);
        }
        // Each pair holds a pointer to the record's array, so the loop writes into the record
        // itself. A command that fails leaves its three values at zero.
        for (auto [cmd, values] : {std::pair{kCmd10, rec.values10}, std::pair{kCmd9, rec.values9}}) {
            const uint8_t command = cmd;
            if (bios.CallBatteryFunction(0, address, 1, 6, &command, reply) != 0) continue;
            for (int v = 0; v < 3; ++v) values[v] = Be16(reply + 2 * v);
        }
        const uint8_t in13[2] = {kCmd12, 13}, in48[2] = {kCmd12, 48};
        if (bios.CallBatteryFunction(0, address, 1, 2, in13, reply) == 0) std::memcpy(rec.reply12a, reply, 2);
        if (bios.CallBatteryFunction(0, address, 1, 2, in48, reply) == 0) std::memcpy(rec.reply12b, reply, 2);
    }
    const int found = number - 1;
    // NT 4.0 has no power status to give a life percentage, so the mean of the BIOS charges stands
    // in: 80 and 61 give 70. The test for a found battery also keeps the division from dividing by
    // zero.
    if (IsNt4() && found > 0) {
        unsigned sum = 0;
        for (int i = 0; i < found; ++i) sum += state_.records[i].charge;
        state_.power.battery_life_percent = static_cast<uint8_t>(sum / unsigned(found));
    }
    return true;
}

// The section name is built from a fixed word and the number, as in "Battery 1", while the key
// comes from the string table.
void BatteryDiagnosticLibrary::SaveCfgItem(uint8_t number, uint32_t keyId, const char* value) {
    char section[kBattTextSize], key[kBattTextSize] = {};
    std::snprintf(section, sizeof section, "%s%u", "Battery ", unsigned(number));
    LoadModuleString(keyId, key, sizeof key);
    SaveCfgVerificationItemEx(section, key, value);
}

// Adds the power source, life and status lines first, then the lines of each record that is not
// absent. It only reads the state, so ReadBatteries must have run.
void BatteryDiagnosticLibrary::AddBatteryInventory() {
    const bool nt4 = IsNt4();
    // A line status the system cannot tell (255) is no claim of battery power.
    const uint8_t line = state_.power.ac_line_status;
    const uint32_t source = nt4 || line == 255 ? IDS_UNKNOWN_SOURCE : line == 1 ? IDS_AC : IDS_DC;
    char text[kBattTextSize] = {};
    LoadModuleString(source, text, sizeof text);
    AddInspectItemIdText(kBattCategory, false, IDS_POWER_SOURCE, text, 0);
    char value[2 * kBattTextSize];
    // 255 means the percentage is unknown, and the line is then left out.
    if (state_.power.battery_life_percent != 255) {
        std::snprintf(value, sizeof value, "%-3u%%", unsigned(state_.power.battery_life_percent));
        AddInspectItemIdText(kBattCategory, false, IDS_LIFE_PERCENT, value, 1);
    }
    // Cleared because the buffer still holds the power source; a flag without a text then shows an
    // empty status.
    text[0] = '\0';
    if (const uint32_t id = BatteryStatusTextId(state_.power.battery_flag)) LoadModuleString(id, text, sizeof text);
    AddInspectItemIdText(kBattCategory, false, IDS_BATTERY_STATUS, text, 1);

    char battery[kBattTextSize] = {}, chemistry[kBattTextSize] = {}, capacity[kBattTextSize] = {};
    LoadModuleString(IDS_BATTERY, battery, sizeof battery);
    LoadModuleString(IDS_CHEMISTRY, chemistry, sizeof chemistry);
    LoadModuleString(IDS_CHARGE_CAPACITY, capacity, sizeof capacity);
    for (const BatteryRecord& rec : state_.records) {
        if (rec.state == kBattAbsent) continue;
        char label[kBattTextSize];
        std::snprintf(label, sizeof label, "%s %-2u", battery, unsigned(rec.number));
        if (rec.state & 1) {
            LoadModuleString(IDS_PRESENT, text, sizeof text);
            AddInspectItemTexts(kBattCategory, false, label, text, 2);
            // The chemistry and capacity come from the energy control module, which is not read on
            // NT 4.0.
            if (!nt4) {
                std::snprintf(value, sizeof value, "%s: %s", chemistry, rec.chemistry);
                AddInspectItemTexts(kBattCategory, false, "", value, 0);
                SaveCfgItem(rec.number, IDS_CHEMISTRY, rec.chemistry);
                std::snprintf(value, sizeof value, "%s: %u (milli-Watt Hour)", capacity, unsigned(rec.designedCapacity));
                AddInspectItemTexts(kBattCategory, false, "", value, 0);
                SaveCfgItem(rec.number, IDS_CHARGE_CAPACITY, std::to_string(rec.designedCapacity).c_str());
                if (rec.PermanentFailure()) AddInspectItemTextId(kBattCategory, false, "", IDS_PERMANENT_FAILURE_SET, 0);
            }
        } else {
            LoadModuleString(IDS_NOT_PRESENT, text, sizeof text);
            AddInspectItemTexts(kBattCategory, false, label, text, 2);
        }
        // Bit 1 is tested apart from bit 0, so the calibration note can follow either of the two
        // lines above.
        if (rec.state & 2) AddInspectItemTextId(kBattCategory, false, "", IDS_NEEDS_CALIBRATION, 0);
    }
}

// Returns true when the read failed or no battery is present; otherwise the result is that of the
// last device identified.
bool BatteryDiagnosticLibrary::IdentifyBatteries() {
    bool result = true;
    if (!ReadBatteries()) return true;
    AddBatteryInventory();
    bool rooted = false;
    for (const BatteryRecord& rec : state_.records) {
        if (rec.state == kBattAbsent || !(rec.state & 1)) continue;
        char description[16], title[kBattTextSize] = {}, stem[kBattTextSize] = {};
        std::snprintf(description, sizeof description, "%u", unsigned(rec.number));
        const int32_t id = GetNextDeviceId();
        // Without a free device id this battery gets no device, and the loop goes on to the next.
        if (id < 0) continue;
        // Numbered as its inventory line and its keyword are, so that the
        // outputs of a run tell two batteries apart.
        char word[kBattTextSize] = {};
        LoadModuleString(IDS_BATTERY, word, sizeof word);
        std::snprintf(title, sizeof title, "%s %u", word, unsigned(rec.number));
        // Each battery its own keyword (BATT1, BATT2, ... by its number), or
        // they would share one section of VN_REM.INI and a remote list could
        // name only one of them.
        LoadModuleString(IDS_KEY_BATT, stem, sizeof stem);
        const std::string keyword = NumberedKeyword(stem, rec.number);
        // The group node waits for the first battery that gets a device, so a machine without one
        // shows no empty group.
        if (!rooted) {
            rootIndex_ = AddGroupNode(kBattCategory, AddModuleMessage(IDS_BATTERY_UNITS, nullptr));
            rooted = true;
        }
        auto* device = new BatteryDevice(title, description, keyword.c_str(), id, this, rootIndex_, rec.number, rec.address,
                                         kBatteryTests);
        SetDevice(device, id);
        // The device is identified only if the library really holds it under this id.
        if (GetDevice(id) == device) result = device->Identify();
    }
    return result;
}
