// The utility library's own resource viewer behind the device enumeration
// exports: the shared list template and resource record, a device record
// with registry texts, and readers for the 9x family, NT 4 and the
// configuration manager's device tree. Kept in this namespace so it never
// meets the module framework's classes of the same names.
#pragma once
#include <cstdint>
#include <string>

#include "hrv_list.h"
#include "platform/registry.h"

namespace zvx::devenum {

struct KeyNameString {
    char Name[256] = {};
    char Value[1024] = {};
};

struct HrvDevice {
    char Name[256] = {};
    uint8_t IsMotherboard = 0;
    uint8_t IsPhantom = 0;
    TTypeList<HrvResource*> Resources;
    TTypeList<HrvDeviceDriver*> Drivers;
    TTypeList<KeyNameString*> Strings;

    HrvDevice() = default;
    ~HrvDevice() {
        Resources.DeleteAll();
        Drivers.DeleteAll();
        Strings.DeleteAll();
    }
    HrvDevice(const HrvDevice&) = delete;
    HrvDevice& operator=(const HrvDevice&) = delete;

    void AddString(const char* name, const std::string& value);
};

class VHardwareResourceViewer {
public:
    TTypeList<HrvDevice*> Devices;

    VHardwareResourceViewer() = default;
    virtual ~VHardwareResourceViewer() { Devices.DeleteAll(); }
    VHardwareResourceViewer(const VHardwareResourceViewer&) = delete;
    VHardwareResourceViewer& operator=(const VHardwareResourceViewer&) = delete;

    virtual void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                           uint32_t type);
    virtual void BeginKey() {}
    virtual void EndKey() {}

    void WalkRegistry(plat::HKey root, const char* path);
    void ReadRegistryValues(plat::HKey root, const char* path);

    static constexpr uint32_t kMaxNameChars = 79;
    static constexpr uint32_t kMaxPathChars = 511;
    static constexpr uint32_t kMaxData = 4096;
    // Keys the readers open themselves.
    static constexpr uint32_t kMaxOwnNameChars = 255;
    static constexpr uint32_t kMaxOwnData = 1024;
};

class Win95HardwareResourceViewer : public VHardwareResourceViewer {
public:
    Win95HardwareResourceViewer();
    ~Win95HardwareResourceViewer() override { delete current_; }
    void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                   uint32_t type) override;
    void BeginKey() override;
    void EndKey() override;

private:
    void ReadEnumKey(const std::string& hardware_key);
    void ReadDriverClassKey(const std::string& path, const std::string& description);
    void ParseAllocation(const uint8_t* data, uint32_t length);
    HrvDevice* current_ = nullptr;
};

class WinNTHardwareResourceViewer : public VHardwareResourceViewer {
public:
    WinNTHardwareResourceViewer();
    void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                   uint32_t type) override;
};

// Follows the configuration manager's device tree; throws HrvError when the
// library cannot be bound or has the wrong version.
class CM32HardwareResourceViewer : public VHardwareResourceViewer {
public:
    CM32HardwareResourceViewer();
    ~CM32HardwareResourceViewer() override { delete current_; }
    void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                   uint32_t type) override;

private:
    void WalkLevel(uint32_t node);
    void ReadDeviceTree(const std::string& path);
    HrvDevice* current_ = nullptr;
    bool boot_config_ = false;
};

inline constexpr const char* kTextNoCfgMgr = "CfgMgr32.DLL support is not available";
inline constexpr const char* kTextCfgMgrVersion = "CfgMgr32.DLL version CONFIGMG_VERSION is required";

// The process-wide list, built on first use; null while it cannot be built.
VHardwareResourceViewer* device_list();
// Drops the list so the next call builds it again (tests only).
void reset_for_test();

// Fills the machine keys the readers walk from what Linux reports, when the
// active machine is the host and no device keys exist yet: PCI functions of
// <root>/sys/bus/pci/devices with their "resource" and "irq" files, and the
// legacy devices of <root>/proc/ioports, /proc/interrupts and /proc/dma.
// Returns the number of device instances written.
uint32_t fill_host_device_keys(const std::string& root = "");
// The same keys for a simulated machine, from its PCI configuration space
// (base registers sized, interrupt line).
uint32_t fill_machine_device_keys();
// The keys of the active machine (host or simulated); done at start-up so the
// framework's viewers see the devices before any export was called.
uint32_t fill_device_keys();

}  // namespace zvx::devenum
