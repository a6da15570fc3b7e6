/*
 * Walks the USB tree below a host controller by device control requests and keeps one record for
 * each port, in walk order. A handle from one of the open methods goes to Attach, which reads the
 * controller's names; WalkRootHub then starts at the root hub. ExploreHub reads a hub's port count
 * and EnumeratePorts visits the ports, calling ExploreHub again for a hub found below. Both add to
 * the same record array through count_, while depth_ limits the recursion. A listener, if given,
 * receives the configuration descriptors on the way.
 */
#include "usb_host_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dl_text.h"
#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "zvx_util.h"

namespace {

// The access, sharing and disposition values of the Win32 CreateFile call.
constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1, kShareWrite = 2, kOpenExisting = 3;
// The node information size has to match the record's HubInformation and the array
// GetHubInformation takes, because ExploreHub copies by this size.
constexpr size_t kConnectionBufferSize = 329, kNodeInformationSize = 76;
constexpr size_t kRequestHead = 12;  // connection index and set-up packet before the data
constexpr size_t kConfigurationSize = 9;
// Limits what is allocated on the word of a driver's reply.
constexpr uint32_t kMaxNameBytes = 64 * 1024;
// USB allows five hubs below the root hub; a tree that claims more loops.
constexpr int kMaxHubDepth = 6;

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// What a driver says it returned is never taken beyond the buffer.
bool control(plat::Handle h, uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength,
             uint32_t* returned = nullptr) {
    // The clamped count is handed out even when the request fails, so a caller has to look at the
    // result first.
    uint32_t got = 0;
    const bool ok = plat::device_control(h, code, in, inLength, out, outLength, &got);
    if (returned) *returned = std::min(got, outLength);
    return ok;
}

// A name reply {head, actual length, wide name}: the length first, then the
// name in a buffer of that length. A port's name has the connection index
// as its head; a controller's has none, and its root hub name takes no input.
std::string TwoRoundName(plat::Handle h, uint32_t code, uint32_t port, size_t head, bool sendInput = true) {
    // Room for the longer first round: a head of 4, the length of 4 and one wide character of 2.
    uint8_t first[10] = {};
    if (head) put32(first, port);
    const uint32_t firstSize = static_cast<uint32_t>(head + 6);
    if (!control(h, code, sendInput ? first : nullptr, sendInput ? firstSize : 0, first, firstSize)) return "";
    // The length counts the whole reply, head and length field included. With a head of 4, a
    // length of 10 leaves 2 bytes, no more than a terminator, so it counts as no name.
    const uint32_t actual = le32(first + head);
    if (actual <= firstSize || actual > kMaxNameBytes) return "";
    std::vector<uint8_t> buffer(actual, 0);
    // The second buffer is a new one, so the connection index has to be written again.
    if (head) put32(buffer.data(), port);
    uint32_t returned = 0;
    if (!control(h, code, sendInput ? buffer.data() : nullptr, sendInput ? actual : 0, buffer.data(), actual, &returned))
        return "";
    const size_t from = head + 4;
    // Without this test a short reply would make the subtraction below wrap around to a huge size.
    if (returned <= from) return "";
    return USBHostController::WideToAnsi(buffer.data() + from, returned - from);
}

}  // namespace

// The array is allocated once, zeroed, and does not grow: `entries` is the most ports a walk can
// record.
USBHostController::USBHostController(Listener* listener, int entries)
    : listener_(listener), entries_(entries), records_(new UsbPortRecord[entries]()) {}

USBHostController::~USBHostController() { Close(); }

// Resetting the handle makes a second call harmless, as when the destructor follows an explicit
// Close.
void USBHostController::Close() {
    if (handle_ != plat::kInvalidHandle) plat::device_close(handle_);
    handle_ = plat::kInvalidHandle;
}

// Clears the names first, so those of an earlier controller do not outlast a failed open. The
// handle is only returned; it belongs to this object once Attach has taken it.
plat::Handle USBHostController::Open(uint8_t index) {
    driverKey_[0] = rootHub_[0] = description_[0] = '\0';
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\HCD%u", index);
    return plat::device_open(name, kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting, 0);
}

