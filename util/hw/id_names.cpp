// Names of PCI and USB ids: the maker's rows, the system's id lists, then
// the rows of other makers the library has always carried, which name the
// common ids where no list is installed.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "id_list.h"
#include "platform/debug.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace {

// Looks up a vendor or device id and returns its name, or null when no source has it. The lookups
// go from the maker's table to the installed list to the built-in rows, except that a device of
// the maker's vendor id is sought in the maker's table alone. Lists are loaded on first use and
// kept in a map that threads share under a mutex. Returned pointers refer to string constants or
// to the text of a kept list, so callers must not free them.
constexpr const char* kListFolderSetting = "VSLDIAG_ID_LISTS";
constexpr const char* kDefaultListFolder = "/usr/share/misc";
constexpr const char* kPciList = "pci.ids";
constexpr const char* kUsbList = "usb.ids";

struct VendorRow {
    uint16_t id;
    const char* short_name;
    const char* full_name;
};
struct DeviceRow {
    uint16_t vendor, device;
    const char* name;
};
struct UsbVendorRow {
    uint16_t id;
    const char* name;
};

// Searched in order, first match wins.
constexpr VendorRow kMakerPciVendors[] = {
    {ZVX_MAKER_VENDOR_ID, "Vastel", "Vastel Computer Corporation"},
};
constexpr DeviceRow kMakerPciDevices[] = {
    {ZVX_MAKER_VENDOR_ID, 0x0100, "Host Bridge"},
    {ZVX_MAKER_VENDOR_ID, 0x0300, "Fast Ethernet Controller"},
};
constexpr VendorRow kPciVendors[] = {
    {0x0000, "Gammagraphx", "Gammagraphx, Inc."},
    {0x001A, "Ascend", "Ascend Communications, Inc."},
    {0x0033, "Paradyne", "Paradyne Corp."},
    {0x1000, "LSI", "LSI Logic"},
    {0x1002, "ATI", "ATI Technologies Inc."},
    {0x1013, "Cirrus", "Cirrus Logic"},
    {0x1014, "IBM", "IBM"},
    {0x1022, "AMD", "Advanced Micro Devices, Inc."},
    {0x1039, "SiS", "Silicon Integrated Systems"},
    {0x1061, "8x8", "8x8 Inc."},
    {0x106B, "Apple", "Apple Computer Inc."},
    {0x1077, "QLogic", "QLogic Corporation"},
    {0x10B7, "3Com", "3Com Corporation"},
    {0x10DE, "NVIDIA", "NVIDIA Corporation"},
    {0x10EC, "Realtek", "Realtek Semiconductor Co., Ltd."},
    {0x1102, "Creative", "Creative Labs"},
    {0x1106, "VIA", "VIA Technologies, Inc."},
    {0x1234, "Bochs", "Technical Corp."},
    {0x1274, "Ensoniq", "Ensoniq"},
    {0x12D2, "NVidia/SGS", "NVidia / SGS Thomson"},
    {0x14E4, "Broadcom", "Broadcom Corporation"},
    {0x15AD, "VMware", "VMware Inc."},
    {0x1AF4, "Red Hat", "Red Hat, Inc."},
    {0x1B36, "Red Hat", "Red Hat, Inc."},
    {0x5333, "S3", "S3 Incorporated"},
    {0x8086, "Intel", "Intel Corporation"},
    {0x9004, "Adaptec", "Adaptec"},
    {0x9005, "Adaptec", "Adaptec"},
    {0xEDD8, "ARC Logic", "ARC Logic"},
};
// A device row needs no vendor row: 0x907F has a device here but no entry in kPciVendors.
constexpr DeviceRow kPciDevices[] = {
    {0x907F, 0x2015, "IDE-2015PL EIDE"},
    {0xEDD8, 0xA0A1, "ark2000mt 64-bit GUI accelerator w/DCI playback"},
    {0x8086, 0x1237, "82440LX/EX PCI & Memory"},
    {0x8086, 0x7000, "82371SB PIIX3 PCI-to-ISA Bridge (Triton II)"},
    {0x8086, 0x7010, "82371SB PIIX3 IDE Interface (Triton II)"},
    {0x8086, 0x7020, "82371SB PIIX3 USB Host Controller (Triton II)"},
    {0x8086, 0x7113, "82371AB/EB/MB PIIX4/4E/4M Power Management Controller"},
    {0x8086, 0x100E, "Gigabit Ethernet Controller"},
    {0x8086, 0x29C0, "Express DRAM Controller"},
    {0x8086, 0x2918, "LPC Interface Controller"},
    {0x8086, 0x2922, "6 port SATA AHCI Controller"},
    {0x8086, 0x2930, "SMBus Controller"},
    {0x1234, 0x1111, "VGA Compatible Adapter"},
};
// The maker's entry, then its test board's.
constexpr UsbVendorRow kMakerUsbVendors[] = {
    {ZVX_MAKER_VENDOR_ID, "Vastel Computer Corporation"},
    {ZVX_TEST_BOARD_VENDOR_ID, "Vastel Diagnostics"},
};
// In alphabetical order of name.
constexpr UsbVendorRow kUsbVendors[] = {
    {0x04B4, "Cypress Semiconductor"},
    {0x046D, "Logitech Inc."},
    {0x045E, "Microsoft Corporation"},
    {0x0409, "NEC"},
    {0x0627, "QEMU"},
};

