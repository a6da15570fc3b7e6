/*
 * Lists the machine's network adapters with their names, drivers and resources. NetViewAgent picks
 * a viewer for the Windows version, and the viewer fills its devices list while it is being
 * constructed. The registry viewers share one walk: WalkRegistry visits the keys, ReadValues
 * passes each value to the virtual ReadValue, and that method decides whether a device is added.
 * The 9x and NT 4 viewers also keep state outside the object, which carries over from one value to
 * the next and needs a reset between walks. KernelNetViewer asks the platform's network backend
 * instead and steps in when the registry yields nothing.
 */
#include "net_viewer.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "net_records.h"
#include "net_registry.h"
#include "platform/errors.h"
#include "platform/hardware.h"
#include "platform/machine.h"
#include "platform/network.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace net {

using hrv::le16;
using hrv::le32;

NetHrvDevice::~NetHrvDevice() {
    // The device owns the entries of both lists, so a pointer put into them must not be freed
    // elsewhere.
    resources.DeleteAll();
    drivers.DeleteAll();
}

NetOsVersion NetOsVersion::Current() {
    NetOsVersion v;
    // The first number is the platform family, 1 for 9x and 2 for NT; the other two are the major
    // and minor version. A profile not named here counts as NT 6.0.
    switch (plat::os_profile()) {
        case plat::OsProfile::Win95: v = {1, 4, 0}; break;
        case plat::OsProfile::Win98: v = {1, 4, 10}; break;
        case plat::OsProfile::WinMe: v = {1, 4, 90}; break;
        case plat::OsProfile::Nt4: v = {2, 4, 0}; break;
        case plat::OsProfile::Win2000: v = {2, 5, 0}; break;
        case plat::OsProfile::WinXp: v = {2, 5, 1}; break;
        case plat::OsProfile::Win2003: v = {2, 5, 2}; break;
        default: v = {2, 6, 0}; break;
    }
    return v;
}

