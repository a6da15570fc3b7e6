// The input lines (keyboard, mouse, kbc, gameport, gameport-loopback,
// joystick, usb-controller, usb-device, lid, internal-keyboard), the 8042
// keyboard controller, the game port and the input back end over them.
#include <sstream>

#include "description_grammar.h"
#include "device_tables.h"
#include "sim/sim_machine.h"

namespace sim {

namespace {

// Reads the input lines into the description's InputDescription and builds the keyboard
// controller, game port and input back end from it. The parsers share that one structure and
// switch on what they depend on: a keyboard or mouse brings in the keyboard controller, a joystick
// or loopback the game port. Lines therefore act in the order written, and a later one can undo an
// earlier choice. A usb-device line must follow the controller it names. wire then creates the two
// port devices before the back end, which is given a pointer to the keyboard controller.
std::string quoted_name(const std::vector<Token>& t, const char* usage) {
    if (t.size() < 2 || !t[1].quoted) fail(std::string("usage: ") + usage);
    return t[1].text;
}

void keyboard_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    const char* usage = "keyboard \"name\" [type=<1-7>] [subtype=<n>] [function-keys=<n>] [speed=<0-31>] [delay=<0-3>] [locks=<bits>]";
    KeyboardDesc k;
    k.name = quoted_name(t, usage);
    auto at = attributes(t, 2, {"type", "subtype", "function-keys", "speed", "delay", "locks"});
    if (at.count("type")) k.type = static_cast<int>(number(at["type"], 255, "keyboard type"));
    if (at.count("subtype")) k.subtype = static_cast<int>(number(at["subtype"], 255, "keyboard subtype"));
    if (at.count("function-keys")) k.function_keys = static_cast<int>(number(at["function-keys"], 255, "function-key count"));
    if (at.count("speed")) k.speed = static_cast<uint32_t>(number(at["speed"], 31, "repeat setting"));
    if (at.count("delay")) k.delay = static_cast<uint32_t>(number(at["delay"], 3, "repeat delay"));
    if (at.count("locks")) k.locks = static_cast<uint8_t>(number(at["locks"], 7, "lock states"));
    in.keyboards.push_back(k);
    // A keyboard needs its controller, so this overrides an earlier kbc line with present=no; a
    // kbc line after this one can still switch it off.
    if (!in.kbc.present) in.kbc.present = true;
}

void mouse_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    MouseDesc m;
    m.name = quoted_name(t, "mouse \"name\" [port=<0-3>] [swap=yes|no] [speed=<n>] [double-click=<ms>]");
    auto at = attributes(t, 2, {"port", "swap", "speed", "double-click"});
    if (at.count("port")) m.port = static_cast<uint8_t>(number(at["port"], 3, "auxiliary port"));
    if (at.count("swap")) m.swap = yes_no(at["swap"]);
    if (at.count("speed")) m.speed = static_cast<int>(number(at["speed"], 20, "mouse speed"));
    if (at.count("double-click")) m.double_click = static_cast<uint32_t>(number(at["double-click"], 5000, "double-click time"));
    // The default port is compared as well, so two mouse lines that both leave out port= clash.
    for (const auto& o : in.mice)
        if (o.port == m.port) fail("two mice on auxiliary port " + std::to_string(m.port));
    in.mice.push_back(m);
    in.kbc.present = true;
}

void kbc_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    auto at = attributes(t, 1, {"firmware", "mux", "mux-version", "self-test", "silent", "vendor-commands", "stream-port", "present"});
    KbcDesc& k = in.kbc;
    // Mentioning the controller is enough to make it present; present=no on the same line is
    // applied afterwards and wins. There is a single KbcDesc, so settings left out here keep what
    // an earlier kbc line gave them.
    k.present = true;
    if (at.count("present")) k.present = yes_no(at["present"]);
    if (at.count("firmware")) {
        const std::string& f = at["firmware"];
        // The fixed shape is checked first so that the substr calls below land on digits: 12-34-56
        // is cut at offsets 0, 3 and 6 into bytes 0x12, 0x34 and 0x56.
        if (f.size() != 8 || f[2] != '-' || f[5] != '-') fail("usage: firmware=<xx-xx-xx> (hex bytes)");
        for (int i = 0; i < 3; ++i) k.firmware[i] = hex_byte(f.substr(i * 3, 2));
    }
    if (at.count("mux")) k.mux = yes_no(at["mux"]);
    if (at.count("mux-version")) k.mux_version = hex_byte(at["mux-version"]);
    if (at.count("self-test")) k.self_test = hex_byte(at["self-test"]);
    if (at.count("silent")) k.silent = yes_no(at["silent"]);
    if (at.count("vendor-commands")) k.vendor_commands = yes_no(at["vendor-commands"]);
    if (at.count("stream-port")) k.stream_port = static_cast<uint8_t>(number(at["stream-port"], 3, "auxiliary port"));
}

