/*
 * Turns the configuration descriptors met on a walk of a USB controller into counts, configuration
 * items and node texts, then writes the walked nodes out in several forms. Walk starts the work;
 * the walk calls back OnConfiguration, which hands a copy of the port record to Classify or, in
 * test mode, to CountForTest. The texts that result are kept in texts_ and reach every output
 * through NodeText, so the outputs have to come after Walk. The inventory, outline and report also
 * share NodeVisitor, which rebuilds the hub tree from the flat list of records.
 */
#include "usb_tree.h"

#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/profile.h"
#include "usb_ids.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// Wildcard for a sub or proto column. Descriptor bytes run from 0 to 255, so -1 cannot collide
// with a real value.
constexpr int kAny = -1;
// How text_of picks the text of an item: the row's name unless the node's name already holds one
// of the row's words, the row's name in every case, or the node's own name.
enum Text : uint8_t { kReplaceUnlessWord, kAlwaysName, kNodeText };
// Indexes kinds_, whose 24 elements match kKinds. A kind added here needs a larger array in the
// class.
enum Kind : uint8_t {
    kKeyboard, kMouse, kFloppy, kCdDvd, kTape, kHardDrive, kPrinter, kStillImage, kHidPower, kAudio, kMidi,
    kAudioControl, kAudioStreaming, kSmartCard, kIrda, kPhysical, kContentSecurity, kCdcControl, kCdcData, kHub,
    kFlashReader, kTestBoard, kMacProgramming, kBluetooth, kKinds
};

// One rule of the class table. Walking a table keeps the numbering and the item format the same
// for all these kinds.
struct ClassRow {
    // cls is compared exactly; kAny works in sub and proto, which go through matches.
    int cls, sub, proto;
    Kind kind;
    uint32_t name, word, word2;  // string ids, 0 none
    Text text;
};
// Every row that matches counts (the rows are independent).
constexpr ClassRow kClasses[] = {
    {8, 4, kAny, kFloppy, 2079, 2096, 0, kReplaceUnlessWord},
    {8, 2, kAny, kCdDvd, 2074, 0, 0, kAlwaysName},
    {8, 3, kAny, kTape, 2070, 2093, 0, kReplaceUnlessWord},
    {8, 6, kAny, kHardDrive, 0, 0, 0, kNodeText},
    {7, 1, kAny, kPrinter, 2073, 2091, 0, kReplaceUnlessWord},
    {6, 1, 1, kStillImage, 2072, 2090, 0, kReplaceUnlessWord},
    {3, 1, 0, kHidPower, 2087, 2090, 0, kReplaceUnlessWord},
    {1, 0, kAny, kAudio, 2075, 2088, 0, kReplaceUnlessWord},
    {1, 3, kAny, kMidi, 2078, 2088, 2089, kReplaceUnlessWord},
    {1, 1, kAny, kAudioControl, 2076, 2088, 0, kReplaceUnlessWord},
    {1, 2, kAny, kAudioStreaming, 2077, 2088, 0, kReplaceUnlessWord},
    {11, 0, 0, kSmartCard, 2086, 0, 0, kAlwaysName},
    {254, 2, 0, kIrda, 2085, 0, 0, kAlwaysName},
    {5, kAny, kAny, kPhysical, 2084, 0, 0, kAlwaysName},
    {13, kAny, kAny, kContentSecurity, 2083, 0, 0, kAlwaysName},
    {2, kAny, kAny, kCdcControl, 2082, 0, 0, kAlwaysName},
    {10, kAny, kAny, kCdcData, 2081, 0, 0, kAlwaysName},
    {255, 0, kAny, kFlashReader, 2610, 0, 0, kAlwaysName},
    {0, 0, kAny, kTestBoard, IDS_USB_TEST_BOARD, 0, 0, kAlwaysName},
    {255, 255, 255, kMacProgramming, 2612, 0, 0, kAlwaysName},
};

