// The battery module's library: the power status, the eight battery records
// by BIOS position, their inventory lines and configuration items, and one
// device per battery present.
#pragma once
#include <array>
#include <cstdint>

#include "dl_library.h"
#include "platform/power.h"

struct BatteryRecord {
    uint8_t state = 255;  // 255 absent; else bit 0 present, bit 1 needs calibration
    uint8_t statusByte = 0;
    uint8_t charge = 0;
    uint16_t values9[3] = {};
    uint16_t values10[3] = {};
    char chemistry[8] = {};  // 4 characters, zero-ended
    uint8_t presence[2] = {};
    uint8_t reply12a[2] = {};
    uint8_t reply12b[2] = {};
    uint8_t number = 0;
    uint8_t address = 0;
    uint32_t designedCapacity = 0;  // mWh

    bool PermanentFailure() const { return (presence[1] & 0x80) != 0; }
};

class BatteryDiagnosticLibrary : public DiagnosticLibrary {
public:
    BatteryDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                             DLReply* reply);
    bool Identify() override;

    bool ReadBatteries();
    void AddBatteryInventory();
    bool IdentifyBatteries();

    const plat::PowerStatus& PowerStatus() const { return power_; }
    const BatteryRecord& Record(int i) const { return records_[i]; }

private:
    void ReadEnergyCtl();
    void SaveCfgItem(uint8_t number, uint32_t keyId, const char* value);

    plat::PowerStatus power_{};
    std::array<BatteryRecord, 8> records_{};
    bool energyFailed_ = false;
    int32_t rootIndex_ = -1;
};

// "%u (milli-Watt Hour)" style values and the status line's choice.
uint32_t BatteryStatusTextId(uint8_t flag);
