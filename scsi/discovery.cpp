// Discovery of adapters, buses and units, and the platform queries.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/devices.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "scsi_internal.h"
#include "zvx_scsi.h"

namespace zvxscsi {
namespace {

constexpr uint32_t kGetInquiryData = 0x4100C;
constexpr uint32_t kInquiryDataSize = 2048;
constexpr uint8_t kBusesUnknown = 255;
constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 0x3;
constexpr uint32_t kOpenExisting = 3;

uint8_t g_bus_counts[kMaxAdapters] = {kBusesUnknown, kBusesUnknown, kBusesUnknown, kBusesUnknown,
                                      kBusesUnknown, kBusesUnknown, kBusesUnknown, kBusesUnknown};

using SupportInfoFn = uint32_t (*)();

}  // namespace

int32_t platform() { return static_cast<int32_t>(plat::os_version().platform_id); }

plat::Handle open_port(uint8_t adapter) {
    char name[24];
    snprintf(name, sizeof name, "\\\\.\\SCSI%u:", static_cast<unsigned>(adapter));
    return plat::device_open(name, kReadWrite, kShareReadWrite, kOpenExisting, 0);
}

}  // namespace zvxscsi

extern "C" {

bool IsAdministrator(void) {
    if (zvxscsi::platform() == zvxscsi::kPlatform9x) return true;
    return plat::is_administrator();
}

uint32_t GetNumberOfAdapters(void) {
    if (zvxscsi::platform() == zvxscsi::kPlatform9x) {
        plat::Instance aspi = plat::module_load(zvxscsi::kAspiLibrary);
        if (!aspi) return 0;
        auto support = reinterpret_cast<zvxscsi::SupportInfoFn>(plat::module_symbol(aspi, "GetASPI32SupportInfo"));
        uint32_t info = support ? support() : 0;
        plat::module_free(aspi);
        return info;
    }
    uint32_t count = 0;
    while (count < zvxscsi::kMaxAdapters) {
        plat::Handle port = zvxscsi::open_port(static_cast<uint8_t>(count));
        if (port == plat::kInvalidHandle) break;
        plat::device_close(port);
        ++count;
    }
    return count;
}

uint8_t GetNumberOfBuses(uint8_t adapter) {
    if (adapter >= zvxscsi::kMaxAdapters) return 1;
    uint8_t& buses = zvxscsi::g_bus_counts[adapter];
    if (zvxscsi::platform() == zvxscsi::kPlatform9x) {
        buses = 1;
        return buses;
    }
    if (buses == zvxscsi::kBusesUnknown) {
        plat::Handle port = zvxscsi::open_port(adapter);
        if (port != plat::kInvalidHandle) {
            std::vector<uint8_t> inquiry(zvxscsi::kInquiryDataSize);
            uint32_t returned = 0;
            if (plat::device_control(port, zvxscsi::kGetInquiryData, nullptr, 0, inquiry.data(),
                                     zvxscsi::kInquiryDataSize, &returned) &&
                returned > 0)
                buses = inquiry[0];
            plat::device_close(port);
        }
    }
    return buses;
}

// No transport answers in this build, so every address reads as empty.
void GetDriveInformation(DEVICE_DATA* data) {
    if (!data) return;
    data->peripheral_type = kScsiNoUnit;
    data->removable = 0;
    std::memset(data->vendor, 0, sizeof data->vendor);
    std::memset(data->product, 0, sizeof data->product);
    std::memset(data->revision, 0, sizeof data->revision);
    data->array_drive = 0;
}

}  // extern "C"