bool matches(int want, uint8_t have) { return want == kAny || want == have; }
// Bytes 5, 6 and 7 of an interface descriptor are class, subclass and protocol. This accepts the
// HID boot interfaces, protocol 1 for a keyboard and 2 for a mouse; the caller must have 8
// readable bytes at i.
bool is_hid(const uint8_t* i) { return i[5] == 3 && i[6] == 1 && (i[7] == 1 || i[7] == 2); }
// USB descriptors hold words low byte first: the bytes 6D 04 give 0x046D.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The second HID boot interface after the first: at most 11 descriptors on.
const uint8_t* second_hid(const uint8_t* config, size_t length) {
    // Skips the 9-byte configuration header and the first interface, whose own length is at
    // config[9]. With a 9-byte interface, a 9-byte HID descriptor and a 7-byte endpoint, at goes
    // 18, 27, 34, and the second interface is found at 34. The loop condition keeps 9 bytes
    // readable at each stop.
    size_t at = 9 + config[9];
    for (int step = 0; step < 11 && at + 9 <= length; ++step) {
        // A descriptor has at least its length and type bytes. A length of 0 would otherwise keep
        // the loop on the same spot.
        if (config[at] < 2) return nullptr;
        // The next interface descriptor settles the answer: if it is not a boot keyboard or mouse,
        // later interfaces are not looked at.
        if (config[at + 1] == 4) return is_hid(config + at) ? config + at : nullptr;
        at += config[at];
    }
    return nullptr;
}

constexpr const char* kUsbSection = "USB";

}  // namespace

// May be called again for another controller. The texts belong to one walk and are cleared, while
// kinds_, deviceNumber_, the totals and faults run on, so numbering continues from one controller
// to the next.
bool UsbTree::Walk(plat::Handle handle, uint8_t controller) {
    usb_.Attach(handle, controller);
    for (auto& t : texts_) t.clear();
    if (!usb_.IsOpen()) return false;
    return usb_.WalkRootHub();
}

void UsbTree::OnConfiguration(uint8_t controller, int position, const UsbPortRecord& port, const uint8_t* config,
                              size_t length) {
    // A configuration too short for its first interface is not classified.
    if (length < 18 || config[10] != 4 || le16(config + 2) < 9) return;
    // Positions from kUsbWalkNodesForTree up have no slot; NodeText falls back to the record's own
    // name for them.
    if (position < kUsbWalkNodesForTree) texts_[position] = port.Name;
    // The port record is const here, so the classification renames a copy, and the new name is
    // kept in texts_ below.
    UsbPortRecord node = port;
    if (mode_ == kTest) CountForTest(node, controller, config, length);
    else Classify(node, controller, config, length);
    if (position < kUsbWalkNodesForTree) texts_[position] = node.Name;
}

// Builds keys such as USBDevice3Controller1, the controller counted from 1. deviceNumber_ has to
// be raised before the call, since the key takes its current value.
void UsbTree::Item(uint8_t controller, const std::string& value) {
    char key[64];
    std::snprintf(key, sizeof key, "USBDevice%uController%u", deviceNumber_, controller + 1u);
    SaveCfgVerificationItemEx(kUsbSection, key, value.c_str());
}

// Counts mice and pen drives and notes whether one sits on the expected port. Nothing is saved as
// a configuration item and the node's name stays as it is.
void UsbTree::CountForTest(const UsbPortRecord& node, uint8_t controller, const uint8_t* config, size_t length) {
    const uint8_t* first = config + 9;
    // controller counts from 0 and expectedController_ from 1, hence the added 1.
    const bool here = controller + 1u == expectedController_ && node.Connection.ConnectionIndex == expectedPort_;
    // Set when either interface is a mouse, so that a device with two mouse interfaces adds 2 to
    // mouseTotal but has its descriptors checked once.
    bool mice = false;
    auto mouse = [&](const uint8_t* i) {
        // second_hid may hand in a null pointer, which means there is nothing to count.
        if (!i || !is_hid(i) || i[7] != 2) return;
        ++mouseTotal;
        mouseOnPort = mouseOnPort || here;
        mice = true;
    };
    mouse(first);
    // A second interface is looked at only behind a boot keyboard or mouse. A keyboard whose
    // second interface is a mouse therefore counts as a mouse too.
    if (is_hid(first)) mouse(second_hid(config, length));
    if (mice) CheckDescriptors(node, false, here, controller, config, length);
    // Mass storage, SCSI command set, bulk-only transport: the triple USB sticks report. Other USB
    // disks with the same triple are counted as well.
    if (first[5] == 8 && first[6] == 6 && first[7] == 0x50) {
        ++penDriveTotal;
        penDriveOnPort = penDriveOnPort || here;
        CheckDescriptors(node, true, here, controller, config, length);
    }
}

