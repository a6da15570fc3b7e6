/*
 * Tests the adapter's EEPROM checksum and its MAC address. Check() refreshes the record on NT,
 * then goes through the EEPROM, the address's plausibility, the station file and the allowed
 * prefixes, stopping at the first failure with its own code. The station file and prefix steps run
 * only at factory levels with their boxes ticked. Each step that really examined something sets a
 * flag, and a run where none did ends as aborted, not passed.
 */
#include "net_rom.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "net_adapter_queries.h"
#include "net_ids.h"
#include "net_state.h"
#include "net_viewer.h"
#include "platform/write_gate.h"
#include "zvx_util.h"

namespace {

std::string MacFilePath() {
    char path[1024] = {};
    GetFullTempPath(kNetMacFile, path, sizeof path);
    return path;
}

// The [MAC] keys in file order, oldest first, the count left out.
std::vector<std::string> MacKeys(const std::string& file) {
    // The file is read directly because the order of its lines stands for the age of the entries,
    // which RecordStationMac needs to choose what to drop. A file that cannot be opened gives no
    // keys.
    std::vector<std::string> keys;
    std::ifstream in(file);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        // Files with CR LF line ends leave a CR here, which would keep "[MAC]" from matching.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inside = line == "[MAC]";
            continue;
        }
        const size_t eq = line.find('=');
        if (!inside || eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        if (key != "Total") keys.push_back(key);
    }
    return keys;
}

}  // namespace

std::string MacKey(const uint8_t mac[6]) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// Rejects all zeros and anything starting with FF-FF, which includes the broadcast address.
// FF-FF-00-00-00-01 fails, while FF-00-00-00-00-01 passes.
bool MacIsPlausible(const uint8_t mac[6]) {
    bool zero = true, ones = true;
    for (int i = 0; i < 6; ++i) {
        zero = zero && mac[i] == 0;
        ones = ones && mac[i] == 0xFF;
    }
    return !zero && !ones && !(mac[0] == 0xFF && mac[1] == 0xFF);
}

bool MacInAllowedRange(const uint8_t mac[6]) {
    // The first six hex digits are the address's first three bytes, the part that names the
    // vendor.
    const std::string prefix = MacKey(mac).substr(0, 6);
    char text[64] = {};
    GetSavedZVXItemEx("Network", "NumberOfMACAddress", text, sizeof text);
    const int n = std::atoi(text);
    if (n <= 0) return true;
    for (int i = 1; i <= n; ++i) {
        char key[16], value[64] = {};
        std::snprintf(key, sizeof key, "%dMAC", i);
        GetSavedZVXItemEx("Network", key, value, sizeof value);
        // An empty entry allows nothing: it would let every address pass.
        const size_t length = std::min<size_t>(std::strlen(value), 6);
        // Only the entry's own length is compared, so "00A0" admits any address starting 00-A0.
        // The key is upper-case hex without separators, and entries must be written the same way
        // to match.
        if (length && prefix.compare(0, length, value, length) == 0) return true;
    }
    return false;
}

// Any non-empty value counts as present; RecordStationMac stores "1".
bool StationHasMac(const std::string& file, const std::string& key) {
    char value[16] = {};
    ReadIniString("MAC", key.c_str(), "", value, sizeof value, file.c_str());
    return value[0] != '\0';
}

bool RecordStationMac(const std::string& file, const std::string& key) {
    if (StationHasMac(file, key)) return false;
    int32_t total = GetSavedInt("MAC", "Total", 0, file.c_str());
    const int32_t maximum = GetSavedInt("SETTINGS", "MAXMAC", kNetDefaultMaxMac, file.c_str());
    // The oldest entries make room; the rest of the station's record stays.
    std::vector<std::string> keys = MacKeys(file);
    size_t drop = 0;
    // Drops until one place is free below the limit. With MAXMAC 3 and keys A, B, C, only A goes,
    // leaving a count of 2 that becomes 3 with the new key. A limit of 0 or less drops nothing.
    while (maximum > 0 && keys.size() - drop >= static_cast<size_t>(maximum) && drop < keys.size()) {
        // A null value removes the key.
        WriteIniString("MAC", keys[drop].c_str(), nullptr, file.c_str());
        ++drop;
    }
    // The stored count is trusted only while nothing was dropped and it is within the limit;
    // otherwise it is recounted from the keys read.
    if (total > maximum || drop) total = static_cast<int32_t>(keys.size() - drop);
    WriteIniString("MAC", "Total", std::to_string(total + 1).c_str(), file.c_str());
    WriteIniString("MAC", key.c_str(), "1", file.c_str());
    return true;
}

bool NetROMTest::CreateTestRecord() { return CreateRecord({.key2 = 3, .multiThread = true, .displayMask = kNetAllLevels}); }

