/*
 * Builds the network inventory: collects the adapter records, reads each adapter's flags from the
 * settings, and makes a device for each adapter that has a title, is not ignored and gets an id.
 * Identify drives this between locking and unlocking the test parameter area, and
 * RegisterAdapterItems then writes the adapter's inspection lines, tree nodes and configuration
 * items. Each device is given a pointer into the record list that information_ owns, so that list
 * must outlast its use by the devices. The tree root is made first because the devices take its
 * index.
 */
#include "net_library.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "net_adapter_queries.h"
#include "net_device.h"
#include "net_families.h"
#include "net_ids.h"
#include "net_roster.h"
#include "net_state.h"
#include "net_viewer.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// The format must hold exactly one unsigned conversion. Output past 15 characters is cut off, a
// length the forms used in this file stay under.
std::string Hex(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The four flags of this adapter and every one after it, the absent keys
// written with their defaults.
void ReadAdapterFlags(net::AdapterList& list, net::AdapterList::iterator from) {
    const NetSettingsFile ini;
    const struct {
        const char* key;
        const char* fallback;
        // A pointer to member lets one loop fill four different fields, so another flag of this
        // kind needs only another row.
        uint8_t net::AdapterRecord::*flag;
    } keys[] = {{"WakeOnLAN", "NO", &net::AdapterRecord::wake_on_lan},
                {"PacketEcho", "YES", &net::AdapterRecord::packet_echo},
                {"Cable", "YES", &net::AdapterRecord::cable},
                {"Ignore", "NO", &net::AdapterRecord::ignore}};
    for (auto a = from; a != list.end(); ++a) {
        // The title is the section name in the settings, so a record without one has nothing to
        // look up and keeps the flags it had. Adapters with equal titles share one section and so
        // the same flags.
        if (!a->title[0]) continue;
        for (const auto& k : keys) {
            std::string value = ini.Read(a->title, k.key);
            // An empty value counts as an absent key. The default is written out and also used at
            // once, so a new adapter gets "NO" for WakeOnLAN and "YES" for Cable without a second
            // read.
            if (value.empty()) {
                ini.Write(a->title, k.key, k.fallback);
                value = k.fallback;
            }
            (*a).*k.flag = NetFlagIsSet(value);
        }
    }
}

}  // namespace

NetDiagnosticLibrary::NetDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kNetAreaUnits) {
    // The address list collects one module load's identifications only.
    std::remove(kNetAddressFile);
}

bool NetDiagnosticLibrary::Initialize() {
    DiagnosticLibrary::Initialize();
    return true;
}

void NetDiagnosticLibrary::AddItem(bool detail, uint32_t label, const std::string& value, uint32_t indent) {
    AddInspectItemIdText(kNetCategory, detail, label, value.c_str(), indent);
}

// The value here is itself a string id, such as IDS_NET_YES, where AddItem takes finished text.
// The closing 1 matches AddItem's default indent.
void NetDiagnosticLibrary::AddItemId(bool detail, uint32_t label, uint32_t value) {
    AddInspectItemIds(kNetCategory, detail, label, value, 1);
}

void NetDiagnosticLibrary::AddTreeNode(int32_t parent, uint32_t label, const std::string& value) {
    const MessageHandle title = AddModuleMessage(label, nullptr);
    AddGroupNode(kNetCategory, title, parent, AddMsgEx(value.c_str()));
}

void NetDiagnosticLibrary::RecordAddress(const net::AdapterRecord& a, const std::string& text) {
    std::string seen;
    {
        // The inner block closes the reader before the file is opened again for appending. A
        // missing file gives a count of 0 and so an empty text.
        std::ifstream in(kNetAddressFile, std::ios::binary);
        char head[512];
        in.read(head, sizeof head);
        seen.assign(head, static_cast<size_t>(in.gcount()));
    }
    if (seen.find(text) != std::string::npos) return;
    std::ofstream out(kNetAddressFile, std::ios::app | std::ios::binary);
    // The newline goes before an entry, and only when the file already had text, so none trails
    // the last entry. The search above uses the bare address and therefore also matches an entry
    // that carries the tag added below.
    if (!seen.empty()) out << "\n";
    out << text;
    if (a.connected) out << " [PRIMARY]";
}

