// The device namespace: driver objects create named devices
// ("\Device\Vslzvx0") and symbolic links to them ("\DosDevices\Vslzvx");
// callers open a link as "\\.\Vslzvx" and send I/O control codes that reach
// the driver's dispatch.
//
// Every control code is served with buffered transfer, as the system's own
// driver declares its codes: the namespace allocates one zeroed system
// buffer of max(in, out) bytes, copies the caller's input to its start, lets
// the driver answer over it, and copies back the first `information` bytes
// (never more than the caller's output length).
//
// The kernel-style status a driver returns becomes the caller's error code
// (ntstatus_to_error):
//   0x00000000 success                     -> kErrSuccess (0), call succeeds
//   0xC0000001 unsuccessful                -> kErrGenFailure (31)
//   0xC0000002 not implemented             -> kErrInvalidFunction (1)
//   0xC0000005 access violation            -> kErrNoAccess (998)
//   0xC0000008 invalid handle              -> kErrInvalidHandle (6)
//   0xC000000D invalid parameter           -> kErrInvalidParameter (87)
//   0xC0000010 invalid device request      -> kErrInvalidFunction (1)
//   0xC0000017 no memory                   -> kErrNotEnoughMemory (8)
//   0xC0000022 access denied               -> kErrAccessDenied (5)
//   0xC0000023 buffer too small            -> kErrInsufficientBuffer (122)
//   0xC0000034 object name not found       -> kErrFileNotFound (2)
//   0xC0000035 object name collision       -> kErrAlreadyExists (183)
//   0xC000009A insufficient resources      -> kErrNoSystemResources (1450)
//   0xC00000BB not supported               -> kErrNotSupported (50)
//   0xC00000B5 I/O time-out                -> kErrSemTimeout (121)
//   0xC00000C0 device does not exist       -> kErrDevNotExist (55)
//   0xC0000185 I/O device error            -> kErrIoDevice (1117)
//   0x80000005 buffer overflow             -> kErrMoreData (234)
//   0x80000016 verify required             -> kErrMediaChanged (1110)
//   0xC00000A2 media write protected       -> kErrWriteProtect (19)
//   0xC0000013 no media in device          -> kErrNotReady (21)
//   0xC000009C device data error           -> kErrCrc (23)
//   0xC0000011 end of file                 -> kErrHandleEof (38)
//   0x8000001A no more entries             -> kErrNoMoreItems (259)
//   any other status                       -> kErrMrMidNotFound (317)
// A warning status (0x8xxxxxxx) still copies the answer back and reports its
// bytes, but the call fails with the code above; an error status
// (0xCxxxxxxx) copies nothing and reports 0 bytes.
//
// Handles are 32-bit, from a range of their own (never the kernel objects'
// of sync.h) and never reused: a handle of a closed handle or of a deleted
// device fails with kErrInvalidHandle.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors.h"
#include "platform/services.h"
#include "platform/sync.h"