namespace {

constexpr size_t kMaxName = 80, kMaxData = 4096;

void add_resource(TTypeList<HrvResource*>& list, uint32_t type, uint32_t start, uint32_t end) {
    auto* r = new HrvResource;
    r->Type = type, r->Start = start, r->End = end;
    hrv::AddOwned(list, r);
}

NetHrvDevice* add_device(NetViewer& v) {
    auto* d = new NetHrvDevice;
    hrv::AddOwned(v.devices, d);
    return d;
}

std::string last_component(const std::string& path) {
    size_t at = path.rfind('\\');
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The first REG_RESOURCE_LIST of a key.
void read_resource_list(const std::string& path, TTypeList<HrvResource*>& out, bool* had) {
    RegKey k(plat::kHkeyLocalMachine, path);
    *had = false;
    // A key that does not open ends the loop before the first pass and leaves *had false. Any
    // enumeration error ends it too, including a value larger than the buffer, which ReadValues
    // would step over.
    for (uint32_t i = 0; k.open(); ++i) {
        char name[kMaxName + 1];
        uint32_t nlen = sizeof name, type = 0, len = kMaxData;
        std::vector<uint8_t> data(kMaxData);
        if (plat::reg_enum_value(k.handle(), i, name, &nlen, &type, data.data(), &len) != 0) break;
        if (type != plat::kRegResourceList) continue;
        hrv::DecodeResourceList(data.data(), len, out, false);
        *had = true;
        return;
    }
}

std::string join_display(const std::string& mfg, const std::string& desc) {
    // The maker is put in front only when the description does not contain it already: "Acme" and
    // "Acme Card" stay "Acme Card". The comparison is case-sensitive.
    if (!mfg.empty() && desc.find(mfg) == std::string::npos) return mfg + " " + desc;
    return desc;
}

}  // namespace

void NetViewer::ReadValues(plat::HKey key, const std::string& path) {
    for (uint32_t i = 0;; ++i) {
        char name[kMaxName + 1];
        uint32_t nlen = sizeof name, type = 0, len = kMaxData;
        std::vector<uint8_t> data(kMaxData);
        uint32_t rc = plat::reg_enum_value(key, i, name, &nlen, &type, data.data(), &len);
        // A value too large for the buffer is skipped, so that the ones after it are still read.
        if (rc == plat::kErrMoreData) continue;
        if (rc != 0) break;
        // The NT family stops at the first value that settles the key.
        if (ReadValue(path.c_str(), name, data.data(), len, type) && os.IsNT()) break;
    }
}

// Goes depth first: a child's values are read before its own subkeys are walked. The viewers call
// this from their constructors, so the virtual ReadValue resolves to the class whose constructor
// is running, and whatever that method uses must be set beforehand.
void NetViewer::WalkRegistry(plat::HKey root, const std::string& path) {
    const bool under_hklm = os.IsWin2000() || os.IsWinXP() || os.IsWin2003();
    RegKey parent(root, path);
    for (const std::string& sub : parent.subkeys()) {
        // Keys with names of 80 characters or more are left out together with everything below
        // them.
        if (sub.size() >= kMaxName) continue;
        const std::string child = path.empty() ? sub : path + "\\" + sub;
        const plat::HKey at = under_hklm ? plat::kHkeyLocalMachine : root;
        RegKey k(at, child);
        if (!k.open()) continue;
        ReadValues(k.handle(), child);
        WalkRegistry(at, child);
    }
}

// ---- Windows 9x -----------------------------------------------------------

namespace {

// What is known of the device being read. Its hardware key and its allocation arrive in separate
// ReadValue calls, so the state has to outlive each call; being static, it outlives the viewer
// too.
struct Win95State {
    std::string key_path, description, hardware_key;
    TTypeList<HrvDeviceDriver*> drivers;
    // True while the pending drivers belong to this list, false once they have been handed to a
    // device.
    bool own = true;
};
Win95State& w95() {
    static Win95State s;
    return s;
}

void reset_pending_drivers() {
    Win95State& s = w95();
    // Drivers already handed over are freed by their device, so they are deleted here only while
    // still owned.
    if (s.own) s.drivers.DeleteAll();
    s.drivers.Clear();
    s.own = true;
}

// Collects the driver files named in a class key and in its subkeys. The description is shared
// through the recursion: a DriverDesc found deeper replaces the one from above.
void read_driver_class_key(const std::string& driver_key, std::string* description) {
    RegKey k(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\Class\\" + driver_key);
    if (!k.open()) return;
    std::string d = k.text("DriverDesc");
    if (!d.empty()) *description = d;
    std::vector<std::string> files;
    for (const char* v : {"Driver", "drv", "minivdd", "DeviceVxDs", "DeviceDriver", "PortDriver"}) {
        std::string t = k.text(v);
        size_t pos = 0;
        // Splits a comma-separated value: "a.vxd,,b.vxd" gives two files, since empty pieces are
        // dropped. A trailing comma leaves pos at the text's size, where substr still returns an
        // empty piece.
        while (!t.empty() && pos <= t.size()) {
            size_t comma = t.find(',', pos);
            std::string f = t.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            if (!f.empty()) files.push_back(f);
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
    }
    // The subkeys come before this key's own files are stored, so those files carry the
    // description as the subkeys left it.
    for (const std::string& sub : k.subkeys()) read_driver_class_key(driver_key + "\\" + sub, description);
    if (files.empty() || description->empty()) return;
    for (const std::string& f : files) {
        auto* drv = new HrvDeviceDriver;
        copy_text(drv->DriverName, sizeof drv->DriverName, f);
        copy_text(drv->Description, sizeof drv->Description, *description);
        hrv::AddOwned(w95().drivers, drv);
    }
}

void read_enum_key(const std::string& filter) {
    Win95State& s = w95();
    // This placeholder stays as the name when the key has no DeviceDesc or belongs to another
    // class.
    s.description = "-DNF-";
    RegKey k(plat::kHkeyLocalMachine, "Enum\\" + s.hardware_key);
    bool hardware_id = false;
    std::string driver_key;
    for (uint32_t i = 0; k.open(); ++i) {
        char name[256];
        uint32_t nlen = sizeof name, type = 0, len = 1024;
        uint8_t data[1024];
        if (plat::reg_enum_value(k.handle(), i, name, &nlen, &type, data, &len) != 0) break;
        if (type != plat::kRegSz) continue;
        std::string text(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), len));
        // Another class undoes what was read so far, whichever order the values come in: the
        // placeholder returns, and without a driver key no drivers are read. A key with no Class
        // value passes.
        if (std::strcmp(name, "Class") == 0 && text != filter) {
            s.description = "-DNF-";
            driver_key.clear();
            break;
        }
        if (std::strcmp(name, "HardwareID") == 0) hardware_id = true;
        if (std::strcmp(name, "DeviceDesc") == 0) s.description = text;
        if (std::strcmp(name, "Driver") == 0) driver_key = text;
    }
    if (hardware_id && !driver_key.empty()) read_driver_class_key(driver_key, &s.description);
}

}  // namespace

// Steps through the descriptors from offset 8, each a 32-bit id followed by a body whose length
// depends on the id. The position is kept in 64 bits so that a large count cannot wrap it.
void ParseWin9xAllocation(const uint8_t* data, uint32_t size, TTypeList<HrvResource*>& out) {
    uint64_t pos = 8;
    while (pos + 4 <= size) {
        uint32_t id = le32(data + pos);
        // Bit 15 marks an entry to leave out. It is cleared from the id so that the entry's length
        // is still worked out and the walk stays in step.
        const bool ignored = id & 0x8000;
        id &= ~0x8000u;
        const uint8_t* d = data + pos + 4;
        const uint64_t room = size - (pos + 4);
        uint32_t type = 0, start = 0, end = 0;
        uint64_t skip = 0;
        switch (id) {
            case 1:
                // Each case checks the bytes left before it reads its fields; a body cut short
                // ends the parse and keeps what was added earlier.
                if (room < 12) return;
                type = HrvResource::kMemory, start = le32(d + 4), end = le32(d + 8);
                skip = 16 + 20ull * le16(d);
                break;
            case 2:
                if (room < 8) return;
                start = le16(d + 4), end = le16(d + 6);
                // A range that ends before it starts keeps type 0: it is stepped over but not
                // added.
                if (end >= start) type = HrvResource::kPort;
                skip = 12 + 12ull * le16(d);
                break;
            case 3:
                if (room < 2) return;
                type = HrvResource::kDma, start = d[1];
                skip = 4;
                break;
            case 4:
                if (room < 4) return;
                type = HrvResource::kInterrupt, start = le16(d + 2);
                skip = 8;
                break;
            default: break;
        }
        if (id == 0x1001 || id == 0x1002) ++skip;
        const uint64_t next = pos + 4 + skip;
        // Four more bytes must follow the entry for it to count. A port entry at offset 8 with a
        // count of 0 has skip 12 and next 24, so it is taken from a size of 28 upwards.
        if (type && !ignored && next <= uint64_t(size) - 4) {
            add_resource(out, type, start, type == HrvResource::kPort || type == HrvResource::kMemory ? end : 0);
            // Clears the shared description, which is why ReadValue copies it into the device
            // before it calls this parser.
            w95().description.clear();
        }
        if (skip == 0) return;  // an unknown descriptor has no length to step over
        pos = next;
    }
}

void Win95NetViewer::ResetState() {
    reset_pending_drivers();
    w95() .key_path.clear();
    w95().description.clear();
    w95().hardware_key.clear();
}

// filter_ is set before the walk starts, since ReadValue passes it on for every hardware key
// found.
Win95NetViewer::Win95NetViewer(const char* filter) : filter_(filter) {
    WalkRegistry(plat::kHkeyDynData, "Config Manager\\Enum");
}

bool Win95NetViewer::ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t size,
                               uint32_t type) {
    Win95State& s = w95();
    s.key_path = key_path;
    // The hardware key has to be read before the allocation of the same device: it starts a new
    // device and loads the name and drivers that the allocation branch uses.
    if (type == plat::kRegSz && std::strcmp(value_name, "HardWareKey") == 0) {
        reset_pending_drivers();
        s.hardware_key.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
        read_enum_key(filter_);
    } else if (type == plat::kRegBinary && std::strcmp(value_name, "Allocation") == 0 && size >= 2 &&
               le16(data) == 1024) {
        // The same name with the same hardware key is already listed, so a second allocation adds
        // nothing.
        for (uint32_t i = 0; i < devices.GetCount(); ++i) {
            NetHrvDevice* d = *devices.At(i);
            if (s.description == d->name && s.hardware_key == d->info1) return true;
        }
        NetHrvDevice* d = add_device(*this);
        copy_text(d->name, kViewerText, s.description);
        copy_text(d->info1, kViewerText, s.hardware_key);
        copy_text(d->info2, kViewerText, s.key_path);
        // The pointers move to the device without a copy. The pending list is then emptied and
        // marked as not owning, so that the next reset does not free them a second time.
        for (uint32_t i = 0; i < s.drivers.GetCount(); ++i) hrv::AddOwned(d->drivers, *s.drivers.At(i));
        s.drivers.Clear();
        s.own = false;
        d->isMotherboard = std::strstr(d->name, "Motherboard") != nullptr;
        ParseWin9xAllocation(data, size, d->resources);
    }
    return true;
}

