/*
 * Asks a USB host controller and its hubs for their data through device controls and files the
 * replies as a flat list of port records. Attach fetches the driver key, description and root hub
 * name, and WalkRootHub starts from that last name, so Attach comes first. The walk recurses:
 * ExploreHub opens a hub and hands its port count to EnumeratePorts, which calls ExploreHub again
 * for a hub found on a port. Both share count_, the position of the record being filled;
 * GetConfigDescriptor files HID names under the same number, so count_ moves on only once a port's
 * record is complete.
 */
#include "usb_host_controller.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <cstring>
#include <vector>

#include "dl_text.h"
#include "input_ids.h"
#include "input_library.h"
#include "platform/devices.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u;
constexpr uint32_t kShareRead = 1, kShareWrite = 2, kOpenExisting = 3;
// The node information size must match UsbPortRecord::HubInformation, into which ExploreHub copies
// the whole reply. The first descriptor request is the 12-byte head, the 9 bytes of a bare
// configuration descriptor and one more: 22.
constexpr size_t kConnectionBufferSize = 329, kNodeInformationSize = 76, kFirstRequestSize = 22;
constexpr size_t kRequestHead = 12;  // connection index and set-up packet before the data
constexpr int kHidWalkSteps = 10;
constexpr uint8_t kInterfaceType = 4, kHidClass = 3, kBootSubclass = 1, kKeyboardProtocol = 1, kMouseProtocol = 2;

// Reads byte by byte, so p needs no alignment.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

bool control(plat::Handle h, uint32_t code, void* in, uint32_t inLength, void* out, uint32_t outLength,
             uint32_t* returned = nullptr) {
    uint32_t got = 0;
    const bool ok = plat::device_control(h, code, in, inLength, out, outLength, &got);
    if (returned) *returned = got;
    return ok;
}

bool IsNt5() {
    const plat::OsVersion v = plat::os_version();
    return v.platform_id == 2 && v.major == 5;
}

// Uses the fallback both without a library and when the load leaves the zeroed buffer empty, so
// the caller gets text either way.
std::string module_text(uint32_t id, const char* fallback) {
    char text[kInputTextSize] = {};
    if (InputDiagnosticLibrary* library = InputLibrary()) library->LoadModuleString(id, text, sizeof text);
    return text[0] ? text : fallback;
}

// A name reply {head, actual length, wide name}: the length first, then the
// name in a buffer of that length.
std::string TwoRoundName(plat::Handle h, uint32_t code, uint32_t port, size_t head) {
    uint8_t first[10] = {};
    if (head) put32(first, port);
    // With a head of 4 the first round is 10 bytes: the port in 0 to 3, the length in 4 to 7 and
    // room for one wide character.
    const uint32_t firstSize = static_cast<uint32_t>(head + 6);
    if (!control(h, code, first, firstSize, first, firstSize)) return "";
    const uint32_t actual = le32(first + head);
    // A length that fits the first round holds no name worth a second one. The 64 KB ceiling keeps
    // a nonsense length from sizing the buffer.
    if (actual <= firstSize || actual > 64 * 1024) return "";
    std::vector<uint8_t> buffer(actual, 0);
    if (head) put32(buffer.data(), port);
    uint32_t returned = 0;
    if (!control(h, code, buffer.data(), actual, buffer.data(), actual, &returned)) return "";
    const size_t from = head + 4;
    // The reply may be shorter than announced; this also keeps the subtraction below from
    // wrapping.
    if (returned <= from) return "";
    return USBHostController::WideToAnsi(buffer.data() + from, returned - from);
}

}  // namespace

USBHostController::USBHostController() : records_(new UsbPortRecord[kWalkEntries]()) {}

USBHostController::~USBHostController() { Close(); }

void USBHostController::Close() {
    if (handle_ != plat::kInvalidHandle) plat::device_close(handle_);
    // Forgetting the handle makes a second Close, such as the destructor's, do nothing.
    handle_ = plat::kInvalidHandle;
}

plat::Handle USBHostController::Open(uint8_t index) {
    index_ = index;
    // The names belong to the controller opened before; Attach fills them again for the new one.
    driverKey_[0] = rootHub_[0] = description_[0] = '\0';
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\HCD%u", index);
    handle_ = plat::device_open(name, kGenericRead | kGenericWrite, kShareRead | kShareWrite, kOpenExisting, 0);
    return handle_;
}