namespace plat {

// Error codes of the translation table not named in errors.h.
enum : uint32_t {
    kErrInvalidFunction = 1,
    kErrGenFailure = 31,
    kErrMrMidNotFound = 317,
    kErrNoAccess = 998,
    kErrNoSystemResources = 1450,
    kErrDevNotExist = 55,
    kErrSemTimeout = 121,
    kErrIoDevice = 1117,
    kErrWriteProtect = 19,
    kErrNotReady = 21,
    kErrCrc = 23,
    kErrHandleEof = 38,
    kErrMediaChanged = 1110,
};

// Kernel status codes drivers answer with.
enum : uint32_t {
    kNtSuccess = 0x00000000,
    kNtUnsuccessful = 0xC0000001,
    kNtNotImplemented = 0xC0000002,
    kNtAccessViolation = 0xC0000005,
    kNtInvalidHandle = 0xC0000008,
    kNtInvalidParameter = 0xC000000D,
    kNtInvalidDeviceRequest = 0xC0000010,
    kNtNoMemory = 0xC0000017,
    kNtAccessDenied = 0xC0000022,
    kNtBufferTooSmall = 0xC0000023,
    kNtObjectNameNotFound = 0xC0000034,
    kNtObjectNameCollision = 0xC0000035,
    kNtInsufficientResources = 0xC000009A,
    kNtNotSupported = 0xC00000BB,
    kNtIoTimeout = 0xC00000B5,
    kNtDeviceDoesNotExist = 0xC00000C0,
    kNtIoDeviceError = 0xC0000185,
    kNtBufferOverflow = 0x80000005,
    kNtNoMoreEntries = 0x8000001A,
    kNtVerifyRequired = 0x80000016,
    kNtMediaWriteProtected = 0xC00000A2,
    kNtNoMediaInDevice = 0xC0000013,
    kNtDeviceDataError = 0xC000009C,
    kNtEndOfFile = 0xC0000011,
};

uint32_t ntstatus_to_error(uint32_t status);

// One device control request as the driver sees it.
struct IoControl {
    uint32_t code = 0;
    uint8_t* buffer = nullptr;   // the system buffer, max(in, out) bytes; null when both are 0
    uint32_t in_length = 0;
    uint32_t out_length = 0;
    uint32_t information = 0;    // set by the driver: bytes returned
    // The caller's own buffers, for a device created with
    // DeviceOptions::caller_buffers (null otherwise, and where the caller
    // passed none): what the driver writes through them stays, even when
    // the call fails.
    uint8_t* caller_in = nullptr;
    uint8_t* caller_out = nullptr;
};

// A driver object's dispatch for one device. Calls may come from several
// threads at once; the driver serialises what it must.
class DeviceDriver {
public:
    virtual ~DeviceDriver() = default;
    // Create and close requests of a handle; an NT status (a failed create
    // fails the open with the translated code).
    virtual uint32_t open() { return kNtSuccess; }
    virtual uint32_t close() { return kNtSuccess; }
    virtual uint32_t device_control(IoControl& io) = 0;
    // ReadFile and WriteFile at a byte offset (the handle's file pointer
    // is the caller's); *done gets the bytes moved. Devices without a
    // medium refuse them.
    virtual uint32_t read(uint64_t offset, void* buffer, uint32_t length, uint32_t* done) {
        (void)offset, (void)buffer, (void)length, (void)done;
        return kNtInvalidDeviceRequest;
    }
    virtual uint32_t write(uint64_t offset, const void* buffer, uint32_t length, uint32_t* done) {
        (void)offset, (void)buffer, (void)length, (void)done;
        return kNtInvalidDeviceRequest;
    }
};

struct DeviceOptions {
    uint32_t device_type = 0x22;
    bool admin_only = false;  // opens by a user who is not an administrator fail (kErrAccessDenied)
    bool exclusive = false;   // one open handle at a time (a second open: kErrAccessDenied)
    // The driver also sees the caller's buffers, as a 9x virtual device does
    // (IoControl::caller_in and caller_out).
    bool caller_buffers = false;
};

// Creates the device under its full name ("\Device\Vslzvx0"; names ignore
// case). NT status: kNtObjectNameCollision when the name is taken,
// kNtInvalidParameter for an empty name or no driver.
uint32_t device_create(const std::string& device_name, std::shared_ptr<DeviceDriver> driver,
                       const DeviceOptions& options = {});
// Deletes the device and every link to it. Handles open on it fail from
// then on; the call waits for requests in progress, and the driver object
// is released before it returns (so a driver library may be unloaded next).
uint32_t device_delete(const std::string& device_name);
// A link "\DosDevices\Name" (or "\??\Name") to an existing device. NT
// status: kNtObjectNameCollision, kNtObjectNameNotFound for no such device.
uint32_t symlink_create(const std::string& link_name, const std::string& device_name);
uint32_t symlink_delete(const std::string& link_name);
// QueryDosDevice: the device a DOS name ("Vslzvx") links to
// ("\Device\Vslzvx0"). An error code: kErrFileNotFound when no link.
uint32_t query_dos_device(const std::string& dos_name, std::string* target);

// A stand-in for an outside driver the system opens by name
// ("vsldiag.vxd"): creates "\Device\<name>" and the link "<name>" to it.
// NT status as device_create.
uint32_t device_register_standin(const std::string& dos_name, std::shared_ptr<DeviceDriver> driver,
                                 const DeviceOptions& options = {});

// SetupDiGetClassDevs, SetupDiEnumDeviceInterfaces and
// SetupDiGetDeviceInterfaceDetail in one: the device path (without "\\.\")
// of a present member of a device interface class ("{74FEEF57-...}", the
// USB test board's driver, from the active machine's USB tree). False with
// last_error() kErrNoMoreItems past the last member or for a class without
// members.
bool device_interface_path(const char* class_guid, unsigned member, std::string* path);

// CreateFile on "\\.\Name": the handle, or kInvalidHandle with last_error()
// kErrFileNotFound (no such link, or a name not of that form; a name of the
// storage port is published first when the machine has it, storage.h),
// kErrAccessDenied (administrator-only device, exclusive device in use) or
// the translated status of the driver's open. Access, share, creation and
// flags are taken as the caller passes them and not otherwise checked.
Handle device_open(const char* name, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags);
// DeviceIoControl. `in` may alias `out`. *returned (when given) gets the
// bytes copied to out. False with last_error() set on failure: a bad handle
// (kErrInvalidHandle), a null buffer with a non-zero length
// (kErrInvalidParameter), or the driver's status translated.
bool device_control(Handle h, uint32_t code, const void* in, uint32_t in_len, void* out, uint32_t out_len,
                    uint32_t* returned);
// SetFilePointer and ReadFile (WriteFile) in one: the bytes at a byte offset
// of the device's medium. *done (when given) gets the bytes moved; false
// with last_error() set as device_control sets it.
bool device_read_at(Handle h, uint64_t offset, void* buffer, uint32_t length, uint32_t* done);
bool device_write_at(Handle h, uint64_t offset, const void* buffer, uint32_t length, uint32_t* done);
// CloseHandle of a device handle; false (kErrInvalidHandle) when it is not one.
bool device_close(Handle h);
bool is_device_handle(Handle h);

// Forgets every device, link and handle and the administrator check below
// (tests). Devices are deleted as device_delete does.
void devices_reset();
// Tests decide whether the caller counts as an administrator; null goes
// back to is_administrator().
void set_device_admin_check(bool (*check)());

// Kernel-driver libraries. Starting a kernel-driver service (type 1) with
// no handler of its own loads the library named after its image's file
// ("system32\drivers\Vslzvx.sys" -> module "VSLZVX" -> "vslzvx.so", found as
// modules.h says) and calls its entry, which creates its devices and links.
// The entry's NT status decides the start: anything but success unloads
// the library and fails the start with the translated code. Stopping the
// service calls the unload entry, when the library has one, and unloads
// the library. An image whose library is not found starts as a bare
// service record (a debugger-output line says so).
#define VSL_DRIVER_ENTRY "VslDriverEntry"
#define VSL_DRIVER_UNLOAD "VslDriverUnload"
extern "C" {
typedef uint32_t (*VslDriverEntryFn)(void);  // extern "C" uint32_t VslDriverEntry(void)
typedef void (*VslDriverUnloadFn)(void);     // extern "C" void VslDriverUnload(void)
}
// The module name for a service image ("...\Vslzvx.sys" -> "VSLZVX").
std::string driver_module_for_image(const std::string& image_path);
// The service manager's handler for kernel-driver services.
ServiceHandler kernel_driver_handler();

}  // namespace plat
