// The adapter queries: medium, link speed, connection state, permanent
// address and frame counters of one interface, through the platform's
// network layer (rtnetlink and ethtool on the host); the EEPROM words and
// their checksum; the "3C90" adapter's register-window probe.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "net_records.h"

namespace net {

// One interface's driver, as the Ethernet and Token Ring query classes
// reach it; an empty or unknown name answers nothing.
class AdapterQueries {
public:
    explicit AdapterQueries(const std::string& interface_name);
    bool open() const { return open_; }
    // 6 Ethernet, 9 Token Ring, 15 FDDI, 1 other; 0 when the query fails.
    int32_t Medium();
    // Units of 100 bit/s; 0 when unknown.
    uint32_t LinkSpeed();
    // False only when the driver answers and reports no carrier.
    bool Connected();
    bool PermanentAddress(uint8_t out[6]);
    // Counters in the stored order: those of the kernel's standard set from
    // it, the rest from the driver's own counters by the names drivers give
    // them (every one by name where the machine has no standard set). A
    // counter found nowhere stays unknown. True when any was found.
    bool EthernetCounters(CounterSet<kEthernetCounters>* out);
    bool TokenRingCounters(CounterSet<kTokenRingCounters>* out);

private:
    std::string name_;
    bool open_ = false;
};

// Medium, address, speed, state and counters into the record.
void RefreshNdisData(AdapterRecord& a);

// The EEPROM of an adapter: words as the driver reads them.
class AdapterEeprom {
public:
    explicit AdapterEeprom(const std::string& interface_name) : name_(interface_name) {}
    bool Read();
    // After a failed Read: the driver says the adapter has no EEPROM (its
    // length is 0), rather than failing to read one.
    bool Absent() const { return absent_; }
    const std::vector<uint16_t>& words() const { return words_; }
    // The 16-bit sum of the first word-count words must be BABAh; the
    // adapter section's "EEPROMSize" of the settings file (1-255) replaces
    // the count the driver gave.
    bool Checksum(const std::string& section, const char* settings_file) const;
    static bool ChecksumOf(const std::vector<uint16_t>& words, unsigned size_setting);
    // What the checksum covers: the word count and their sum; false when the
    // count is 0 or more than the EEPROM holds.
    bool Sum(const std::string& section, const char* settings_file, size_t* count, uint16_t* sum) const;
    static bool SumOf(const std::vector<uint16_t>& words, unsigned size_setting, size_t* count, uint16_t* sum);

private:
    std::string name_;
    std::vector<uint16_t> words_;
    bool absent_ = false;
};

constexpr uint16_t kEepromSum = 0xBABA;

// The "3C90" probe: selects register window 1 (word 0801h to base + 0Eh)
// and reads base + 0Ah. Only on a machine whose ports are models: on a
// real one nothing is written and the probe fails.
bool Probe3c90(uint16_t io_base, uint8_t* window1);

}  // namespace net