// A device is counted by its first interface; what the test is given must
// also be whole: a device descriptor, and a configuration of the length it
// claims.
void UsbTree::CheckDescriptors(const UsbPortRecord& node, bool pen, bool here, uint8_t controller,
                               const uint8_t* config, size_t length) {
    const uint32_t port = node.Connection.ConnectionIndex;
    // Fault keeps the pointer it is given in what, so pass string literals, which live as long as
    // the program.
    auto fault = [&](const char* what, uint32_t expected, uint32_t actual) {
        faults.push_back({pen, static_cast<uint8_t>(controller + 1), port, here, what, expected, actual});
    };
    // The checks form a chain, so a device adds at most one fault, the first that applies. A
    // configuration that claims 34 bytes but came with 18 gives expected 34 and actual 18.
    if (node.Connection.DeviceDescriptor[1] != 1) fault("device descriptor type", 1, node.Connection.DeviceDescriptor[1]);
    else if (config[1] != 2) fault("configuration descriptor type", 2, config[1]);
    else if (le16(config + 2) != length) fault("configuration descriptor bytes", le16(config + 2), static_cast<uint32_t>(length));
}

// Runs its steps in a fixed order: table rows, second floppy form, hub, keyboard and mouse,
// Bluetooth. Keyboard and mouse handling rewrites node.Name, and the Bluetooth step then searches
// the rewritten name. One device can pass several steps and yield several items.
void UsbTree::Classify(UsbPortRecord& node, uint8_t controller, const uint8_t* config, size_t length) {
    const uint8_t* first = config + 9;
    const uint8_t cls = first[5], sub = first[6], proto = first[7];
    const unsigned port = node.Connection.ConnectionIndex;
    char value[512];
    // Chooses an item's text by the row's rule. For the printer row, a node name that already
    // contains the text of string 2091 is kept; otherwise the text of string 2073 takes its place.
    auto text_of = [&](const ClassRow& row) -> std::string {
        const std::string name = row.name ? state_.Text(row.name) : std::string(node.Name);
        if (row.text == kAlwaysName) return name;
        if (row.text == kNodeText) return node.Name;
        // Either word is enough to keep the node's name; an id of 0 is skipped rather than looked
        // up.
        const bool word = (row.word && std::strstr(node.Name, state_.Text(row.word).c_str())) ||
                          (row.word2 && std::strstr(node.Name, state_.Text(row.word2).c_str()));
        return word ? std::string(node.Name) : name;
    };
    for (const ClassRow& row : kClasses) {
        if (row.cls != cls || !matches(row.sub, sub) || !matches(row.proto, proto)) continue;
        // The count is per kind and goes into the text, while deviceNumber_ spans the kinds and
        // goes into the key. The second printer on port 3 reads as its text followed by "2 on
        // Port3".
        const uint8_t count = ++kinds_[row.kind];
        // An IrDA device takes no number of its own, so its item is saved under the number already
        // reached.
        if (row.kind != kIrda) ++deviceNumber_;
        std::snprintf(value, sizeof value, "%s%d%s%d", text_of(row).c_str(), count, " on Port", port);
        Item(controller, value);
        if (row.kind == kHardDrive) SaveCfgVerificationItemEx("USB Hard Drive", "Installed", "true");
    }
    // Subclass 4 is excluded because the table's floppy row has counted it already. An interface
    // 8/2/5 counts twice by intent of these conditions: as kCdDvd above and as kFloppy here.
    if (cls == 8 && proto == 5 && sub != 4) {  // the floppy row's second form
        const uint8_t count = ++kinds_[kFloppy];
        ++deviceNumber_;
        // Relies on the floppy row being first in kClasses; another row put in front would change
        // the text used here.
        std::snprintf(value, sizeof value, "%s%d%s%d", text_of(kClasses[0]).c_str(), count, " on Port", port);
        Item(controller, value);
    }
    // Hubs get a plain mark under the USB section, with no count and no device number.
    if (cls == 9) SaveCfgVerificationItemEx(kUsbSection, state_.Text(IDS_USB_HUB_CLASS).c_str(), "1");
    if (is_hid(first)) {
        const std::string keyboard = state_.Text(IDS_USB_KEYBOARD), mouse = state_.Text(IDS_USB_MOUSE);
        // Counts one interface and returns its text with its new number within its kind. It also
        // keeps the mouse totals up to date, so they are filled in identification mode too.
        auto count = [&](const uint8_t* i) -> std::pair<std::string, int> {
            const bool isMouse = i[7] == 2;
            if (isMouse) {
                ++mouseTotal;
                mouseOnPort = mouseOnPort || (controller + 1u == expectedController_ && port == expectedPort_);
            }
            ++deviceNumber_;
            return {isMouse ? mouse : keyboard, ++kinds_[isMouse ? kMouse : kKeyboard]};
        };
        const auto one = count(first);
        const uint8_t* next = second_hid(config, length);
        // Two interfaces of different kinds share one item and one node name. On the first device,
        // a keyboard with a mouse on port 2, both counts are 1 and deviceNumber_ rises to 2, so
        // the item holds both texts with their 1s, then " on Port2", under USBDevice2.
        if (next && next[7] != proto) {
            const auto two = count(next);
            std::snprintf(node.Name, sizeof node.Name, "%s & %s", one.first.c_str(), two.first.c_str());
            std::snprintf(value, sizeof value, "%s%d%s%d%s%d", one.first.c_str(), one.second, two.first.c_str(),
                          two.second, " on Port", port);
        } else {
            // A second interface of the same kind advances the counters, but its number is not
            // shown: the item carries the number of the first.
            if (next) count(next);
            std::snprintf(node.Name, sizeof node.Name, "%s", one.first.c_str());
            std::snprintf(value, sizeof value, "%s%d%s%d", one.first.c_str(), one.second, " on Port", port);
        }
        Item(controller, value);
    }
    const std::string bluetooth = state_.Text(IDS_USB_BLUETOOTH);
    // Class 224, subclass 1, protocol 1 is the USB code for a Bluetooth radio. A device with
    // another code still enters the block below if its name contains the Bluetooth text.
    const bool radio = cls == 224 && sub == 1 && proto == 1;
    if (radio || std::strstr(node.Name, bluetooth.c_str())) {
        ++deviceNumber_;
        const uint8_t count = ++kinds_[kBluetooth];
        // A name that already mentions Bluetooth is more specific and is kept; a radio without it
        // gets the general text.
        if (radio && !std::strstr(node.Name, bluetooth.c_str())) std::snprintf(node.Name, sizeof node.Name, "%s", bluetooth.c_str());
        // With no radio entry to be had the details are left out, but the item below is still
        // saved.
        if (UsbPortRecordOfRadio* r = state_.NextRadio()) {
            r->port = static_cast<uint8_t>(port);
            r->controller = static_cast<uint8_t>(controller + 1);
            r->inUse = 1;
            std::snprintf(r->description, sizeof r->description, "%s", node.Name);
        }
        std::snprintf(value, sizeof value, "%s%d%s%d", node.Name, count, " on Port", port);
        Item(controller, value);
        // Needs the class code: a device recognised by its name alone gets no entry in the
        // Bluetooth section.
        if (radio) {
            std::snprintf(value, sizeof value, "%s%d", node.Name, count);
            SaveCfgVerificationItemEx(state_.Text(IDS_USB_BT_SECTION).c_str(), state_.Text(IDS_USB_BT_DEVICE).c_str(), value);
        }
    }
}

