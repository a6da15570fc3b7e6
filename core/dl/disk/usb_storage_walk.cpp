/*
 * Walks the tree of USB hubs below one host controller and fills two tables, one of port records
 * and one of mass-storage names. A caller opens a controller and passes the handle to
 * ReadControllerNames, which keeps it and reads the root hub's name; WalkRootHub fails without
 * that name. WalkHub opens a hub and WalkPorts goes through its ports, calling WalkHub again for
 * hubs found there. While a port's configuration descriptor is read, current_ points to its
 * record, so the storage entry can take its name. A root hub walk restarts the port table but adds
 * to the storage list.
 */
#include "usb_storage_walk.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "disk_ids.h"
#include "disk_library.h"
#include "dl_text.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "zvx_util.h"

namespace disk {
namespace {

constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1, kShareWrite = 2, kOpenExisting = 3;
// The request head is a 4-byte port number followed by the 8-byte USB setup packet; descriptor
// bytes start right after it.
constexpr size_t kConnectionBufferSize = 329, kNodeInformationSize = 76, kRequestHead = 12;
// Configuration and interface descriptors are both 9 bytes long, so this size serves for either.
constexpr size_t kConfigurationSize = 9;
// Limits the length a driver reports before a buffer of that size is allocated.
constexpr uint32_t kMaxNameBytes = 64 * 1024;
// USB allows five hubs below the root hub; a tree that claims more loops.
constexpr int kMaxHubDepth = 6;
constexpr uint8_t kInterfaceType = 4, kMassStorageClass = 8;

// Reads byte by byte, so it also works at unaligned offsets such as 31; the bytes 01 02 00 00 give
// 513.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool control(plat::Handle h, uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength,
             uint32_t* returned = nullptr) {
    uint32_t got = 0;
    const bool ok = plat::device_control(h, code, in, inLength, out, outLength, &got);
    // The count is cut to the size of the output buffer, so callers can use it as a limit for
    // reading whatever the driver reported.
    if (returned) *returned = std::min(got, outLength);
    return ok;
}

// A name reply (connection index, actual length, UTF-16 name): a first
// request of 10 bytes for the length, then one of that length.
std::string TwoStepName(plat::Handle hub, uint32_t code, uint32_t port) {
    uint8_t first[10] = {};
    put32(first, port);
    if (!control(hub, code, first, sizeof first, first, sizeof first)) return "";
    // The length includes the 8 header bytes. A 20-character name with its terminator takes 8 + 42
    // = 50 bytes, so the second request asks for 50 and the conversion gets 42. A length of 10 has
    // room for the terminator alone and counts as no name.
    const uint32_t actual = le32(first + 4);
    if (actual <= sizeof first || actual > kMaxNameBytes) return "";
    std::vector<uint8_t> buffer(actual, 0);
    // This is a new buffer, so the port number must be put in again; it carries the request in and
    // the reply out.
    put32(buffer.data(), port);
    uint32_t returned = 0;
    if (!control(hub, code, buffer.data(), actual, buffer.data(), actual, &returned) || returned <= 8) return "";
    return USBHostController::WideToAnsi(buffer.data() + 8, returned - 8);
}

// A controller name (actual length, UTF-16 name): 6 bytes first.
std::string ControllerName(plat::Handle h, uint32_t code, bool sendInput) {
    uint8_t first[6] = {};
    if (!control(h, code, sendInput ? first : nullptr, sendInput ? sizeof first : 0, first, sizeof first)) return "";
    const uint32_t actual = le32(first);
    // The header is 4 bytes here, so a length of 6 holds a single UTF-16 unit, the terminator, and
    // counts as no name.
    if (actual < 7 || actual > kMaxNameBytes) return "";
    std::vector<uint8_t> buffer(actual, 0);
    uint32_t returned = 0;
    if (!control(h, code, sendInput ? buffer.data() : nullptr, sendInput ? actual : 0, buffer.data(), actual, &returned) ||
        returned <= 4)
        return "";
    return USBHostController::WideToAnsi(buffer.data() + 4, returned - 4);
}

}  // namespace

// Both tables start zeroed, so storage entries that were never filled read as empty names.
USBHostController::USBHostController(DiskDiagnosticLibrary* library)
    : library_(library), ports_(new UsbPortRecord[kRecords]()), storage_(new UsbPortRecord[kRecords]()) {}

USBHostController::~USBHostController() { CloseController(); }

void USBHostController::CloseController() {
    if (handle_ != plat::kInvalidHandle) plat::device_close(handle_);
    // Resetting the handle lets the destructor run after an explicit close without closing it
    // twice.
    handle_ = plat::kInvalidHandle;
}

