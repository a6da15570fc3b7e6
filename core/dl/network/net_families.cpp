/*
 * Gathers the machine's global network settings and a list of adapter records, with one class per
 * system family, chosen by MakeNetworkInformation. On 9x and NT 4.0 Collect reads the global
 * record, takes the adapters from the stack, completes them with DHCP and WINS data and hands the
 * object to InspectAdapters. RefreshAdapter repeats the reading for one record. On 9x the drivers'
 * blocks must be loaded first, because both the global record and CompleteAdapter draw on the
 * decoded vdhcp and vnbt members.
 */
#include "net_families.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "net_inspection.h"
#include "net_registry.h"
#include "net_text.h"
#include "platform/network.h"

namespace net {

namespace {

constexpr const char* kServices = "SYSTEM\\CurrentControlSet\\Services";

}  // namespace

// ---- Windows 9x -------------------------------------------------------------

namespace {

// An address length of 0 matches no entry, where a bare memcmp of 0 bytes would match every one.
// With length 6 the entry needs at least 6 bytes and the first 6 must agree.
bool hardware_matches(const VdhcpEntry& e, const AdapterRecord& a) {
    return a.address_length && e.hardware.size() >= a.address_length &&
           std::memcmp(e.hardware.data(), a.physical_address, a.address_length) == 0;
}

uint32_t parse_ipv4(const char* text, bool* ok) {
    unsigned b[4];
    char tail;
    *ok = std::sscanf(text, "%u.%u.%u.%u%c", &b[0], &b[1], &b[2], &b[3], &tail) == 4 && b[0] < 256 && b[1] < 256 &&
          b[2] < 256 && b[3] < 256;
    return *ok ? uint32_t(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24) : 0;
}

// WINS addresses that are neither 0 nor 127 (as the first byte).
void append_wins(AdapterRecord& a, uint32_t primary, uint32_t secondary) {
    auto usable = [](uint32_t v) { return v != 0 && (v & 0xFF) != 127; };
    if (usable(primary)) a.primary_wins.append(primary, 0, 0), a.wins_present = 1;
    if (usable(secondary)) a.secondary_wins.append(secondary, 0, 0), a.wins_present = 1;
}

}  // namespace

// False means the record's first address is not a usable one (unparsable, 0 or all ones), and no
// WINS data is added. Missing driver data or an empty pair list is no failure.
bool Win95NetworkInformation::ReadWins(AdapterRecord& a) const {
    if (!have_vnbt) return true;
    bool ok = false;
    uint32_t ip = parse_ipv4(a.ip.first().address, &ok);
    if (!ok || ip == 0 || ip == 0xFFFFFFFFu) return false;
    if (vnbt.pairs.empty()) return true;
    append_wins(a, vnbt.pairs[0].first, vnbt.pairs[0].second);
    return true;
}

// The server and the lease are searched apart: the first matching entry may have no server while a
// later one names it, and the lease still comes from the first match.
void Win95NetworkInformation::CompleteAdapter(AdapterRecord& a) const {
    for (const VdhcpEntry& e : vdhcp)
        if (hardware_matches(e, a) && e.server) {
            a.dhcp_server.append(e.server, 0, 0);
            a.dhcp_enabled = 1;
            break;
        }
    for (const VdhcpEntry& e : vdhcp)
        if (hardware_matches(e, a)) {
            a.lease_obtained = e.lease_obtained, a.lease_expires = e.lease_expires, a.dhcp_enabled = 1;
            break;
        }
    ReadWins(const_cast<AdapterRecord&>(a));
}

void Win95NetworkInformation::LoadDrivers() {
    plat::NetworkBackend* n = plat::network();
    if (!n) return;
    std::vector<uint8_t> d = n->vdhcp_block();
    vdhcp = decode_vdhcp(d.data(), d.size());
    std::vector<uint8_t> b = n->vnbt_block();
    have_vnbt = decode_vnbt(b.data(), b.size(), &vnbt);
}

// Replaces the whole global record, so pointers into the old one end here. Registry text wins; the
// network layer's host name and the DHCP entries' domain and DNS servers only fill what it leaves
// open.
void Win95NetworkInformation::ReadGlobalInfo() {
    plat::NetworkBackend* n = plat::network();
    RegKey mstcp(plat::kHkeyLocalMachine, std::string(kServices) + "\\VxD\\MSTCP");
    global = std::make_unique<NetworkGlobalInfo>();
    std::string host = mstcp.text("Hostname");
    copy_text(global->host_name, 129, host.empty() && n ? n->host_name() : host);
    std::string domain = mstcp.text("Domain");
    for (const VdhcpEntry& e : vdhcp)
        if (domain.empty() && !e.domain.empty()) domain = e.domain;
    copy_text(global->domain, 129, domain);
    if (!global->dns.read(mstcp.text("NameServer"))) {
        std::vector<uint32_t> seen;
        for (const VdhcpEntry& e : vdhcp)
            for (uint32_t d : e.dns) {
                bool known = false;
                for (uint32_t s : seen) known = known || s == d;
                if (known) continue;
                if (seen.size() < 15) seen.push_back(d);
                global->dns.append(d, 0, 0);
            }
    }
    if (have_vnbt) {
        global->node_type = vnbt.node_type;
        copy_text(global->scope_id, sizeof global->scope_id, vnbt.scope);
    }
    global->routing = uint32_t(std::strtoul(mstcp.text("EnableRouting").c_str(), nullptr, 10));
    global->proxy = uint32_t(std::strtoul(mstcp.text("EnableProxy").c_str(), nullptr, 10));
    global->dns_for_netbios = uint32_t(std::strtoul(mstcp.text("EnableDNS").c_str(), nullptr, 10));
}

bool Win95NetworkInformation::RefreshAdapter(AdapterRecord& a) {
    LoadDrivers();
    ReadGlobalInfo();
    if (!QueryAddresses(a)) return false;
    // With the zero entry ReadWins stops early, so an adapter without an address gets no WINS
    // servers.
    if (a.ip.empty()) a.ip.append(0, 0, a.interface_index);
    // CompleteAdapter appends, so the lists must be emptied first or each refresh would repeat
    // their entries. A failed QueryAddresses returns before this and leaves them untouched.
    a.dhcp_server.clear(), a.primary_wins.clear(), a.secondary_wins.clear();
    CompleteAdapter(a);
    return true;
}

bool Win95NetworkInformation::Collect(uint32_t user_level) {
    const NetOsVersion os = NetOsVersion::Current();
    // Levels in bits 0-1 always read the driver blocks, levels in bits 2-3 except on Me: level 4
    // there skips them, and the DHCP and WINS steps below then find nothing to add.
    if ((user_level & 3) || ((user_level & 12) && !os.IsWinMe())) LoadDrivers();
    ReadGlobalInfo();
    QueryAdapters(&adapters);
    move_unconfigured_last(adapters);
    for (AdapterRecord& a : adapters) CompleteAdapter(a);
    for (const AdapterRecord& a : adapters) some_dhcp = some_dhcp || a.dhcp_enabled;
    const bool ok = global && !adapters.empty();
    if (ok) InspectAdapters(*this);
    return ok;
}

// ---- Windows NT 4.0 ---------------------------------------------------------

bool WinNTNetworkInformation::ReadWins(AdapterRecord& a) const {
    a.wins_present = 0;
    plat::NetworkBackend* n = plat::network();
    plat::NetAdapterExtra extra;
    if (!n || !n->adapter_extra(a.description, &extra)) return false;
    append_wins(a, extra.wins_primary, extra.wins_secondary);
    return true;
}

// The key is found by adapter_name, which Collect sets to the bound name beforehand. Without an
// "EnableDHCP" value the flag already in the record stands, and it decides whether lease times are
// read.
void WinNTNetworkInformation::CompleteAdapter(AdapterRecord& a) const {
    RegKey k(plat::kHkeyLocalMachine, std::string(kServices) + "\\" + a.adapter_name + "\\Parameters\\Tcpip");
    uint32_t v = 0;
    if (k.dword("EnableDHCP", &v)) a.dhcp_enabled = int32_t(v);
    if (a.dhcp_enabled) {
        k.dword("LeaseObtainedTime", &a.lease_obtained);
        k.dword("LeaseTerminatesTime", &a.lease_expires);
    }
    std::string server = k.text("DhcpServer");
    if (!server.empty()) a.dhcp_server.append_text(server.c_str(), "");
    ReadWins(a);
}

bool WinNTNetworkInformation::ReadGlobalInfo() {
    const std::string services = kServices;
    RegKey params(plat::kHkeyLocalMachine, services + "\\Tcpip\\Parameters"),
        netbt(plat::kHkeyLocalMachine, services + "\\NetBT\\Parameters");
    global = std::make_unique<NetworkGlobalInfo>();
    copy_text(global->host_name, 129, params.text("Hostname"));
    std::string domain = params.text("Domain");
    copy_text(global->domain, 129, domain.empty() ? params.text("DhcpDomain") : domain);
    // The first list that reads wins: transient, then fixed, then the one DHCP supplied.
    if (!global->dns.read(RegKey(plat::kHkeyLocalMachine, services + "\\Tcpip\\Parameters\\Transient").text("NameServer")) &&
        !global->dns.read(params.text("NameServer")))
        global->dns.read(params.text("DhcpNameServer"));
    if (!netbt.dword("NodeType", &global->node_type)) netbt.dword("DhcpNodeType", &global->node_type);
    std::string scope = netbt.text("ScopeId");
    copy_text(global->scope_id, sizeof global->scope_id, scope.empty() ? netbt.text("DhcpScopeId") : scope);
    params.dword("IPEnableRouter", &global->routing);
    netbt.dword("EnableProxy", &global->proxy);
    netbt.dword("EnableDNS", &global->dns_for_netbios);

    return params.open();
}

bool WinNTNetworkInformation::RefreshAdapter(AdapterRecord& a) {
    ReadGlobalInfo();
    if (!QueryAddresses(a)) return false;
    a.dhcp_server.clear(), a.primary_wins.clear(), a.secondary_wins.clear();
    CompleteAdapter(a);
    return true;
}

bool WinNTNetworkInformation::Collect(uint32_t user_level) {
    (void)user_level;
    const std::string services = kServices;
    RegKey svc(plat::kHkeyLocalMachine, services), linkage(plat::kHkeyLocalMachine, services + "\\Tcpip\\Linkage"),
        params(plat::kHkeyLocalMachine, services + "\\Tcpip\\Parameters"),
        netbt(plat::kHkeyLocalMachine, services + "\\NetBT\\Parameters");
    // With the other three keys open, a NetBT key that is not ends the collection before anything
    // is gathered.
    if (svc.open() && linkage.open() && params.open() && !netbt.open()) return false;
    ReadGlobalInfo();
    uint32_t type = 0;
    std::vector<uint8_t> bind;
    if (linkage.value("Bind", &type, &bind) && type == plat::kRegMultiSz) {
        AdapterList list;
        QueryAdapters(&list);
        bool whole = true;
        for (const std::string& name : parse_bind_list(bind.data(), bind.size())) {
            uint32_t context = 0;
            // The context ties a bound name to a stack record: a name whose context is 2 goes to
            // the first record holding an address with context 2.
            if (!RegKey(plat::kHkeyLocalMachine, services + "\\" + name + "\\Parameters\\Tcpip").dword("IPInterfaceContext", &context)) {
                // One bound name without a context discards the stack's whole list, not just that
                // adapter.
                whole = false;
                break;
            }
            for (AdapterRecord& a : list) {
                bool hit = false;
                for (const AddressEntry& e : a.ip.entries()) hit = hit || (e.address[0] && e.context == context);
                if (hit) {
                    copy_text(a.adapter_name, 129, name);
                    break;
                }
            }
        }
        if (whole) adapters.splice(adapters.end(), list);
        for (AdapterRecord& a : adapters) CompleteAdapter(a);
    }
    for (const AdapterRecord& a : adapters) some_dhcp = some_dhcp || a.dhcp_enabled;
    // Taken before the inspection, so what that does to the list cannot change the result.
    const bool ok = !adapters.empty();
    InspectAdapters(*this);
    return ok;
}

bool Win2KNetworkInformation::Collect(uint32_t user_level) {
    (void)user_level;
    InspectAdapters(*this);
    return true;
}

std::unique_ptr<NetworkInformation> MakeNetworkInformation() {
    const NetOsVersion os = NetOsVersion::Current();
    if (os.IsWin2000() || os.IsWinXP() || os.IsWin2003()) return std::make_unique<Win2KNetworkInformation>();
    if (os.IsNT4()) return std::make_unique<WinNTNetworkInformation>();
    if (os.IsWin9x()) return std::make_unique<Win95NetworkInformation>();
    return nullptr;
}

}  // namespace net