// Takes the first text there is: the one from classification, the record's own name, then a
// general text for connected or not connected. The outputs all use it, so a node reads the same in
// each.
std::string UsbTree::NodeText(int i) const {
    const UsbPortRecord& r = usb_.GetRecord(i);
    if (i < kUsbWalkNodesForTree && !texts_[i].empty()) return texts_[i];
    if (r.Name[0]) return r.Name;
    if (r.Present) return state_.Text(IDS_USB_DEVICE_CONNECTED);
    // A port whose connection query failed keeps an empty text.
    return r.Connection.ConnectionIndex ? state_.Text(IDS_USB_NOT_CONNECTED) : "";
}

// Numbers its keys by record position in the walk, not by port number, so Description4 is the
// fourth record after the root hub wherever it is plugged in.
void UsbTree::WriteSettings(const std::string& file) const {
    const char* f = file.c_str();
    char key[32], text[16];
    for (int n = 0; n < usb_.GetRecordCount(); ++n) {
        const UsbPortRecord& r = usb_.GetRecord(n);
        const std::string description = NodeText(n);
        if (n == 0) {
            plat::profile_write_string("RootHub", "Description", description.c_str(), f);
            // HubInformation starts with a 4-byte node type; the port count is byte 2 of the hub
            // descriptor behind it, hence index 6.
            std::snprintf(text, sizeof text, "%u", r.HubInformation[6]);
            plat::profile_write_string("RootHub", "NumberOfPorts", text, f);
            continue;
        }
        std::snprintf(key, sizeof key, "Description%d", n);
        plat::profile_write_string("Ports", key, description.c_str(), f);
        // A hub gets its port count in place of vendor and device ids.
        if (r.IsHub) {
            std::snprintf(key, sizeof key, "NumberOfPorts%d", n);
            std::snprintf(text, sizeof text, "%u", r.HubInformation[6]);
            plat::profile_write_string("Ports", key, text, f);
            continue;
        }
        // The device descriptor holds the vendor id at offset 8 and the product id at offset 10.
        // Ports without a device pass here too, with whatever their record holds.
        const uint16_t vendor = le16(r.Connection.DeviceDescriptor + 8), product = le16(r.Connection.DeviceDescriptor + 10);
        std::snprintf(key, sizeof key, "VendorId%d", n);
        std::snprintf(text, sizeof text, "%04X", vendor);
        plat::profile_write_string("Ports", key, text, f);
        std::snprintf(key, sizeof key, "DeviceId%d", n);
        std::snprintf(text, sizeof text, "%04X", product);
        plat::profile_write_string("Ports", key, text, f);
        // The General entries are written when a matching device is met; nothing here resets them
        // to another value.
        if (vendor == kFloppyVendorId && product == kFloppyProductId) plat::profile_write_string("General", "Floppy", "1", f);
        if (vendor == kMakerUsbVendorId && product == 0x000E) plat::profile_write_string("General", "Tarsel", "1", f);
    }
}

