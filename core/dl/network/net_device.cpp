/*
 * Decides which tests an adapter is offered and whether it identifies at all. Identify first reads
 * the device's problem state, then lets SelectNetTests choose from the record, system family, user
 * level and rights, and last has the tests added from the table. The choice stays in offered_,
 * which Offers searches, until the next identification clears it.
 */
#include "net_device.h"

#include <algorithm>
#include <cstring>

#include "net_ids.h"
#include "net_state.h"
#include "platform/network.h"
#include "platform/registry.h"
#include "zvx_eng.h"

std::vector<NetTestKind> SelectNetTests(const net::AdapterRecord& a, const NetSelection& s) {
    const bool factory = (s.user_level & kFactoryLevels) != 0;
    const bool win2k = s.os.IsWin2000() || s.os.IsWinXP() || s.os.IsWin2003();
    const char* ip = a.ip.first().address;
    // An unconfigured "0.0.0.0" counts as no address for every test.
    const bool has_ip = ip[0] != '\0' && !std::strstr(ip, "0.0.0.0");
    std::vector<NetTestKind> out;
    // Stays first in the list: Identify cuts the list to one entry for a device with a problem,
    // and that entry must be this one.
    if (!win2k) out.push_back(NetTestKind::Bist);
    if (a.interface_type != 0) out.push_back(NetTestKind::Rom);
    if (a.interrupt_text[0]) out.push_back(NetTestKind::Irq);
    // packet_echo counts at the factory levels alone; at other levels a link, an address,
    // administrator rights and the title check are enough.
    if (a.connected && has_ip && !std::strstr(a.title, "America Online") &&
        s.administrator && (!factory || a.packet_echo))
        out.push_back(NetTestKind::Ping);
    if (has_ip && a.wake_on_lan) out.push_back(NetTestKind::MagicPacket);
    if (factory && !s.os.IsWin9x() && a.cable) out.push_back(NetTestKind::Cable);
    if (factory && !s.os.IsWin9x()) out.push_back(NetTestKind::Speed);
    if (has_ip && factory) out.push_back(NetTestKind::Led);
    return out;
}

// A key that opens without a "Problem" value succeeds with *present and *problem both false.
// Identify passes no present and so keeps such an adapter, while NetBISTTest::Check fails it.
bool ReadNetDeviceProblem(const net::AdapterRecord& a, const net::NetOsVersion& os, bool* problem, bool* present) {
    *problem = false;
    if (present) *present = false;
    if (!os.IsNT4() && !os.IsWin9x()) return true;
    if (!a.enum_key[0]) {
        // An adapter the machine lists itself: its device's state stands for
        // the value; no such device is a key that cannot be opened.
        plat::NetworkBackend* n = plat::network();
        uint32_t code = 0;
        if (!n || !a.ndis_name[0] || !n->device_problem(a.ndis_name, &code)) return false;
        *problem = code != plat::kNetProblemNone;
        if (present) *present = true;
        return true;
    }
    plat::HKey key = 0;
    // 9x keeps its live device tree under the dynamic data root, NT 4.0 under the local machine.
    if (plat::reg_open_key(os.IsNT4() ? plat::kHkeyLocalMachine : plat::kHkeyDynData, a.enum_key, &key) != 0)
        return false;
    uint8_t value[40] = {};
    uint32_t type = 0, length = sizeof value;
    if (plat::reg_query_value(key, "Problem", &type, value, &length) == 0 && length > 0) {
        *problem = value[0] != 0;
        if (present) *present = true;
    }
    plat::reg_close_key(key);
    return true;
}

NetDevice::NetDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                     DiagnosticLibrary* library, int32_t parentRecordIndex, net::AdapterRecord* adapter,
                     DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      adapter_(adapter),
      tests_(tests) {
    AddOutlineNode(kNetCategory);
}

bool NetDevice::Offers(NetTestKind kind) const {
    return std::find(offered_.begin(), offered_.end(), kind) != offered_.end();
}

bool NetDevice::Identify() {
    DiagnosticDevice::Identify();
    // Cleared before the early returns, so a failed identification offers nothing.
    offered_.clear();
    if (!adapter_) return false;
    const net::NetOsVersion os = net::NetOsVersion::Current();
    bool problem = false;
    if (!ReadNetDeviceProblem(*adapter_, os, &problem)) return false;
    offered_ = SelectNetTests(*adapter_, {os, GetLibrary()->GetUserLevel(), NetIsAdministrator()});
    // A device with a problem keeps only its self-test.
    if (problem) offered_.resize(1);
    const bool added = AddTests(tests_);
    return offered_.empty() ? adapter_->interface_type == 0 : added;
}
