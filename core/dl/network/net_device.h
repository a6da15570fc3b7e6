// One listed network adapter: its node of the test tree, the tests it is
// offered and the error code the last check left.
#pragma once
#include <cstdint>
#include <vector>

#include "dl_device.h"
#include "dl_test_table.h"
#include "net_records.h"
#include "net_viewer.h"

enum class NetTestKind { Bist, Rom, Irq, Ping, MagicPacket, Cable, Speed, Led };

struct NetSelection {
    net::NetOsVersion os;
    uint32_t user_level = 0;
    bool administrator = false;
};

// The tests an adapter gets, in the order of the roster (net_roster.cpp).
std::vector<NetTestKind> SelectNetTests(const net::AdapterRecord& a, const NetSelection& s);
// The device problem check of NT 4.0 and 9x: the enumeration key's
// "Problem" value, or for an adapter the machine lists itself (no key) the
// state the network layer reports of its device. False when the key cannot
// be opened or the device is unknown; other families have nothing to check.
// present: whether the key holds the value at all.
bool ReadNetDeviceProblem(const net::AdapterRecord& a, const net::NetOsVersion& os, bool* problem,
                          bool* present = nullptr);

class NetDevice : public DiagnosticDevice {
public:
    // The adapter's record stays the library's; the table holds every test
    // an adapter may be offered, in the order they are created.
    NetDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
              DiagnosticLibrary* library, int32_t parentRecordIndex, net::AdapterRecord* adapter, DLTestTable tests);
    // Chooses the adapter's tests (SelectNetTests) and adds the rows of
    // those. An adapter offered none identifies only without a medium type.
    bool Identify() override;

    void SetErrorCode(uint32_t code) { errorCode_ = code; }
    uint16_t GetErrorCode() const { return static_cast<uint16_t>(errorCode_); }
    net::AdapterRecord* GetAdapter() const { return adapter_; }
    // What identification chose; the tests are built on it.
    const std::vector<NetTestKind>& Offered() const { return offered_; }
    bool Offers(NetTestKind kind) const;

private:
    uint32_t errorCode_ = 0;
    net::AdapterRecord* adapter_;
    DLTestTable tests_;
    std::vector<NetTestKind> offered_;
};