// Leaves out record 0, the root hub, and the ports that carry a hub. With exactly three records
// both remaining ones count, hub or not, giving 2; with five records of which one is a downstream
// hub the result is 3.
unsigned UsbTree::CountPorts() const {
    const int nodes = usb_.GetRecordCount();
    unsigned ports = 0;
    for (int n = 1; n < nodes; ++n) ports += !usb_.GetRecord(n).IsHub || nodes == 3;
    return ports;
}

namespace {

// The nodes as a tree: a hub's ports follow it, each port's own hub after it.
struct NodeVisitor {
    // Held by reference, so the controller must outlive the visitor and must not be walked again
    // during Run.
    const USBHostController& usb;
    std::function<void(int node, int indent)> hub;
    std::function<void(int node, unsigned port, int indent, int hubNode)> port;
    // Next record to hand out, shared by all levels of the recursion. With a root of two ports and
    // a 4-port hub on the first, record 1 is Port1, records 2 to 5 are that hub's ports and record
    // 6 is Port2.
    int at = 0;
    void Hub(int node, int indent) {
        hub(node, indent);
        const unsigned ports = usb.GetRecord(node).HubInformation[6];
        // The record count bounds the loop as well, since a hub may report more ports than the
        // walk recorded.
        for (unsigned p = 1; p <= ports && at < usb.GetRecordCount(); ++p) {
            const int n = at++;
            // The port is reported before the hub behind it, so a callback can set up a parent
            // that the hub's lines then hang from.
            port(n, p, indent + 1, node);
            if (usb.GetRecord(n).IsHub && usb.GetRecord(n).Present) Hub(n, indent + 2);
        }
    }
    void Run() {
        if (usb.GetRecordCount() == 0) return;
        // Record 0 is the root hub itself; its first port is record 1.
        at = 1;
        Hub(0, 1);
    }
};

const char* status_text(uint32_t status) {
    switch (status) {
    case 0: return "Device Not Connected";
    case 2: return "Device Failed Enumeration";
    case 3: return "Device General Failure";
    case 4: return "Device Caused Over-Current";
    case 5: return "Device Not Enough Power";
    // Takes in status 1 and also every value above 5.
    default: return "Device Connected";
    }
}

// One label and value pair; detail marks a line that the short report leaves out.
struct Line {
    std::string label, value;
    bool detail;
};

// The lines of a node, as the inventory and the report show them.
void hub_lines(const UsbPortRecord& r, std::vector<Line>& out) {
    // Steps over the 4-byte node type, so d[n] is byte n of the hub descriptor: d[2] the port
    // count, d[3] and d[4] the characteristics.
    const uint8_t* d = r.HubInformation + 4;
    const uint16_t characteristics = le16(d + 3);
    out.push_back({"Ports", std::to_string(d[2]), false});
    out.push_back({"Power", r.HubInformation[75] ? "Bus Power" : "Self Power", true});
    // Bits 0 and 1 hold the power switching mode, bit 2 the compound flag, bits 3 and 4 the
    // over-current mode. A value of 0x0009 gives individual switching, no compound device and
    // individual protection.
    const unsigned switching = characteristics & 3, current = characteristics >> 3 & 3;
    out.push_back({"Power Switching", switching == 0 ? "Ganged" : switching == 1 ? "Individual" : "None", true});
    out.push_back({"Compound Device", characteristics & 4 ? "Yes" : "No", true});
    out.push_back({"Over-Current Protection", current == 0 ? "Global" : current == 1 ? "Individual" : "None", true});
}

const char* speed_text(uint8_t speed) {
    switch (speed) {
    case UsbConnectionInfo::kLowSpeed: return "Low";
    case UsbConnectionInfo::kFullSpeed: return "Full";
    case UsbConnectionInfo::kHighSpeed: return "High";
    default: return "Super";
    }
}

void connection_lines(const UsbPortRecord& r, std::vector<Line>& out) {
    const UsbConnectionInfo& c = r.Connection;
    const uint8_t* dd = c.DeviceDescriptor;
    char v[96];
    // The helpers return a copy, so the one buffer v can serve every line.
    auto hex2 = [&](unsigned x) { std::snprintf(v, sizeof v, "0x%02X", x); return std::string(v); };
    auto hex4 = [&](unsigned x) { std::snprintf(v, sizeof v, "0x%04X", x); return std::string(v); };
    out.push_back({"Connection Status", status_text(c.ConnectionStatus), true});
    out.push_back({"Device Bus Speed", speed_text(c.Speed), true});
    out.push_back({"Current Config Value", hex2(c.CurrentConfigurationValue), true});
    out.push_back({"Device Address", hex2(c.DeviceAddress), true});
    out.push_back({"Open Pipes", std::to_string(c.NumberOfOpenPipes), true});
    out.push_back({"Device Descriptor", "", true});
    out.push_back({"Device", hex4(le16(dd + 12)), true});
    const char* vendor = Zvx_USBVendorName(le16(dd + 8));
    std::snprintf(v, sizeof v, "0x%04X (%s)", le16(dd + 8), vendor ? vendor : "Unknown");
    out.push_back({"Vendor", v, true});
    out.push_back({"Product", hex4(le16(dd + 10)), true});
    out.push_back({"Device Class", hex2(dd[4]), true});
    out.push_back({"Device SubClass", hex2(dd[5]), true});
    out.push_back({"Device Protocol", hex2(dd[6]), true});
    out.push_back({"Maximum Packet Size", hex2(dd[7]), true});
    // Bytes 14 to 16 are indexes of string descriptors, not the strings. This is why the label
    // Product appears twice, once for the id and once for the index.
    out.push_back({"Manufacturer", hex2(dd[14]), true});
    out.push_back({"Product", hex2(dd[15]), true});
    out.push_back({"Serial Number", hex2(dd[16]), true});
    out.push_back({"Number of Configurations", hex2(dd[17]), true});
    static const char* kTypes[] = {"Control", "Isochronous", "Bulk", "Interrupt"};
    // Each pipe entry is 11 bytes, of which the first 7 are the endpoint descriptor read here.
    // Adding 4 to the size lets a last entry in that lacks its trailing 4 bytes; ten entries at
    // most are shown.
    for (uint32_t p = 0; p < c.NumberOfOpenPipes && p < 10 && (p + 1) * 11 <= sizeof c.PipeList + 4; ++p) {
        const uint8_t* e = c.PipeList + 11 * p;
        if (11 * p + 7 > sizeof c.PipeList) break;
        out.push_back({"Endpoint Descriptor", "", true});
        out.push_back({"Endpoint Address", hex2(e[2]), true});
        // The low two bits of the attributes give the transfer type, so the index stays within the
        // four names: 0x03 is Interrupt.
        out.push_back({"Transfer Type", kTypes[e[3] & 3], true});
        out.push_back({"Maximum Packet Size", hex4(le16(e + 4)), true});
        out.push_back({"Interval", hex2(e[6]), true});
    }
}

}  // namespace

