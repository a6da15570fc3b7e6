// Start-up, unloading and the dispatch of the hardware access driver. The
// service manager loads this library when the "Vslzvx" service starts and
// calls VslDriverEntry; stopping the service calls VslDriverUnload.
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "driver_internal.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/hardware.h"

namespace vslzvx {

void trace(const char* format, ...) {
    // Every request traces several lines; most runs have nobody listening.
    if (!plat::debug_output_heard()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    plat::debug_output(line);
}

namespace {

using Handler = uint32_t (*)(Request&);

// What a code needs of its buffers before its handler may run: the input
// record it reads and the answer it writes over the system buffer.
struct CodeEntry {
    uint32_t code;
    Handler handler;
    unsigned width;        // for the codes whose width comes from the code
    uint32_t min_in;       // bytes of input the handler reads
    uint32_t min_buffer;   // bytes of system buffer the handler writes
    const char* trace_name;  // codes traced before and after their handler
};

constexpr uint32_t kPort = sizeof(PortIoRequest);
constexpr uint32_t kReal = sizeof(RealModeMemRequest);
constexpr uint32_t kPhys = sizeof(PhysMemRequest);
constexpr uint32_t kPci = sizeof(PciConfigRequest);
constexpr uint32_t kCmos = sizeof(FlatCmosRequest);
constexpr uint32_t kTime = sizeof(CmosTime);
constexpr uint32_t kSel = sizeof(BiosSelector);

// The BIOS32 codes check their own lengths (they answer a short buffer with
// their own status), so their entries ask for nothing here.
const CodeEntry kCodes[] = {
    {IOCTL_VSLZVX_GET_VERSION, handle_version, 0, 0, 0, nullptr},
    {IOCTL_VSLZVX_READ_PORT_BYTE, handle_port_read, 0, kPort, kPort, nullptr},
    {IOCTL_VSLZVX_READ_PORT_WORD, handle_port_read, 0, kPort, kPort, nullptr},
    {IOCTL_VSLZVX_READ_PORT_LONG, handle_port_read, 0, kPort, kPort, nullptr},
    {IOCTL_VSLZVX_WRITE_PORT_BYTE, handle_port_write, 0, kPort, kPort, nullptr},
    {IOCTL_VSLZVX_WRITE_PORT_WORD, handle_port_write, 0, kPort, kPort, nullptr},
    {IOCTL_VSLZVX_WRITE_PORT_LONG, handle_port_write, 0, kPort, kPort, nullptr},
    {IOCTL_VSLZVX_PEEK_WORD, handle_real_mode_peek, 2, kReal, kReal, nullptr},
    {IOCTL_VSLZVX_PEEK_BYTE, handle_real_mode_peek, 2, kReal, kReal, nullptr},
    {IOCTL_VSLZVX_POKE_WORD, handle_real_mode_poke, 2, kReal, kReal, nullptr},
    {IOCTL_VSLZVX_POKE_BYTE, handle_real_mode_poke, 1, kReal, kReal, nullptr},
    {IOCTL_VSLZVX_PCI_AVAILABLE, handle_pci_present, 0, 0, 1, nullptr},
    {IOCTL_VSLZVX_PCI_UNIT_SEARCH, handle_pci_unit_search, 0, kPci, kPci, nullptr},
    {IOCTL_VSLZVX_PCI_READ_BYTE, handle_pci_read, 1, kPci, kPci, nullptr},
    {IOCTL_VSLZVX_PCI_READ_WORD, handle_pci_read, 2, kPci, kPci, nullptr},
    {IOCTL_VSLZVX_PCI_READ_LONG, handle_pci_read, 4, kPci, kPci, nullptr},
    {IOCTL_VSLZVX_PCI_WRITE_BYTE, handle_pci_write, 1, kPci, kPci, nullptr},
    {IOCTL_VSLZVX_PCI_WRITE_WORD, handle_pci_write, 2, kPci, kPci, nullptr},
    {IOCTL_VSLZVX_PCI_WRITE_LONG, handle_pci_write, 4, kPci, kPci, nullptr},
    {IOCTL_VSLZVX_PCI_CLASS_SEARCH, handle_pci_class_search, 0, kPci, kPci, nullptr},
    {IOCTL_VSLZVX_BIOS32_CLM, Bios32CLM, 0, 0, 0, nullptr},
    {IOCTL_VSLZVX_BIOS32_PCI, Bios32PCI, 0, 0, 0, nullptr},
    {IOCTL_VSLZVX_READ_FLAT_CMOS, handle_flat_cmos_read, 0, kCmos, kCmos, nullptr},
    {IOCTL_VSLZVX_WRITE_FLAT_CMOS, handle_flat_cmos_write, 0, kCmos, kCmos, nullptr},
    {IOCTL_VSLMGMT_DO_16P_INT_CALL, handle_16bit_interrupt, 0, sizeof(Int16CallRequest),
     sizeof(Int16CallRequest), "IOCTL_VSLMGMT_DO_16P_INT_CALL"},
    {IOCTL_VSLZVX_BIOS32_CRU, Bios32CRU, 0, 0, 0, nullptr},
    {IOCTL_VSLZVX_MAP_PHYSICAL, handle_map_physical, 0, kPhys, kPhys, nullptr},
    {IOCTL_VSLZVX_POKE32, handle_phys_poke, 0, kPhys, kPhys, nullptr},
    {IOCTL_VSLZVX_PEEK32, handle_phys_peek, 0, kPhys, kPhys, nullptr},
    {IOCTL_VSLZVX_ALLOCATE_PHYSICAL, handle_allocate_physical, 0, kPhys, kPhys, nullptr},
    {IOCTL_VSLZVX_WAKE_ALARM, handle_wake_alarm, 0, sizeof(WakeAlarmRequest), sizeof(WakeAlarmRequest),
     nullptr},
    {IOCTL_VSLZVX_READ_RTC, handle_read_rtc, 0, 0, kTime, nullptr},
    {IOCTL_VSLZVX_WRITE_RTC, handle_write_rtc, 0, kTime, kTime, nullptr},
    {IOCTL_VSLMGMT_DO_PNP_CALL, handle_pnp_call, 0, kPnpMinArguments, kPnpMinArguments, nullptr},
    {IOCTL_VSLMGMT_ALLOC_SELECTOR, handle_alloc_selector, 0, kSel, kSel, "IOCTL_VSLMGMT_ALLOC_SELECTOR"},
    {IOCTL_VSLMGMT_FREE_SELECTOR, handle_free_selector, 0, kSel, kSel, "IOCTL_VSLMGMT_FREE_SELECTOR"},
};

const CodeEntry* find_code(uint32_t code) {
    for (const CodeEntry& e : kCodes)
        if (e.code == code) return &e;
    return nullptr;
}

// The 16-bit calls change shared descriptor-table entries and patch a
// shared stub; they are safe only where nothing else runs beside them.
uint32_t refuse_on_multiprocessor(uint32_t code) {
    if (plat::hw_processor_count() <= 1) return kStatusSuccess;
    if (code == IOCTL_VSLMGMT_DO_16P_INT_CALL)
        trace("NODEKEEP.SYS: Failing IOCTL_VSLMGMT_DO_16P_INT_CALL because of 2P+ system\n");
    else
        trace("NODEKEEP.SYS: Failing IOCTL_VSLMGMT_DO_PNP_CALL because of 2P+ system\n");
    return kStatusNotImplemented;
}

uint32_t VslZvxDeviceControl(plat::IoControl& io) {
    if (plat::debug_output_heard()) {
        trace("VslZvxDeviceControl\n");
        trace("InBufSize = %d\n", static_cast<int>(io.in_length));
        trace("OutBufSize = %d\n", static_cast<int>(io.out_length));
    }

    Request r;
    r.code = io.code;
    r.buffer = io.buffer;
    r.in_length = io.in_length;
    r.out_length = io.out_length;

    uint32_t status;
    const CodeEntry* entry = find_code(io.code);
    if (!entry) {
        trace("Uknown Control Code!\n");
        status = kStatusInvalidParameter;
    } else if ((io.code == IOCTL_VSLMGMT_DO_16P_INT_CALL || io.code == IOCTL_VSLMGMT_DO_PNP_CALL) &&
               (status = refuse_on_multiprocessor(io.code)) != kStatusSuccess) {
        // refused before any BIOS state is touched
    } else if (r.in_length < entry->min_in || r.size() < entry->min_buffer || (entry->min_buffer && !r.buffer)) {
        trace("vslzvx: buffer too short for code %x (in %u, out %u)\n", io.code, r.in_length, r.out_length);
        status = kStatusInvalidParameter;
    } else {
        r.width = entry->width;
        if (entry->trace_name) trace("NODEKEEP.SYS: Before %s\n", entry->trace_name);
        status = entry->handler(r);
        if (entry->trace_name) trace("NODEKEEP.SYS: After %s\n", entry->trace_name);
    }

    // A failed request returns nothing (a warning, such as a Plug and Play
    // function's 80h, keeps its answer); nothing is reported past the
    // caller's output buffer.
    bool error = (status >> 30) == 3;
    uint32_t information = error ? 0 : r.returned;
    if (information > io.out_length) information = io.out_length;
    io.information = information;
    trace("status %d information %d \n", static_cast<int>(status), static_cast<int>(information));
    return status;
}

class VslzvxDevice final : public plat::DeviceDriver {
public:
    uint32_t open() override {
        trace("DriverOpen\n");
        return kStatusSuccess;
    }
    uint32_t close() override {
        trace("DriverClose\n");
        return kStatusSuccess;
    }
    uint32_t device_control(plat::IoControl& io) override { return VslZvxDeviceControl(io); }
};

}  // namespace

}  // namespace vslzvx

using namespace vslzvx;

extern "C" __attribute__((visibility("default"))) uint32_t VslDriverEntry(void) {
    trace("VslZvx\n");
    plat::DeviceOptions options;
    options.device_type = kDeviceType;
    // Open to whom the machine calls its administrator: on the host the
    // kernel refuses what needs root call by call.
    options.admin_only = true;
    uint32_t status = plat::device_create(kDeviceName, std::make_shared<VslzvxDevice>(), options);
    if (status != kStatusSuccess) return status;
    uint32_t link_status = plat::symlink_create(kLinkName, kDeviceName);
    if (link_status != kStatusSuccess) {
        // A failed start unloads this library without the unload entry:
        // nothing whose code lives here may outlive it.
        plat::device_delete(kDeviceName);
        return link_status;
    }

    // A machine without these BIOS structures still loads the driver; only
    // the codes that need them fail.
    AllocateReturnSelector();
    Bios32Init();
    BiosInit();
    return link_status;
}

extern "C" __attribute__((visibility("default"))) void VslDriverUnload(void) {
    trace("DriverUnload\n");
    plat::symlink_delete(kLinkName);
    // Deleting the device waits for requests in progress, so nothing uses
    // the BIOS state while it is released.
    plat::device_delete(kDeviceName);
    FreeBiosSelectors();
    Bios32Cleanup();
    ReleaseReturnSelector();
}
