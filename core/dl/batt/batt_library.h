// The battery module's library: the power status, the eight battery records
// by BIOS position, their inventory lines and configuration items, and one
// device per battery present.
#pragma once
#include <cstdint>

#include "batt_state.h"
#include "dl_library.h"

class BatteryDiagnosticLibrary : public DiagnosticLibrary {
public:
    BatteryDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                             DLReply* reply);
    bool Identify() override;

    bool ReadBatteries();
    void AddBatteryInventory();
    bool IdentifyBatteries();

    const plat::PowerStatus& PowerStatus() const { return state_.power; }
    const BatteryRecord& Record(int i) const { return state_.records[i]; }

private:
    void ReadEnergyCtl();
    void SaveCfgItem(uint8_t number, uint32_t keyId, const char* value);

    BatteryState state_;
    bool energyFailed_ = false;
    int32_t rootIndex_ = -1;
};
