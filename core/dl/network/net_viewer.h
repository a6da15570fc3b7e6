// The network module's resource viewer: one reader per Windows family,
// filtered on the network class, each walking its registry tree once in
// its constructor; and, where the registry lists no adapter, the reader of
// the kernel's devices (/sys/class/net/*/device on the host, the adapters
// of a simulated machine).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "hrv_list.h"
#include "platform/registry.h"

namespace net {

constexpr size_t kViewerText = 256;

struct NetHrvDevice {
    char fullName[kViewerText] = {};
    char name[kViewerText] = {};
    char info1[kViewerText] = {};
    char info2[kViewerText] = {};
    char info3[kViewerText] = {};
    uint8_t isMotherboard = 0;
    TTypeList<HrvResource*> resources;
    TTypeList<HrvDeviceDriver*> drivers;
    // The kernel's reader: the interface and the function's identifiers.
    bool kernel = false;
    uint16_t vendor = 0, device = 0, subvendor = 0, subdevice = 0;
    uint8_t bus = 0, dev = 0, fn = 0;
    bool pci = false;
    NetHrvDevice() = default;
    NetHrvDevice(const NetHrvDevice&) = delete;
    NetHrvDevice& operator=(const NetHrvDevice&) = delete;
    ~NetHrvDevice();
};

// The Windows family the module's code asks about.
struct NetOsVersion {
    uint32_t platform = 2, major = 5, minor = 1;
    static NetOsVersion Current();
    bool IsWin9x() const { return platform == 1; }
    bool IsWin95() const { return IsWin9x() && minor != 10 && minor != 90; }
    bool IsWin98() const { return IsWin9x() && minor == 10; }
    bool IsWinMe() const { return IsWin9x() && minor == 90; }
    bool IsNT() const { return platform == 2; }
    bool IsNT4() const { return IsNT() && major == 4; }
    bool IsWin2000() const { return IsNT() && major == 5 && minor == 0; }
    bool IsWinXP() const { return IsNT() && major == 5 && minor == 1; }
    bool IsWin2003() const { return IsNT() && major == 5 && minor == 2; }
};

class NetViewer {
public:
    virtual ~NetViewer() { devices.DeleteAll(); }
    TTypeList<NetHrvDevice*> devices;
    NetOsVersion os = NetOsVersion::Current();
    // True when the key needs no further values.
    virtual bool ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t size,
                           uint32_t type) {
        (void)key_path, (void)value_name, (void)data, (void)size, (void)type;
        return false;
    }
    void WalkRegistry(plat::HKey root, const std::string& path);

protected:
    void ReadValues(plat::HKey key, const std::string& path);
};

// The 9x reader's working state lasts from one reader to the next.
class Win95NetViewer : public NetViewer {
public:
    explicit Win95NetViewer(const char* filter);
    bool ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t size,
                   uint32_t type) override;
    static void ResetState();

private:
    std::string filter_;
};

class WinNTNetViewer : public NetViewer {
public:
    explicit WinNTNetViewer(const char* filter);
    bool ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t size,
                   uint32_t type) override;
    static void ResetMatchCounter();

private:
    std::string filter_;
};

class Win2KNetViewer : public NetViewer {
public:
    explicit Win2KNetViewer(const char* filter, bool walk = true);
    bool ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t size,
                   uint32_t type) override;

protected:
    // The class test; the XP reader matches connections instead.
    virtual bool Matches(const std::string& device_key, NetHrvDevice& d);
    std::string filter_;
};

class WinXPNetViewer : public Win2KNetViewer {
public:
    explicit WinXPNetViewer(const char* filter);
    const std::string& class_key() const { return class_key_; }

protected:
    bool Matches(const std::string& device_key, NetHrvDevice& d) override;

private:
    std::string class_key_;
};

// The adapters the machine itself lists (device_source): on the host the
// kernel's /sys/class/net/*/device, on a simulated machine its NIC models.
class KernelNetViewer : public NetViewer {
public:
    explicit KernelNetViewer(const std::string& sysfs = "/sys");
};

// Picks the reader for the running family; an empty registry list on a
// machine that lists its own devices falls back to the kernel's reader.
class NetViewAgent {
public:
    NetViewAgent();
    NetViewer& viewer() { return *viewer_; }

private:
    std::unique_ptr<NetViewer> viewer_;
};

// The 9x logical configuration of an "Allocation" value into resources.
void ParseWin9xAllocation(const uint8_t* data, uint32_t size, TTypeList<HrvResource*>& out);

}  // namespace net