// Every path returns the invalid handle and leaves the members alone; the paths differ only in the
// debug text.
plat::Handle USBHostController::OpenByInterface(uint8_t index) {
    (void)index;
    if (!IsNt5()) return plat::kInvalidHandle;
    const plat::Instance setup = plat::module_load("setupapi.dll");
    if (!setup) {
        OutputDebugStringW95("\nDriver Open Failed: (%s), SETUPAPI.DLL not found\n", "");
        return plat::kInvalidHandle;
    }
    // The set-up library of this system has no device-interface functions.
    OutputDebugStringW95("\nDriver Open Failed: (%s), Could not find functions\n", "");
    plat::module_free(setup);
    return plat::kInvalidHandle;
}

void USBHostController::Attach(plat::Handle handle, uint8_t index) {
    index_ = index;
    handle_ = handle;
    if (!IsOpen()) return;
    // The key must be stored first, because GetDriverDescription looks up driverKey_. With an
    // invalid handle the names keep their earlier text.
    dlfw::copy_text(driverKey_, sizeof driverKey_, GetDriverKeyName().c_str());
    dlfw::copy_text(description_, sizeof description_, GetDriverDescription().c_str());
    dlfw::copy_text(rootHub_, sizeof rootHub_, GetRootHubName().c_str());
}

std::string USBHostController::GetDriverKeyName() {
    // Six bytes hold the 4-byte length and one wide character. A length below 7 therefore means an
    // empty name, and the name proper starts at byte 4.
    uint8_t first[6] = {};
    if (!control(handle_, kGetHcdDriverKeyName, first, sizeof first, first, sizeof first)) return "";
    const uint32_t actual = le32(first);
    if (actual < 7 || actual > 64 * 1024) return "";
    std::vector<uint8_t> buffer(actual, 0);
    uint32_t returned = 0;
    if (!control(handle_, kGetHcdDriverKeyName, buffer.data(), actual, buffer.data(), actual, &returned) || returned <= 4)
        return "";
    return WideToAnsi(buffer.data() + 4, returned - 4);
}

std::string USBHostController::GetDriverDescriptionOfKey(const std::string& driverKey) {
    if (driverKey.empty()) return "";
    // The driver classes sit under a different registry branch depending on the Windows version;
    // the driver key is the path below it.
    const char* root = GetWindowsVersion() == 1 ? "System\\CurrentControlSet\\Services\\Class\\"
                                                : "System\\CurrentControlSet\\Control\\Class\\";
    char text[kNameChars] = {};
    if (!GetRegistryStringEx(plat::kHkeyLocalMachine, (root + driverKey).c_str(), "DriverDesc", text, sizeof text))
        return "";
    text[sizeof text - 1] = '\0';
    return text;
}

std::string USBHostController::GetDriverDescription() { return GetDriverDescriptionOfKey(driverKey_); }

std::string USBHostController::GetRootHubName() {
    uint8_t first[6] = {};
    // This control has the same code as kGetNodeInformation. The handle decides which is meant: a
    // host controller answers with its root hub's name, a hub with its node information.
    if (!control(handle_, kGetRootHubName, nullptr, 0, first, sizeof first)) return "";
    const uint32_t actual = le32(first);
    if (actual < 7 || actual > 64 * 1024) return "";
    std::vector<uint8_t> buffer(actual, 0);
    uint32_t returned = 0;
    if (!control(handle_, kGetRootHubName, nullptr, 0, buffer.data(), actual, &returned) || returned <= 4) return "";
    return WideToAnsi(buffer.data() + 4, returned - 4);
}

