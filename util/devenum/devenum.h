// The device enumeration behind the utility library's exports: the resource
// viewer's whole-list readers (each device with its registry texts) for the
// 9x family and the configuration manager's device tree; NT 4 takes the
// viewer's resource-map reader in its device-list form.
#pragma once
#include <cstdint>
#include <string>

#include "hrv.h"
#include "platform/registry.h"

namespace zvx::devenum {

// Every key below "Config Manager\Enum" a device, named by its Enum key's
// DeviceDesc, with all its texts, drivers and resources.
class Win95DeviceListViewer : public VHardwareResourceViewer {
public:
    Win95DeviceListViewer();
    ~Win95DeviceListViewer() override { delete current_; }
    void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                   uint32_t type) override;
    void BeginKey() override;
    void EndKey() override;

private:
    void ReadEnumKey(const std::string& hardware_key);
    void ParseAllocation(const uint8_t* data, uint32_t length);
    HrvDevice* current_ = nullptr;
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
