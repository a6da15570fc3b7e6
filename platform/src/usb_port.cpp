// The USB host controller and hub devices over the active machine's USB
// tree: "\\.\HCD<n>" for each host controller, and a device for each hub
// (its root hub and every hub on a port) named as the hub interface names
// them, answering the host controller and hub device controls. The
// drivers' descriptions are written where the system keeps them
// (HKLM "System\CurrentControlSet\Control\Class\<driver key>" "DriverDesc",
// and "...\Services\Class\..." as the 9x family has it).
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "usb_port.h"
#include "vstlusb_board.h"

namespace plat {
namespace {

constexpr const char* kUsbClass = "{36FC9E60-C465-11CF-8056-444553540000}";
constexpr const char* kHubInterface = "#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
constexpr uint16_t kMakerTestBoardVendor = 0x1D5B;
constexpr const char* kHcdInterface = "{3ABF6F2D-71C4-462A-8A92-1E6861E6AF27}";
constexpr const char* kTestBoardInterface = "{74FEEF57-E4AD-4B02-9A71-5D08DD864B53}";

// Two names share 0x220408: the device that receives the control decides which is meant, so
// controller and hub each need their own dispatch.
enum : uint32_t {
    kHcdDriverKey = 0x220424,
    kRootHubName = 0x220408,  // on a controller
    kNodeInformation = 0x220408,  // on a hub
    kConnectionInformation = 0x22040C,
    kConnectionInformationEx = 0x220448,  // the speed byte in place of the low-speed flag
    kDescriptorFromConnection = 0x220410,
    kConnectionName = 0x220414,
    kConnectionDriverKey = 0x220420,
};

// Copied bytewise because the reply fields sit at odd offsets, such as 27 and 31 in connection(),
// where a direct 32-bit access would be misaligned.
void put32(uint8_t* b, uint32_t v) { std::memcpy(b, &v, 4); }
uint32_t get32(const uint8_t* b) {
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

// A name reply {head bytes, actual length, wide name}: the whole length is
// answered even to a buffer too small for the name, as the hub driver does.
uint32_t name_reply(IoControl& io, uint32_t head, const std::string& name) {
    // The terminator counts: a 10-character name after a head of 4 gives 4 + 4 + 11 * 2 = 30.
    const uint32_t actual = head + 4 + static_cast<uint32_t>(name.size() + 1) * 2;
    if (!io.buffer || io.out_length < head + 4) return kNtBufferTooSmall;
    put32(io.buffer + head, actual);
    if (io.out_length >= actual) {
        uint8_t* w = io.buffer + head + 4;
        // Runs one step past the last character to write the terminator. Each byte is widened with
        // a zero high byte, which keeps ASCII names intact.
        for (size_t i = 0; i <= name.size(); ++i) {
            const uint8_t c = i < name.size() ? static_cast<uint8_t>(name[i]) : 0;
            w[2 * i] = c;
            w[2 * i + 1] = 0;
        }
        io.information = actual;
    } else {
        // Still a success, so the caller can read the length and ask again with a buffer that
        // large.
        io.information = head + 4;
    }
    return kNtSuccess;
}

// For a port with nothing attached all three stay empty; hub_name is filled only when the node is
// itself a hub.
struct Port {
    std::optional<UsbNode> node;
    std::string driver_key;
    std::string hub_name;  // a hub's device name
};

// The ports are fixed at construction and only read afterwards. A changed tree is shown by
// deleting this device and publishing new ones, not by altering it.
class HubDevice : public DeviceDriver {
public:
    HubDevice(std::vector<Port> ports, bool root) : ports_(std::move(ports)), root_(root) {}

    uint32_t device_control(IoControl& io) override {
        io.information = 0;
        switch (io.code) {
        case kNodeInformation: {
            if (!io.buffer || io.out_length < 76) return kNtBufferTooSmall;
            // d starts behind the 4-byte node type, so d[71] is byte 75, the last of the 76
            // cleared here.
            std::memset(io.buffer, 0, 76);
            uint8_t* d = io.buffer + 4;  // node type 0: a hub; then its descriptor
            d[0] = 9, d[1] = 0x29, d[2] = static_cast<uint8_t>(ports_.size());
            d[71] = root_ ? 0 : 1;  // bus-powered unless a root hub
            io.information = 76;
            return kNtSuccess;
        }
        case kConnectionInformation:
        case kConnectionInformationEx: return connection(io);
        case kDescriptorFromConnection: return descriptor(io);
        case kConnectionName:
        case kConnectionDriverKey: {
            // The 8 bytes are the port index, which stays at the front of the shared buffer as the
            // reply's head, and the length behind it.
            const Port* p = port_of(io, 8);
            if (!p) return kNtInvalidParameter;
            const std::string& text = io.code == kConnectionName ? p->hub_name : p->driver_key;
            // A device that is not a hub has no hub name, so asking for one fails just as an empty
            // port does.
            if (!p->node || text.empty()) return kNtUnsuccessful;
            return name_reply(io, 4, text);
        }
        default: return kNtInvalidDeviceRequest;
        }
    }

private:
    // Requests number ports from 1 while ports_ counts from 0. Null stands for a buffer that is
    // too short as well as for an index outside 1 to the port count, and callers turn both into an
    // invalid parameter.
    const Port* port_of(const IoControl& io, uint32_t need) const {
        if (!io.buffer || io.in_length < 4 || io.out_length < need) return nullptr;
        const uint32_t index = get32(io.buffer);
        if (index == 0 || index > ports_.size()) return nullptr;
        return &ports_[index - 1];
    }

    uint32_t connection(IoControl& io) {
        const Port* p = port_of(io, 35);
        if (!p) return kNtInvalidParameter;
        uint8_t* b = io.buffer;
        // Input and output share the buffer, so the index in the first four bytes is kept and the
        // rest cleared. port_of has already required 35 bytes, so the subtraction can't wrap.
        std::memset(b + 4, 0, io.out_length - 4);
        io.information = 35;
        if (!p->node) return kNtSuccess;  // status 0: nothing connected
        const UsbNode& n = *p->node;
        if (!n.enumerates) return kNtUnsuccessful;
        // The reply is packed: descriptor at 4, configuration value at 22, speed at 23, hub flag
        // at 24, address at 25, pipe count at 27, connection status at 31 and the pipes from 35. A
        // short descriptor leaves zeros behind it.
        std::memcpy(b + 4, n.device_descriptor.data(), std::min<size_t>(18, n.device_descriptor.size()));
        b[22] = 1;
        // The plain request gets a flag that is 1 only for speed 0; the extended one gets the
        // speed value itself.
        b[23] = io.code == kConnectionInformationEx ? n.speed : n.speed == 0;
        b[24] = n.hub;
        b[25] = n.address;
        put32(b + 31, 1);
        // The pipes: each endpoint descriptor and a schedule offset.
        uint32_t pipes = 0, at = 35;
        // Walks the configuration by the length byte that starts each descriptor. A length below 2
        // could stall the loop and one past the end would read outside the vector, so either ends
        // the walk.
        for (size_t i = 0; i + 2 <= n.configuration.size();) {
            const uint8_t len = n.configuration[i];
            if (len < 2 || i + len > n.configuration.size()) break;
            // Type 5 is an endpoint; its first 7 bytes are copied even if it is longer, and the 4
            // bytes of schedule offset stay zero. A pipe that doesn't fit is neither copied nor
            // counted: with 60 bytes of output two fit, ending at 57.
            if (n.configuration[i + 1] == 5 && len >= 7 && at + 11 <= io.out_length) {
                std::memcpy(b + at, &n.configuration[i], 7);
                at += 11, ++pipes;
            }
            i += len;
        }
        put32(b + 27, pipes);
        io.information = at;
        return kNtSuccess;
    }

    uint32_t descriptor(IoControl& io) {
        // The 12 bytes are the port index and an 8-byte setup packet; the descriptor is written
        // behind them.
        const Port* p = port_of(io, 12);
        if (!p || io.in_length < 12) return kNtInvalidParameter;
        if (!p->node) return kNtUnsuccessful;
        // Byte 7 is the high half of the setup packet's value field, the descriptor type: a value
        // of 0x0200 asks for the configuration. Bytes 10 and 11 hold the wanted length, low byte
        // first.
        const uint8_t type = io.buffer[7];
        const uint16_t wanted = static_cast<uint16_t>(io.buffer[10] | io.buffer[11] << 8);
        const std::vector<uint8_t>* bytes = type == 2 ? &p->node->configuration : type == 1 ? &p->node->device_descriptor : nullptr;
        if (!bytes) return kNtUnsuccessful;
        // The shortest of request, descriptor and room wins, so asking for 9 bytes of a longer
        // configuration returns just its header. The subtraction can't wrap because port_of
        // required 12 bytes.
        size_t n = std::min<size_t>({wanted, bytes->size(), io.out_length - 12u});
        std::memcpy(io.buffer + 12, bytes->data(), n);
        io.information = static_cast<uint32_t>(12 + n);
        return kNtSuccess;
    }

    std::vector<Port> ports_;
    bool root_;
};

// Both replies use a head of 0, since a controller's answer starts with the length and has no port
// index before it.
class HcdDevice : public DeviceDriver {
public:
    HcdDevice(std::string driver_key, std::string root_hub) : key_(std::move(driver_key)), hub_(std::move(root_hub)) {}
    uint32_t device_control(IoControl& io) override {
        io.information = 0;
        if (io.code == kHcdDriverKey) return name_reply(io, 0, key_);
        if (io.code == kRootHubName) return name_reply(io, 0, hub_);
        return kNtInvalidDeviceRequest;
    }

private:
    std::string key_, hub_;
};

// Replaced as a whole when the tree is published again, which also restarts next_key at 0, so the
// class keys are numbered from 0000 and written over.
struct Published {
    std::string tree;  // what the devices were made from
    std::vector<std::string> names;
    std::vector<std::string> keys;
    unsigned next_key = 0;
    std::vector<std::string> controllers, boards;  // interface paths of the two classes, member order
};

// Guards g_published. The helpers that take a Published don't lock, so their callers must hold
// this.
std::mutex g_mu;
Published g_published;

// Returns the key without its root, as "{class}\0000", then "\0001" and so on; still_registered
// puts the root back in front. The number advances even when a registry key can't be created, so
// the device still gets a distinct driver key.
std::string class_key(Published& p, const std::string& description) {
    char key[96];
    std::snprintf(key, sizeof key, "%s\\%04u", kUsbClass, p.next_key++);
    for (const char* root : {"System\\CurrentControlSet\\Control\\Class\\", "System\\CurrentControlSet\\Services\\Class\\"}) {
        HKey k = 0;
        if (reg_create_key(kHkeyLocalMachine, (std::string(root) + key).c_str(), &k) != 0) continue;
        reg_set_value(k, "DriverDesc", kRegSz, description.c_str(), static_cast<uint32_t>(description.size() + 1));
        reg_close_key(k);
    }
    p.keys.push_back(key);
    return key;
}

// A name that could not be registered is not recorded, so a later publishing deletes only devices
// that were made here.
void add(Published& p, const std::string& name, std::shared_ptr<DeviceDriver> driver) {
    if (device_register_standin(name, std::move(driver)) == kNtSuccess) p.names.push_back(name);
}

// Publishes a hub and, depth first, the hubs on its ports.
void publish_hub(Published& p, const std::string& name, const std::vector<std::optional<UsbNode>>& nodes, bool root,
                 unsigned controller, const std::string& path) {
    // One entry per port, empty ones included, so that index i stays port i + 1.
    std::vector<Port> ports(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!nodes[i]) continue;
        Port& port = ports[i];
        port.node = nodes[i];
        port.driver_key = class_key(p, nodes[i]->description);
        if (!nodes[i]->hub) continue;
        // The port numbers from the root hub down, joined by dots: a hub on port 4 of the hub on
        // port 3 gets "3.4". With the controller number this keeps two hubs of the same model
        // apart.
        const std::string where = path + (path.empty() ? "" : ".") + std::to_string(i + 1);
        char id[96];
        const auto& dd = nodes[i]->device_descriptor;
        // The ids are stored low byte first at offsets 8 and 10, so bytes 34 12 print as 1234. A
        // descriptor too short to hold both gives 0000 for each.
        std::snprintf(id, sizeof id, "USB#VID_%04X&PID_%04X#5&%u&%s", dd.size() >= 12 ? dd[8] | dd[9] << 8 : 0,
                      dd.size() >= 12 ? dd[10] | dd[11] << 8 : 0, controller, where.c_str());
        port.hub_name = std::string(id) + kHubInterface;
        publish_hub(p, port.hub_name, nodes[i]->ports, false, controller, where);
    }
    // The device takes over the vector, so each port's driver key and hub name must be filled in
    // before this.
    add(p, name, std::make_shared<HubDevice>(std::move(ports), root));
}

}  // namespace

// The tree as text, so a machine whose tree changed (another machine, a
// device plugged in) is published again.
std::string fingerprint(const std::vector<UsbControllerInfo>& controllers) {
    std::string out;
    // A std::function rather than a plain lambda, because it has to call itself for the ports of
    // nested hubs.
    std::function<void(const std::vector<std::optional<UsbNode>>&)> ports = [&](const auto& nodes) {
        out += '[';
        // Empty ports leave a mark and the brackets show nesting, so moving a device from port 1
        // to port 2 changes the text from "[X-]" to "[-X]" and causes a new publishing.
        for (const auto& n : nodes) {
            if (!n) {
                out += '-';
                continue;
            }
            out += n->description + '|';
            out.append(n->device_descriptor.begin(), n->device_descriptor.end());
            out.append(n->configuration.begin(), n->configuration.end());
            ports(n->ports);
        }
        out += ']';
    };
    for (const auto& c : controllers) {
        out += c.description + (c.usb2 ? "+" : "-") + std::to_string(c.pci_vendor << 16 | c.pci_device);
        ports(c.ports);
    }
    return out;
}

// The devices and the class keys both still there (tests drop either).
bool still_registered(const Published& p) {
    // The first name and the first key stand for all of them; the target text itself is not used.
    std::string target;
    if (p.names.empty() || query_dos_device(p.names.front(), &target) != 0) return false;
    HKey k = 0;
    if (p.keys.empty()) return true;
    const std::string path = "System\\CurrentControlSet\\Control\\Class\\" + p.keys.front();
    if (reg_open_key(kHkeyLocalMachine, path.c_str(), &k) != 0) return false;
    reg_close_key(k);
    return true;
}

// True only when this very call published the tree and dos_name is among its names; with an
// unchanged tree that is still registered the answer is false.
bool usb_publish(const std::string& dos_name) {
    InputBackend* input = machine().input();
    std::lock_guard g(g_mu);
    const auto controllers = input ? input->usb_controllers() : std::vector<UsbControllerInfo>{};
    const std::string tree = fingerprint(controllers);
    // Without controllers there are no names, so still_registered is false each time; the second
    // test keeps an empty tree from being published again on each call.
    if (tree == g_published.tree && (still_registered(g_published) || controllers.empty())) return false;
    // The old devices go first because the new tree reuses names such as HCD0.
    for (const auto& n : g_published.names) device_delete("\\Device\\" + n);
    g_published = Published{};
    g_published.tree = tree;
    for (size_t c = 0; c < controllers.size(); ++c) {
        const UsbControllerInfo& info = controllers[c];
        char hub[96];
        std::snprintf(hub, sizeof hub, "USB#%s#4&%zu&0", info.usb2 ? "ROOT_HUB20" : "ROOT_HUB", c);
        // Fixed before the hub is registered, because the controller has to answer with the very
        // name publish_hub uses below.
        const std::string hub_name = std::string(hub) + kHubInterface;
        const std::string key = class_key(g_published, info.description);
        auto hcd = std::make_shared<HcdDevice>(key, hub_name);
        // The same driver object is registered twice, here under the short name and below under
        // its interface path, so both open the same controller.
        add(g_published, "HCD" + std::to_string(c), hcd);
        // The controller's device interface (member c of the host controller
        // class), its path named by the PCI function's ids.
        char path[128];
        std::snprintf(path, sizeof path, "PCI#VEN_%04X&DEV_%04X#3&%zu&0#%s", info.pci_vendor, info.pci_device, c,
                      kHcdInterface);
        add(g_published, path, hcd);
        g_published.controllers.push_back(path);
        publish_hub(g_published, hub_name, info.ports, true, static_cast<unsigned>(c), "");
    }
    // The test boards' driver: one device a board, in tree order, by name
    // and as member n - 1 of the driver's interface class. The interface
    // path's instance is "5&" + the controller's number from 1 and the port
    // path's digits + "&0&" + the port (controller 1, ports 3.4: "5&134&0&4").
    int boards = 0;
    std::function<void(const std::vector<std::optional<UsbNode>>&, const std::string&)> find_boards =
        [&](const auto& nodes, const std::string& where) {
            for (size_t p = 0; p < nodes.size(); ++p) {
                const auto& n = nodes[p];
                if (!n) continue;
                const std::string here = where + std::to_string(p + 1);
                // Boards past the limit get no device, but the walk goes on through their ports.
                // The count runs on across controllers, so VSTLUSB001 is member 0 of the class
                // wherever it is plugged in.
                if (boards < outside::kTestBoardDevices && outside::is_test_board(*n, kMakerTestBoardVendor)) {
                    char name[16], path[128];
                    std::snprintf(name, sizeof name, "VSTLUSB%03d", ++boards);
                    const uint16_t vendor = n->device_descriptor.size() >= 12
                                                ? static_cast<uint16_t>(n->device_descriptor[8] | n->device_descriptor[9] << 8)
                                                : 0;
                    const uint16_t product = n->device_descriptor.size() >= 12
                                                 ? static_cast<uint16_t>(n->device_descriptor[10] | n->device_descriptor[11] << 8)
                                                 : 0;
                    std::snprintf(path, sizeof path, "USB#Vid_%04x&Pid_%04x#5&%s&0&%zu#%s", vendor, product,
                                  here.c_str(), p + 1, kTestBoardInterface);
                    auto driver = outside::make_test_board_driver(*n);
                    add(g_published, name, driver);
                    add(g_published, path, driver);
                    g_published.boards.push_back(path);
                }
                // The digits are joined without dots here, unlike in publish_hub: "13" for port 3
                // of the first controller becomes "134" one hub further down.
                find_boards(n->ports, here);
            }
        };
    for (size_t c = 0; c < controllers.size(); ++c) find_boards(controllers[c].ports, std::to_string(c + 1));
    // Compared without regard to case, so "hcd0" finds HCD0.
    for (const auto& n : g_published.names)
        if (strcasecmp(n.c_str(), dos_name.c_str()) == 0) return true;
    return false;
}

bool device_interface_path(const char* class_guid, unsigned member, std::string* path) {
    // Called just to bring the tree up to date, so the result is dropped. It locks g_mu itself and
    // must return before the lock below, since a std::mutex can't be taken twice by one thread.
    usb_publish("");
    std::lock_guard g(g_mu);
    const std::vector<std::string>* members = strcasecmp(class_guid, kTestBoardInterface) == 0 ? &g_published.boards
                                              : strcasecmp(class_guid, kHcdInterface) == 0     ? &g_published.controllers
                                                                                              : nullptr;
    // An unknown class and a member past the end fail alike, so a caller counting up from 0 can
    // stop at the first false. *path is left as it was.
    if (!members || member >= members->size()) {
        set_last_error(kErrNoMoreItems);
        return false;
    }
    *path = (*members)[member];
    return true;
}

}  // namespace plat