// Takes the bytes as little-endian pairs and stops at the first zero character or before an odd
// last byte. Only ASCII survives: 41 00 gives "A", while E9 00 gives "?".
std::string USBHostController::WideToAnsi(const uint8_t* wide, size_t bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const uint16_t c = static_cast<uint16_t>(wide[i] | wide[i + 1] << 8);
        if (c == 0) break;
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

// Hands out the record at count_ without counting it; the caller raises count_ when the record is
// filled. Clearing it here removes what an earlier walk left. Null means the list is full.
UsbPortRecord* USBHostController::NextRecord() {
    if (count_ >= kWalkEntries) return nullptr;
    UsbPortRecord* r = &records_[count_];
    std::memset(r, 0, sizeof *r);
    return r;
}

bool USBHostController::WalkRootHub() {
    count_ = 0;
    const std::string name = rootHub_;
    // The hub kind is read off the root hub's name: 2 if it contains "HUB20", otherwise 1.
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
    // Only a root hub gets a record here. A hub further down comes with kind 0, as the port it
    // hangs on has already been recorded.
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
    // Byte 6 of the reply is the hub's port count: 4 bytes of node type, then the hub descriptor's
    // length and type, then the count.
    const bool result = EnumeratePorts(hub, info[6]);
    plat::device_close(hub);
    return result;
}

bool USBHostController::EnumeratePorts(plat::Handle hub, uint32_t ports) {
    bool result = true;
    // Ports are numbered from 1. A false result ends the loop after the current port is recorded.
    for (uint32_t port = 1; port <= ports && result; ++port) {
        uint8_t buffer[kConnectionBufferSize] = {};
        put32(buffer, port);
        UsbPortRecord scratch{};
        UsbPortRecord* r = NextRecord();
        if (!r) r = &scratch;  // the walk list is full: the tree is still explored
        if (!control(hub, kGetNodeConnectionInformation, buffer, sizeof buffer, buffer, sizeof buffer)) {
            r->Present = 0;
            // A port that does not answer still takes a position, marked not present, and the walk
            // goes on with the next one.
            if (r != &scratch) ++count_;
            continue;
        }
        UsbConnectionInfo connection;
        std::memcpy(&connection, buffer, sizeof connection);
        r->IsHub = 0;
        r->HubKind = 0;
        std::string hubName;
        if (connection.ConnectionStatus == 0) {
            r->Present = 0;
        } else {
            r->Present = 1;
            r->IsHub = connection.DeviceIsHub;
            const std::string key = GetConnectionDriverKeyName(hub, port);
            if (!key.empty()) dlfw::copy_text(r->Name, sizeof r->Name, GetDriverDescriptionOfKey(key).c_str());
            r->Connection = connection;
            OutputDebugStringW95("Entering GetConfigDescriptor....\n");
            uint32_t length = 0;
            if (auto config = GetConfigDescriptor(hub, port, 0, &length)) {
                OutputDebugStringW95("Inside ConfigDescPtr != NULL");
                // Only the 9-byte head of the descriptor is kept. GetConfigDescriptor returns null
                // for fewer than 9 bytes sent, so the copy stays within the data.
                std::memcpy(r->ConfigDescriptor, config.get() + kRequestHead, sizeof r->ConfigDescriptor);
            }
            OutputDebugStringW95("Exiting GetConfigDescriptor....\n");
            if (r->IsHub) {
                hubName = GetConnectionName(hub, port);
                if (!GetHubInformation(hubName, r->HubInformation)) result = false;
            }
        }
        // Counted before the recursion, so that the records of a hub's own ports follow the hub's
        // and do not overwrite it.
        if (r != &scratch) ++count_;
        // The result is not used: a hub below that cannot be explored does not stop its siblings.
        if (r->IsHub && !hubName.empty()) ExploreHub("\\\\.\\" + hubName, 0);
    }
    return result;
}

std::string USBHostController::NameHidInterfaces(const uint8_t* config, size_t length) {
    // Tests for a whole 9-byte interface descriptor at this offset with HID class and boot
    // subclass, and returns "k" or "m" by its protocol, or null.
    auto boot = [&](size_t at) -> const char* {
        if (at + 9 > length || config[at + 1] != kInterfaceType || config[at + 5] != kHidClass ||
            config[at + 6] != kBootSubclass)
            return nullptr;
        if (config[at + 7] == kKeyboardProtocol) return "k";
        if (config[at + 7] == kMouseProtocol) return "m";
        return nullptr;
    };
    // The first interface is expected right after the 9-byte configuration descriptor. If it is no
    // boot interface the result is "", whatever follows.
    const char* first = boot(9);
    if (!first) return "";
    const char* second = nullptr;
    // Steps from descriptor to descriptor by their length bytes. With a 9-byte HID descriptor at
    // 18 and a 7-byte endpoint at 27, the second interface is met at 34, on step 2.
    size_t at = 18;
    for (int step = 0; step < kHidWalkSteps && at + 2 <= length; ++step) {
        const uint8_t len = config[at];
        if (len < 2) break;  // a descriptor of no length would hold the walk
        if (step > 0 && config[at + 1] == kInterfaceType) {
            second = boot(at);
            // Only the next interface is looked at. If it is no boot keyboard or mouse, pointing
            // second at first makes the result the first name alone.
            if (!second) second = first;
            break;
        }
        at += len;
    }
    const std::string keyboard = module_text(IDS_USB_KEYBOARD, "USB Keyboard"), mouse = module_text(IDS_USB_MOUSE, "USB Mouse");
    const std::string a = *first == 'k' ? keyboard : mouse;
    // Two interfaces of the same kind give one name, not "USB Keyboard & USB Keyboard".
    if (!second || second == first || *second == *first) return a;
    return a + " & " + (*second == 'k' ? keyboard : mouse);
}

std::unique_ptr<uint8_t[]> USBHostController::GetConfigDescriptor(plat::Handle hub, uint32_t port, uint8_t index,
                                                                  uint32_t* length) {
    *length = 0;
    // Two rounds: the first asks for 9 bytes just to learn the total length, the second for the
    // whole descriptor. Bytes 4 to 11 are the set-up packet, with the value at 6 and the wanted
    // length at 10, low byte first.
    uint8_t request[kFirstRequestSize] = {};
    put32(request, port);
    request[6] = index;  // value: 0200h | index
    request[7] = 0x02;
    request[10] = 9;
    uint32_t returned = 0;
    if (!control(hub, kGetDescriptorFromNodeConnection, request, sizeof request, request, sizeof request, &returned)) {
        OutputDebugStringW95("First DevIoCtl failed....\n");
        return nullptr;
    }
    // The total length is bytes 2 and 3 of the descriptor, hence 14 and 15 after the head. A reply
    // too short to contain them counts as 0 and fails below.
    const uint16_t total = returned >= kRequestHead + 4 ? static_cast<uint16_t>(request[14] | request[15] << 8) : 0;
    if (total < 9) {
        OutputDebugStringW95("First DevIoCtl Totallength error....\n");
        return nullptr;
    }
    // Head, descriptor and one byte more: a total of 59 gives 72 bytes.
    const size_t size = 13 + total;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]());
    if (!buffer) {
        OutputDebugStringW95("configdescreq malloc failed....\n");
        return nullptr;
    }
    put32(buffer.get(), port);
    buffer[6] = index;
    buffer[7] = 0x02;
    buffer[10] = static_cast<uint8_t>(total);
    buffer[11] = static_cast<uint8_t>(total >> 8);
    if (!control(hub, kGetDescriptorFromNodeConnection, buffer.get(), static_cast<uint32_t>(size), buffer.get(),
                 static_cast<uint32_t>(size), &returned)) {
        OutputDebugStringW95("Second DevIoCtl failed....\n");
        return nullptr;
    }
    // What the device sent, which may be less than its total length claims.
    const size_t sent = returned > kRequestHead ? std::min<size_t>(returned - kRequestHead, total) : 0;
    // Bytes beyond what was sent are only the buffer's zeros, so the length reported and the
    // search for names both stop at sent.
    if (sent < 9) return nullptr;
    *length = static_cast<uint32_t>(sent);
    const std::string name = NameHidInterfaces(buffer.get() + kRequestHead, sent);
    // count_ has not yet moved past this port, so it is the port's own position. Devices at
    // position 16 or later, or on controller 8 or later, are walked but get no name.
    if (!name.empty() && count_ < kHidPositions && index_ < kHidControllers)
        dlfw::copy_text(hidNames_[count_][index_], kNameChars, name.c_str());
    return buffer;
}

bool USBHostController::GetHubInformation(const std::string& hubName, uint8_t (&buffer)[76]) {
    // Cleared first, so a hub that cannot be opened leaves zeros in the caller's record.
    std::memset(buffer, 0, sizeof buffer);
    const plat::Handle hub = plat::device_open(("\\\\.\\" + hubName).c_str(), kGenericWrite, kShareWrite, kOpenExisting, 0);
    if (hub == plat::kInvalidHandle) return false;
    const bool ok = control(hub, kGetNodeInformation, buffer, sizeof buffer, buffer, sizeof buffer);
    plat::device_close(hub);
    return ok;
}

std::string USBHostController::GetConnectionName(plat::Handle hub, uint32_t port) {
    return TwoRoundName(hub, kGetNodeConnectionName, port, 4);
}

std::string USBHostController::GetConnectionDriverKeyName(plat::Handle hub, uint32_t port) {
    return TwoRoundName(hub, kGetNodeConnectionDriverKeyName, port, 4);
}

const char* USBHostController::GetHidName(int position, int controller) const {
    if (position < 0 || position >= kHidPositions || controller < 0 || controller >= kHidControllers) return "";
    return hidNames_[position][controller];
}