// ---- Windows NT 4 ---------------------------------------------------------

namespace {
// Counts the matching cards over all calls of a walk; ReadValue divides it by its own count to
// tell repeated adapters apart.
unsigned g_nt_matches = 0;
}

// The count outlives the viewer. With two cards of one driver, a walk that starts at 4 instead of
// 0 would pick the first card both times.
void WinNTNetViewer::ResetMatchCounter() { g_nt_matches = 0; }

WinNTNetViewer::WinNTNetViewer(const char* filter) : filter_(filter) {
    WalkRegistry(plat::kHkeyLocalMachine, "HARDWARE\\ResourceMap");
}

bool WinNTNetViewer::ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t size,
                               uint32_t type) {
    (void)data, (void)size, (void)type;
    const std::string vname = value_name;
    // Only values whose names end in ".Raw", in any case, describe an adapter here.
    if (vname.size() < 4 || upper_text(vname.substr(vname.size() - 4)) != ".RAW") return false;
    const std::string last = last_component(key_path);
    const std::string cards = "Software\\Microsoft\\Windows NT\\CurrentVersion\\" + filter_;
    RegKey list(plat::kHkeyLocalMachine, cards);
    unsigned m = 0;
    std::string service, manufacturer, display;
    bool taken = false;
    for (const std::string& sub : list.subkeys()) {
        RegKey card(plat::kHkeyLocalMachine, cards + "\\" + sub);
        if (card.text("ProductName").find(last) == std::string::npos) continue;
        ++g_nt_matches, ++m;
        // Gives adapters that share a driver different cards. With two matching cards, the first
        // call sees counts 1 and 2 and keeps card one, as 2 / 2 is 1, not 2. The second call sees
        // 3 and 4 and ends on card two, as 4 / 2 is 2. This relies on the calls finding equal
        // numbers of cards.
        if (m == 1 || g_nt_matches / m == m) {
            taken = true;
            service = card.text("ServiceName");
            manufacturer = card.text("Manufacturer");
            display = join_display(manufacturer, card.text("Description"));
        }
    }
    if (!taken) return false;
    NetHrvDevice* d = add_device(*this);
    copy_text(d->info1, kViewerText, service);
    copy_text(d->info3, kViewerText, manufacturer);
    copy_text(d->fullName, kViewerText, display);
    // For a key "drv" and a value "\Device\drv1.Raw" the name becomes "drv (drv1)".
    std::string vlast = last_component(vname.substr(0, vname.size() - 4));
    copy_text(d->name, kViewerText, vlast.empty() ? last : last + " (" + vlast + ")");
    d->isMotherboard = std::strstr(key_path, "Hardware Abstraction Layer") != nullptr;
    bool had = false;
    read_resource_list(key_path, d->resources, &had);
    // False lets ReadValues go on, so another ".Raw" value of this key can add a further device;
    // true, when no resource list was found, ends the key.
    return !had;
}

