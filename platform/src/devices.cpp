/*
 * Keeps a table of named devices and passes opens, control requests, transfers and closes to the
 * driver behind each. An open goes from a DOS link to the device and yields a handle, which later
 * calls look up. The namespace lock guards the maps and is released before a driver runs; each
 * device's own lock guards its driver and counts. Requests inside a driver are counted, and a
 * delete unlinks the device, then waits for that count to reach 0 before it drops the driver. A
 * service handler loads and frees the driver libraries.
 */
#include "platform/devices.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/disk_port.h"
#include "platform/storage.h"
#include "usb_port.h"
#include "platform/system.h"

#if defined(__SANITIZE_ADDRESS__)
#define VSL_BUFFER_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VSL_BUFFER_POISONS 1
#endif
#endif
#ifdef VSL_BUFFER_POISONS
#include <sanitizer/asan_interface.h>
#endif

namespace plat {

namespace {

#ifdef VSL_BUFFER_POISONS
void poison(void* p, size_t bytes) { ASAN_POISON_MEMORY_REGION(p, bytes); }
void unpoison(void* p, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(p, bytes); }
#else
void poison(void*, size_t) {}
void unpoison(void*, size_t) {}
#endif

// The system buffer of one request, zeroed. Most requests carry a few bytes
// and an arena block for each cost more than the request, so each thread
// keeps one small block and lends it; a larger request, or one made while
// the block is lent (a driver that calls another device), gets a block of
// its own. Only the request's bytes of a lent block are addressable.
class SystemBuffer {
public:
    // data() is null after a size of 0 or a failed allocation; device_control tells the two apart
    // by the size.
    explicit SystemBuffer(uint32_t size) {
        if (!size) return;
        Spare& s = spare();
        if (size <= kSpareBytes && s.block && !s.lent) {
            s.lent = true;
            lent_ = true;
            data_ = s.block;
            // Must come before the memset below, which writes to these bytes. A 12-byte request
            // opens 12 of the 256, so a driver that runs past them is reported under the
            // sanitizer.
            unpoison(data_, size);
        } else {
            data_ = static_cast<uint8_t*>(low_alloc(size));
        }
        // Clears what an earlier request left in a lent block, and gives the driver zeros beyond
        // the input.
        if (data_) std::memset(data_, 0, size);
    }
    ~SystemBuffer() {
        if (lent_) {
            poison(data_, kSpareBytes);
            // spare() is the calling thread's own, so a buffer must end on the thread that made
            // it.
            spare().lent = false;
        } else if (data_) {
            low_free(data_);
        }
    }
    SystemBuffer(const SystemBuffer&) = delete;
    SystemBuffer& operator=(const SystemBuffer&) = delete;
    uint8_t* data() const { return data_; }

private:
    static constexpr uint32_t kSpareBytes = 256;
    struct Spare {
        uint8_t* block = static_cast<uint8_t*>(low_alloc(kSpareBytes));
        bool lent = false;
        Spare() {
            if (block) poison(block, kSpareBytes);
        }
        ~Spare() {
            if (!block) return;
            // The allocator may write to the block or hand it out again, so it must be addressable
            // before it goes back.
            unpoison(block, kSpareBytes);
            low_free(block);
        }
    };
    static Spare& spare() {
        thread_local Spare s;
        return s;
    }
    uint8_t* data_ = nullptr;
    bool lent_ = false;
};

// Device handles live in a range of their own, so that a handle of a
// kernel object (sync.h) is never taken for one.
constexpr Handle kFirstDeviceHandle = 0x40000001u;
constexpr Handle kLastDeviceHandle = 0x7FFFFFFFu;

// The top two bits are the severity: 0xC0000001 is an error, 0x80000005 a warning. A warning is
// neither error nor success here, which lets device_control copy data back and still fail.
bool nt_error(uint32_t status) { return (status & 0xC0000000u) == 0xC0000000u; }
bool nt_success(uint32_t status) { return status < 0x80000000u; }

std::string lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void debug_line(const std::string& text) { debug_output((text + "\n").c_str()); }

// Shared by the maps, the open handles and running requests, so it can outlive its deletion;
// driver is then null and requests through old handles fail. name and options are set before the
// device is published and not changed after; mu guards the rest.
struct Device {
    std::string name;
    DeviceOptions options;
    std::mutex mu;
    std::condition_variable idle;
    std::shared_ptr<DeviceDriver> driver;  // reset when the device is deleted
    int busy = 0;                          // requests inside the driver
    int handles = 0;
};

// Keeps a device's driver from going away while one request runs in it.
class Call {
public:
    // The driver is read and the request counted under one lock, so retire() cannot drop the
    // driver in between.
    explicit Call(const std::shared_ptr<Device>& d) : d_(d) {
        std::lock_guard g(d_->mu);
        driver_ = d_->driver.get();
        if (driver_) ++d_->busy;
    }
    ~Call() {
        // A call that found no driver was not counted and must not be taken off.
        if (!driver_) return;
        std::lock_guard g(d_->mu);
        if (--d_->busy == 0) d_->idle.notify_all();
    }
    DeviceDriver* driver() const { return driver_; }

private:
    std::shared_ptr<Device> d_;
    DeviceDriver* driver_ = nullptr;
};

struct Namespace {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<Device>> devices;  // by lower-case name
    std::map<std::string, std::string> links;                // lower-case DOS name -> lower-case device name
    // Entries stay when a device is deleted, until the handle is closed or everything is reset.
    std::map<Handle, std::shared_ptr<Device>> handles;
    Handle next = kFirstDeviceHandle;
    bool (*admin_check)() = nullptr;
};

// Never destroyed, so threads still running at exit find it intact.
Namespace& ns() {
    static Namespace* n = new Namespace;
    return *n;
}

// "\DosDevices\Name" or "\??\Name" -> "name"; "" when neither.
std::string dos_name_of_link(const std::string& link) {
    for (const char* prefix : {"\\dosdevices\\", "\\??\\"}) {
        size_t n = std::strlen(prefix);
        if (link.size() > n && lower(link.substr(0, n)) == prefix) return lower(link.substr(n));
    }
    return {};
}

// Waits for requests in the driver to end and lets the driver go. The
// namespace lock is not held.
void retire(const std::shared_ptr<Device>& d) {
    std::shared_ptr<DeviceDriver> gone;
    {
        std::unique_lock g(d->mu);
        // The wait gives up d->mu meanwhile, which the ending Call needs to lower busy.
        d->idle.wait(g, [&] { return d->busy == 0; });
        // Moved out under the lock but let go after it, so a driver destroyed here does not run
        // its destructor with the device locked.
        gone = std::move(d->driver);
    }
    gone.reset();  // the driver object ends here, while its library is still loaded
}

// The service name -> the library its start loaded.
struct DriverLibraries {
    std::mutex mu;
    std::map<std::string, Instance> loaded;
};

DriverLibraries& driver_libraries() {
    static DriverLibraries* d = new DriverLibraries;
    return *d;
}

}  // namespace

// Several statuses share one error, so the mapping cannot be turned round: kNtNotImplemented and
// kNtInvalidDeviceRequest both give kErrInvalidFunction. A status without a row gives
// kErrMrMidNotFound.
uint32_t ntstatus_to_error(uint32_t status) {
    switch (status) {
    case kNtSuccess: return kErrSuccess;
    case kNtUnsuccessful: return kErrGenFailure;
    case kNtNotImplemented: return kErrInvalidFunction;
    case kNtAccessViolation: return kErrNoAccess;
    case kNtInvalidHandle: return kErrInvalidHandle;
    case kNtInvalidParameter: return kErrInvalidParameter;
    case kNtInvalidDeviceRequest: return kErrInvalidFunction;
    case kNtNoMemory: return kErrNotEnoughMemory;
    case kNtAccessDenied: return kErrAccessDenied;
    case kNtBufferTooSmall: return kErrInsufficientBuffer;
    case kNtObjectNameNotFound: return kErrFileNotFound;
    case kNtObjectNameCollision: return kErrAlreadyExists;
    case kNtInsufficientResources: return kErrNoSystemResources;
    case kNtNotSupported: return kErrNotSupported;
    case kNtIoTimeout: return kErrSemTimeout;
    case kNtDeviceDoesNotExist: return kErrDevNotExist;
    case kNtIoDeviceError: return kErrIoDevice;
    case kNtBufferOverflow: return kErrMoreData;
    case kNtNoMoreEntries: return kErrNoMoreItems;
    case kNtVerifyRequired: return kErrMediaChanged;
    case kNtMediaWriteProtected: return kErrWriteProtect;
    case kNtNoMediaInDevice: return kErrNotReady;
    case kNtDeviceDataError: return kErrCrc;
    case kNtEndOfFile: return kErrHandleEof;
    default: return kErrMrMidNotFound;
    }
}

// Names match without regard to case, but the given spelling is kept for query_dos_device.
uint32_t device_create(const std::string& device_name, std::shared_ptr<DeviceDriver> driver,
                       const DeviceOptions& options) {
    if (device_name.empty() || !driver) return kNtInvalidParameter;
    Namespace& n = ns();
    std::lock_guard g(n.mu);
    std::string key = lower(device_name);
    if (n.devices.count(key)) return kNtObjectNameCollision;
    auto d = std::make_shared<Device>();
    d->name = device_name;
    d->options = options;
    d->driver = std::move(driver);
    n.devices[key] = d;
    return kNtSuccess;
}

// The device and its links leave the maps in one locked step, so an open finds both or neither. It
// must not be called from a request inside the same driver: retire() would wait for that request
// for ever.
uint32_t device_delete(const std::string& device_name) {
    Namespace& n = ns();
    std::shared_ptr<Device> d;
    {
        std::lock_guard g(n.mu);
        std::string key = lower(device_name);
        auto it = n.devices.find(key);
        if (it == n.devices.end()) return kNtObjectNameNotFound;
        d = it->second;
        n.devices.erase(it);
        for (auto l = n.links.begin(); l != n.links.end();) l = l->second == key ? n.links.erase(l) : std::next(l);
    }
    retire(d);
    return kNtSuccess;
}

uint32_t symlink_create(const std::string& link_name, const std::string& device_name) {
    std::string dos = dos_name_of_link(link_name);
    if (dos.empty() || dos.find('\\') != std::string::npos) return kNtInvalidParameter;
    Namespace& n = ns();
    std::lock_guard g(n.mu);
    std::string key = lower(device_name);
    if (!n.devices.count(key)) return kNtObjectNameNotFound;
    if (n.links.count(dos)) return kNtObjectNameCollision;
    n.links[dos] = key;
    return kNtSuccess;
}

uint32_t symlink_delete(const std::string& link_name) {
    Namespace& n = ns();
    std::lock_guard g(n.mu);
    // A name in neither form gives an empty string, which is not found because symlink_create
    // refuses empty names.
    return n.links.erase(dos_name_of_link(link_name)) ? kNtSuccess : kNtObjectNameNotFound;
}

// Returns a Win32 error, not an NT status like its neighbours. *target is left alone on failure.
uint32_t query_dos_device(const std::string& dos_name, std::string* target) {
    Namespace& n = ns();
    std::lock_guard g(n.mu);
    auto l = n.links.find(lower(dos_name));
    if (l == n.links.end()) return kErrFileNotFound;
    auto d = n.devices.find(l->second);
    if (d == n.devices.end()) return kErrFileNotFound;
    if (target) *target = d->second->name;
    return kErrSuccess;
}

uint32_t device_register_standin(const std::string& dos_name, std::shared_ptr<DeviceDriver> driver,
                                 const DeviceOptions& options) {
    if (dos_name.empty() || dos_name.find('\\') != std::string::npos) return kNtInvalidParameter;
    std::string device = "\\Device\\" + dos_name;
    uint32_t st = device_create(device, std::move(driver), options);
    if (st != kNtSuccess) return st;
    st = symlink_create("\\DosDevices\\" + dos_name, device);
    // When the DOS name is taken the new device goes again, so a failure leaves nothing behind.
    if (st != kNtSuccess) device_delete(device);
    return st;
}

// The link is looked up, then access is checked, then the driver's own open decides, and after
// that a handle is made. The four numbers are ignored.
Handle device_open(const char* name, uint32_t, uint32_t, uint32_t, uint32_t) {
    std::string path = name ? name : "";
    if (path.size() <= 4 || path.compare(0, 4, "\\\\.\\") != 0) {
        set_last_error(kErrFileNotFound);
        return kInvalidHandle;
    }
    Namespace& n = ns();
    std::shared_ptr<Device> d;
    bool (*admin)() = nullptr;
    // Copies the device and the check out of the lock, so that neither the publishers nor the
    // check run with it held.
    auto find = [&] {
        std::lock_guard g(n.mu);
        auto l = n.links.find(lower(path.substr(4)));
        auto it = l == n.links.end() ? n.devices.end() : n.devices.find(l->second);
        if (it == n.devices.end()) return false;
        d = it->second;
        admin = n.admin_check;
        return true;
    };
    const auto publish = [](const std::string& dos) {
        return disk_publish(dos) || storage_publish(dos) || usb_publish(dos);
    };
    // If the name is unknown, the port modules are asked in turn to publish it, and the look-up is
    // tried once more.
    if (!find() && !(publish(path.substr(4)) && find())) {
        set_last_error(kErrFileNotFound);
        return kInvalidHandle;
    }
    if (d->options.admin_only && !(admin ? admin() : is_administrator())) {
        debug_line("device_open: " + path + " is open to administrators only");
        set_last_error(kErrAccessDenied);
        return kInvalidHandle;
    }
    {
        // Held across the driver's open, so a delete waits until it is over.
        Call call(d);
        if (!call.driver()) {
            set_last_error(kErrFileNotFound);
            return kInvalidHandle;
        }
        {
            std::lock_guard g(d->mu);
            if (d->options.exclusive && d->handles > 0) {
                set_last_error(kErrAccessDenied);
                return kInvalidHandle;
            }
            ++d->handles;  // counted before the driver's open, so a second exclusive open cannot slip in
        }
        uint32_t st = call.driver()->open();
        // A refused open takes its count back, or an exclusive device would stay in use for good.
        // A warning status counts as a refusal.
        if (!nt_success(st)) {
            std::lock_guard g(d->mu);
            --d->handles;
            set_last_error(ntstatus_to_error(st));
            return kInvalidHandle;
        }
    }
    std::lock_guard g(n.mu);
    if (n.next > kLastDeviceHandle) {
        std::lock_guard dg(d->mu);
        --d->handles;
        set_last_error(kErrNoSystemResources);
        return kInvalidHandle;
    }
    // Numbers go up and are not used again, even after a reset, so an old handle cannot come to
    // mean another device.
    Handle h = n.next++;
    n.handles[h] = d;
    return h;
}

bool device_control(Handle h, uint32_t code, const void* in, uint32_t in_len, void* out, uint32_t out_len,
                    uint32_t* returned) {
    if (returned) *returned = 0;
    std::shared_ptr<Device> d;
    {
        Namespace& n = ns();
        std::lock_guard g(n.mu);
        auto it = n.handles.find(h);
        if (it != n.handles.end()) d = it->second;
    }
    if (!d) {
        set_last_error(kErrInvalidHandle);
        return false;
    }
    if ((in_len && !in) || (out_len && !out)) {
        set_last_error(kErrInvalidParameter);
        return false;
    }
    Call call(d);
    if (!call.driver()) {
        set_last_error(kErrInvalidHandle);  // the device was deleted under the handle
        return false;
    }
    // One system buffer for both directions, below 2 GiB so that a driver
    // may pass addresses inside it on in 32-bit registers.
    const uint32_t size = std::max(in_len, out_len);
    const SystemBuffer system(size);
    uint8_t* buffer = system.data();
    if (size) {
        if (!buffer) {
            set_last_error(kErrNoSystemResources);
            return false;
        }
        if (in_len) std::memcpy(buffer, in, in_len);
    }
    IoControl io;
    io.code = code;
    io.buffer = buffer;
    io.in_length = in_len;
    io.out_length = out_len;
    // Such a driver also gets the caller's own addresses. The input's const is cast away, so it
    // must not write through caller_in.
    if (d->options.caller_buffers) {
        io.caller_in = in_len ? const_cast<uint8_t*>(static_cast<const uint8_t*>(in)) : nullptr;
        io.caller_out = out_len ? static_cast<uint8_t*>(out) : nullptr;
    }
    uint32_t st = call.driver()->device_control(io);
    uint32_t copied = 0;
    // A warning passes this test and then fails below, so the caller has both the data and the
    // error. A driver that reports 100 bytes for a 64-byte output gets 64 copied.
    if (!nt_error(st)) {
        copied = std::min(io.information, out_len);
        if (copied) std::memcpy(out, buffer, copied);
    }
    if (returned) *returned = copied;
    if (!nt_success(st)) {
        set_last_error(ntstatus_to_error(st));
        return false;
    }
    return true;
}

namespace {

std::shared_ptr<Device> device_of(Handle h) {
    Namespace& n = ns();
    std::lock_guard g(n.mu);
    auto it = n.handles.find(h);
    return it == n.handles.end() ? nullptr : it->second;
}

// Shared by reads and writes. Unlike device_control it uses no system buffer: f works on the
// caller's memory.
template <typename F>
bool transfer(Handle h, const void* buffer, uint32_t length, uint32_t* done, F&& f) {
    if (done) *done = 0;
    std::shared_ptr<Device> d = device_of(h);
    if (!d) {
        set_last_error(kErrInvalidHandle);
        return false;
    }
    if (length && !buffer) {
        set_last_error(kErrInvalidParameter);
        return false;
    }
    Call call(d);
    if (!call.driver()) {
        set_last_error(kErrInvalidHandle);
        return false;
    }
    uint32_t moved = 0;
    const uint32_t st = f(*call.driver(), &moved);
    // Reported on failure too, so a partial transfer shows, and held to the length asked for.
    if (done) *done = std::min(moved, length);
    if (!nt_success(st)) {
        set_last_error(ntstatus_to_error(st));
        return false;
    }
    return true;
}

}  // namespace

bool device_read_at(Handle h, uint64_t offset, void* buffer, uint32_t length, uint32_t* done) {
    return transfer(h, buffer, length, done, [&](DeviceDriver& drv, uint32_t* moved) {
        return drv.read(offset, buffer, length, moved);
    });
}

bool device_write_at(Handle h, uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) {
    return transfer(h, buffer, length, done, [&](DeviceDriver& drv, uint32_t* moved) {
        return drv.write(offset, buffer, length, moved);
    });
}

// The handle goes first, so a second close of it fails and the driver's close runs at most once
// for it.
bool device_close(Handle h) {
    std::shared_ptr<Device> d;
    {
        Namespace& n = ns();
        std::lock_guard g(n.mu);
        auto it = n.handles.find(h);
        if (it == n.handles.end()) {
            set_last_error(kErrInvalidHandle);
            return false;
        }
        d = it->second;
        n.handles.erase(it);
    }
    Call call(d);
    // When the device was deleted there is no driver to tell; the count still goes down.
    if (call.driver()) call.driver()->close();
    std::lock_guard g(d->mu);
    // Lowered after the driver's close, so an exclusive device cannot be opened again while it is
    // still closing.
    --d->handles;
    return true;
}

bool is_device_handle(Handle h) {
    Namespace& n = ns();
    std::lock_guard g(n.mu);
    return n.handles.count(h) != 0;
}

// Empties the maps in one step, then waits for each device's requests with the lock free. Loaded
// driver libraries stay in their own table.
void devices_reset() {
    Namespace& n = ns();
    std::vector<std::shared_ptr<Device>> gone;
    {
        std::lock_guard g(n.mu);
        for (auto& [k, d] : n.devices) gone.push_back(d);
        n.devices.clear();
        n.links.clear();
        n.handles.clear();
        n.admin_check = nullptr;
    }
    for (auto& d : gone) retire(d);
}

void set_device_admin_check(bool (*check)()) {
    Namespace& n = ns();
    std::lock_guard g(n.mu);
    n.admin_check = check;
}

// Both separators are cut at, so C:\drivers\foo.sys gives FOO. An empty result tells the start
// handler that there is no library to load.
std::string driver_module_for_image(const std::string& image_path) {
    size_t cut = image_path.find_last_of("\\/");
    std::string file = cut == std::string::npos ? image_path : image_path.substr(cut + 1);
    size_t dot = file.rfind('.');
    // The npos test comes first because substr would throw on it. A bare .sys has no stem and is
    // turned down like any other extension.
    if (dot == std::string::npos || lower(file.substr(dot)) != ".sys" || dot == 0) return {};
    std::string stem = file.substr(0, dot);
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return stem;
}

ServiceHandler kernel_driver_handler() {
    ServiceHandler h;
    h.start = [](const ServiceConfig& cfg) -> uint32_t {
        std::string module = driver_module_for_image(cfg.image_path);
        Instance inst = module.empty() ? 0 : module_load(module.c_str());
        if (!inst) {
            debug_line("services: no driver library for " + cfg.image_path + "; " + cfg.name + " runs without one");
            return kErrSuccess;
        }
        auto entry = reinterpret_cast<VslDriverEntryFn>(module_symbol(inst, VSL_DRIVER_ENTRY));
        if (!entry) {
            debug_line("services: " + module + " has no " VSL_DRIVER_ENTRY);
            module_free(inst);
            return kErrProcNotFound;
        }
        uint32_t st = entry();
        // An entry that fails must leave no device behind, since the library with its driver's
        // code is freed at once.
        if (!nt_success(st)) {
            debug_line("services: " VSL_DRIVER_ENTRY " of " + module + " failed");
            module_free(inst);
            return ntstatus_to_error(st);
        }
        DriverLibraries& libs = driver_libraries();
        std::lock_guard g(libs.mu);
        // A service not seen before gets a slot of 0 here, so the check below frees nothing then.
        Instance& slot = libs.loaded[lower(cfg.name)];
        if (slot) module_free(slot);  // started again without a stop in between (a reset)
        slot = inst;
        return kErrSuccess;
    };
    h.stop = [](const ServiceConfig& cfg) {
        Instance inst = 0;
        {
            DriverLibraries& libs = driver_libraries();
            std::lock_guard g(libs.mu);
            auto it = libs.loaded.find(lower(cfg.name));
            if (it == libs.loaded.end()) return;
            inst = it->second;
            // Taken out under the lock, so two stops cannot both free the library; unload then
            // runs without the lock.
            libs.loaded.erase(it);
        }
        // The unload routine is optional, and must run before module_free takes its code away.
        if (auto unload = reinterpret_cast<VslDriverUnloadFn>(module_symbol(inst, VSL_DRIVER_UNLOAD))) unload();
        module_free(inst);
    };
    return h;
}

}  // namespace plat
