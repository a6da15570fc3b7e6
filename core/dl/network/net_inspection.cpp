/*
 * Completes the adapter records with what the device list, the registry and the network layer know
 * about each card. For each listed device it finds or creates a record, then fills it in one of
 * four ways, chosen by the device's kernel flag and the system version. A filled title marks a
 * record as taken, so matching must come before the title is written. Host name, domain and DNS
 * servers go into one global block shared by the adapters, where later devices can replace what
 * earlier ones wrote. A running LAN number ties devices to NetBIOS addresses, so devices must be
 * passed over before that number is advanced.
 */
#include "net_inspection.h"

#include <cstdio>
#include <cstring>

#include "net_helpers.h"
#include "net_registry.h"
#include "net_text.h"
#include "net_adapter_queries.h"
#include "platform/hardware.h"
#include "platform/network.h"

namespace net {

namespace {

constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services\\";

std::string after_last(const std::string& s, char c) {
    size_t at = s.rfind(c);
    return at == std::string::npos ? s : s.substr(at + 1);
}

// With several ranges of one kind the text shows the last, while io_base and memory_base keep the
// first non-zero start. Ports 0x1000-0x103F followed by 0x2000-0x200F give the text "2000-200FH"
// and the base 0x1000.
void fill_resources(AdapterRecord& a, const NetHrvDevice& d) {
    for (uint32_t i = 0; i < d.resources.GetCount(); ++i) {
        const HrvResource& r = **const_cast<NetHrvDevice&>(d).resources.At(i);
        switch (r.Type) {
            case HrvResource::kInterrupt: std::snprintf(a.interrupt_text, sizeof a.interrupt_text, "%02d", r.Start); break;
            case HrvResource::kDma: std::snprintf(a.dma_text, sizeof a.dma_text, "%02d", r.Start); break;
            case HrvResource::kPort:
                std::snprintf(a.io_text, sizeof a.io_text, "%04X-%04XH", r.Start, r.End);
                if (!a.io_base) a.io_base = uint16_t(r.Start);
                break;
            case HrvResource::kMemory:
                std::snprintf(a.memory_text, sizeof a.memory_text, "%08X-%08XH", r.Start, r.End);
                if (!a.memory_base) a.memory_base = r.Start;
                break;
            default: break;
        }
    }
}

// Writing the title also claims the record: best_match and the other searches for a free record
// pass over any whose title is not empty.
void title_from(AdapterRecord& a, const char* text, const char* manufacturer) {
    copy_text(a.title, sizeof a.title, text);
    copy_text(a.manufacturer, sizeof a.manufacturer, manufacturer);
    cut_at(a.title, '[');
    cut_at(a.title, ']');
}

// When the first five bytes are zero and the sixth is not, the NetBIOS
// status address stands in.
void netbios_fallback(AdapterRecord& a, const uint8_t status[6], bool have) {
    static const uint8_t zero[5] = {};
    // The status bytes count only when have is true. An address that is zero throughout stays as
    // it is; 00-00-00-00-00-01 is replaced.
    if (have && std::memcmp(a.physical_address, zero, 5) == 0 && a.physical_address[5] != 0)
        std::memcpy(a.physical_address, status, 6);
}

void fill_pci(AdapterRecord& a, uint8_t bus, uint8_t dev, uint8_t fn) {
    a.pci_bus = bus, a.pci_device = dev, a.pci_function = fn;
    // Bus in the high byte, device in bits 3-7, function in bits 0-2: bus 2, device 3, function 1
    // gives 0x0200 | 0x18 | 1 = 0x0219.
    a.pci_location = uint16_t(bus << 8 | dev << 3 | fn);
}

// An adapter the machine lists itself: everything from the network layer.
// The 9x and NT paths read DHCP and WINS data their own way (own_lease_data).
void fill_from_kernel(AdapterRecord& a, const NetHrvDevice& d, NetworkGlobalInfo& g, bool own_lease_data) {
    plat::NetworkBackend* n = plat::network();
    title_from(a, d.fullName, d.info3);
    copy_text(a.ndis_name, sizeof a.ndis_name, d.info2);
    if (d.pci) {
        fill_pci(a, d.bus, d.dev, d.fn);
        a.pci_vendor = d.vendor, a.pci_device_id = d.device, a.pci_subvendor = d.subvendor, a.pci_subdevice = d.subdevice;
        // The subdevice goes in the high half: subdevice 0x0012 with subvendor 0x3456 gives
        // 0x00123456.
        a.pci_subsystem = uint32_t(d.subdevice) << 16 | d.subvendor;
        copy_text(a.bus_text, sizeof a.bus_text, "PCI");
    }
    fill_resources(a, d);
    copy_text(a.driver_file, sizeof a.driver_file, d.info1);
    copy_text(a.driver_version, sizeof a.driver_version, DriverFileVersion(d.info1, d.info2));
    // Without a network layer the loop runs over an empty list. For these devices info2 is the
    // interface name, and the link that bears it supplies the index and hardware address.
    for (const plat::NetLink& l : n ? n->links() : std::vector<plat::NetLink>{}) {
        if (l.name != d.info2) continue;
        a.interface_index = l.index;
        a.address_length = uint32_t(std::min<size_t>(l.address.size(), 8));
        std::memcpy(a.physical_address, l.address.data(), a.address_length);
    }
    // This must follow the loop above, because addresses are looked up by the interface index set
    // there. With own_lease_data the record keeps the addresses it came with.
    if (!own_lease_data) NetworkInformation::QueryAddresses(a);
    plat::NetAdapterExtra extra;
    if (!own_lease_data && n && n->adapter_extra(d.info2, &extra)) {
        a.dhcp_enabled = extra.dhcp;
        if (extra.dhcp_server) a.dhcp_server.append(extra.dhcp_server, 0, 0);
        a.lease_obtained = extra.lease_obtained, a.lease_expires = extra.lease_expires;
        if (extra.wins_primary) a.primary_wins.append(extra.wins_primary, 0, 0), a.wins_present = 1;
        if (extra.wins_secondary) a.secondary_wins.append(extra.wins_secondary, 0, 0), a.wins_present = 1;
    }
    if (n && !own_lease_data) {
        copy_text(g.host_name, sizeof g.host_name, n->host_name());
        copy_text(g.domain, sizeof g.domain, n->domain());
        // The global block is shared, so the servers are cleared first; a second adapter would
        // otherwise append the same list again.
        g.dns.clear();
        for (uint32_t s : n->dns_servers()) g.dns.append(s, 0, 0);
        g.node_type = n->netbios_node_type();
    }
    if (!a.ip.empty()) copy_text(a.protocols, sizeof a.protocols, "TCP/IP");
    RefreshNdisData(a);
}

// Here info1 is the service name and info2 the device's path under the Class key, not the driver
// and interface names they are in fill_from_kernel. The address lists are only added to, so the
// caller empties them first.
void fill_win2k(AdapterRecord& a, const NetHrvDevice& d, NetworkGlobalInfo& g) {
    title_from(a, d.fullName, d.info3);
    fill_resources(a, d);
    const std::string service = std::string(kServicesKey) + d.info1;
    const std::string image = reg_text(plat::kHkeyLocalMachine, service, "ImagePath");
    copy_text(a.driver_file, sizeof a.driver_file, after_last(image, '\\'));
    if (!image.empty()) copy_text(a.driver_version, sizeof a.driver_version, DriverFileVersion(d.info1));
    // The device path begins with its bus, so "PCI\VEN_..." gives "PCI". Without a backslash find
    // returns npos and the whole text is kept.
    const std::string bus = reg_text(plat::kHkeyLocalMachine, service + "\\Enum", "0");
    copy_text(a.bus_text, sizeof a.bus_text, bus.substr(0, bus.find('\\')));
    // The class key leads to the instance id, which names the adapter's subkey under both the
    // Tcpip and the NetBT parameters and also becomes its ndis_name.
    const std::string instance =
        reg_text(plat::kHkeyLocalMachine, std::string("SYSTEM\\CurrentControlSet\\Control\\Class\\") + d.info2, "NetCfgInstanceId");
    copy_text(g.host_name, sizeof g.host_name,
              reg_text(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\Tcpip\\Parameters", "HostName"));
    RegKey tcp(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + instance);
    uint32_t dhcp = 0;
    // A value that is missing or other than 1 counts as a static configuration, and that choice
    // picks the value names read from here on.
    a.dhcp_enabled = tcp.dword("EnableDHCP", &dhcp) && dhcp == 1;
    const bool on = a.dhcp_enabled;
    if (on) {
        tcp.dword("LeaseObtainedTime", &a.lease_obtained);
        tcp.dword("LeaseTerminatesTime", &a.lease_expires);
        std::string server = tcp.text("DhcpServer");
        if (!server.empty()) a.dhcp_server.append_text(server.c_str(), "");
    }
    const std::string ip = tcp.text(on ? "DhcpIPAddress" : "IPAddress");
    const std::string mask = tcp.text(on ? "DhcpSubnetMask" : "SubnetMask");
    if (!ip.empty()) a.ip.append_text(ip.c_str(), mask.c_str());
    const std::string domain = tcp.text(on ? "DhcpDomain" : "Domain");
    // An adapter without a domain leaves the one an earlier adapter put into the shared block.
    if (!domain.empty()) copy_text(g.domain, sizeof g.domain, domain);
    for (const std::string& gw : tcp.texts(on ? "DhcpDefaultGateway" : "DefaultGateway")) a.gateway.read(gw);
    for (const std::string& ns : tcp.texts(on ? "DhcpNameServer" : "NameServer")) g.dns.read(ns);
    if (!ip.empty()) copy_text(a.protocols, sizeof a.protocols, "TCP/IP");
    RegKey netbt(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\NetBT\\Parameters");
    netbt.dword("DhcpNodeType", &g.node_type);
    std::vector<std::string> wins =
        RegKey(plat::kHkeyLocalMachine, "System\\CurrentControlSet\\Services\\NetBT\\Parameters\\Interfaces\\Tcpip_" + instance)
            .texts(on ? "DhcpNameServerList" : "NameServerList");
    // A second server can exist only after a first, so setting wins_present here covers both.
    if (wins.size() > 0) a.primary_wins.append_text(wins[0].c_str(), ""), a.wins_present = 1;
    if (wins.size() > 1) a.secondary_wins.append_text(wins[1].c_str(), "");
    copy_text(a.ndis_name, sizeof a.ndis_name, instance);
    RefreshNdisData(a);
}

// Picks the untitled record whose description scores highest against the text. The score to beat
// starts at 0, so a record that matches no word is not chosen and the result can be null.
AdapterRecord* best_match(AdapterList& list, const char* text, bool first_on_tie) {
    AdapterRecord* best = nullptr;
    unsigned score = 0;
    for (AdapterRecord& a : list) {
        if (a.title[0]) continue;
        unsigned s = word_match_score(a.description, text);
        if (s > score || (!first_on_tie && s == score && s > 0 && !best)) best = &a, score = s;
    }
    return best;
}

}  // namespace

// Tries the sources in order: the driver module's own version, then the version reported for the
// interface, then the kernel release for a module that is part of the kernel tree. The result is
// empty when none of them answers.
std::string DriverFileVersion(const std::string& driver, const std::string& interface_name) {
    plat::NetworkBackend* n = plat::network();
    if (!n) return {};
    plat::NetDriverModule module;
    const bool known = !driver.empty() && n->driver_module(driver, &module);
    if (known && !module.version.empty()) return module.version;
    plat::NetDriverInfo info;
    if (!interface_name.empty() && n->driver_info(interface_name, &info) && !info.version.empty()) return info.version;
    return known && module.in_tree ? module.kernel_release : std::string();
}

bool NetBiosAdapterStatus(unsigned lan_adapter, uint8_t address[6]) {
    // Cleared before the first early return, so the caller's buffer is defined even when the
    // result is false.
    std::memset(address, 0, 6);
    plat::NetworkBackend* n = plat::network();
    if (!n || n->netbios_node_type() == 0) return false;  // no NetBIOS on this machine
    unsigned k = 0;
    for (const plat::NetLink& l : n->links()) {
        // Must be the same type number as kLoopbackType in net_information.cpp. Loopback is
        // skipped before k advances, so LAN number 0 is the first real link.
        if (l.hw_type == 772) continue;
        std::vector<uint8_t> perm;
        if (k++ != lan_adapter) continue;
        if (!n->permanent_address(l.name, &perm) || perm.size() != 6) return false;
        std::memcpy(address, perm.data(), 6);
        static const uint8_t zero[6] = {};
        // An address of six zero bytes counts as no answer.
        return std::memcmp(address, zero, 6) != 0;
    }
    return false;
}

// Records already in info are completed in place where a device matches one; otherwise the branch
// for the system decides whether to add a record or pass the device over.
void InspectAdapters(NetworkInformation& info, NetViewer& viewer) {
    std::string echo;
    // One discovery before the loop serves all the adapters, so the wait of 15 ms by default is
    // spent once and not per device.
    cEchoServer().Find(&echo);
    // Taken before the loop adds anything. On NT 4 a list that began empty gets a new record per
    // device; tested later, the second device would be matched against the first one's record.
    const bool was_empty = info.adapters.empty();
    unsigned lan = 0;
    const NetOsVersion& os = viewer.os;
    for (uint32_t i = 0; i < viewer.devices.GetCount(); ++i) {
        NetHrvDevice& d = **viewer.devices.At(i);
        const std::string name = d.name;
        // Skipped here, before the LAN number advances, so these entries do not shift the
        // addresses of the devices after them.
        if (name == "Unavailable" || name == "-DNF-" || name.find("ISDN") != std::string::npos) continue;
        uint8_t status[6];
        AdapterRecord* a = nullptr;
        if (d.kernel || os.IsWin2000() || os.IsWinXP() || os.IsWin2003()) {
            if (!info.global) info.global = std::make_unique<NetworkGlobalInfo>();
            if (d.kernel && !(os.IsWin2000() || os.IsWinXP() || os.IsWin2003())) {
                // QueryAdapters stores the link name as the description, so a record built from
                // the stack is found by interface name and completed instead of being listed
                // twice.
                for (AdapterRecord& r : info.adapters)
                    if (!r.title[0] && d.info2 == std::string(r.description)) a = &r;
            }
            if (!a) a = &info.adapters.emplace_back();
            const bool have = NetBiosAdapterStatus(lan++, status);
            // The last argument is true outside the 2000, XP and 2003 family; lease, WINS and
            // global data are then left to the code that collects them for that system.
            if (d.kernel) fill_from_kernel(*a, d, *info.global, !(os.IsWin2000() || os.IsWinXP() || os.IsWin2003()));
            else {
                // fill_win2k appends, so the lists are emptied first. The DNS list is global, so
                // after the loop it holds the servers of the last device that came through here.
                a->ip.clear(), a->gateway.clear(), info.global->dns.clear();
                fill_win2k(*a, d, *info.global);
            }
            copy_text(a->echo_server, sizeof a->echo_server, echo);
            netbios_fallback(*a, status, have);
        } else if (os.IsNT4()) {
            // With records already collected, a device that matches none of them is dropped, not
            // added.
            a = was_empty ? &info.adapters.emplace_back() : best_match(info.adapters, d.fullName, true);
            if (!a) continue;
            const bool have = NetBiosAdapterStatus(lan++, status);
            copy_text(a->ndis_name, sizeof a->ndis_name, d.info1);
            title_from(*a, d.fullName, d.info3);
            fill_resources(*a, d);
            RefreshNdisData(*a);
            copy_text(a->echo_server, sizeof a->echo_server, echo);
            netbios_fallback(*a, status, have);
            // The service name is the device name up to its first space; a name without a space is
            // used whole.
            const std::string word = name.substr(0, name.find(' '));
            const std::string service = std::string(kServicesKey) + word;
            const std::string image = reg_text(plat::kHkeyLocalMachine, service, "ImagePath");
            copy_text(a->driver_file, sizeof a->driver_file, after_last(image, '\\'));
            if (!image.empty()) copy_text(a->driver_version, sizeof a->driver_version, DriverFileVersion(word));
            copy_text(a->enum_key, sizeof a->enum_key,
                      "SYSTEM\\CurrentControlSet\\Enum\\" + reg_text(plat::kHkeyLocalMachine, service + "\\Enum", "0"));
            if (!a->ip.empty()) copy_text(a->protocols, sizeof a->protocols, "TCP/IP");
        } else if (os.IsWin9x()) {
            const std::string hw = d.info1;
            if (hw.find("BIOS") != std::string::npos) continue;
            RegKey key(plat::kHkeyLocalMachine, "Enum\\" + hw);
            if (key.text("HardwareID").empty()) continue;
            a = best_match(info.adapters, d.name, true);
            if (!a) {
                // When no description matches, the last record without a title is taken, since the
                // loop does not stop at the first. If all have titles, the front record is reused
                // and its fields are overwritten.
                for (AdapterRecord& r : info.adapters)
                    if (!r.title[0]) a = &r;
                if (!a && !info.adapters.empty()) a = &info.adapters.front();
            }
            if (!a) continue;
            copy_text(a->enum_key, sizeof a->enum_key, d.info2);
            copy_text(a->bus_text, sizeof a->bus_text, hw.substr(0, hw.find('\\')));
            if (std::string(a->bus_text).find("ACPI") == std::string::npos) {
                // Drops the last path component, leaving the key that holds the device's
                // instances. The first subkey containing "BUS_" is then handed to the parser,
                // which may draw the PCI location from it.
                const std::string device_key = hw.substr(0, hw.rfind('\\'));
                std::string instance;
                for (const std::string& sub : RegKey(plat::kHkeyLocalMachine, "Enum\\" + device_key).subkeys())
                    if (instance.empty() && sub.find("BUS_") != std::string::npos) instance = sub;
                PciKeyIds ids = parse_pci_key(device_key, instance);
                a->pci_vendor = ids.vendor, a->pci_device_id = ids.device;
                a->pci_subvendor = ids.subvendor, a->pci_subdevice = ids.subdevice, a->pci_subsystem = ids.subsystem;
                a->reserved = -1;
                if (ids.have_location) fill_pci(*a, ids.bus, ids.dev, ids.fn);
                else {
                    // Without a location in the registry the buses are searched for the ids, at
                    // worst 256 * 32 * 8 = 65,536 reads. A non-zero pci_location ends the two
                    // outer loops.
                    for (unsigned b = 0; b < 256 && !a->pci_location; ++b)
                        for (unsigned dv = 0; dv < 32 && !a->pci_location; ++dv)
                            for (unsigned f = 0; f < 8; ++f) {
                                // Preset to all ones, the value PCI gives for an absent device, so
                                // a read that leaves v untouched does not look like a match.
                                uint32_t v = 0xFFFFFFFF;
                                plat::hw_pci_read(b, dv, f, 0, 4, &v);
                                // Configuration register 0 has the device id in the high half:
                                // vendor 0x1234 with device 0x5678 reads as 0x56781234.
                                if (v == (uint32_t(ids.device) << 16 | ids.vendor)) {
                                    fill_pci(*a, uint8_t(b), uint8_t(dv), uint8_t(f));
                                    break;
                                }
                            }
                }
            }
            const std::string mfg = key.text("Mfg");
            copy_text(a->manufacturer, sizeof a->manufacturer, mfg);
            // Root-enumerated Microsoft entries stop here, before they use up a LAN number or
            // claim the record with a title, so a later device can still match it.
            if (hw.find("ROOT") != std::string::npos && mfg.find("Microsoft") != std::string::npos) continue;
            const bool have = NetBiosAdapterStatus(lan++, status);
            title_from(*a, d.name, d.info3);
            copy_text(a->echo_server, sizeof a->echo_server, echo);
            netbios_fallback(*a, status, have);
            RegKey bindings(plat::kHkeyLocalMachine, "Enum\\" + hw + "\\Bindings");
            // The loop is skipped when the key did not open; otherwise it runs until the
            // enumeration returns an error, which includes the end of the values.
            for (uint32_t v = 0; bindings.open(); ++v) {
                char vname[256];
                // Set again on each turn because the call takes the buffer size in len and returns
                // the name's length in it.
                uint32_t len = sizeof vname, type = 0;
                if (plat::reg_enum_value(bindings.handle(), v, vname, &len, &type, nullptr, nullptr) != 0) break;
                if (type == plat::kRegSz && std::strstr(vname, "MSTCP")) copy_text(a->protocols, sizeof a->protocols, "TCP/IP ");
            }
            fill_resources(*a, d);
            // Each driver overwrites the one before, so the record ends with the file and version
            // of the last in the list.
            for (uint32_t k = 0; k < d.drivers.GetCount(); ++k) {
                const HrvDeviceDriver& drv = **d.drivers.At(k);
                copy_text(a->driver_file, sizeof a->driver_file, drv.DriverName);
                const std::string file = drv.DriverName;
                // The version is looked up by the name without its extension: "abc.sys" is asked
                // for as "abc".
                copy_text(a->driver_version, sizeof a->driver_version, DriverFileVersion(file.substr(0, file.rfind('.'))));
            }
        }
    }
}

// The agent is a local that must stay alive until the inspection returns, because the viewer is
// used by reference throughout.
void InspectAdapters(NetworkInformation& info) {
    NetViewAgent agent;
    InspectAdapters(info, agent.viewer());
}

}  // namespace net
