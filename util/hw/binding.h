// The utility library's bindings to its drivers: the recorded platform kind,
// the device handles, the 9x helper library's entries and the real-mode
// exchange buffer. Written only by initialisation and uninitialisation; the
// hardware functions read them from any thread.
#pragma once
#include <cstdint>
#include <mutex>

#include "platform/sync.h"
#include "zvx_th32.h"

namespace zvx::hw {

enum : int32_t { kKindUnknown = -1, kKind9x = 1, kKindNt = 2 };

int32_t os_kind();
void set_os_kind(int32_t kind);

// Each plat::kInvalidHandle until opened.
plat::Handle nt_driver();
plat::Handle w9x_device();
plat::Handle front_panel();
plat::Handle health_driver();
// The first 32-bit word of the front panel's answer to the identify query;
// 0 when it did not answer.
uint32_t front_panel_id();

// The helper library's entries that were bound; null where one is missing.
struct Th32Entries {
    GetChassisSerialNumber32Fn get_chassis_serial_number = nullptr;
    WriteChassisSerialNumber32Fn write_chassis_serial_number = nullptr;
    WriteSerialNumberToCMOS32Fn write_serial_number_to_cmos = nullptr;
    GetSystemIdNumber32Fn get_system_id_number = nullptr;
    MapPhysicalAddress32Fn map_physical_address = nullptr;
    UnMapPhysicalAddress32Fn unmap_physical_address = nullptr;
    GetPhysicalAddrFromLinear32Fn get_physical_addr_from_linear = nullptr;
    ReadSPDBytes32Fn read_spd_bytes = nullptr;
    WriteSPDBytes32Fn write_spd_bytes = nullptr;
    SimulateRealInterrupt32Fn simulate_real_interrupt = nullptr;
    SimulateRealInterruptWithBuffer32Fn simulate_real_interrupt_with_buffer = nullptr;
};
const Th32Entries& th32();

// Binding steps of InitializeZvxUtilityDLL.
// 9x: opens the 9x device and binds the helper library; 0, 4, 6 or 7.
int32_t bind_9x();
// NT: prepares the service and opens the driver, three tries a second apart;
// on success has the driver allocate the exchange buffer's selector. False
// (after the message box) when the driver never opened.
bool bind_nt();
void open_front_panel();
void open_health_driver();
// Closes every handle, frees the helper library, the exchange buffer's
// selector and the physical mappings.
void release_all();
void release_physical_mappings();

// The 256-byte buffer that 16-bit ROM calls exchange data through, its
// selector (0: the driver's default) and the lock that lets one call use it
// at a time.
constexpr uint32_t kExchangeBufferSize = 256;
uint8_t* exchange_buffer();
uint16_t exchange_selector();
std::mutex& exchange_lock();

}  // namespace zvx::hw