bool NetDiagnosticLibrary::Identify() {
    bool result = DiagnosticLibrary::Identify();
    // The lock is tried even when the base class failed, so both outcomes are joined afterwards
    // and the early return unlocks only if the lock was taken.
    const bool locked = LockTestParameterArea();
    result = result && locked;
    if (!result) {
        if (locked) UnlockTestParameterArea();
        return false;
    }
    rootRecord_ = AddGroupNode(kNetCategory, AddModuleMessage(IDS_NET_ROOT, nullptr));

    // The devices made below receive pointers into this object's list, so it must not be replaced,
    // nor its records removed, while they are in use. If no object is made, the loop is skipped
    // and no device is created.
    information_ = net::MakeNetworkInformation();
    if (information_) information_->Collect(GetUserLevel());
    int32_t n = 0;
    if (information_) {
        auto& list = information_->adapters;
        for (auto a = list.begin(); a != list.end(); ++a) {
            // This must come before the test of ignore, which is one of the flags it reads.
            ReadAdapterFlags(list, a);
            if (!a->title[0] || a->ignore) continue;
            // The number is used up before an id is requested. If the second of three adapters
            // gets -1, the other two are still numbered 1 and 3.
            ++n;
            const int32_t id = GetNextDeviceId();
            if (id == -1) continue;
            char controller[kNetTextSize] = {}, title[kNetTextSize + 16], keyword[32];
            LoadModuleString(IDS_NET_CONTROLLER, controller, sizeof controller);
            std::snprintf(title, sizeof title, "%s%d", controller, n);
            std::snprintf(keyword, sizeof keyword, "Network%d", n);
            auto* device = new NetDevice(title, a->title, keyword, id, this, rootRecord_, &*a, kNetAdapterTests);
            // The device has to be set under its id before RegisterAdapterItems runs, because that
            // method looks it up with GetDevice to find the parent for the tree nodes.
            SetDevice(device, id);
            RegisterAdapterItems(a, n, id);
            result = device->Identify();
        }
    }
    UnlockTestParameterArea();
    return result;
}

