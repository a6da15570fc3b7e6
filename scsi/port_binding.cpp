// The platform and administrator queries, the NT port search, the exclude
// list and the library's debug trace.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/modules.h"
#include "platform/storage.h"
#include "platform/system.h"
#include "scsi_internal.h"

namespace zvxscsi {
namespace {

// The Win32 generic read and write rights together, 0x80000000 | 0x40000000.
constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kRead = 0x80000000u;
constexpr uint32_t kShareReadWrite = 0x3;
constexpr uint32_t kShareRead = 0x1;
constexpr uint32_t kOpenExisting = 3;
constexpr const char* kUtilityLibrary = "zvx_util.dll";
constexpr const char* kModuleIni = ".\\mod_scsi.ini";
// Sets the number of keys looked up, Driver0 to Driver127.
constexpr int kExcludeEntries = 128;
constexpr size_t kExcludeLength = 16;
constexpr size_t kDebugTextLimit = 499;  // what the 9x debug output passes on

using ReadIniFn = bool (*)(const char*, const char*, const char*, char*, uint32_t, const char*);
using WriteIniFn = bool (*)(const char*, const char*, const char*, const char*);

// Filled on first use and kept for the life of the process.
struct Utility {
    std::once_flag once;
    // Stays 0 when the load fails, which bind_utility_library reports as false on each later call.
    plat::Instance library = 0;
    ReadIniFn read = nullptr;
    WriteIniFn write = nullptr;
};

// Allocated once and never deleted, so it stays usable by code that runs during static
// destruction.
Utility& utility() {
    static Utility* u = new Utility;
    return *u;
}

bool bind_utility_library() {
    Utility& u = utility();
    // The load is tried once per process, under a lock shared by threads that arrive together. A
    // failed load is not retried.
    std::call_once(u.once, [&u] {
        u.library = plat::module_load(kUtilityLibrary);
        if (!u.library) return;
        u.read = reinterpret_cast<ReadIniFn>(plat::module_symbol(u.library, "_ReadIniString"));
        u.write = reinterpret_cast<WriteIniFn>(plat::module_symbol(u.library, "_WriteIniString"));
    });
    // The write entry is left out of this result; write_ini checks it separately, so reading works
    // even where only that symbol is absent.
    return u.library && u.read;
}

struct ExcludeList {
    std::once_flag once;
    // Zeroed at the start, and an empty entry counts as an unused slot. The extra byte keeps a
    // terminator in place because reads are given a size of 16.
    char entries[kExcludeEntries][kExcludeLength + 1] = {};
};

ExcludeList& exclude_list() {
    static ExcludeList* e = new ExcludeList;
    return *e;
}

// The unit's device names, in the order the port lists them.
std::vector<std::string> device_names() { return plat::storage_unit_names(); }

// One flag picks access and sharing together, so a read-only open also denies other writers. The
// caller owns the handle.
plat::Handle open_shared(const std::string& path, bool read_write) {
    return plat::device_open(path.c_str(), read_write ? kReadWrite : kRead, read_write ? kShareReadWrite : kShareRead,
                             kOpenExisting, 0);
}

}  // namespace

int32_t platform() { return static_cast<int32_t>(plat::os_version().platform_id); }

// Adapter 2 becomes \\.\SCSI2:. There is no read-only second try here, unlike open_default_port.
plat::Handle open_port(uint8_t adapter) {
    char name[24];
    std::snprintf(name, sizeof name, "\\\\.\\SCSI%u:", static_cast<unsigned>(adapter));
    return open_shared(name, true);
}

bool get_inquiry_data(plat::Handle port, std::vector<uint8_t>* out) {
    out->assign(kInquiryDataSize, 0);
    uint32_t returned = 0;
    if (!plat::device_control(port, plat::kIoctlScsiGetInquiryData, nullptr, 0, out->data(), kInquiryDataSize,
                              &returned))
        return false;
    // Cuts the zero-filled buffer down to the bytes the driver returned. On failure the vector
    // keeps its full size, so callers must go by the result.
    out->resize(returned);
    return true;
}

bool is_device_claimed(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) {
    if (platform() != kPlatformNt) return false;
    const Trace trace;
    bool claimed = false;
    // Returns true for other units and false at the wanted one. If the unit never turns up,
    // claimed stays false, so absent and unclaimed look the same to the caller.
    const auto visit = [&](const InquiryEntry& e) {
        if (e.bus != bus || e.target != target || e.lun != lun) return true;
        claimed = e.claimed;
        return false;
    };
    if (walk_adapter(adapter, -1, visit) == PortWalk::kNoPort) return false;
    trace("DeviceClaimed: %d\n", claimed ? 1 : 0);
    return claimed;
}

// Tries each device name until one reports the wanted address, and returns that handle still open
// for the caller to close. Anything but NT with administrator rights gets the invalid handle at
// once.
plat::Handle open_claiming_port(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) {
    if (platform() != kPlatformNt || !IsAdministrator()) return plat::kInvalidHandle;
    const Trace trace;
    for (const std::string& name : device_names()) {
        const std::string path = "\\\\.\\" + name;
        // Must precede the open: an excluded driver is not to be touched, and this call also
        // records the name about to be tried.
        if (!is_port_driver_allowed(path.c_str())) continue;
        trace("\nPreparing to get a handle to %s\n", path.c_str());
        plat::Handle h = open_shared(path, true);
        if (h == plat::kInvalidHandle) {
            trace("Unsuccessful: Trying Read Only........\n");
            h = open_shared(path, false);
        }
        if (h == plat::kInvalidHandle) continue;
        trace("Success: Querying for SCSI Address.......\n");
        plat::ScsiAddressRecord a{};
        uint32_t returned = 0;
        // A short reply counts as failure. The record starts zeroed, so an unfilled one would
        // otherwise match unit 0:0:0:0.
        if (!plat::device_control(h, plat::kIoctlScsiGetAddress, nullptr, 0, &a, sizeof a, &returned) ||
            returned < sizeof a) {
            trace("IOCTL_SCSI_GET_ADDRESS failed .......\n");
            trace("GetLastError: %u\n", plat::last_error());
        } else {
            trace("SCSI Address Query Successful.......\n");
            trace("Current Port's Adapter: %d\n", a.port_number);
            trace("Current Port's Bus: %d\n", a.path_id);
            trace("Current Port's Target: %d\n", a.target_id);
            trace("Current Port's Lun: %d\n", a.lun);
            if (a.port_number == adapter && a.path_id == bus && a.target_id == target && a.lun == lun) {
                trace("SCSI Address Match Successful.......\n");
                trace("Port Symbolic Name is %s\n", path.c_str());
                return h;
            }
        }
        // A failed address query arrives here as well as a mismatch. Closing before the next name
        // keeps at most one handle open in the search.
        trace("SCSI Address Match Unsuccessful.......\n");
        trace("Port Symbolic Name is %s\n", path.c_str());
        plat::device_close(h);
    }
    return plat::kInvalidHandle;
}

plat::Handle open_default_port(uint8_t adapter) {
    if (platform() != kPlatformNt) return plat::kInvalidHandle;
    const Trace trace;
    char path[24];
    std::snprintf(path, sizeof path, "\\\\.\\SCSI%u:", static_cast<unsigned>(adapter));
    // This text also appears for unclaimed units, which come straight here from open_unit_port
    // without an address search.
    trace("\n\nSCSI Address Match Unsuccessful.......\n");
    trace("Preparing to use default port driver: %s\n", path);
    plat::Handle h = open_shared(path, true);
    if (h == plat::kInvalidHandle) {
        trace("Unsuccessful: Trying Read Only Again........\n");
        h = open_shared(path, false);
    }
    return h;
}

// A claimed unit is reached through its own device name, others through the adapter's port. If the
// search for a claimed unit fails, the invalid handle is returned with no fallback to the port.
plat::Handle open_unit_port(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) {
    return is_device_claimed(adapter, bus, target, lun) ? open_claiming_port(adapter, bus, target, lun)
                                                        : open_default_port(adapter);
}

bool is_port_driver_allowed(const char* path) {
    ExcludeList& list = exclude_list();
    std::call_once(list.once, [&list] {
        for (int i = 0; i < kExcludeEntries; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "Driver%d", i);
            // read_ini empties the entry before doing anything else, so a missing library or key
            // excludes nothing.
            read_ini("Exclude List", key, "", list.entries[i], kExcludeLength, kModuleIni);
        }
    });
    std::string copy = path ? path : "";
    for (char& c : copy) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Matches by substring, so an entry cdrom rejects both \\.\cdrom0 and \\.\cdrom1. Only the
    // path is lowered, so entries need to be written in lower case.
    for (const auto& entry : list.entries)
        if (entry[0] && copy.find(entry) != std::string::npos) return false;
    // Recorded before the open, so the last device tried survives a hang.
    write_ini("Last Loaded", "Driver", copy.c_str(), kModuleIni);
    return true;
}