// Member `index` of the host controller interface class, by the path the
// platform's interface enumeration gives (named by the controller's PCI ids).
plat::Handle USBHostController::OpenByInterface(uint8_t index) {
    // This test comes before the clearing, so where it fails the earlier names are left as they
    // were.
    if (!IsWindowsVersion(ZVX_WIN_NT5)) return plat::kInvalidHandle;
    driverKey_[0] = rootHub_[0] = description_[0] = '\0';
    const std::string member = InterfacePath(index);
    if (member.empty()) {
        OutputDebugStringW95("\nDriver Open Failed: (%s), SetupDiEnum - GetLastError->%8lx\n", kHostControllerInterface,
                             static_cast<unsigned long>(plat::last_error()));
        return plat::kInvalidHandle;
    }
    const std::string path = "\\\\.\\" + member;
    OutputDebugStringW95("\nSymbolic Link: (%s)\n", path.c_str());
    const plat::Handle h = plat::device_open(path.c_str(), kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting, 0);
    if (h == plat::kInvalidHandle) {
        OutputDebugStringW95("\nDriver Open Failed: (%s), CreateFile - GetLastError->%8lx\n", path.c_str(),
                             static_cast<unsigned long>(plat::last_error()));
        return h;
    }
    OutputDebugStringW95("\nDriver Open Successful: (%s) Handle = %x\n", path.c_str(), static_cast<unsigned>(h));
    return h;
}

std::string USBHostController::InterfacePath(uint8_t index) {
    std::string path;
    return plat::device_interface_path(kHostControllerInterface, index, &path) ? path : "";
}

// Takes over the handle and closes a different one held before; attaching the same handle again
// just refreshes the names. The driver key must be read before the description, which is looked up
// by it. An invalid handle leaves the object closed.
void USBHostController::Attach(plat::Handle handle, uint8_t index) {
    if (handle_ != plat::kInvalidHandle && handle_ != handle) Close();
    index_ = index;
    handle_ = handle;
    if (!IsOpen()) return;
    dlfw::copy_text(driverKey_, sizeof driverKey_, TwoRoundName(handle, kGetHcdDriverKeyName, 0, 0).c_str());
    dlfw::copy_text(description_, sizeof description_, GetDriverDescriptionOfKey(driverKey_).c_str());
    dlfw::copy_text(rootHub_, sizeof rootHub_, TwoRoundName(handle, kGetRootHubName, 0, 0, false).c_str());
}

// The driver key is relative to the class branch, so it is appended to a root that ends in a
// backslash. An empty key or a missing value gives an empty description.
std::string USBHostController::GetDriverDescriptionOfKey(const std::string& driverKey) {
    if (driverKey.empty()) return "";
    const char* root = GetWindowsVersion() == 1 ? "System\\CurrentControlSet\\Services\\Class\\"
                                                : "System\\CurrentControlSet\\Control\\Class\\";
    char text[kNameChars] = {};
    if (!GetRegistryStringEx(plat::kHkeyLocalMachine, (root + driverKey).c_str(), "DriverDesc", text, sizeof text))
        return "";
    text[sizeof text - 1] = '\0';
    return text;
}