// Serves both kinds of vendor table. The scan is linear and returns the first row with the id, so
// of two rows with one id the earlier wins.
template <typename Rows>
const char* vendor_row(const Rows& rows, uint16_t vendor) {
    for (const auto& row : rows) {
        if (row.id != vendor) continue;
        // Decided by the row type at compile time: VendorRow has a full_name, UsbVendorRow has
        // only a name, and the branch that does not fit is not instantiated.
        if constexpr (requires { row.full_name; }) return row.full_name;
        else return row.name;
    }
    return nullptr;
}

// Both ids must match, since different vendors may use the same device number; null when no row
// fits.
template <size_t N>
const char* device_row(const DeviceRow (&rows)[N], uint16_t vendor, uint16_t device) {
    for (const DeviceRow& row : rows)
        if (row.vendor == vendor && row.device == device) return row.name;
    return nullptr;
}

// The list of the folder the setting names now, read once per folder: only
// tests name another folder within a process, and the names handed out from
// an earlier folder's list stay valid.
const zvx::IdList& system_list(const char* file) {
    static std::mutex mutex;
    // Entries are never removed or replaced, and each list stays at its own heap address while the
    // map grows, so the returned reference remains good after the lock is released.
    static std::map<std::string, std::unique_ptr<zvx::IdList>> lists;
    // Looked up on each call, so a changed setting takes effect with the next name. When it is
    // empty, the PCI list is "/usr/share/misc/pci.ids".
    std::string folder = plat::env(kListFolderSetting);
    if (folder.empty()) folder = kDefaultListFolder;
    const std::string path = folder + "/" + file;
    // Held through the file read, so two threads that ask for the same new list do not both load
    // it.
    std::lock_guard<std::mutex> lock(mutex);
    // A new path gets a null pointer here, which marks its list as not loaded yet.
    std::unique_ptr<zvx::IdList>& list = lists[path];
    if (!list) {
        std::string why;
        // A list that cannot be read is kept as an empty one, so the file is not tried again and
        // the message below comes once per path.
        list = std::make_unique<zvx::IdList>(zvx::IdList::Read(path, &why));
        if (!why.empty()) plat::debug_output(("ZVX_UTIL: id list " + path + " " + why + "\n").c_str());
    }
    return *list;
}

}  // namespace

extern "C" {

const char* Zvx_PCIVendorName(uint16_t vendor_id) {
    if (const char* name = vendor_row(kMakerPciVendors, vendor_id)) return name;
    // Without a list, or without this id in it, the result is null and the built-in rows answer.
    if (const char* name = system_list(kPciList).Vendor(vendor_id)) return name;
    return vendor_row(kPciVendors, vendor_id);
}

// A list's devices of the maker's vendor id would be another firm's.
const char* Zvx_PCIDeviceName(uint16_t vendor_id, uint16_t device_id) {
    // This branch ends the search even without a match: an unknown device of the maker gives null.
    if (vendor_row(kMakerPciVendors, vendor_id)) return device_row(kMakerPciDevices, vendor_id, device_id);
    if (const char* name = system_list(kPciList).Device(vendor_id, device_id)) return name;
    return device_row(kPciDevices, vendor_id, device_id);
}

const char* Zvx_USBVendorName(uint16_t vendor_id) {
    // The maker's table also holds the test board's id, so an installed list cannot rename either
    // of them.
    if (const char* name = vendor_row(kMakerUsbVendors, vendor_id)) return name;
    if (const char* name = system_list(kUsbList).Vendor(vendor_id)) return name;
    return vendor_row(kUsbVendors, vendor_id);
}

}  // extern "C"
