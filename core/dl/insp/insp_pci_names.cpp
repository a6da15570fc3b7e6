#include "insp_pci_names.h"

#include <array>

namespace insp {
namespace {

struct VendorRow {
    uint16_t id;
    const char* short_name;
    const char* full_name;
};
struct DeviceRow {
    uint16_t vendor, device;
    const char* name;
};
struct ClassRow {
    uint16_t class_word;
    uint32_t text;
};

// Searched in order, first match wins; the maker's own rows lead.
constexpr VendorRow kVendors[] = {
    {0x1D5A, "Vastel", "Vastel Computer Corporation"},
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

constexpr DeviceRow kDevices[] = {
    {0x1D5A, 0x0100, "Host Bridge"},
    {0x1D5A, 0x0300, "Fast Ethernet Controller"},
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

constexpr ClassRow kSubClasses[] = {
    {0x0000, 2033}, {0x0001, 2034}, {0x0100, 2035}, {0x0101, 2036}, {0x0102, 2037}, {0x0103, 2038},
    {0x0104, 2039}, {0x0180, 2004}, {0x0200, 2040}, {0x0201, 2041}, {0x0202, 2042}, {0x0203, 2043},
    {0x0280, 2005}, {0x0300, 2044}, {0x0301, 2045}, {0x0380, 2006}, {0x0400, 2046}, {0x0401, 2047},
    {0x0500, 2048}, {0x0501, 2049}, {0x0580, 2008}, {0x0600, 2050}, {0x0601, 2051}, {0x0602, 2052},
    {0x0603, 2053}, {0x0604, 2054}, {0x0605, 2055}, {0x0606, 2056}, {0x0607, 2057}, {0x0680, 2009},
    {0x0700, 2058}, {0x0701, 2059}, {0x0780, 2010}, {0x0800, 2060}, {0x0801, 2061}, {0x0802, 2062},
    {0x0803, 2063}, {0x0880, 2011}, {0x0900, 2064}, {0x0901, 2065}, {0x0902, 2066}, {0x0980, 2012},
    {0x0A00, 2067}, {0x0A80, 2013}, {0x0B00, 2068}, {0x0B01, 2069}, {0x0B02, 2070}, {0x0B10, 2071},
    {0x0B20, 2072}, {0x0B80, 2073}, {0x0C00, 2074}, {0x0C01, 2075}, {0x0C02, 2076}, {0x0C03, 2077},
    {0x0C04, 2078},
};
static_assert(std::size(kSubClasses) == 55);

constexpr std::array<uint32_t, 13> kBaseClasses = {2016, 2004, 2005, 2006, 2007, 2008, 2009,
                                                   2010, 2011, 2012, 2013, 2014, 2015};

}  // namespace

const char* pci_vendor_name(uint16_t vendor) {
    for (const VendorRow& row : kVendors)
        if (row.id == vendor) return row.full_name;
    return nullptr;
}

const char* pci_device_name(uint16_t vendor, uint16_t device) {
    for (const DeviceRow& row : kDevices)
        if (row.vendor == vendor && row.device == device) return row.name;
    return nullptr;
}

uint32_t pci_subclass_text(uint16_t class_word) {
    for (const ClassRow& row : kSubClasses)
        if (row.class_word == class_word) return row.text;
    return 0;
}

uint32_t pci_base_class_text(uint8_t base_class) {
    return base_class < kBaseClasses.size() ? kBaseClasses[base_class] : 0;
}

}  // namespace insp