void gameport_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    need(t, 1, 2, "gameport [<base port>|none]");
    // An empty in.gameport means the machine has no game port. A bare gameport line selects 0x201,
    // and a joystick or loopback line after "none" brings the port back at 0x201.
    if (t.size() == 2 && lower(t[1].text) == "none") in.gameport.reset();
    else in.gameport = t.size() == 2 ? static_cast<uint16_t>(number(t[1].text, 0xFFFF, "port")) : uint16_t{0x201};
}

void gameport_loopback_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    auto at = attributes(t, 1, {"stuck-high", "stuck-low"});
    // number enforces the upper limit of 7 and the test below the lower one, so 4, 5, 6 and 7 are
    // accepted. Both stuck-line attributes share this check.
    auto line = [&](const std::string& v) {
        const auto n = static_cast<uint8_t>(number(v, 7, "button line"));
        if (n < 4) fail("usage: a button line is 4 to 7");
        return n;
    };
    if (at.count("stuck-high")) in.loopback_stuck_high = line(at["stuck-high"]);
    if (at.count("stuck-low")) in.loopback_stuck_low = line(at["stuck-low"]);
    in.gameport_loopback = true;
    // Only fills in a missing port, so a base chosen by an earlier gameport line is kept.
    if (!in.gameport) in.gameport = 0x201;
}

void joystick_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    JoystickDesc j;
    j.name = quoted_name(t, "joystick \"name\" [buttons=<n>] [manufacturer=<id>] [product=<id>] [pressed=<bits>]");
    auto at = attributes(t, 2, {"buttons", "manufacturer", "product", "pressed"});
    if (at.count("buttons")) j.buttons = static_cast<uint32_t>(number(at["buttons"], 32, "button count"));
    if (at.count("manufacturer")) j.manufacturer = static_cast<uint16_t>(number(at["manufacturer"], 0xFFFF, "manufacturer id"));
    if (at.count("product")) j.product = static_cast<uint16_t>(number(at["product"], 0xFFFF, "product id"));
    if (at.count("pressed")) j.button_state = static_cast<uint32_t>(number(at["pressed"], 0xFFFFFFFFu, "button bits"));
    // A joystick has to hang on a game port, so one is supplied at the usual address unless a base
    // is already set.
    if (!in.gameport) in.gameport = 0x201;
    in.joysticks.push_back(j);
}

void usb_controller_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    UsbControllerDesc c;
    c.description = quoted_name(t, "usb-controller \"description\" [usb2=yes|no] [ports=<n>] [pci=<vendor>:<device>]");
    auto at = attributes(t, 2, {"usb2", "ports", "pci"});
    if (at.count("pci")) {
        const std::string& ids = at["pci"];
        const size_t colon = ids.find(':');
        if (colon == std::string::npos) fail("pci=<vendor>:<device>, in hex");
        // The prefix makes number read the bare digits as hex: 1234:5678 becomes vendor 0x1234 and
        // device 0x5678.
        c.pci_vendor = static_cast<uint16_t>(number("0x" + ids.substr(0, colon), 0xFFFF, "PCI vendor id"));
        c.pci_device = static_cast<uint16_t>(number("0x" + ids.substr(colon + 1), 0xFFFF, "PCI device id"));
    }
    if (at.count("usb2")) c.usb2 = yes_no(at["usb2"]);
    if (at.count("ports")) c.ports = static_cast<unsigned>(number(at["ports"], 15, "port count"));
    // Tested after the attributes because number only limits the count from above, and ports=0
    // would pass it.
    if (c.ports == 0) fail("a root hub has at least one port");
    // The position in this list is the controller number that usb-device lines use, counting from
    // 0, so reordering usb-controller lines changes where devices attach.
    in.usb_controllers.push_back(c);
}