plat::Handle USBHostController::OpenByNumber(uint8_t n) {
    // The names are cleared before the open, so a failed open cannot leave those of the previous
    // controller behind.
    driverKey_[0] = rootHub_[0] = description_[0] = '\0';
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\HCD%u", n);
    return plat::device_open(name, kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting, 0);
}

// The set-up library of this system lists no device interfaces: the open
// names the failing step and gives no handle.
plat::Handle USBHostController::OpenByInterface(uint8_t n) {
    if (!IsWindowsVersion(ZVX_WIN_NT5)) return plat::kInvalidHandle;
    char name[32];
    std::snprintf(name, sizeof name, "HCD%u", n);
    const plat::Instance setup = plat::module_load("setupapi.dll");
    if (!setup) {
        OutputDebugStringW95("\nDriver Open Failed: (%s), SETUPAPI.DLL not found\n", name);
        return plat::kInvalidHandle;
    }
    OutputDebugStringW95("\nDriver Open Failed: (%s), Could not find functions\n", name);
    plat::module_free(setup);
    return plat::kInvalidHandle;
}

// Takes over the handle, which this object closes from now on. A different handle still held is
// closed first; passing the same one again keeps it open. An invalid handle is stored too, but no
// names are read.
void USBHostController::ReadControllerNames(uint8_t n, plat::Handle handle) {
    if (handle_ != plat::kInvalidHandle && handle_ != handle) CloseController();
    number_ = n;
    handle_ = handle;
    if (handle == plat::kInvalidHandle) return;
    dlfw::copy_text(driverKey_, sizeof driverKey_, ControllerName(handle, kGetHcdDriverKeyName, true).c_str());
    // The description is looked up under the driver key, so the key has to be read first.
    dlfw::copy_text(description_, sizeof description_, GetDriverDescription(driverKey_).c_str());
    // This request code has the same value as kGetNodeInformation; whether it goes to a controller
    // or to a hub decides what comes back.
    dlfw::copy_text(rootHub_, sizeof rootHub_, ControllerName(handle, kGetRootHubName, false).c_str());
}

// Clears the next free record but does not count it. The caller raises portCount_ once the record
// is filled; until then another call returns the same record.
UsbPortRecord* USBHostController::NextPort() {
    if (portCount_ >= kRecords) return nullptr;
    UsbPortRecord* r = &ports_[portCount_];
    std::memset(r, 0, sizeof *r);
    return r;
}

// The count is also the index of the newest entry: the first name goes to entry 1, and 50 records
// hold at most 49 names.
void USBHostController::AddStorage(const char* name) {
    if (storageCount_ + 1 >= kRecords) return;  // the list is full: later devices are not named
    ++storageCount_;
    dlfw::copy_text(storage_[storageCount_].name, sizeof storage_[storageCount_].name, name);
}

const char* USBHostController::GetStorageName(int i) const {
    return i >= 0 && i < kRecords ? storage_[i].name : "";
}

std::string USBHostController::Text(uint32_t id, const char* english) const {
    const char* t = library_ ? library_->Text(id) : nullptr;
    // An empty module string falls back to the English one as well. An empty search word would
    // otherwise be found in every port name by strstr.
    return t && t[0] ? t : english;
}

bool USBHostController::WalkRootHub(uint32_t) {
    portCount_ = 0;
    depth_ = 0;
    const std::string name = rootHub_;
    if (name.empty()) return false;
    return WalkHub("\\\\.\\" + name, name.find("HUB20") != std::string::npos ? 2 : 1);
}

// Opens the hub, asks for its port count and walks the ports, closing the handle on each way out.
// A kind of 0 marks a hub below the root.
bool USBHostController::WalkHub(const std::string& name, uint32_t kind) {
    const plat::Handle hub = plat::device_open(name.c_str(), kGenericWrite, kShareWrite, kOpenExisting, 0);
    if (hub == plat::kInvalidHandle) return false;
    uint8_t info[kNodeInformationSize] = {};
    if (!control(hub, kGetNodeInformation, info, sizeof info, info, sizeof info)) {
        plat::device_close(hub);
        return false;
    }
    // Only a root hub gets a record here; a lower hub already has one from the port it is plugged
    // into.
    if (kind != 0) {
        if (UsbPortRecord* r = NextPort()) {
            r->connected = 1;
            r->isHub = 1;
            r->nodeKind = kind;
            dlfw::copy_text(r->name, sizeof r->name, kind == 1 ? "Root Hub" : "Root Hub 2.0");
            std::memcpy(r->hubInformation, info, sizeof info);
            ++portCount_;
        }
    }
    // Byte 6 is the port count: 4 bytes of node type come first, then the hub descriptor, whose
    // third byte holds it.
    const bool result = WalkPorts(hub, info[6]);
    plat::device_close(hub);
    return result;
}