bool NetROMTest::AddControls() {
    DiagnosticLibrary* library = GetLibrary();
    const net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    const std::string testIp = NetSettingsFile().Read("SETTINGS", "TESTIP");
    bool result = true;
    // The station check is offered everywhere when TESTIP is empty, else only where the adapter's
    // first address contains that text: "10.1." offers it at 10.1.4.7. Elsewhere verifyMac_ stays
    // null, which is why Check() tests the pointer first.
    if (testIp.empty() || (a && std::strstr(a->ip.first().address, testIp.c_str()))) {
        verifyMac_ = std::make_unique<ZVXCheckBox>(library, IDS_KEY_NET_VERIFY_MAC);
        result = verifyMac_->Add(IDS_NET_VERIFY_MAC_TITLE, 0, 0, kNetFactoryMask);
    }
    verifyRange_ = std::make_unique<ZVXCheckBox>(library, IDS_KEY_NET_VERIFY_RANGE);
    // Add comes before result so that this box is created even when the first one failed.
    return verifyRange_->Add(IDS_NET_VERIFY_RANGE_TITLE, 0, 0, kNetFactoryMask) && result;
}

void NetROMTest::Note(uint32_t id, const std::string& detail) {
    char text[kNetTextSize] = {};
    GetLibrary()->LoadModuleString(id, text, sizeof text);
    PostLogText((text + detail).c_str(), kNetAllLevels);
}

int32_t NetROMTest::CheckEeprom(const net::AdapterRecord& a, bool factory) {
    // Our titles name the maker by its PCI id, so the id counts as the name does.
    const bool maker = std::strstr(a.title, "Intel") || (a.pci_location && a.pci_vendor == kNetEepromMakerVendorId);
    net::AdapterEeprom eeprom(a.ndis_name);
    // The read comes before the maker test because the note for other makers also tells an absent
    // EEPROM from one without a rule.
    const bool read = eeprom.Read();
    if (!maker) {
        Note(!read && eeprom.Absent() ? IDS_NET_ROM_NO_EEPROM : IDS_NET_ROM_NO_RULE);
        return -1;
    }
    if (!read) {
        Note(eeprom.Absent() ? IDS_NET_ROM_NO_EEPROM : IDS_NET_ROM_EEPROM_UNREAD);
        // At the factory levels a maker's adapter must give its EEPROM.
        return factory ? 0 : -1;
    }
    size_t count = 0;
    uint16_t sum = 0;
    // Both the summing must succeed and the total must equal kEepromSum. The count goes into the
    // log either way, the wrong sum only on failure.
    const bool good = eeprom.Sum(a.title, NetSettingsFile().Path().c_str(), &count, &sum) && sum == net::kEepromSum;
    char detail[48];
    if (good) std::snprintf(detail, sizeof detail, "%zu", count);
    else std::snprintf(detail, sizeof detail, "%zu, %04Xh", count, unsigned(sum));
    Note(good ? IDS_NET_ROM_EEPROM_CHECKED : IDS_NET_ROM_EEPROM_WRONG, detail);
    return good ? 1 : 0;
}

int32_t NetROMTest::Check() {
    BeginCheck();
    net::AdapterRecord* a = GetNetDevice()->GetAdapter();
    if (!a) return Fail();
    const net::NetOsVersion os = net::NetOsVersion::Current();
    const bool factory = (GetLibrary()->GetUserLevel() & kFactoryLevels) != 0;
    // The refresh must come first: the address and the permanent_address flag used below are to be
    // current.
    if (os.IsNT()) net::RefreshNdisData(*a);
    // What was checked: a pass claims no more.
    bool checked = false;
    if (os.IsNT()) {
        const int32_t eeprom = CheckEeprom(*a, factory);
        if (eeprom == 0) return Fail(4);
        checked = eeprom == 1;
    } else {
        Note(IDS_NET_ROM_EEPROM_9X);
    }
    if (!MacIsPlausible(a->physical_address)) return Fail(1);
    // An address the system reports in place of the adapter's own says
    // nothing of the ROM.
    if (a->permanent_address) {
        Note(IDS_NET_ROM_ADDRESS_CHECKED, net::format_mac(*a));
        checked = true;
    }
    if (factory && verifyMac_ && verifyMac_->IsChecked()) {
        const std::string file = MacFilePath(), key = MacKey(a->physical_address);
        uint8_t record[7] = {};
        zvxROMioGetMfgProcessBytes(record);
        // A unit whose manufacturing record already matches may be tested again, so its address
        // being in the station file is no failure. With a different record, a known address means
        // a duplicate. Seven bytes are compared, one more than the MAC; the address array holds
        // eight.
        if (std::memcmp(record, a->physical_address, 7) != 0) {
            if (StationHasMac(file, key)) return Fail(2);
            // A persistent change of the unit: only where the write gate lets it.
            if (plat::gate_allows(kNetMfgRecordTarget)) zvxROMioSetMfgProcessBytes(a->physical_address);
        }
        // The result is ignored, because an address already on file is expected on a repeat test
        // of the same unit.
        RecordStationMac(file, key);
        Note(IDS_NET_ROM_STATION_CHECKED);
        checked = true;
    }
    if (factory && verifyRange_ && verifyRange_->IsChecked()) {
        if (!MacInAllowedRange(a->physical_address)) return Fail(3);
        Note(IDS_NET_ROM_RANGE_CHECKED);
        checked = true;
    }
    if (!checked) {
        Note(IDS_NET_ROM_NOTHING);
        return kNetCheckAborted;
    }
    return 1;
}