// ---- Windows 2000 and XP --------------------------------------------------

Win2KNetViewer::Win2KNetViewer(const char* filter, bool walk) : filter_(filter) {
    // WinXPNetViewer passes false: during this constructor its own Matches could not be reached
    // and its class_key_ is not set yet, so it starts the walk itself.
    if (walk) WalkRegistry(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Enum");
}

bool Win2KNetViewer::Matches(const std::string& device_key, NetHrvDevice& d) {
    (void)d;
    return filter_.empty() || RegKey(plat::kHkeyLocalMachine, device_key).text("Class") == filter_;
}

bool Win2KNetViewer::ReadValue(const char* key_path, const char* value_name, const uint8_t* data, uint32_t size,
                               uint32_t type) {
    (void)value_name, (void)data, (void)size, (void)type;
    const std::string path = key_path;
    // The path alone decides, and the value merely triggers the call. The backslash before
    // "Control" keeps "CurrentControlSet" from matching. A Control key without values leads to no
    // call, so its device is not listed.
    if (path.find("MS_") != std::string::npos || path.find("\\Control") == std::string::npos) return false;
    const std::string device_key = path.substr(0, path.rfind('\\'));
    auto d = std::make_unique<NetHrvDevice>();
    if (!Matches(device_key, *d)) return false;
    RegKey k(plat::kHkeyLocalMachine, device_key);
    const std::string mfg = k.text("Mfg");
    copy_text(d->info1, kViewerText, k.text("Service"));
    copy_text(d->info3, kViewerText, mfg);
    copy_text(d->fullName, kViewerText, join_display(mfg, k.text("DeviceDesc")));
    copy_text(d->name, kViewerText, d->fullName);
    const std::string driver = k.text("Driver");
    // Matches may have put a connection's key name into info2. It stays only when the device has
    // no Driver text.
    if (!driver.empty() || !d->info2[0]) copy_text(d->info2, kViewerText, driver);
    bool had = false;
    read_resource_list(path, d->resources, &had);
    hrv::AddOwned(devices, d.release());
    // True ends this key, as another of its values would add the same device again.
    return true;
}

WinXPNetViewer::WinXPNetViewer(const char* filter) : Win2KNetViewer(filter, false) {
    const std::string network = "SYSTEM\\CurrentControlSet\\Control\\Network";
    RegKey n(plat::kHkeyLocalMachine, network);
    for (const std::string& sub : n.subkeys()) {
        if (RegKey(plat::kHkeyLocalMachine, network + "\\" + sub).text("Class").find(filter_) != std::string::npos) {
            class_key_ = network + "\\" + sub;
            break;
        }
    }
    // The walk needs class_key_, which Matches reads for each device. If no network class fits the
    // filter, the list stays empty.
    if (!class_key_.empty()) WalkRegistry(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Enum");
}

bool WinXPNetViewer::Matches(const std::string& device_key, NetHrvDevice& d) {
    const std::string key = upper_text(device_key);
    for (const std::string& conn : RegKey(plat::kHkeyLocalMachine, class_key_).subkeys()) {
        std::string id = upper_text(reg_text(plat::kHkeyLocalMachine, class_key_ + "\\" + conn + "\\Connection", "PnpInstanceID"));
        // The device key is a full path, so the instance id is sought inside it. An empty id has
        // to be ruled out, because it would be found in any key.
        if (!id.empty() && key.find(id) != std::string::npos) {
            copy_text(d.info2, kViewerText, conn);
            return true;
        }
    }
    return false;
}

// ---- the machine's own list ----------------------------------------------

namespace {

std::string read_line(const std::string& path) {
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    return s;
}

// Base 16 accepts the text with or without a "0x" prefix; a file that cannot be read gives 0.
unsigned hex_file(const std::string& path) { return unsigned(std::strtoul(read_line(path).c_str(), nullptr, 16)); }

std::string bus_of(const std::filesystem::path& device) {
    std::error_code ec;
    // The link's last part names the bus: "../../bus/pci" gives "pci". If the link cannot be read,
    // the result is empty and matches no bus.
    return std::filesystem::read_symlink(device / "subsystem", ec).filename().string();
}

// The PCI function an interface's device stands for: a virtio device is a
// child of the PCI function that carries it, whose identifiers, resources
// and interrupt are the adapter's; any other device is its own.
std::string function_of(const std::string& device) {
    std::error_code ec;
    // The links must be resolved first: the parent of the unresolved path would be the interface's
    // directory, not the device that carries it.
    const std::filesystem::path real = std::filesystem::canonical(device, ec);
    if (ec || bus_of(real) != "virtio" || bus_of(real.parent_path()) != "pci") return device;
    return real.parent_path().string();
}

// bus_info "dddd:bb:dd.f".
bool pci_location(const std::string& bus_info, uint8_t* bus, uint8_t* dev, uint8_t* fn) {
    unsigned d = 0, b = 0, s = 0, f = 0;
    // "0000:03:00.1" gives bus 3, device 0, function 1. The domain is read but not handed back,
    // and the outputs stay untouched unless all four parts are present.
    if (std::sscanf(bus_info.c_str(), "%x:%x:%x.%x", &d, &b, &s, &f) != 4) return false;
    *bus = uint8_t(b), *dev = uint8_t(s), *fn = uint8_t(f);
    return true;
}

}  // namespace

KernelNetViewer::KernelNetViewer(const std::string& sysfs) {
    plat::NetworkBackend* n = plat::network();
    if (!n) return;
    const bool kernel_files = plat::machine().device_source() == plat::DeviceSource::kernel;
    for (const plat::NetLink& l : n->links()) {
        plat::NetDriverInfo info;
        if (l.hw_type == 772 || !n->driver_info(l.name, &info)) continue;
        auto d = std::make_unique<NetHrvDevice>();
        d->kernel = true;
        d->pci = pci_location(info.bus_info, &d->bus, &d->dev, &d->fn);
        const std::string device = sysfs + "/class/net/" + l.name + "/device";
        if (kernel_files) {
            if (access(device.c_str(), F_OK) != 0) continue;  // a virtual interface has no device
            const std::string dir = function_of(device);
            d->vendor = uint16_t(hex_file(dir + "/vendor")), d->device = uint16_t(hex_file(dir + "/device"));
            d->subvendor = uint16_t(hex_file(dir + "/subsystem_vendor"));
            d->subdevice = uint16_t(hex_file(dir + "/subsystem_device"));
            std::ifstream res(dir + "/resource");
            unsigned long long start = 0, end = 0, flags = 0;
            // Each line holds start, end and flags in hexadecimal. The read sits in the loop's
            // condition, so continue moves on to the next line.
            while (res >> std::hex >> start >> end >> flags) {
                // A range above 4 GB does not fit the 32-bit fields: left out
                // rather than shown (and used) at its low half.
                if ((!start && !end) || end > 0xFFFFFFFFull) continue;
                if (flags & 0x100) add_resource(d->resources, HrvResource::kPort, uint32_t(start), uint32_t(end));
                else if (flags & 0x200) add_resource(d->resources, HrvResource::kMemory, uint32_t(start), uint32_t(end));
            }
            const std::string irq = read_line(dir + "/irq");
            if (!irq.empty() && irq != "0") add_resource(d->resources, HrvResource::kInterrupt, uint32_t(std::stoul(irq)), 0);
        } else if (d->pci) {
            uint32_t ids = 0, sub = 0, line = 0;
            // Each of the first two words holds the vendor in its low half and the device in its
            // high half: 0x56781234 gives vendor 0x1234 and device 0x5678.
            plat::hw_pci_read(d->bus, d->dev, d->fn, 0, 4, &ids);
            plat::hw_pci_read(d->bus, d->dev, d->fn, 0x2C, 4, &sub);
            plat::hw_pci_read(d->bus, d->dev, d->fn, 0x3C, 1, &line);
            d->vendor = uint16_t(ids), d->device = uint16_t(ids >> 16);
            d->subvendor = uint16_t(sub), d->subdevice = uint16_t(sub >> 16);
            // An interrupt line of 0 or 0xFF is taken as none assigned.
            if (line && line != 0xFF) add_resource(d->resources, HrvResource::kInterrupt, line, 0);
        }
        plat::NetAdapterExtra extra;
        // The backend gives just a base, so 32 ports are assumed: 0x300 becomes 0x300 to 0x31F.
        // This comes in addition to the ranges found above.
        if (n->adapter_extra(l.name, &extra) && extra.io_base)
            add_resource(d->resources, HrvResource::kPort, extra.io_base, extra.io_base + 0x1Fu);
        char title[kViewerText];
        std::snprintf(title, sizeof title, "%s network adapter %04X:%04X (%s)", info.driver.c_str(), d->vendor,
                      d->device, l.name.c_str());
        copy_text(d->fullName, kViewerText, title);
        copy_text(d->name, kViewerText, title);
        copy_text(d->info1, kViewerText, info.driver);
        copy_text(d->info2, kViewerText, l.name);
        // The maker by its PCI vendor id's name where one is known.
        const char* maker = d->pci ? Zvx_PCIVendorName(d->vendor) : nullptr;
        char vendor[16];
        std::snprintf(vendor, sizeof vendor, "%04Xh", d->vendor);
        // Without a known name the id itself is shown, such as "1234h".
        copy_text(d->info3, kViewerText, maker ? maker : vendor);
        hrv::AddOwned(devices, d.release());
    }
}

NetViewAgent::NetViewAgent() {
    const NetOsVersion os = NetOsVersion::Current();
    if (os.IsWinXP() || os.IsWin2003()) viewer_ = std::make_unique<WinXPNetViewer>("Net");
    else if (os.IsWin2000()) viewer_ = std::make_unique<Win2KNetViewer>("Net");
    else if (os.IsNT4()) viewer_ = std::make_unique<WinNTNetViewer>("NetworkCards");
    else if (os.IsWin9x()) viewer_ = std::make_unique<Win95NetViewer>("Net");
    else viewer_ = std::make_unique<NetViewer>();
    // A single device from the registry is enough to keep the first viewer; the two lists are not
    // merged.
    if (viewer_->devices.GetCount() == 0 && plat::machine().device_source() != plat::DeviceSource::none)
        viewer_ = std::make_unique<KernelNetViewer>();
}

}  // namespace net