bool read_ini(const char* section, const char* key, const char* default_value, char* buffer, uint32_t size,
              const char* file) {
    // Gives callers an empty string even when the library cannot be loaded; default_value takes
    // effect only inside the library.
    if (size) buffer[0] = '\0';
    if (!bind_utility_library()) return false;
    return utility().read(section, key, default_value, buffer, size, file);
}

void write_ini(const char* section, const char* key, const char* value, const char* file) {
    // The bind has to come first, as it fills in the write pointer. Without one the value is
    // silently dropped.
    if (!bind_utility_library() || !utility().write) return;
    utility().write(section, key, value, file);
}

bool debug_enabled() {
    char text[21] = "";
    if (!read_ini("zvx_scsi", "debug", "", text, 20, "vsldiag.ini")) return false;
    // Text that does not start with a number converts to 0, so "1" turns tracing on while "0",
    // "yes" and an empty value leave it off.
    return std::strtol(text, nullptr, 10) != 0;
}

void debug_output(const char* text) {
    if (platform() == kPlatform9x) {
        // The 9x debug-buffer protocol has no reader here; the text goes to
        // the debugger output, cut as that protocol cuts it.
        plat::debug_output(std::string(text).substr(0, kDebugTextLimit).c_str());
        return;
    }
    plat::debug_output(text);
}

// The setting is read once per Trace object, so the messages of one function are all shown or all
// dropped, and a changed setting applies from the next object.
Trace::Trace() : on_(debug_enabled()) {}

void Trace::operator()(const char* format, ...) const {
    if (!on_) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    debug_output(text);
}

void trim_trailing_blanks(char* text, size_t length) {
    // Testing before the decrement lets an unsigned index stop at 0 and makes a length of 0 do
    // nothing. "AB  " with length 4 becomes "AB" and two zeros; text filled to its end gains no
    // terminator.
    for (size_t i = length; i-- > 0;) {
        if (text[i] != ' ' && text[i] != '\0') return;
        text[i] = '\0';
    }
}

}  // namespace zvxscsi

extern "C" {

int32_t GetMyWindowsVersion(void) { return zvxscsi::platform(); }

bool IsAdministrator(void) {
    // Windows 9x has no administrator accounts, so each user passes there.
    if (zvxscsi::platform() == zvxscsi::kPlatform9x) return true;
    return plat::is_administrator();
}

}  // extern "C"