// Stops at the first zero character or at an odd last byte. Anything beyond ASCII becomes a
// question mark: 41 00 E9 00 00 00 gives "A?".
std::string USBHostController::WideToAnsi(const uint8_t* wide, size_t bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t c = static_cast<uint16_t>(wide[i] | wide[i + 1] << 8);
        if (c == 0) break;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// Clears the next free slot but does not claim it: the caller advances count_ once the record is
// filled, and until then another call returns the same slot. Null means the list is full.
UsbPortRecord* USBHostController::NextRecord() {
    if (count_ >= entries_) return nullptr;
    UsbPortRecord* r = &records_[count_];
    std::memset(r, 0, sizeof *r);
    return r;
}

// Starts a new list. ExploreHub called directly does not reset count_ and appends to the records
// already there.
bool USBHostController::WalkRootHub() {
    count_ = 0;
    depth_ = 0;
    const std::string name = rootHub_;
    if (name.empty()) return false;
    return ExploreHub("\\\\.\\" + name, name.find("HUB20") != std::string::npos ? 2 : 1);
}

bool USBHostController::ExploreHub(const std::string& hubPath, uint32_t hubKind) {
    const plat::Handle hub = plat::device_open(hubPath.c_str(), kGenericWrite, kShareWrite, kOpenExisting, 0);
    if (hub == plat::kInvalidHandle) return false;
    uint8_t info[kNodeInformationSize] = {};
    if (!control(hub, kGetNodeInformation, info, sizeof info, info, sizeof info)) {
        plat::device_close(hub);
        return false;
    }
    // Only a root hub gets a record here. A hub further down comes with kind 0, because the port
    // it hangs on already has its record.
    if (hubKind != 0) {
        if (UsbPortRecord* r = NextRecord()) {
            r->Present = 1;
            r->IsHub = 1;
            r->HubKind = hubKind;
            dlfw::copy_text(r->Name, sizeof r->Name, hubKind == 2 ? "Root Hub 2.0" : "Root Hub");
            std::memcpy(r->HubInformation, info, sizeof info);
            ++count_;
        }
    }
    // Byte 6 is the port count: it follows the 4-byte node type and the hub descriptor's length
    // and type bytes.
    const bool result = EnumeratePorts(hub, info[6]);
    plat::device_close(hub);
    return result;
}

// Returns false, and leaves the remaining ports, when the information of a hub on a port cannot be
// read. The result of the walk below a hub is not passed up.
bool USBHostController::EnumeratePorts(plat::Handle hub, uint32_t ports) {
    bool result = true;
    for (uint32_t port = 1; port <= ports && result; ++port) {
        uint8_t buffer[kConnectionBufferSize] = {};
        put32(buffer, port);
        UsbPortRecord scratch{};
        UsbPortRecord* r = NextRecord();
        if (!r) r = &scratch;  // the walk list is full: the tree is still explored
        // The extended reply says the device's speed; a hub that answers only
        // the older one tells low speed from full.
        const bool extended = control(hub, kGetNodeConnectionInformationEx, buffer, sizeof buffer, buffer, sizeof buffer);
        if (!extended) {
            // The failed request may have written into the buffer, so it is cleared and the port
            // number put back before the older query.
            std::memset(buffer, 0, sizeof buffer);
            put32(buffer, port);
        }
        if (!extended && !control(hub, kGetNodeConnectionInformation, buffer, sizeof buffer, buffer, sizeof buffer)) {
            // A port that answers neither query still takes a place in the list, marked as not
            // present.
            r->Present = 0;
            if (r != &scratch) ++count_;
            continue;
        }
        UsbConnectionInfo connection;
        std::memcpy(&connection, buffer, sizeof connection);
        // In the older reply this byte is only a low-speed flag: 1 becomes low speed and 0 full
        // speed.
        if (!extended) connection.Speed = connection.Speed ? UsbConnectionInfo::kLowSpeed : UsbConnectionInfo::kFullSpeed;
        std::string hubName;
        r->Connection = connection;
        if (connection.ConnectionStatus == 0) {
            r->Present = 0;
        } else {
            r->Present = 1;
            r->IsHub = connection.DeviceIsHub;
            const std::string key = GetConnectionDriverKeyName(hub, port);
            if (!key.empty()) dlfw::copy_text(r->Name, sizeof r->Name, GetDriverDescriptionOfKey(key).c_str());
            r->Connection = connection;
            const std::vector<uint8_t> config = GetConfigDescriptor(hub, port, 0);
            if (!config.empty()) {
                // The record keeps as much of the descriptor as fits, while the listener gets all
                // of it. The record passed along may be the scratch one, so a listener must not
                // keep a reference to it.
                std::memcpy(r->ConfigDescriptor, config.data(), std::min(config.size(), sizeof r->ConfigDescriptor));
                if (listener_) listener_->OnConfiguration(index_, count_, *r, config.data(), config.size());
            }
            if (r->IsHub) {
                hubName = GetConnectionName(hub, port);
                if (!GetHubInformation(hubName, r->HubInformation)) result = false;
            }
        }
        const bool isHub = r->IsHub;
        // Has to come before the descent, or the first port of the hub below would overwrite this
        // record.
        if (r != &scratch) ++count_;
        // A hub that contains itself ends here: the root record, one port record at depth 0 and
        // one at each depth from 1 to 6 make 8 records.
        if (isHub && !hubName.empty() && depth_ < kMaxHubDepth) {
            ++depth_;
            ExploreHub("\\\\.\\" + hubName, 0);
            --depth_;
        }
    }
    return result;
}

// Asks twice: first for the 9-byte head of the descriptor, which tells the total length, then for
// the whole. The result starts at the descriptor itself, without the request head, and is empty on
// failure.
std::vector<uint8_t> USBHostController::GetConfigDescriptor(plat::Handle hub, uint32_t port, uint8_t index) {
    OutputDebugStringW95("Entering GetConfigDescriptor....\n");
    auto request = [&](uint8_t* b, uint16_t wanted) {
        put32(b, port);
        b[4] = 0x80;  // device to host, standard, device
        b[5] = 6;     // GET_DESCRIPTOR
        b[6] = index;
        b[7] = 2;  // configuration
        b[8] = b[9] = 0;
        // The wanted length goes low byte first: 9 is sent as 09 00.
        b[10] = static_cast<uint8_t>(wanted);
        b[11] = static_cast<uint8_t>(wanted >> 8);
    };
    uint8_t first[kRequestHead + kConfigurationSize] = {};
    request(first, kConfigurationSize);
    uint32_t got = 0;
    if (!control(hub, kGetDescriptorFromNodeConnection, first, sizeof first, first, sizeof first, &got)) {
        OutputDebugStringW95("First DevIoCtl failed....\n");
        return {};
    }
    // The total length is in bytes 2 and 3 of the descriptor, so the reply must reach 4 bytes past
    // the head. Bytes 29 00 there mean 41, and the second buffer is then 53 bytes long.
    const uint16_t total = got >= kRequestHead + 4 ? static_cast<uint16_t>(first[kRequestHead + 2] | first[kRequestHead + 3] << 8) : 0;
    if (total < kConfigurationSize) {
        OutputDebugStringW95("First DevIoCtl Totallength error....\n");
        return {};
    }
    std::vector<uint8_t> whole(kRequestHead + total, 0);
    request(whole.data(), total);
    if (!control(hub, kGetDescriptorFromNodeConnection, whole.data(), static_cast<uint32_t>(whole.size()), whole.data(),
                 static_cast<uint32_t>(whole.size()), &got)) {
        OutputDebugStringW95("Second DevIoCtl failed....\n");
        return {};
    }
    // What the device sent, which may be less than its total length claims.
    whole.resize(std::max<size_t>(got, kRequestHead));
    // The resize above keeps at least the head, so this erase stays in range. A reply of 40 bytes
    // leaves 28, one shorter than the head leaves none.
    whole.erase(whole.begin(), whole.begin() + kRequestHead);
    OutputDebugStringW95("Exiting GetConfigDescriptor....\n");
    return whole;
}

// Opens the hub for this one request and closes it again; ExploreHub opens it anew for the walk.
// If the open fails, the buffer is left all zero.
bool USBHostController::GetHubInformation(const std::string& hubName, uint8_t (&buffer)[76]) {
    std::memset(buffer, 0, sizeof buffer);
    const plat::Handle hub = plat::device_open(("\\\\.\\" + hubName).c_str(), kGenericWrite, kShareWrite, kOpenExisting, 0);
    if (hub == plat::kInvalidHandle) return false;
    const bool ok = control(hub, kGetNodeInformation, buffer, sizeof buffer, buffer, sizeof buffer);
    plat::device_close(hub);
    return ok;
}

// The name of the hub on this port. When it is empty, EnumeratePorts does not descend.
std::string USBHostController::GetConnectionName(plat::Handle hub, uint32_t port) {
    return TwoRoundName(hub, kGetNodeConnectionName, port, 4);
}

std::string USBHostController::GetConnectionDriverKeyName(plat::Handle hub, uint32_t port) {
    return TwoRoundName(hub, kGetNodeConnectionDriverKeyName, port, 4);
}