void usb_device_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    const char* usage = "usb-device <controller>:<port>[.<port>...] \"description\" [\"product\"] [vendor=<id>] [product=<id>] "
                        "[interfaces=<kind>,...] [speed=low|full|high] [hub-ports=<n>] [short-configuration=yes]";
    // The location must be unquoted and the description quoted, which catches a line that leaves
    // out the location.
    if (t.size() < 3 || t[1].quoted || !t[2].quoted) fail(std::string("usage: ") + usage);
    UsbDeviceDesc u;
    const std::string& where = t[1].text;
    const size_t colon = where.find(':');
    if (colon == std::string::npos) fail(std::string("usage: ") + usage);
    u.controller = static_cast<unsigned>(number(where.substr(0, colon), 15, "controller number"));
    // Controllers are looked up while the line is read, so the usb-controller line has to stand
    // earlier in the description.
    if (u.controller >= in.usb_controllers.size()) fail("no USB controller " + std::to_string(u.controller) + " declared before this line");
    std::stringstream ports(where.substr(colon + 1));
    // Each dot goes one hub deeper: 0:1.2 gives controller 0 and path {1, 2}, that is, port 2 of
    // the hub on root port 1. Nothing after the colon gives an empty path, which the next check
    // refuses.
    for (std::string p; std::getline(ports, p, '.');) u.path.push_back(static_cast<uint8_t>(number(p, 15, "port")));
    if (u.path.empty() || u.path.size() > 5) fail("a device sits one to five ports deep");
    for (uint8_t p : u.path)
        if (p == 0) fail("USB ports are numbered from 1");
    u.description = t[2].text;
    size_t first = 3;
    // The optional product text takes token 3 and moves the attributes on to token 4. It is
    // separate from the product= attribute, which sets the numeric product_id.
    if (t.size() > 3 && t[3].quoted) u.product = t[first++].text;
    auto at = attributes(t, first, {"vendor", "product", "interfaces", "speed", "hub-ports", "short-configuration", "enumerates", "in-range"});
    if (at.count("vendor")) u.vendor_id = static_cast<uint16_t>(number(at["vendor"], 0xFFFF, "vendor id"));
    if (at.count("product")) u.product_id = static_cast<uint16_t>(number(at["product"], 0xFFFF, "product id"));
    if (at.count("interfaces")) {
        std::stringstream kinds(at["interfaces"]);
        // Splits the list at commas and keeps its order, so keyboard,mouse yields two interfaces.
        // An empty name between two commas fails as unknown.
        for (std::string k; std::getline(kinds, k, ',');) {
            k = lower(k);
            if (k != "keyboard" && k != "mouse" && k != "hid" && k != "storage" && k != "floppy" && k != "hub" &&
                k != "bluetooth" && k != "board")
                fail("unknown interface '" + k + "' (keyboard, mouse, hid, storage, floppy, hub, bluetooth, board)");
            u.interfaces.push_back(k);
        }
    }
    if (at.count("speed")) {
        const std::string s = lower(at["speed"]);
        // The speeds are stored as 0, 1 and 2 in rising order; without the attribute the
        // description's default stays.
        if (s == "low") u.speed = 0;
        else if (s == "full") u.speed = 1;
        else if (s == "high") u.speed = 2;
        else fail("speed is low, full or high");
    }
    if (at.count("hub-ports")) u.hub_ports = static_cast<unsigned>(number(at["hub-ports"], 15, "port count"));
    if (at.count("short-configuration")) u.short_configuration = yes_no(at["short-configuration"]);
    if (at.count("enumerates")) u.enumerates = yes_no(at["enumerates"]);
    if (at.count("in-range")) u.in_range = static_cast<uint8_t>(number(at["in-range"], 255, "devices in range"));
    for (const auto& o : in.usb_devices)
        if (o.controller == u.controller && o.path == u.path) fail("two USB devices on port " + where);
    in.usb_devices.push_back(u);
}

void lid_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    need(t, 2, 2, "lid open|closed|none");
    const std::string v = lower(t[1].text);
    // Three states are kept: no value means the machine has no lid, while false is a lid that is
    // open. Code that tests lid_closed must tell an empty value from false.
    if (v == "none") in.lid_closed.reset();
    else if (v == "open" || v == "closed") in.lid_closed = v == "closed";
    else fail("usage: lid open|closed|none");
}

void internal_keyboard_line(const std::string&, const std::vector<Token>& t, Description& d) {
    InputDescription& in = d.input;
    need(t, 2, 2, "internal-keyboard yes|no");
    in.internal_keyboard = yes_no(t[1].text);
}

constexpr LineParser kLines[] = {
    {"keyboard", keyboard_line},
    {"mouse", mouse_line},
    {"kbc", kbc_line},
    {"gameport", gameport_line},
    {"gameport-loopback", gameport_loopback_line},
    {"joystick", joystick_line},
    {"usb-controller", usb_controller_line},
    {"usb-device", usb_device_line},
    {"lid", lid_line},
    {"internal-keyboard", internal_keyboard_line},
};

// After the ROM image: the keyboard's lock states go into the BIOS data area.
bool wire(const MachineBuild& b) {
    MachineModels& m = b.models;
    const InputDescription& in = b.d.input;
    if (in.kbc.present) {
        m.kbc = std::make_unique<Kbc8042>(in);
        // The 8042 answers at 0x60 for data and 0x64 for status and commands. They are claimed
        // singly because the addresses between them do not belong to it; on a PC, 0x61 is the
        // system control port.
        m.ports.claim(0x60, 1, m.kbc.get());
        m.ports.claim(0x64, 1, m.kbc.get());
    }
    if (in.gameport) {
        m.gameport = std::make_unique<GamePort>(in);
        m.ports.claim(*in.gameport, 1, m.gameport.get());
    }
    // Comes after the controller is built because it takes the bare pointer: moved above that
    // block, it would get null even on a machine with a keyboard. Without a controller the pointer
    // is null here, so the back end is created either way.
    m.input = std::make_unique<SimInput>(in, m.kbc.get(), m.mem.get(), b.machine.lock());
    return true;
}

}  // namespace

// constinit guarantees that the table is set up without run-time code, so it can be used during
// static initialisation whatever the order of the source files.
constinit const DeviceTable kInputDevice{kLines, wire};

}  // namespace sim