bool USBHostController::WalkPorts(plat::Handle hub, uint32_t ports) {
    bool result = true;
    std::vector<uint8_t> buffer(kConnectionBufferSize, 0);
    for (uint32_t i = 1; i <= ports && result; ++i) {
        UsbPortRecord scratch{};
        UsbPortRecord* r = NextPort();
        if (!r) r = &scratch;  // the table is full: the walk goes on unrecorded
        std::fill(buffer.begin(), buffer.end(), 0);
        put32(buffer.data(), i);
        std::string hubName;
        if (!control(hub, kGetNodeConnectionInformation, buffer.data(), kConnectionBufferSize, buffer.data(),
                     kConnectionBufferSize)) {
            // A port whose query fails is recorded as empty, and the walk goes on to the next one.
            r->connected = 0;
        } else if (le32(buffer.data() + 31) != 0) {
            r->connected = 1;
            // In the packed reply offset 24 is the hub flag and offset 31, tested above, the
            // connection status, which is 0 for an empty port.
            r->isHub = buffer[24] != 0;
            r->nodeKind = 0;
            // The name must be in the record before GetConfigDescriptor runs, because the storage
            // entry may be named by it.
            const std::string key = GetConnectionDriverKeyName(hub, i);
            if (!key.empty()) dlfw::copy_text(r->name, sizeof r->name, GetDriverDescription(key).c_str());
            std::memcpy(r->connection, buffer.data(), sizeof r->connection);
            uint32_t length = 0;
            // The classification names the storage entry by this record.
            current_ = r;
            if (auto config = GetConfigDescriptor(hub, i, 0, &length))
                std::memcpy(r->configuration, config.get(), std::min<size_t>(length, sizeof r->configuration));
            current_ = nullptr;
            if (r->isHub) {
                hubName = GetConnectionHubName(hub, i);
                // A hub that cannot be queried ends the loop after this port and makes the walk of
                // this hub return false.
                if (!GetHubNodeInformation(hubName, r->hubInformation)) result = false;
            }
        } else {
            r->connected = 0;
        }
        const bool isHub = r->isHub;
        // The record is counted before the descent; otherwise the lower hub's first port would
        // overwrite it.
        if (r != &scratch) ++portCount_;
        // Ports of the root hub are walked at depth 0, so hubs down to the sixth level are
        // entered. One below that is recorded but not opened, which ends a tree that loops.
        if (isHub && !hubName.empty() && depth_ < kMaxHubDepth) {
            ++depth_;
            // The result is not used, so a failure inside a lower hub does not stop the remaining
            // ports of this one.
            WalkHub("\\\\.\\" + hubName, 0);
            --depth_;
        }
    }
    return result;
}