void UsbTree::AddInventory(const char* description) {
    state_.Library().AddInspectItemTexts(kUsbCategory, false, "USB Controller", description, 0);
    auto emit = [&](const std::vector<Line>& lines, int indent) {
        for (const Line& l : lines) state_.Library().AddInspectItemTexts(kUsbCategory, l.detail, l.label.c_str(), l.value.c_str(), indent);
    };
    // The callbacks start out empty and must both be set before Run, because calling an empty
    // std::function throws.
    NodeVisitor v{usb_, nullptr, nullptr};
    v.hub = [&](int node, int indent) {
        std::vector<Line> lines;
        // A downstream hub gets no heading of its own; its lines follow those of the port it hangs
        // on.
        if (node == 0) state_.Library().AddInspectItemTexts(kUsbCategory, false, "Root Hub", "USB Root Hub", indent);
        hub_lines(usb_.GetRecord(node), lines);
        emit(lines, indent);
    };
    v.port = [&](int node, unsigned port, int indent, int) {
        char label[16];
        std::snprintf(label, sizeof label, "Port%u", port);
        const UsbPortRecord& r = usb_.GetRecord(node);
        state_.Library().AddInspectItemTexts(kUsbCategory, false, label, NodeText(node).c_str(), indent);
        // An empty port shows its label and text but no connection lines.
        if (!r.Present) return;
        std::vector<Line> lines;
        connection_lines(r, lines);
        emit(lines, indent + 1);
    };
    v.Run();
    state_.Library().AddInspectBlankLines(kUsbCategory, false, 1);
}

