// The device enumeration exports over one process-wide device list.
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "devenum.h"
#include "platform/debug.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace zvx::devenum {
namespace {

// Answers the exported queries from one device list that is built on first use and kept for the
// process. device_list fills the registry keys and then picks a reader for the reported system
// version, both under list_mu. The queries that take a device index go through with_device, which
// checks the index and turns a standard exception into the failure value it was given. The lock
// covers only building and fetching the list; the queries read it after the lock is released.
std::mutex list_mu;
std::unique_ptr<VHardwareResourceViewer> list;

// Platform id 2 is the NT family and 1 the 9x family: version 5.1 gets the configuration manager's
// tree, 4.0 the resource map. Another id gets the plain base viewer, not a null pointer.
std::unique_ptr<VHardwareResourceViewer> make_viewer() {
    const plat::OsVersion v = plat::os_version();
    if (v.platform_id == 2 && v.major > 4) return std::make_unique<CM32HardwareResourceViewer>();
    if (v.platform_id == 2)
        return std::make_unique<WinNTHardwareResourceViewer>(nullptr, WinNTHardwareResourceViewer::Form::DeviceList);
    if (v.platform_id == 1) return std::make_unique<Win95DeviceListViewer>();
    return std::make_unique<VHardwareResourceViewer>();
}

}  // namespace

uint32_t fill_device_keys() {
    // Called from the library's start-up too, where nothing may escape: a
    // machine whose files cannot be read simply lists fewer devices.
    try {
        switch (plat::machine().device_source()) {
        case plat::DeviceSource::kernel: return fill_host_device_keys();
        case plat::DeviceSource::machine: return fill_machine_device_keys();
        case plat::DeviceSource::none: break;
        }
    } catch (const std::exception& e) {
        // Keys written before the exception stay in the registry, though the count returned is 0.
        plat::debug_output((std::string("device keys: ") + e.what() + "\n").c_str());
    }
    return 0;
}

VHardwareResourceViewer* device_list() {
    std::lock_guard lock(list_mu);
    if (!list) {
        // The readers work from the registry, so the keys have to be there before make_viewer
        // runs.
        fill_device_keys();
        // A reader that fails leaves no list; the next call tries again.
        list = make_viewer();
    }
    return list.get();
}

// Pointers handed out earlier by device_list die with the list, so no query may be running.
void reset_for_test() {
    std::lock_guard lock(list_mu);
    list.reset();
}

}  // namespace zvx::devenum

namespace {

// Runs f on the device of an index; the list's exceptions end here, as the
// export's failure result.
template <typename R, typename F>
R with_device(uint32_t index, R failed, F&& f) {
    // The result type comes from the failed argument alone: 0u makes it uint32_t, false makes it
    // bool. The callback runs inside the try block, so its own exceptions are caught too.
    try {
        auto* viewer = zvx::devenum::device_list();
        if (!viewer || index >= viewer->Devices.GetCount()) return failed;
        return f(**viewer->Devices.At(index));
    } catch (const std::exception& e) {
        plat::debug_output((std::string("device enumeration: ") + e.what() + "\n").c_str());
        return failed;
    }
}

// ASCII only: value names compare the same whatever locale the process runs in.
bool same_name(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
        // Both strings end together here, since a shorter one already differed on the line above.
        if (!x) return true;
    }
}

// A null buffer or a size of 0 is passed over, so a caller can ask for the name or the value
// alone.
void copy_bounded(char* out, uint32_t size, const char* text) {
    if (out && size) HrvCopyText(out, size, text);
}

}  // namespace

extern "C" {

// Zero stands for an empty list as well as for one that could not be built.
uint32_t GetRegDeviceCount(void) {
    try {
        auto* viewer = zvx::devenum::device_list();
        return viewer ? viewer->Devices.GetCount() : 0;
    } catch (const std::exception& e) {
        plat::debug_output((std::string("device enumeration: ") + e.what() + "\n").c_str());
        return 0;
    }
}

bool GetRegDevice(uint32_t device, RegDeviceRecord* out) {
    if (!out) return false;
    return with_device(device, false, [&](HrvDevice& d) {
        // Copies as many bytes as the record holds, so the device's Name must be at least that
        // large.
        std::memcpy(out->Name, d.Name, sizeof out->Name);
        out->Name[sizeof out->Name - 1] = '\0';
        out->IsMotherboard = d.IsMotherboard;
        out->IsPhantom = d.IsPhantom;
        return true;
    });
}

// An index past the end gives 0, the same as a device without resources.
uint32_t GetRegResourceCount(uint32_t device) {
    return with_device(device, 0u, [](HrvDevice& d) { return d.Resources.GetCount(); });
}

bool GetRegResource(uint32_t device, uint32_t resource, RegResourceRecord* out) {
    if (!out) return false;
    return with_device(device, false, [&](HrvDevice& d) {
        if (resource >= d.Resources.GetCount()) return false;
        const HrvResource& r = **d.Resources.At(resource);
        out->Type = r.Type;
        out->Reserved = r.Reserved;
        out->Start = r.Start;
        // For types other than port and memory, End keeps whatever the caller had in it.
        if (r.Type == HrvResource::kPort || r.Type == HrvResource::kMemory) out->End = r.End;
        return true;
    });
}

uint32_t GetRegDriverCount(uint32_t device) {
    return with_device(device, 0u, [](HrvDevice& d) { return d.Drivers.GetCount(); });
}

bool GetRegDriver(uint32_t device, uint32_t driver, RegDriverRecord* out) {
    if (!out) return false;
    return with_device(device, false, [&](HrvDevice& d) {
        if (driver >= d.Drivers.GetCount()) return false;
        const HrvDeviceDriver& r = **d.Drivers.At(driver);
        HrvCopyText(out->DriverName, sizeof out->DriverName, r.DriverName);
        HrvCopyText(out->Description, sizeof out->Description, r.Description);
        return true;
    });
}

uint32_t GetRegStringCount(uint32_t device) {
    return with_device(device, 0u, [](HrvDevice& d) { return d.Strings.GetCount(); });
}

// The one size applies to each of the two buffers.
bool GetRegString(uint32_t device, uint32_t index, uint32_t size, char* name, char* value) {
    return with_device(device, false, [&](HrvDevice& d) {
        if (index >= d.Strings.GetCount()) return false;
        const auto& s = **d.Strings.At(index);
        copy_bounded(name, size, s.Name);
        copy_bounded(value, size, s.Value);
        return true;
    });
}

bool GetRegKeyString(uint32_t device, uint32_t size, const char* name, char* value) {
    if (!name) return false;
    return with_device(device, false, [&](HrvDevice& d) {
        for (uint32_t i = 0; i < d.Strings.GetCount(); ++i) {
            const auto& s = **d.Strings.At(i);
            // The first match wins; without one the caller's buffer stays untouched.
            if (same_name(s.Name, name)) {
                copy_bounded(value, size, s.Value);
                return true;
            }
        }
        return false;
    });
}

const char* GetResourceTypeDescr(uint32_t kind) { return HrvResource::TypeText(kind); }

}  // extern "C"