// Reads the descriptor in two steps, first its 9-byte head for the total length and then the
// whole, and adds a storage entry if the first interface is mass storage.
std::unique_ptr<uint8_t[]> USBHostController::GetConfigDescriptor(plat::Handle hub, uint32_t port, uint8_t index,
                                                                   uint32_t* length) {
    OutputDebugStringW95("Entering GetConfigDescriptor....\n");
    if (length) *length = 0;
    auto request = [&](uint8_t* b, uint16_t wanted) {
        put32(b, port);
        b[4] = 0x80;  // device to host, standard, device
        b[5] = 6;     // GET_DESCRIPTOR
        b[6] = index;
        b[7] = 2;  // configuration
        b[8] = b[9] = 0;
        b[10] = static_cast<uint8_t>(wanted);
        b[11] = static_cast<uint8_t>(wanted >> 8);
    };
    uint8_t first[kRequestHead + kConfigurationSize] = {};
    request(first, kConfigurationSize);
    uint32_t got = 0;
    if (!control(hub, kGetDescriptorFromNodeConnection, first, sizeof first, first, sizeof first, &got)) {
        OutputDebugStringW95("First DevIoCtl failed....\n");
        return nullptr;
    }
    // The total length is bytes 2 and 3 of the descriptor, low byte first, and is used only if
    // both came back. Bytes 20 00 give 32, so the second request is 12 + 32 = 44 bytes long.
    const uint16_t total = got >= kRequestHead + 4 ? static_cast<uint16_t>(first[kRequestHead + 2] | first[kRequestHead + 3] << 8) : 0;
    if (total < kConfigurationSize) {
        OutputDebugStringW95("First DevIoCtl Totallength error....\n");
        return nullptr;
    }
    std::vector<uint8_t> whole(kRequestHead + total, 0);
    request(whole.data(), total);
    if (!control(hub, kGetDescriptorFromNodeConnection, whole.data(), static_cast<uint32_t>(whole.size()), whole.data(),
                 static_cast<uint32_t>(whole.size()), &got)) {
        OutputDebugStringW95("Second DevIoCtl failed....\n");
        return nullptr;
    }
    // Only the bytes the device sent are looked at.
    const uint32_t sent = got > kRequestHead ? got - static_cast<uint32_t>(kRequestHead) : 0;
    const uint8_t* config = whole.data() + kRequestHead;
    // The first interface is expected right behind the configuration descriptor, so 18 bytes must
    // have arrived. Later interfaces are not looked at: a keyboard that also offers storage is not
    // listed.
    if (sent >= 2 * kConfigurationSize) {
        const uint8_t* i = config + kConfigurationSize;
        // Without a current port the name is empty, matches no word, and the general names are
        // used.
        const char* portName = current_ ? current_->name : "";
        if (i[1] == kInterfaceType && i[5] == kMassStorageClass && (i[6] == 4 || i[7] == 5)) {
            const std::string word = Text(kStrFloppyWord, "Floppy");
            // A port name containing the floppy word is kept, while "USB Device" becomes "USB Mass
            // Storage Floppy Drive". The temporary string lives until AddStorage has returned.
            AddStorage(std::strstr(portName, word.c_str()) ? portName : Text(kStrUsbFloppyDrive, "USB Mass Storage Floppy Drive").c_str());
        }
        if (i[1] == kInterfaceType && i[5] == kMassStorageClass && (i[6] == 6 || i[7] == 0x50)) {
            const std::string mass = Text(kStrMassStorageWord, "Mass Storage"), disk = Text(kStrDiskWord, "Disk");
            AddStorage(std::strstr(portName, mass.c_str()) || std::strstr(portName, disk.c_str()) ? portName : "Mass Storage");
        }
    }
    // At least one byte is allocated, so an empty answer still gives a pointer with length 0, and
    // null is left to mean failure.
    auto out = std::make_unique<uint8_t[]>(sent ? sent : 1);
    std::memcpy(out.get(), config, sent);
    if (length) *length = sent;
    OutputDebugStringW95("Exiting GetConfigDescriptor....\n");
    return out;
}

bool USBHostController::GetHubNodeInformation(const std::string& hubName, uint8_t (&buffer)[76]) {
    // Cleared first, so a hub that cannot be opened leaves zeros rather than old data.
    std::memset(buffer, 0, sizeof buffer);
    const plat::Handle hub = plat::device_open(("\\\\.\\" + hubName).c_str(), kGenericWrite, kShareWrite, kOpenExisting, 0);
    if (hub == plat::kInvalidHandle) return false;
    const bool ok = control(hub, kGetNodeInformation, buffer, sizeof buffer, buffer, sizeof buffer);
    plat::device_close(hub);
    return ok;
}

std::string USBHostController::GetConnectionDriverKeyName(plat::Handle hub, uint32_t port) {
    return TwoStepName(hub, kGetNodeConnectionDriverKeyName, port);
}

std::string USBHostController::GetConnectionHubName(plat::Handle hub, uint32_t port) {
    return TwoStepName(hub, kGetNodeConnectionName, port);
}

// Converts up to the first zero unit or the end of the bytes, ignoring an odd last byte. Units
// from 0x80 up become '?', so 48 00 E9 00 gives "H?".
std::string USBHostController::WideToAnsi(const uint8_t* wide, size_t bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t c = static_cast<uint16_t>(wide[i] | wide[i + 1] << 8);
        if (c == 0) break;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

std::string USBHostController::GetDriverDescription(const std::string& driverKey) {
    if (driverKey.empty()) return "";
    // Windows 95 and its successors keep the class keys under Services, the NT line under Control;
    // the driver key is the path below that.
    const char* root = GetWindowsVersion() == 1 ? "System\\CurrentControlSet\\Services\\Class\\"
                                                : "System\\CurrentControlSet\\Control\\Class\\";
    char text[256] = {};
    if (!GetRegistryStringEx(plat::kHkeyLocalMachine, (root + driverKey).c_str(), "DriverDesc", text, sizeof text))
        return "";
    text[sizeof text - 1] = '\0';
    return text;
}

}  // namespace disk