void NetDiagnosticLibrary::RegisterAdapterItems(net::AdapterList::iterator it, int32_t n, int32_t deviceId) {
    net::AdapterRecord& a = *it;
    ReadAdapterFlags(information_->adapters, it);
    const net::NetOsVersion os = net::NetOsVersion::Current();
    const NetSettingsFile ini;

    std::string section;
    const std::string total = ini.Read("SETTINGS", "IGNORETOTAL");
    // A missing value, or one that atoi reads as 0, keeps the totals on. With "1" the section
    // stays empty, and every SaveCfgVerificationItemEx call in this method is skipped.
    if (total.empty() || std::atoi(total.c_str()) == 0) {
        section = "Network " + std::to_string(n);
        if (IsZVXItemSetToYes("Network", "WriteTotal")) {
            char key[kNetTextSize] = {};
            LoadModuleString(IDS_NET_CFG_TOTAL, key, sizeof key);
            // The running number goes out under the same key for each adapter: with three adapters
            // the calls carry 1, 2 and 3.
            SaveCfgVerificationItemEx("Network", key, std::to_string(n).c_str());
        }
    }
    // With the totals left out there is no section to file the adapter under.
    if (a.title[0]) {
        AddItem(false, IDS_NET_CONTROLLER, a.title, 0);
        if (!section.empty()) {
            char key[kNetTextSize] = {};
            LoadModuleString(IDS_NET_CFG_TYPE, key, sizeof key);
            SaveCfgVerificationItemEx(section.c_str(), key, a.title);
            if (a.pci_location) {
                // Bus, device and function take as few digits as they need, while the ids below
                // are padded to four: 0x1A becomes 1Ah here and 001Ah there.
                SaveCfgVerificationItemEx(section.c_str(), "PCI-Bus", Hex("%Xh", a.pci_bus).c_str());
                SaveCfgVerificationItemEx(section.c_str(), "PCI-Dev", Hex("%Xh", a.pci_device).c_str());
                SaveCfgVerificationItemEx(section.c_str(), "PCI-Func", Hex("%Xh", a.pci_function).c_str());
                SaveCfgVerificationItemEx(section.c_str(), "PCI-Vendor", Hex("%04Xh", a.pci_vendor).c_str());
                SaveCfgVerificationItemEx(section.c_str(), "PCI-Device", Hex("%04Xh", a.pci_device_id).c_str());
                SaveCfgVerificationItemEx(section.c_str(), "PCI-SubVendor", Hex("%04Xh", a.pci_subvendor).c_str());
                SaveCfgVerificationItemEx(section.c_str(), "PCI-SubDevice", Hex("%04Xh", a.pci_subdevice).c_str());
            }
            uint8_t window1 = 0;
            // The conditions run left to right, so the probe is called only for a matching title
            // with a nonzero I/O base, and window1 is used only after the probe reports success.
            if (std::strstr(a.title, "3C90") && a.io_base && net::Probe3c90(a.io_base, &window1)) {
                SaveCfgVerificationItemEx(section.c_str(), "SOS-Reg", Hex("%04Xh", a.io_base + 0x0Au).c_str());
                // The mask keeps bits 4 to 6 alone: a window1 of 0xF5 is saved as 70h.
                SaveCfgVerificationItemEx(section.c_str(), "SOS-Data", Hex("%02Xh", window1 & 0x70u).c_str());
            }
        }
        char value[kNetTextSize] = {};
        if (std::strstr(a.protocols, "TCP/IP")) SaveZVXItemEx("Super LED Test", "NetworkController", a.title);
        // "Unknown" is saved only where the item is missing or empty, so an earlier answer
        // survives. The next two items follow the same rule, but DRIVER is rewritten on each pass.
        if (!GetSavedZVXItemEx(a.title, "LED", value, sizeof value) || !value[0]) SaveZVXItemEx(a.title, "LED", "Unknown");
        if (!GetSavedZVXItemEx(a.title, "WakeOnLAN", value, sizeof value) || !value[0])
            SaveZVXItemEx(a.title, "WakeOnLAN", "Unknown");
        if (!GetSavedZVXItemEx(a.title, "Cable", value, sizeof value) || !value[0])
            SaveZVXItemEx(a.title, "Cable", os.IsWin9x() ? "NO" : "Unknown");
        SaveZVXItemEx(a.title, "DRIVER", a.ndis_name);
    }

    const std::string address = net::format_mac(a);
    AddItem(true, IDS_NET_MANUFACTURER, a.manufacturer);
    AddItem(false, IDS_NET_ADDRESS, address);
    if (GetUserLevel() & kFactoryLevels) RecordAddress(a, address);
    // If no device is found under the id, the tree nodes hang directly under the module's root.
    const int32_t deviceRecord = GetDevice(deviceId) ? GetDevice(deviceId)->GetRecordIndex() : rootRecord_;
    AddTreeNode(deviceRecord, IDS_NET_ADDRESS, address);

    // These values belong to the machine, not the adapter, so they are repeated for each adapter.
    // The global record may be null.
    if (const net::NetworkGlobalInfo* g = information_->global.get()) {
        if (g->domain[0]) AddItem(false, IDS_NET_DOMAIN, g->domain);
        if (!g->dns.empty()) AddItem(true, IDS_NET_DNS, g->dns.first().address);
    }
    const std::pair<uint32_t, const char*> resources[] = {
        {IDS_NET_BUS, a.bus_text},         {IDS_NET_IO, a.io_text},          {IDS_NET_MEMORY, a.memory_text},
        {IDS_NET_IRQ, a.interrupt_text},   {IDS_NET_DMA, a.dma_text},        {IDS_NET_DRIVER, a.driver_file},
        {IDS_NET_DRIVER_VERSION, a.driver_version}, {IDS_NET_PROTOCOLS, a.protocols}};
    for (const auto& [label, text] : resources)
        if (text[0]) AddItem(true, label, text);
    // The sockets of this system are always the kernel's: the version the
    // tests were written against.
    AddItem(true, IDS_NET_SOCKETS, "2.2");

    // The numbers are the standard interface types. Types 6 and 9 also decide which counter set is
    // listed at the end of this method.
    const uint32_t type = a.interface_type == 6    ? IDS_NET_ETHERNET
                          : a.interface_type == 9  ? IDS_NET_TOKEN_RING
                          : a.interface_type == 15 ? IDS_NET_FDDI
                                                   : IDS_NET_OTHER;
    AddItemId(true, IDS_NET_ADAPTER_TYPE, type);
    // Without global information the node type is 0, which is shown as broadcast just like 1.
    // Anything other than 0, 1, 2 or 4 is shown as hybrid.
    const uint32_t node = information_->global ? information_->global->node_type : 0;
    AddItemId(true, IDS_NET_NODE_TYPE,
              node <= 1 ? IDS_NET_BROADCAST : node == 2 ? IDS_NET_PEER : node == 4 ? IDS_NET_MIXED : IDS_NET_HYBRID);
    if (a.link_speed) AddItem(true, IDS_NET_SPEED, NetSpeedText(a.link_speed));
    if (!os.IsWin9x()) AddItemId(true, IDS_NET_CONNECTED, a.connected ? IDS_NET_YES : IDS_NET_NO);

    // Takes the text of a list's first entry; the lines below treat an empty text as no address
    // and leave the item out.
    auto first = [](const net::AddressList& l) { return std::string(l.first().address); };
    const std::string ip = first(a.ip);
    if (!ip.empty()) {
        AddItem(true, IDS_NET_IP, ip);
        AddTreeNode(deviceRecord, IDS_NET_IP, ip);
    }
    if (a.ip.first().mask[0]) AddItem(true, IDS_NET_MASK, a.ip.first().mask);
    if (!first(a.gateway).empty()) AddItem(true, IDS_NET_GATEWAY, first(a.gateway));
    AddItemId(true, IDS_NET_DHCP_ENABLED, a.dhcp_enabled ? IDS_NET_YES : IDS_NET_NO);
    if (a.dhcp_enabled && !first(a.dhcp_server).empty()) AddItem(true, IDS_NET_DHCP_SERVER, first(a.dhcp_server));
    if (!first(a.primary_wins).empty()) AddItem(true, IDS_NET_WINS1, first(a.primary_wins));
    if (!first(a.secondary_wins).empty()) AddItem(true, IDS_NET_WINS2, first(a.secondary_wins));
    if (a.echo_server[0]) {
        AddItem(true, IDS_NET_ECHO_SERVER, a.echo_server);
        AddTreeNode(deviceRecord, IDS_NET_ECHO_SERVER, a.echo_server);
    }
    if (os.IsNT()) {
        if (a.interface_type == 6) {
            for (uint32_t i = 0; i < net::kEthernetCounters; ++i)
                AddItem(true, IDS_NET_COUNTER_FIRST + i, NetCounterText(*this, a.ethernet.known[i], a.ethernet.value[i]));
        } else if (a.interface_type == 9) {
            // The first two token ring counters share the first two Ethernet labels and the third
            // borrows the label at offset 9. The rest count from IDS_NET_TR_FIRST, so index 5
            // takes IDS_NET_TR_FIRST + 2.
            const uint32_t first3[] = {IDS_NET_COUNTER_FIRST, IDS_NET_COUNTER_FIRST + 1, IDS_NET_COUNTER_FIRST + 9};
            for (uint32_t i = 0; i < net::kTokenRingCounters; ++i)
                AddItem(true, i < 3 ? first3[i] : IDS_NET_TR_FIRST + (i - 3),
                        NetCounterText(*this, a.token_ring.known[i], a.token_ring.value[i]));
        }
    }
    AddInspectBlankLines(kNetCategory, false, 1);
}
