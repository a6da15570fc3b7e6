// The hardware resource viewer: devices, their resources and driver files as
// the running Windows family keeps them in the registry, in one form. The
// test modules read it through the readers that take a class filter (and
// the agent that picks one); the utility library's device enumeration
// through its own readers of the whole list (devenum/devenum.h), which also
// keep each device's registry texts. A viewer reads everything in its
// constructor and is used on one thread.
#pragma once
#include <cstdint>
#include <string>

#include "hrv_list.h"
#include "platform/registry.h"

// A registry text of a device: its value name and text.
struct KeyNameString {
    char Name[256] = {};
    char Value[1024] = {};
};

struct HrvDevice {
    char Name[kHrvTextSize] = {};
    char Description[kHrvTextSize] = {};
    char HardwareId[kHrvTextSize] = {};
    char KeyName[kHrvTextSize] = {};
    char KeyPath[kHrvTextSize] = {};
    uint8_t IsMotherboard = 0;
    uint8_t IsPhantom = 0;
    TTypeList<HrvResource*> Resources;
    TTypeList<HrvDeviceDriver*> Drivers;
    TTypeList<KeyNameString*> Strings;

    HrvDevice() = default;
    ~HrvDevice();
    // Copies own copies of the resources, drivers and texts (value-form lists).
    HrvDevice(const HrvDevice& other);
    HrvDevice& operator=(const HrvDevice& other);
    HrvDevice(HrvDevice&& other) noexcept;
    HrvDevice& operator=(HrvDevice&& other) noexcept;

    void AddString(const char* name, const std::string& value);
};

// The version record a viewer keeps (148 bytes, as GetVersionExA fills it).
#pragma pack(push, 1)
struct HrvOsVersionInfo {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char szCSDVersion[128];
};
#pragma pack(pop)
static_assert(sizeof(HrvOsVersionInfo) == 148);

class VHardwareResourceViewer {
public:
    TTypeList<HrvDevice*> Devices;
    HrvOsVersionInfo OsVersion{};

    VHardwareResourceViewer();
    virtual ~VHardwareResourceViewer();
    VHardwareResourceViewer(const VHardwareResourceViewer&) = delete;
    VHardwareResourceViewer& operator=(const VHardwareResourceViewer&) = delete;

    virtual void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                           uint32_t type);
    // Around the values of each key the walk reads.
    virtual void BeginKey() {}
    virtual void EndKey() {}

    // Pre-order below path, the start key's own values left out. On Windows
    // 2000/XP the keys below the start are read from HKEY_LOCAL_MACHINE.
    void WalkRegistry(plat::HKey root, const char* path);
    void ReadRegistryValues(plat::HKey key, const char* path);

    bool IsWin9x() const { return OsVersion.dwPlatformId == 1; }
    bool IsWinNT() const { return OsVersion.dwPlatformId == 2; }
    bool IsNT4() const { return IsWinNT() && OsVersion.dwMajorVersion == 4; }
    bool IsWin2000() const { return IsWinNT() && OsVersion.dwMajorVersion == 5 && OsVersion.dwMinorVersion == 0; }
    bool IsWinXP() const { return IsWinNT() && OsVersion.dwMajorVersion == 5 && OsVersion.dwMinorVersion != 0; }

    static constexpr uint32_t kMaxNameChars = 79;
    static constexpr uint32_t kMaxPathChars = 511;
    static constexpr uint32_t kMaxData = 4096;
    // Keys the device list's readers open themselves.
    static constexpr uint32_t kMaxOwnNameChars = 255;
    static constexpr uint32_t kMaxOwnData = 1024;
};

// Windows 95/98/Me: HKEY_DYN_DATA "Config Manager\Enum", a device for each
// allocation of I/O ranges, named in Description by its Enum key's
// DeviceDesc ("-DNF-" when the key is of another class than the filter);
// with a filter, the driver files of its class key too. Its working state is
// process-wide and lasts from one reader to the next; readers are built one
// at a time.
class Win95HardwareResourceViewer : public VHardwareResourceViewer {
public:
    const char* ClassFilter;
    explicit Win95HardwareResourceViewer(const char* class_filter);
    void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                   uint32_t type) override;

private:
    void ReadEnumKey();
    HrvDevice* CreateDevice();
    void ParseAllocation(HrvDevice& device, const uint8_t* data, uint32_t length);
};

// Windows NT 4: HKEY_LOCAL_MACHINE "HARDWARE\ResourceMap", one device a
// translated resource list. A module's reader names it in Description and
// keeps its port ranges only; the device list's names it in Name, keeps
// every resource and the texts DeviceInstance and DeviceCategory.
class WinNTHardwareResourceViewer : public VHardwareResourceViewer {
public:
    enum class Form { Module, DeviceList };
    const char* ClassFilter;
    explicit WinNTHardwareResourceViewer(const char* class_filter, Form form = Form::Module);
    void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                   uint32_t type) override;
    // Looks the device of key_path up among the adapter descriptions below
    // "Software\Microsoft\Windows NT\CurrentVersion\" + filter. The outputs
    // hold at least kHrvTextSize bytes each.
    bool ReadServiceInfo(const char* key_path, char* display_name, char* service_name);

private:
    Form form_;
};

// Windows 2000/XP: HKEY_LOCAL_MACHINE "System\CurrentControlSet\Enum".
class Win2KHardwareResourceViewer : public VHardwareResourceViewer {
public:
    const char* ClassFilter;
    explicit Win2KHardwareResourceViewer(const char* class_filter);
    void ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t length,
                   uint32_t type) override;

private:
    bool ReadDeviceKey(const char* key_path);
    char display_[kHrvTextSize] = {};
    char service_[kHrvTextSize] = {};
    char driver_[kHrvTextSize] = {};
};

// The filters a module gives each family; the defaults are the parallel
// port's.
struct HrvFilters {
    const char* win2000 = "Ports";
    const char* winxp = "Parport";
    const char* nt4 = "Parallel";
    const char* win9x = "Ports";
};

// Picks the reader for the running system.
class HardwareResourceViewAgent {
public:
    VHardwareResourceViewer* Viewer = nullptr;
    HardwareResourceViewAgent() : HardwareResourceViewAgent(HrvFilters{}) {}
    explicit HardwareResourceViewAgent(const HrvFilters& filters);
    ~HardwareResourceViewAgent() { delete Viewer; }
    HardwareResourceViewAgent(const HardwareResourceViewAgent&) = delete;
    HardwareResourceViewAgent& operator=(const HardwareResourceViewAgent&) = delete;
};