void UsbTree::AddOutline(int32_t deviceRecord) {
    auto record = [this](const std::string& name, const std::string& description, int32_t parent) {
        const MessageHandle title = AddMsgEx(name.c_str());
        return state_.Library().AddGroupNode(kUsbCategory, title, parent,
                                             description.empty() ? 0 : AddMsgEx(description.c_str()));
    };
    // The outline record of each node by position, starting as the device's record. The visitor
    // reports a hub before its ports, so parents[hubNode] is final when a port reads it.
    std::vector<int32_t> parents(static_cast<size_t>(usb_.GetRecordCount()) + 1, deviceRecord);
    NodeVisitor v{usb_, nullptr, nullptr};
    v.hub = [&](int node, int) {
        const UsbPortRecord& r = usb_.GetRecord(node);
        if (node == 0)
            parents[0] = record("Root Hub", state_.Text(r.HubKind == 2 ? IDS_USB_ROOT_HUB_20_DESCRIPTION : IDS_USB_ROOT_HUB_DESCRIPTION), deviceRecord);
        record("Ports", std::to_string(r.HubInformation[6]), parents[node]);
    };
    // A hub below a port has its "Port%d" record as its parent.
    v.port = [&](int node, unsigned port, int, int hubNode) {
        char label[16];
        std::snprintf(label, sizeof label, "Port%u", port);
        parents[node] = record(label, NodeText(node), parents[hubNode]);
    };
    v.Run();
}

// Builds the same tree as the inventory as text, two spaces for each indent level. Without detail
// a hub shrinks to its port count and a port to its text.
std::string UsbTree::Report(const char* description, bool detail) const {
    std::string out = std::string(description) + "\r\n";
    auto emit = [&](const std::string& label, const std::string& value, int indent) {
        out += std::string(2 * indent, ' ') + label + ": " + value + "\r\n";
    };
    NodeVisitor v{usb_, nullptr, nullptr};
    v.hub = [&](int node, int indent) {
        const UsbPortRecord& r = usb_.GetRecord(node);
        if (node == 0) emit(r.HubKind == 2 ? "USB Root Hub 2.0" : "USB Root Hub", "", indent);
        std::vector<Line> lines;
        hub_lines(r, lines);
        for (const Line& l : lines)
            if (detail || !l.detail) emit(l.label, l.value, indent);
    };
    v.port = [&](int node, unsigned port, int indent, int) {
        char label[16];
        std::snprintf(label, sizeof label, "Port%u", port);
        emit(label, NodeText(node), indent);
        const UsbPortRecord& r = usb_.GetRecord(node);
        if (!detail || !r.Present) return;
        std::vector<Line> lines;
        connection_lines(r, lines);
        for (const Line& l : lines) emit(l.label, l.value, indent + 1);
    };
    v.Run();
    // Caps the report at 65536 bytes, which may cut the last line short.
    if (out.size() > 64 * 1024) out.resize(64 * 1024);
    return out;
}
