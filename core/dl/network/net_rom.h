// The adapter ROM and MAC address test: a plausible address, the EEPROM
// checksum, the station's record of addresses seen, the unit's
// manufacturing record and the allowed vendor prefixes.
#pragma once
#include <memory>
#include <string>

#include "net_test_base.h"

// "%02X" of the six address bytes, run together.
std::string MacKey(const uint8_t mac[6]);
bool MacIsPlausible(const uint8_t mac[6]);
// Whether the prefix matches one of [Network] "%dMAC"; an empty entry
// matches nothing; no entries at all let every address through.
bool MacInAllowedRange(const uint8_t mac[6]);
// The station's address file: false when the address was already there.
// "MAXMAC" below the count drops the oldest entries to make room.
bool RecordStationMac(const std::string& file, const std::string& key);
bool StationHasMac(const std::string& file, const std::string& key);

class NetROMTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;
    const ZVXCheckBox* VerifyMacBox() const { return verifyMac_.get(); }

protected:
    bool AddControls() override;

private:
    // 1 the checksum holds, 0 a failure (code 4), -1 not checked; the log
    // says which.
    int32_t CheckEeprom(const net::AdapterRecord& a, bool factory);
    void Note(uint32_t id, const std::string& detail = {});
    std::unique_ptr<ZVXCheckBox> verifyMac_, verifyRange_;
};
