// The machine's device keys on the host: one device per PCI function of sysfs
// with its address ranges and interrupt, and one per legacy device named in
// /proc/ioports, /proc/interrupts and /proc/dma. Each is written in the form
// of every family: the instance keys the configuration manager reader walks
// ("SYSTEM\CurrentControlSet\Enum"), the NT 4 resource map and the 9x
// configuration manager's nodes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "devenum.h"
#include "platform/comm.h"
#include "platform/hardware.h"
#include "platform/input.h"
#include "platform/parallel.h"

namespace zvx::devenum {
namespace {

namespace fs = std::filesystem;

// Writes registry keys for the machine's devices, taken either from sysfs and /proc text or from
// PCI configuration space. Each fill function follows the same path: it creates an instance key
// below kEnum, collects the resources in a ListBuilder, stores them with set_list and then has
// write_older_families repeat the device for the NT 4 and 9x readers. The two entry points at the
// end choose which fill functions run and add up their counts. Both do nothing once the Enum key
// exists, so keys that are already there are not mixed with new ones.
constexpr const char* kEnum = "SYSTEM\\CurrentControlSet\\Enum";

// A file that cannot be opened gives an empty string, which parse_hex turns into 0, so a missing
// sysfs attribute reads as zero.
std::string read_line(const fs::path& p) {
    std::ifstream in(p);
    std::string line;
    std::getline(in, line);
    return line;
}

// Takes digits with or without the "0x" prefix and stops at the first other character. Text that
// is no number and one too large for 64 bits both give 0, so callers treat 0 as "not there".
uint64_t parse_hex(const std::string& s) {
    try {
        return std::stoull(s, nullptr, 16);
    } catch (...) {
        return 0;
    }
}

// A resource list with one full descriptor (interface type PCI or ISA).
class ListBuilder {
public:
    explicit ListBuilder(uint32_t interface) : interface_(interface) {}
    // Each resource is kept twice under different numbers: items_ uses 1 interrupt, 2 DMA, 3 port,
    // 4 memory, while the descriptors use 1 port, 2 interrupt, 3 memory, 4 DMA. The range check
    // here repeats the one in range() so that both copies hold the same resources.
    void port(uint64_t start, uint64_t end) {
        if (end >= start && end <= 0xFFFFFFFFull) items_.push_back({3, start, end});
        range(1, start, end);
    }
    void memory(uint64_t start, uint64_t end) {
        if (end >= start && end <= 0xFFFFFFFFull) items_.push_back({4, start, end});
        range(3, start, end);
    }
    // The three words of an interrupt descriptor are level, vector and affinity; all ones lets
    // every processor take it.
    void interrupt(uint32_t level) {
        items_.push_back({1, level, level});
        partial(2, level, level, 0xFFFFFFFFu, 0);
    }
    void dma(uint32_t channel) {
        items_.push_back({2, channel, channel});
        partial(4, channel, 0, 0, 0);
    }
    bool empty() const { return count_ == 0; }
    // The resources as given: kind (resource record numbering), start, end.
    struct Item {
        uint32_t kind;
        uint64_t start, end;
    };
    const std::vector<Item>& items() const { return items_; }
    // Lays out the registry form: list count, interface type, bus number 0, version and revision 1
    // in 16 bits each, and the descriptor count. These 20 bytes are followed by 16 for each
    // descriptor, so a port range and an interrupt make 52. An empty builder still gives a valid
    // header with a count of 0.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        put32(out, 1);
        put32(out, interface_);
        put32(out, 0);
        put32(out, 0x00010001);
        put32(out, count_);
        out.insert(out.end(), partials_.begin(), partials_.end());
        return out;
    }

private:
    // Writes the low byte first, whatever the byte order of the processor.
    static void put32(std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
    }
    // A range above 4 GiB has no place in the 32-bit resource records; its
    // low half would name memory the device does not hold, so it is left out.
    void range(uint8_t type, uint64_t start, uint64_t end) {
        if (end < start || end > 0xFFFFFFFFull) return;
        // The end is inclusive, so 0x3F8 to 0x3FF has a length of 8.
        uint64_t len = end - start + 1;
        // Only the full range from 0 to 0xFFFFFFFF gets here; its length of 2^32 does not fit in
        // 32 bits and is shortened by one.
        if (len > 0xFFFFFFFFull) len = 0xFFFFFFFFull;
        partial(type, uint32_t(start), uint32_t(start >> 32), uint32_t(len), 0);
    }
    // Appends exactly 16 bytes: type, disposition, two flag bytes and three words. count_ has to
    // grow with each call, as bytes() writes it in front of the descriptors.
    void partial(uint8_t type, uint32_t a, uint32_t b, uint32_t c, uint16_t flags) {
        partials_.push_back(type);
        partials_.push_back(1);  // shared disposition: device exclusive
        partials_.push_back(uint8_t(flags));
        partials_.push_back(uint8_t(flags >> 8));
        put32(partials_, a);
        put32(partials_, b);
        put32(partials_, c);
        ++count_;
    }
    uint32_t interface_;
    uint32_t count_ = 0;
    std::vector<Item> items_;
    std::vector<uint8_t> partials_;
};

// The stored size includes the terminator, as a REG_SZ value is expected to.
void set_sz(plat::HKey key, const char* name, const std::string& text) {
    plat::reg_set_value(key, name, plat::kRegSz, text.c_str(), uint32_t(text.size() + 1));
}

// Each text gets its own terminator and one more closes the list: "A" and "BC" take 6 bytes.
void set_multi_sz(plat::HKey key, const char* name, const std::vector<std::string>& texts) {
    std::string data;
    for (const auto& t : texts) data += t + '\0';
    data += '\0';
    plat::reg_set_value(key, name, plat::kRegMultiSz, data.data(), uint32_t(data.size()));
}

// Puts the list one key below the instance, for example in "Control". The configuration manager
// reader steps up one level from there to find the device. If the key cannot be created, the
// device simply has no list.
void set_list(const std::string& instance, const char* subkey, const char* name, const ListBuilder& list) {
    plat::HKey key = 0;
    const std::string path = instance + "\\" + subkey;
    if (plat::reg_create_key(plat::kHkeyLocalMachine, path.c_str(), &key) != 0) return;
    const auto bytes = list.bytes();
    plat::reg_set_value(key, name, plat::kRegResourceList, bytes.data(), uint32_t(bytes.size()));
    plat::reg_close_key(key);
}

// The same device in the forms the older families keep: the NT 4 resource
// map (a REG_RESOURCE_LIST per device below its category) and the 9x
// configuration manager's node with its "Allocation" and Enum key.
// A driver's own name in the NT 4 resource map, where it differs from the
// device's ("Parport (ParallelPort0)").
struct NtMapName {
    std::string category, key, device;
};

// The 9x family's names of a device: its instance below Enum and its node
// (empty: the next of the nodes numbered in order).
struct Names9x {
    std::string instance, node;
};

// Writes one device three times: as a resource map entry, as a key below "Enum" and as a
// configuration manager node. The optional nt and names arguments replace the names otherwise
// derived from desc and id. Each part is tried on its own, so a key that cannot be created does
// not stop the others.
void write_older_families(const std::string& id, const std::string& desc, const std::string& hardware_id,
                          const std::string& setup_class, const ListBuilder& list, const NtMapName* nt = nullptr,
                          const Names9x* names = nullptr) {
    // Counts calls for the whole process, not per fill. It also advances when the caller supplies
    // a node name, so the generated names can have gaps.
    static uint32_t node = 0;
    std::string category = setup_class == "System" ? "Hardware Abstraction Layer" : "OtherDrivers";
    // The map's key is the device's name, its value the instance: "name (instance)".
    std::string device, key_name = desc.substr(0, 200);
    // Takes the part after the last backslash and replaces what is not a letter or digit:
    // "0000:00:1f.2" becomes "0000_00_1f_2". An id without a backslash is used whole.
    for (char c : id.substr(id.rfind('\\') + 1)) device += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    // A backslash would split the name into nested keys, so it is replaced, as are control
    // characters.
    for (char& c : key_name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
    if (key_name.empty()) key_name = "Device";
    // The override replaces all three names, so several devices can share one key and differ only
    // in the value name.
    if (nt) category = nt->category, key_name = nt->key, device = nt->device;
    plat::HKey key = 0;
    const std::string map = "HARDWARE\\ResourceMap\\" + category + "\\" + key_name;
    if (plat::reg_create_key(plat::kHkeyLocalMachine, map.c_str(), &key) == 0) {
        const auto bytes = list.bytes();
        // Both values hold the same bytes; no separate translated addresses are kept.
        for (const char* suffix : {".Raw", ".Translated"}) {
            const std::string name = "\\Device\\" + device + suffix;
            plat::reg_set_value(key, name.c_str(), plat::kRegResourceList, bytes.data(), uint32_t(bytes.size()));
        }
        plat::reg_close_key(key);
    }
    const std::string instance = names ? names->instance : id;
    const std::string enum_key = "Enum\\" + instance;
    // A driver's keys written first (the display's) keep their description
    // and class: the function's node is theirs too.
    const bool described = plat::reg_open_key(plat::kHkeyLocalMachine, enum_key.c_str(), &key) == 0;
    if (described) plat::reg_close_key(key);
    if (!described && plat::reg_create_key(plat::kHkeyLocalMachine, enum_key.c_str(), &key) == 0) {
        set_sz(key, "DeviceDesc", desc);
        set_sz(key, "HardwareID", hardware_id);
        set_sz(key, "Class", setup_class);
        plat::reg_close_key(key);
    }
    std::vector<uint8_t> a = {0x00, 0x04, 0, 0, 0, 0, 0, 0};
    // Appends the low width bytes of v, lowest first: 0x3F8 with width 2 gives F8 03.
    auto put = [&a](uint64_t v, unsigned width) {
        for (unsigned i = 0; i < width; ++i) a.push_back(uint8_t(v >> (8 * i)));
    };
    for (const auto& r : list.items()) {
        if (r.start > 0xFFFFFFFFull || r.end > 0xFFFFFFFFull) continue;
        // Each record starts with a 4-byte tag of its own numbering: 1 memory, 2 port, 3 DMA, 4
        // interrupt. The records are 20, 16, 8 and 12 bytes long in that order, and a field of
        // another width would shift all that follows.
        switch (r.kind) {
            case 4: put(1, 4), put(0, 2), put(0, 2), put(r.start, 4), put(r.end, 4), put(0, 2), put(0, 2); break;
            case 3:
                // Port addresses have two bytes in this record, so a range that ends above 0xFFFF
                // is left out.
                if (r.end > 0xFFFF) break;
                put(2, 4), put(0, 2), put(0, 2), put(r.start, 2), put(r.end, 2), put(0, 2), put(0, 1), put(0, 1);
                break;
            case 2: put(3, 4), put(0, 1), put(r.start, 1), put(0, 1), put(0, 1); break;
            case 1: put(4, 4), put(0, 2), put(r.start, 2), put(0, 2), put(0, 2); break;
        }
    }
    put(0, 4);  // the end tag, so the last descriptor counts
    char node_name[16];
    std::snprintf(node_name, sizeof node_name, "C%08X", ++node);
    const std::string cm =
        std::string("Config Manager\\Enum\\") + (names && !names->node.empty() ? names->node : node_name);
    if (plat::reg_create_key(plat::kHkeyDynData, cm.c_str(), &key) == 0) {
        // Links the node back to its device: the value is the path below "Enum" that was used for
        // enum_key.
        set_sz(key, "HardWareKey", instance);
        plat::reg_set_value(key, "Allocation", plat::kRegBinary, a.data(), uint32_t(a.size()));
        plat::reg_close_key(key);
    }
}

// Maps the base class, the top byte of a 24-bit PCI class code, to a description and a setup
// class. A base class not listed keeps the callers' defaults, "PCI device" and "Unknown".
struct ClassName {
    uint8_t base;
    const char* text;
    const char* setup_class;
};
constexpr ClassName kClasses[] = {
    {0x01, "Mass storage controller", "HDC"},  {0x02, "Network controller", "Net"},
    {0x03, "Display controller", "Display"},   {0x04, "Multimedia controller", "MEDIA"},
    {0x05, "Memory controller", "System"},     {0x06, "Bridge device", "System"},
    {0x07, "Communication controller", "Ports"}, {0x08, "System peripheral", "System"},
    {0x0C, "Serial bus controller", "USB"},
};

uint32_t fill_pci(const std::string& root) {
    const fs::path dir = fs::path(root.empty() ? "/" : root) / "sys/bus/pci/devices";
    // With the error code given, a missing directory yields no entries instead of an exception.
    std::error_code ec;
    std::vector<fs::path> functions;
    for (const auto& e : fs::directory_iterator(dir, ec)) functions.push_back(e.path());
    // Directory order is not defined; sorting by address makes the order of writing, and so the
    // generated numbers, repeatable.
    std::sort(functions.begin(), functions.end());
    uint32_t written = 0;
    for (const auto& f : functions) {
        const uint32_t vendor = uint32_t(parse_hex(read_line(f / "vendor")));
        const uint32_t device = uint32_t(parse_hex(read_line(f / "device")));
        // A vendor of 0xFFFF is what an empty slot reads as, and 0 is what parse_hex gives for an
        // unreadable file.
        if (!vendor || vendor == 0xFFFF) continue;
        const uint32_t cls = uint32_t(parse_hex(read_line(f / "class")));
        // Subsystem device in the high half, vendor in the low half: 0x1234 and 0x1028 print as
        // SUBSYS_12341028.
        const uint32_t sub = uint32_t(parse_hex(read_line(f / "subsystem_device")) << 16 |
                                      parse_hex(read_line(f / "subsystem_vendor")));
        const uint32_t rev = uint32_t(parse_hex(read_line(f / "revision")));
        char id[80], id_short[40];
        std::snprintf(id_short, sizeof id_short, "PCI\\VEN_%04X&DEV_%04X", vendor, device);
        std::snprintf(id, sizeof id, "%s&SUBSYS_%08X&REV_%02X", id_short, sub, rev);
        const std::string address = f.filename().string();
        const std::string instance = std::string(kEnum) + "\\" + id + "\\" + address;
        plat::HKey key = 0;
        if (plat::reg_create_key(plat::kHkeyLocalMachine, instance.c_str(), &key) != 0) continue;
        const char* text = "PCI device";
        const char* setup = "Unknown";
        for (const auto& c : kClasses)
            if (c.base == (cls >> 16)) text = c.text, setup = c.setup_class;
        char desc[96];
        std::snprintf(desc, sizeof desc, "%s %04x:%04x", text, vendor, device);
        set_sz(key, "DeviceDesc", desc);
        set_multi_sz(key, "HardwareID", {id, id_short});
        set_sz(key, "Class", setup);
        set_sz(key, "LocationInformation", address);
        // The link points to the kernel driver's directory, and its last component is the driver's
        // name.
        if (fs::is_symlink(f / "driver", ec)) set_sz(key, "Service", fs::read_symlink(f / "driver", ec).filename().string());
        plat::reg_close_key(key);

        // Interface type 5 is PCI; the builders made with 1 further down are ISA.
        ListBuilder list(5);
        std::ifstream res(f / "resource");
        std::string line;
        // Rows of the "resource" file hold start, end and flags in hex. The first seven are the
        // six base registers and the expansion ROM; bridge windows come after them and are not
        // read.
        for (int bar = 0; bar < 7 && std::getline(res, line); ++bar) {
            std::istringstream words(line);
            std::string s, e, fl;
            words >> s >> e >> fl;
            const uint64_t start = parse_hex(s), end = parse_hex(e), flags = parse_hex(fl);
            if (!start && !end) continue;
            // These are the kernel's resource flags: 0x100 marks I/O ports and 0x200 memory. Rows
            // with neither bit are passed over.
            if (flags & 0x100) list.port(start, end);
            else if (flags & 0x200) list.memory(start, end);
        }
        const std::string irq = read_line(f / "irq");
        // The kernel writes "0" when no interrupt is assigned. The number is decimal, unlike the
        // other attributes read here, and text that does not convert leaves the device without an
        // interrupt.
        if (!irq.empty() && irq != "0") {
            try {
                list.interrupt(uint32_t(std::stoul(irq)));
            } catch (...) {
            }
        }
        set_list(instance, "Control", "AllocConfig", list);
        unsigned domain = 0, bus = 0, slot = 0, fn = 0;
        // The directory name is hexadecimal: "0000:00:1f.2" gives bus 0, slot 31, function 2.
        // Parts that do not parse stay 0.
        std::sscanf(address.c_str(), "%x:%x:%x.%x", &domain, &bus, &slot, &fn);
        const plat::PciNames9x n9x = plat::pci_names_9x(uint16_t(vendor), uint16_t(device), sub, uint8_t(rev), bus, slot, fn);
        const Names9x names{n9x.instance, n9x.node};
        write_older_families(std::string(id) + "\\" + address, desc, id, setup, list, nullptr, &names);
        ++written;
    }
    return written;
}

// An empty string is not a number, so it gives false.
bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// A decimal number of a /proc line; false when it is not one or does not
// fit, so an odd line is passed over instead of ending the whole read.
bool decimal(const std::string& s, uint32_t* out) {
    if (!all_digits(s)) return false;
    uint64_t v = 0;
    for (unsigned char c : s) {
        v = v * 10 + (c - '0');
        // Checked after each digit, so v stays far below the 64-bit limit however long the text
        // is. On failure the caller's variable is not written.
        if (v > 0xFFFFFFFFull) return false;
    }
    *out = uint32_t(v);
    return true;
}

// A line end is removed from the back only; a string of blanks comes back empty.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Matches names that start with "PCI" and bare addresses such as "0000:00:1f.2", which has its
// colons at positions 4 and 7. Such ranges belong to bus windows or PCI functions, which fill_pci
// lists.
bool looks_pci(const std::string& name) {
    return name.rfind("PCI", 0) == 0 || (name.size() >= 12 && name[4] == ':' && name[7] == ':');
}

// What the separate /proc files say about one device, joined under its name.
struct Legacy {
    std::vector<std::pair<uint64_t, uint64_t>> ports;
    std::vector<uint32_t> irqs, dmas;
};

// Names the kernel gives one device in different files.
std::string legacy_name(const std::string& name) {
    if (name == "i8042") return "keyboard";            // its interrupts; the ports are "keyboard"
    if (name == "floppy DIR") return "floppy";         // the digital input register
    return name;
}

uint32_t fill_legacy(const std::string& root) {
    const fs::path base = fs::path(root.empty() ? "/" : root);
    const fs::path proc = base / "proc";
    std::map<std::string, Legacy> devices;
    std::vector<std::string> order;
    // Finds or creates the device of a name. The map sorts by name, so order remembers who came
    // first, and that order later sets the instance numbers.
    auto entry = [&](const std::string& name) -> Legacy& {
        const std::string key = legacy_name(name);
        if (!devices.count(key)) order.push_back(key);
        return devices[key];
    };
    // Serial ports as the serial driver found them; the kernel lists their
    // ranges under the one name "serial" and their interrupts only while open.
    std::vector<std::pair<uint64_t, uint64_t>> serial_ranges;
    {
        std::error_code ec;
        std::vector<std::string> ttys;
        for (const auto& e : fs::directory_iterator(base / "sys/class/tty", ec)) {
            const std::string n = e.path().filename().string();
            if (n.rfind("ttyS", 0) == 0 && n.size() > 4 && all_digits(n.substr(4))) ttys.push_back(n);
        }
        // Shorter names first, so that "ttyS2" comes before "ttyS10".
        std::sort(ttys.begin(), ttys.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const auto& n : ttys) {
            const fs::path d = base / "sys/class/tty" / n;
            uint32_t type = 0, irq = 0;
            const uint64_t port = parse_hex(read_line(d / "port"));
            // A type of 0 means the driver found no chip at that port. The upper limit of 0xFFF8
            // keeps the last of the eight registers, port + 7, within 0xFFFF.
            if (!decimal(trim(read_line(d / "type")), &type) || type == 0 || port == 0 || port > 0xFFF8) continue;
            Legacy& l = entry(n);
            l.ports.emplace_back(port, port + 7);
            // Kept so that the "serial" lines of ioports read below do not list the same ports as
            // a second device.
            serial_ranges.emplace_back(port, port + 7);
            if (decimal(trim(read_line(d / "irq")), &irq) && irq > 0 && irq <= 15) l.irqs.push_back(irq);
        }
    }
    // Top-level ranges, and those directly inside a root bus window (where
    // the kernel puts the legacy devices of a PC); ranges inside a PCI
    // function belong to it.
    std::ifstream ioports(proc / "ioports");
    std::string parent;
    for (std::string line; std::getline(ioports, line);) {
        size_t depth = 0;
        while (depth < line.size() && line[depth] == ' ') ++depth;
        const size_t dash = line.find('-', depth), colon = line.find(" : ", depth);
        // A dash that comes after the separator belongs to the name, not to an address range.
        if (dash == std::string::npos || colon == std::string::npos || dash > colon) continue;
        const std::string name = trim(line.substr(colon + 3));
        // Has to be set before the filters below: a "PCI Bus" window is dropped as a device
        // itself, but the lines indented under it are accepted only because of its name.
        if (depth == 0) parent = name;
        // Each nesting level is indented by two spaces. In "  0060-0060 : keyboard" the depth is
        // 2, so the line counts only below a "PCI Bus" window.
        if (depth > 2 || (depth == 2 && parent.rfind("PCI Bus", 0) != 0)) continue;
        const uint64_t start = parse_hex(line.substr(depth, dash - depth)),
                       end = parse_hex(line.substr(dash + 1, colon - dash - 1));
        // Without privileges the kernel shows every range as 0-0.
        if (name.empty() || looks_pci(name) || (!start && !end)) continue;
        if (name == "serial" && std::any_of(serial_ranges.begin(), serial_ranges.end(), [&](const auto& r) {
                return start >= r.first && end <= r.second;
            }))
            continue;
        entry(name).ports.emplace_back(start, end);
    }
    std::ifstream interrupts(proc / "interrupts");
    for (std::string line; std::getline(interrupts, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string number = trim(line.substr(0, colon));
        uint32_t irq = 0;
        // Rows such as "NMI" have a name in place of a number and end here; the heading with the
        // processors has no colon and was skipped above.
        if (!decimal(number, &irq)) continue;
        // Only the sixteen ISA interrupts on a legacy or I/O APIC controller are wanted;
        // message-signalled ones name another controller.
        if (irq > 15 || (line.find("IO-APIC") == std::string::npos && line.find("XT-PIC") == std::string::npos)) continue;
        // The last column names the handlers, comma-separated.
        std::istringstream words(line.substr(colon + 1));
        std::vector<std::string> all;
        for (std::string w; words >> w;) all.push_back(w);
        std::string actions;
        // Drops the counts, the controller and the trigger and joins what is left. From "9 0
        // IO-APIC 1-edge i8042" only "i8042" remains. Words are joined without blanks, and the
        // commas between handlers survive for the split below.
        for (size_t i = 0; i < all.size(); ++i)
            if (!all_digits(all[i]) && all[i].find("IO-APIC") == std::string::npos &&
                all[i].find("XT-PIC") == std::string::npos && all[i].find("-edge") == std::string::npos &&
                all[i].find("-fasteoi") == std::string::npos && all[i] != "edge" && all[i] != "fasteoi")
                actions += all[i];
        std::stringstream names(actions);
        for (std::string n; std::getline(names, n, ',');)
            if (!(n = trim(n)).empty() && !looks_pci(n)) {
                auto& irqs = entry(n).irqs;
                // Names that legacy_name folds together can meet on one interrupt, so it is added
                // once. An i8042 on interrupts 1 and 12 becomes one "keyboard" device with both.
                if (std::find(irqs.begin(), irqs.end(), irq) == irqs.end()) irqs.push_back(irq);
            }
    }
    std::ifstream dma(proc / "dma");
    for (std::string line; std::getline(dma, line);) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // A row such as " 4: cascade" gives channel 4 and the name "cascade".
        const std::string number = trim(line.substr(0, colon)), name = trim(line.substr(colon + 1));
        uint32_t channel = 0;
        if (!decimal(number, &channel) || name.empty()) continue;
        entry(name).dmas.push_back(channel);
    }
    uint32_t written = 0, n = 0;
    for (const auto& name : order) {
        const Legacy& d = devices[name];
        char instance_name[32];
        // The number counts the devices in order, also those whose key cannot be created. It keeps
        // two apart whose names become equal below, such as "a-b" and "a b".
        std::snprintf(instance_name, sizeof instance_name, "%04u", n++);
        std::string keyname = "LEGACY_";
        // "dma page reg" becomes "LEGACY_DMA_PAGE_REG", which has no backslash that could split
        // the key.
        for (char c : name) keyname += std::isalnum(static_cast<unsigned char>(c)) ? char(std::toupper(c)) : '_';
        if (keyname.size() > 200) keyname.resize(200);
        const std::string instance = std::string(kEnum) + "\\Root\\" + keyname + "\\" + instance_name;
        plat::HKey key = 0;
        if (plat::reg_create_key(plat::kHkeyLocalMachine, instance.c_str(), &key) != 0) continue;
        set_sz(key, "DeviceDesc", name);
        set_multi_sz(key, "HardwareID", {"ROOT\\" + keyname});
        // The class "System" makes the configuration manager reader mark the device as a
        // motherboard device, and it sends the NT 4 entry to "Hardware Abstraction Layer".
        set_sz(key, "Class", "System");
        plat::reg_close_key(key);
        ListBuilder list(1);
        for (auto [s, e] : d.ports) list.port(s, e);
        for (uint32_t irq : d.irqs) list.interrupt(irq);
        for (uint32_t ch : d.dmas) list.dma(ch);
        set_list(instance, "LogConf", "BootConfig", list);
        write_older_families("Root\\" + keyname + "\\" + instance_name, name, "ROOT\\" + keyname, "System", list);
        ++written;
    }
    return written;
}

// The keyboards, pointing devices and joysticks of the machine's input list
// in the form of every family, as their class drivers list them: a device of
// the 8042 port driver with its ports and interrupt, a HID device of the USB
// tree named as the HID class names it (the kernel's name as its friendly
// name), a joystick under the media class. HID devices come first, so a
// reader that keeps the last device of a class keeps the port device.
// Serial ports as each family's serial driver lists them: the instance key
// of service "Serial" named "Communications Port (COMn)", the 9x Enum key of
// class "Ports", and the NT 4 resource map's "Serial" entries.
uint32_t fill_comm(const std::vector<plat::CommPortInfo>& ports) {
    uint32_t written = 0;
    for (const plat::CommPortInfo& p : ports) {
        if (!p.base) continue;  // not a legacy port: listed by its card's own enumerator
        const std::string com = "COM" + std::to_string(p.number);
        const std::string desc = "Communications Port (" + com + ")";
        const std::string id = "ACPI\\PNP0501";
        ListBuilder list(1);
        // A serial port takes eight registers: a base of 0x3F8 gives 0x3F8 to 0x3FF.
        list.port(p.base, p.base + 7u);
        // An interrupt of 0 means none is known, and the list then holds the ports alone.
        if (p.irq) list.interrupt(p.irq);
        const std::string instance_id = id + "\\" + std::to_string(p.number);
        const std::string instance = std::string(kEnum) + "\\" + instance_id;
        plat::HKey key = 0;
        if (plat::reg_create_key(plat::kHkeyLocalMachine, instance.c_str(), &key) != 0) continue;
        set_sz(key, "DeviceDesc", "Communications Port");
        set_sz(key, "FriendlyName", desc);
        set_sz(key, "Mfg", "(Standard port types)");
        set_multi_sz(key, "HardwareID", {id, "*PNP0501"});
        set_sz(key, "Class", "Ports");
        set_sz(key, "ClassGUID", "{4D36E978-E325-11CE-BFC1-08002BE10318}");
        set_sz(key, "Service", "Serial");
        set_sz(key, "PortName", com);
        plat::reg_close_key(key);
        set_list(instance, "Control", "AllocConfig", list);
        // The older families get the text with the COM number as the description, since
        // write_older_families stores no FriendlyName.
        write_older_families(instance_id, desc, "*PNP0501", "Ports", list);
        // Device names count from 0, so COM1 is "\Device\Serial0". All ports share the one
        // "Serial" key with a value each, in addition to the entry write_older_families made.
        const std::string value = "\\Device\\Serial" + std::to_string(p.number - 1) + ".Translated";
        if (plat::reg_create_key(plat::kHkeyLocalMachine, "HARDWARE\\ResourceMap\\OtherDrivers\\Serial", &key) == 0) {
            const auto bytes = list.bytes();
            plat::reg_set_value(key, value.c_str(), plat::kRegResourceList, bytes.data(), uint32_t(bytes.size()));
            plat::reg_close_key(key);
        }
        ++written;
    }
    return written;
}

uint32_t fill_input(const std::vector<plat::InputDeviceInfo>& devices) {
    struct Class {
        const char* guid;
        const char* name;
    };
    constexpr Class kKeyboard{"{4D36E96B-E325-11CE-BFC1-08002BE10318}", "Keyboard"};
    constexpr Class kMouse{"{4D36E96F-E325-11CE-BFC1-08002BE10318}", "Mouse"};
    constexpr Class kMedia{"{4D36E96C-E325-11CE-BFC1-08002BE10318}", "MEDIA"};
    // Holds pointers into devices, which must stay unchanged while the loop runs. The two passes
    // keep the given order within each group, and devices of kind Other are left out.
    std::vector<const plat::InputDeviceInfo*> order;
    for (const auto& d : devices)
        if (d.driver == "usbhid" && d.kind != plat::InputKind::Other) order.push_back(&d);
    for (const auto& d : devices)
        if (d.driver != "usbhid" && d.kind != plat::InputKind::Other) order.push_back(&d);
    uint32_t written = 0, n = 0;
    for (const plat::InputDeviceInfo* d : order) {
        const bool keyboard = d->kind == plat::InputKind::Keyboard, mouse = d->kind == plat::InputKind::Mouse;
        const Class& cls = keyboard ? kKeyboard : mouse ? kMouse : kMedia;
        std::string id, desc = d->name.substr(0, 200), service, friendly;
        ListBuilder list(1);
        char text[96];
        if (d->driver == "i8042") {
            id = keyboard ? "ACPI\\PNP0303" : "ACPI\\PNP0F13";
            service = "i8042prt";
            // The controller's data and command ports are listed with the keyboard only; the mouse
            // on the same controller adds just its interrupt 12.
            if (keyboard) list.port(0x60, 0x60), list.port(0x64, 0x64), list.interrupt(1);
            else list.interrupt(12);
        } else if (d->driver == "usbhid") {
            std::snprintf(text, sizeof text, "HID\\VID_%04X&PID_%04X", d->vendor, d->product);
            id = text;
            service = keyboard ? "kbdhid" : "mouhid";
            // The kernel's name has to be saved before desc is replaced by the generic text on the
            // next line.
            friendly = desc;
            desc = keyboard ? "HID Keyboard Device" : "HID-compliant mouse";
        } else if (d->kind == plat::InputKind::Joystick) {
            id = "Root\\MEDIA";
            service = "gameenum";
            desc = "Gameport Joystick (" + desc + ")";
        } else {
            // Skipped before a number is drawn, so such a device leaves no gap in the instance
            // names.
            continue;
        }
        // The running number is shared by all kinds, so two identical devices still get separate
        // keys, "4&0" and "4&1". The buffer is reused here, which works because id already holds
        // its own copy.
        std::snprintf(text, sizeof text, "%u&%u", 4u, n++);
        const std::string instance_id = id + "\\" + text;
        const std::string instance = std::string(kEnum) + "\\" + instance_id;
        plat::HKey key = 0;
        if (plat::reg_create_key(plat::kHkeyLocalMachine, instance.c_str(), &key) != 0) continue;
        set_sz(key, "DeviceDesc", desc);
        if (!friendly.empty()) set_sz(key, "FriendlyName", friendly);
        set_multi_sz(key, "HardwareID", {id});
        set_sz(key, "Class", cls.name);
        set_sz(key, "ClassGUID", cls.guid);
        set_sz(key, "Service", service);
        set_sz(key, "LocationInformation", d->phys);
        plat::reg_close_key(key);
        // A HID device or joystick has nothing in its list, so a list with no descriptors is
        // stored.
        set_list(instance, "Control", "AllocConfig", list);
        write_older_families(instance_id, desc, id, cls.name, list);
        ++written;
    }
    return written;
}

// The machine's parallel ports as the parallel port driver lists them: an
// "ECP Printer Port (LPTn)" of the ports class in every family's form.
uint32_t fill_parallel() {
    plat::ParallelBackend* parallel = plat::parallel();
    if (!parallel) return 0;
    uint32_t written = 0, n = 0;
    for (const plat::ParallelPortInfo& p : parallel->ports()) {
        // n counts from 0 and moves on only after a port was written, so a failed key leaves no
        // gap. The first port is LPT1 with instance 0 and "ParallelPort0".
        const std::string lpt = "LPT" + std::to_string(n + 1);
        const std::string instance_id = "ACPI\\PNP0401\\" + std::to_string(n);
        const std::string instance = std::string(kEnum) + "\\" + instance_id;
        const std::string friendly = "ECP Printer Port (" + lpt + ")";
        plat::HKey key = 0;
        if (plat::reg_create_key(plat::kHkeyLocalMachine, instance.c_str(), &key) != 0) continue;
        set_sz(key, "DeviceDesc", "ECP Printer Port");
        set_sz(key, "FriendlyName", friendly);
        set_sz(key, "Mfg", "(Standard port types)");
        set_multi_sz(key, "HardwareID", {"ACPI\\PNP0401", "*PNP0401"});
        set_sz(key, "Class", "Ports");
        set_sz(key, "Service", "Parport");
        set_sz(key, "LocationInformation", p.node);
        plat::reg_close_key(key);
        ListBuilder list(1);
        list.port(p.base, p.base + 7u);
        set_list(instance, "Control", "AllocConfig", list);
        // All parallel ports share the "Parport" key; the device part gives each its own pair of
        // values, for example "\Device\ParallelPort0.Raw".
        const NtMapName nt{"LOADED PARALLEL DRIVER RESOURCES", "Parport", "ParallelPort" + std::to_string(n)};
        write_older_families(instance_id, friendly, "*PNP0401", "Ports", list, &nt);
        ++n, ++written;
    }
    return written;
}

// One PCI function read through the active machine's configuration space:
// its base registers sized the way firmware sizes them (all ones written,
// read back, the old value restored) and its interrupt line.
bool write_pci_instance(unsigned bus, unsigned dev, unsigned fn) {
    uint32_t ids = 0, cls = 0, sub = 0, irq = 0, header = 0;
    // The first word holds the vendor in its low half and the device in its high half. False means
    // that no function answers here or that its key could not be created.
    if (!plat::hw_pci_read(bus, dev, fn, 0, 4, &ids) || (ids & 0xFFFF) == 0xFFFF || (ids & 0xFFFF) == 0) return false;
    plat::hw_pci_read(bus, dev, fn, 8, 4, &cls);
    plat::hw_pci_read(bus, dev, fn, 0x0C, 4, &header);
    plat::hw_pci_read(bus, dev, fn, 0x2C, 4, &sub);
    // The low byte is the interrupt line and the next byte the interrupt pin; both are tested
    // further down.
    plat::hw_pci_read(bus, dev, fn, 0x3C, 4, &irq);
    const uint32_t vendor = ids & 0xFFFF, device = ids >> 16, rev = cls & 0xFF;
    char id[80], id_short[40], address[32];
    std::snprintf(id_short, sizeof id_short, "PCI\\VEN_%04X&DEV_%04X", vendor, device);
    std::snprintf(id, sizeof id, "%s&SUBSYS_%08X&REV_%02X", id_short, sub, rev);
    // Same form as the sysfs directory names, with the domain fixed at 0000.
    std::snprintf(address, sizeof address, "0000:%02x:%02x.%x", bus, dev, fn);
    const std::string instance = std::string(kEnum) + "\\" + id + "\\" + address;
    plat::HKey key = 0;
    if (plat::reg_create_key(plat::kHkeyLocalMachine, instance.c_str(), &key) != 0) return false;
    const char* text = "PCI device";
    const char* setup = "Unknown";
    for (const auto& c : kClasses)
        if (c.base == (cls >> 24)) text = c.text, setup = c.setup_class;
    char desc[96];
    std::snprintf(desc, sizeof desc, "%s %04x:%04x", text, vendor, device);
    set_sz(key, "DeviceDesc", desc);
    set_multi_sz(key, "HardwareID", {id, id_short});
    set_sz(key, "Class", setup);
    set_sz(key, "LocationInformation", address);
    plat::reg_close_key(key);
    ListBuilder list(5);
    // The header type is the third byte of this word, and the mask takes off its multi-function
    // bit. Only type 0 has six base registers, so bridges get no ranges here.
    const unsigned bars = ((header >> 16) & 0x7F) == 0 ? 6 : 0;
    for (unsigned b = 0; b < bars; ++b) {
        const unsigned off = 0x10 + 4 * b;
        uint32_t old = 0, mask = 0;
        // A register that reads 0 has no address assigned and is not probed.
        if (!plat::hw_pci_read(bus, dev, fn, off, 4, &old) || !old) continue;
        // While the ones are in place the device decodes the wrong address, so the old value goes
        // back right after the read and nothing else may come between.
        plat::hw_pci_write(bus, dev, fn, off, 4, 0xFFFFFFFFu);
        plat::hw_pci_read(bus, dev, fn, off, 4, &mask);
        plat::hw_pci_write(bus, dev, fn, off, 4, old);
        const bool io = old & 1;
        const uint32_t base = io ? old & ~3u : old & ~15u;
        // The low bits are flags, not address, and an I/O register may leave its upper half at
        // zero, so that half is set to ones. A mask of 0xFFE1 then becomes 0xFFFFFFE0, which gives
        // 32 ports; a memory mask of 0xFFFFF000 gives 4096 bytes.
        const uint32_t size_mask = io ? (mask & ~3u) | 0xFFFF0000u : mask & ~15u;
        const uint32_t size = ~size_mask + 1;
        if (!size) continue;
        if (io) list.port(base, uint64_t(base) + size - 1);
        else list.memory(base, uint64_t(base) + size - 1);
        // The following register holds the upper address half and must not be sized as a range of
        // its own.
        if (!io && ((old >> 1) & 3) == 2) ++b;  // a 64-bit register takes two
    }
    const uint8_t line = uint8_t(irq);
    // A line of 0 or 0xFF means that none is connected, and a pin of 0 that the function uses no
    // interrupt.
    if (line && line != 0xFF && ((irq >> 8) & 0xFF)) list.interrupt(line);
    set_list(instance, "Control", "AllocConfig", list);
    const plat::PciNames9x n9x = plat::pci_names_9x(uint16_t(vendor), uint16_t(device), sub, uint8_t(rev), bus, dev, fn);
    const Names9x names{n9x.instance, n9x.node};
    write_older_families(std::string(id) + "\\" + address, desc, id, setup, list, nullptr, &names);
    return true;
}

uint32_t fill_from_config_space() {
    uint32_t written = 0;
    for (unsigned bus = 0; bus < 256; ++bus)
        for (unsigned dev = 0; dev < 32; ++dev)
            for (unsigned fn = 0; fn < 8; ++fn) {
                if (!write_pci_instance(bus, dev, fn)) {
                    // Function 0 has to exist on a present device, so its absence ends the slot.
                    // Later functions may have gaps and are each tried.
                    if (fn == 0) break;
                    continue;
                }
                ++written;
                uint32_t header = 0;
                // Bit 23 is the multi-function flag of the header type. Without it the slot is
                // left after function 0, as some devices answer for all eight numbers and would be
                // listed again.
                if (fn == 0 && plat::hw_pci_read(bus, dev, 0, 0x0C, 4, &header) && !(header & 0x00800000u)) break;
            }
    return written;
}

// Looks only for the Enum key itself; what is below it does not matter.
bool device_keys_exist() {
    plat::HKey key = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, kEnum, &key) != 0) return false;
    plat::reg_close_key(key);
    return true;
}

}  // namespace

uint32_t fill_machine_device_keys() {
    if (device_keys_exist()) return 0;
    // A machine without an input backend adds no input devices; the other fills still run.
    plat::InputBackend* input = plat::machine().input();
    return fill_from_config_space() + (input ? fill_input(input->devices()) : 0) + fill_parallel() +
           fill_comm(plat::comm_ports());
}

uint32_t fill_host_device_keys(const std::string& root) {
    if (device_keys_exist()) return 0;
    // A file that cannot be opened leaves the text empty, and the other sources are still read.
    std::ifstream in(fs::path(root.empty() ? "/" : root) / "proc/bus/input/devices");
    std::stringstream text;
    text << in.rdbuf();
    // comm_ports takes no root and so cannot be pointed at another tree; its ports are added only
    // when the real root is read.
    return fill_pci(root) + fill_legacy(root) + fill_input(plat::parse_input_devices(text.str())) + fill_parallel() +
           (root.empty() ? fill_comm(plat::comm_ports()) : 0);
}

}  // namespace zvx::devenum
