/*
 * Opens the drivers and the helper library through which the hardware code reaches the machine,
 * and keeps their handles for the accessors below. bind_nt opens the NT driver and asks it for a
 * selector for the exchange buffer, while bind_9x opens the 9x device and fills a table of library
 * entries. The front panel and health drivers are opened separately and may be absent. release_all
 * undoes all of this, in an order that keeps the driver open until the selector has been given
 * back.
 */
#include "hw/binding.h"

#include <atomic>
#include <cstring>
#include <string>

#include "hw/devices.h"
#include "hw/hw_reset_hooks.h"
#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "text.h"
#include "vslzvx_ioctl.h"
#include "zvx_util.h"

namespace zvx::hw {
namespace {

constexpr const char* kServiceName = "Vslzvx";
constexpr const char* kServiceDisplayName = "Vastel Zvx";
constexpr const char* kNtDriverPath = "\\\\.\\Vslzvx";
constexpr const char* k9xDevicePath = "\\\\.\\vsldiag.vxd";
constexpr const char* k9xHelperLibrary = "ZVX_TH32.DLL";
constexpr const char* kFrontPanelPath = "\\\\.\\VSLLCD";
constexpr const char* kHealthDriverPath = "\\\\.\\VslHlth";

// The pause falls between tries, so a driver that never opens costs two pauses, about two seconds.
constexpr int kDriverOpenTries = 3;
constexpr uint32_t kDriverRetryMs = 1000;

constexpr uint32_t kFrontPanelIdentify = 0x22243C;
constexpr uint32_t kFrontPanelIdentifySize = 141;

// The exchange buffer's descriptor: a 32-bit read-write data segment.
constexpr uint8_t kExchangeDescriptorType = 0x12;
constexpr uint16_t kExchangeSizeCode = 0x40;
// Flags kept for the selector request; bit 0 (map as physical) is never sent.
constexpr uint16_t kExchangeSelectorFlags = 0;

// These can be read at any time without a lock. kInvalidHandle marks a driver that isn't open, and
// a zero selector means none was granted.
std::atomic<int32_t> g_kind{kKindUnknown};
std::atomic<plat::Handle> g_nt_driver{plat::kInvalidHandle};
std::atomic<plat::Handle> g_9x_device{plat::kInvalidHandle};
std::atomic<plat::Handle> g_front_panel{plat::kInvalidHandle};
std::atomic<plat::Handle> g_health{plat::kInvalidHandle};
std::atomic<uint32_t> g_front_panel_id{0};
std::atomic<uint16_t> g_selector{0};

plat::Instance g_th32 = 0;
Th32Entries g_entries;

std::string g_test_9x_device;
std::string g_test_9x_library;

uint8_t* g_exchange = nullptr;
// This mutex covers only the creation of the buffer. The one below is handed out by
// exchange_lock() for callers to hold.
std::mutex g_exchange_alloc;
std::mutex g_exchange_lock;

// Swapping in the invalid value before closing means that two callers can't close the same handle,
// and a second call does nothing.
void close_handle(std::atomic<plat::Handle>& h) {
    plat::Handle old = h.exchange(plat::kInvalidHandle);
    if (old != plat::kInvalidHandle) close_device(old);
}

template <class Fn>
bool bind_entry(plat::Instance lib, const char* name, Fn* out) {
    // The pointer is written even when the name isn't found, so a missing entry is null and not
    // left over.
    void* symbol = plat::module_symbol(lib, name);
    *out = reinterpret_cast<Fn>(symbol);
    return symbol != nullptr;
}

// The driver hands out a selector for the exchange buffer; without one the
// 16-bit calls run with the driver's default data selector.
void allocate_exchange_selector() {
    // Needs g_nt_driver to be set already, because the request goes through nt_driver().
    uint8_t* buffer = exchange_buffer();
    if (!buffer) return;
    vslzvx::BiosSelector request{};
    request.base = plat::low_addr(buffer);
    request.length = kExchangeBufferSize;
    request.type = kExchangeDescriptorType;
    request.size_code = kExchangeSizeCode;
    request.flags = kExchangeSelectorFlags & ~vslzvx::kSelectorMapPhysical;
    // One structure serves as input and output, and the driver's answer is read from its selector
    // field. If the request fails, g_selector keeps its value.
    if (driver_request(nt_driver(), vslzvx::IOCTL_VSLMGMT_ALLOC_SELECTOR, &request, sizeof request, &request,
                       sizeof request, "Allocate16BitSelector") == 0)
        g_selector = request.selector;
}

void free_exchange_selector() {
    // Taking the value and clearing it in one step means the selector is given back once, even if
    // this is called again.
    const uint16_t selector = g_selector.exchange(0);
    if (selector == 0 || nt_driver() == plat::kInvalidHandle) return;
    vslzvx::BiosSelector request{};
    // g_exchange can be used directly: a non-zero selector is only stored after the buffer has
    // been allocated.
    request.base = plat::low_addr(g_exchange);
    request.length = kExchangeBufferSize;
    request.selector = selector;
    driver_request(nt_driver(), vslzvx::IOCTL_VSLMGMT_FREE_SELECTOR, &request, sizeof request, &request,
                   sizeof request, "Free16BitSelector");
}

}  // namespace

int32_t os_kind() { return g_kind.load(); }
void set_os_kind(int32_t kind) { g_kind = kind; }
plat::Handle nt_driver() { return g_nt_driver.load(); }
plat::Handle w9x_device() { return g_9x_device.load(); }
plat::Handle front_panel() { return g_front_panel.load(); }
plat::Handle health_driver() { return g_health.load(); }
uint32_t front_panel_id() { return g_front_panel_id.load(); }
const Th32Entries& th32() { return g_entries; }

// Returns 0 when everything was bound, 4 when only the device failed to open, 6 when the library
// didn't load and 7 when an entry is missing. The library is tried even without the device, and
// its codes replace the 4: no device and no library gives 6.
int32_t bind_9x() {
    int32_t result = 0;
    const char* device = g_test_9x_device.empty() ? k9xDevicePath : g_test_9x_device.c_str();
    plat::Handle h = open_device(device, kGenericRead | kGenericWrite, kShareNone, kFlagDeleteOnClose);
    if (h == plat::kInvalidHandle) result = 4;
    g_9x_device = h;

    const char* library = g_test_9x_library.empty() ? k9xHelperLibrary : g_test_9x_library.c_str();
    g_th32 = plat::module_load(library);
    if (!g_th32) return 6;

    Th32Entries e;
    bool all = bind_entry(g_th32, "GetChassisSerialNumber32", &e.get_chassis_serial_number);
    // The &= doesn't stop at the first miss, so each name is looked up and every entry that exists
    // is bound.
    all &= bind_entry(g_th32, "WriteChassisSerialNumber32", &e.write_chassis_serial_number);
    all &= bind_entry(g_th32, "WriteSerialNumberToCMOS32", &e.write_serial_number_to_cmos);
    all &= bind_entry(g_th32, "GetSystemIdNumber32", &e.get_system_id_number);
    all &= bind_entry(g_th32, "MapPhysicalAddress32", &e.map_physical_address);
    all &= bind_entry(g_th32, "UnMapPhysicalAddress32", &e.unmap_physical_address);
    all &= bind_entry(g_th32, "GetPhysicalAddrFromLinear32", &e.get_physical_addr_from_linear);
    all &= bind_entry(g_th32, "ReadSPDBytes32", &e.read_spd_bytes);
    all &= bind_entry(g_th32, "WriteSPDBytes32", &e.write_spd_bytes);
    all &= bind_entry(g_th32, "SimulateRealInterrupt32", &e.simulate_real_interrupt);
    all &= bind_entry(g_th32, "SimulateRealInterruptWithBuffer32", &e.simulate_real_interrupt_with_buffer);
    // Callers test each entry before they call it, so the bound ones serve.
    g_entries = e;
    return all ? result : 7;
}

bool bind_nt() {
    plat::Handle h = plat::kInvalidHandle;
    for (int attempt = 0; attempt < kDriverOpenTries; ++attempt) {
        if (attempt > 0) plat::sleep_ms(kDriverRetryMs);
        // Repeated before each attempt, so every open follows a fresh preparation of the service.
        PrepareDriver(kServiceName, kServiceDisplayName, kServiceName);
        h = open_device(kNtDriverPath, kGenericRead | kGenericWrite, kShareRead, 0);
        if (h != plat::kInvalidHandle) break;
    }
    if (h == plat::kInvalidHandle) {
        // Read before anything else, since later calls could replace the error code of the failed
        // open.
        const uint32_t error = plat::last_error();
        plat::debug_output("InitializeZvxUtilityDLL can't open vslzvx driver\n");
        const std::string text = format("CreateFile on Vslzvx.sys failed.  Code is %d", static_cast<int>(error));
        plat::message_box(0, text.c_str(), "InitializeZvxUtilityDLL", plat::kMbOk | plat::kMbIconError);
        return false;
    }
    // Must be stored before the selector is requested. A refused selector doesn't make the binding
    // fail, because the 16-bit calls can run without one.
    g_nt_driver = h;
    allocate_exchange_selector();
    return true;
}

// A machine without this driver is not an error: the handle stays invalid and the id stays 0. If
// only the identify request fails, the handle is kept and the id is still 0.
void open_front_panel() {
    plat::Handle h = open_device(kFrontPanelPath, kGenericRead | kGenericWrite, kShareNone, kFlagDeleteOnClose);
    if (h == plat::kInvalidHandle) return;
    g_front_panel = h;
    uint8_t query[kFrontPanelIdentifySize] = {};
    uint32_t returned = 0;
    if (device_control(h, kFrontPanelIdentify, query, sizeof query, query, sizeof query, &returned)) {
        // The id is the first four bytes of the answer, copied because the byte array need not be
        // aligned for a 32-bit read.
        uint32_t first = 0;
        std::memcpy(&first, query, sizeof first);
        g_front_panel_id = first;
    }
}

// An open handle is kept. After a failed open the stored value is invalid, so a later call tries
// again.
void open_health_driver() {
    if (health_driver() != plat::kInvalidHandle) return;
    g_health = open_device(kHealthDriverPath);
}

// Giving back the selector is a driver request, so it must come before the NT handle is closed.
// The exchange buffer isn't freed here and is reused by a later binding.
void release_all() {
    release_physical_mappings();
    free_exchange_selector();
    close_handle(g_nt_driver);
    close_handle(g_9x_device);
    close_handle(g_front_panel);
    close_handle(g_health);
    g_front_panel_id = 0;
    // Reset before the library is unloaded, so th32() doesn't offer addresses inside a module that
    // is gone.
    g_entries = Th32Entries{};
    if (g_th32) plat::module_free(g_th32);
    g_th32 = 0;
}

// Allocated on the first call and shared from then on. It returns null when low memory can't be
// had, and the next call tries again.
uint8_t* exchange_buffer() {
    std::lock_guard lock(g_exchange_alloc);
    if (!g_exchange) {
        // The descriptor's limit is the length itself and names the last
        // byte the segment reaches, one past the buffer: that byte is ours too.
        g_exchange = static_cast<uint8_t*>(plat::low_alloc(kExchangeBufferSize + 1));
        if (g_exchange) std::memset(g_exchange, 0, kExchangeBufferSize + 1);
    }
    return g_exchange;
}

uint16_t exchange_selector() { return g_selector.load(); }
std::mutex& exchange_lock() { return g_exchange_lock; }

// Has to be called before bind_9x, which reads these names when it opens the device and loads the
// library. Null or an empty string brings back the built-in name.
void set_9x_components_for_test(const char* device_path, const char* helper_library) {
    g_test_9x_device = device_path ? device_path : "";
    g_test_9x_library = helper_library ? helper_library : "";
}

}  // namespace zvx::hw
