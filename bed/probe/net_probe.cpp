// The network layer's probe on the bed: each adapter as the network
// module's library reads it (the viewer of the kernel's devices, the
// adapter queries, the EEPROM checksum), one line each, for the case to
// compare with what the guest's kernel and ethtool report.
#include <cstdio>

#include "net_adapter_queries.h"
#include "net_viewer.h"
#include "platform/network.h"

int main() {
    net::KernelNetViewer viewer;
    for (uint32_t i = 0; i < viewer.devices.GetCount(); ++i) {
        const net::NetHrvDevice& d = **viewer.devices.At(i);
        net::AdapterQueries q(d.info2);
        uint8_t mac[6] = {};
        const bool perm = q.PermanentAddress(mac);
        net::AdapterEeprom eeprom(d.info2);
        const bool read = eeprom.Read();
        const char* sum = !read ? "none" : eeprom.Checksum(d.fullName, "MOD_NET.INI") ? "pass" : "fail";
        std::printf("adapter %s driver=%s pci=%04x:%04x sub=%04x:%04x perm=%s%02x:%02x:%02x:%02x:%02x:%02x "
                    "speed=%u connected=%s medium=%d eeprom=%s words=%zu\n",
                    d.info2, d.info1, d.vendor, d.device, d.subvendor, d.subdevice, perm ? "" : "none/", mac[0],
                    mac[1], mac[2], mac[3], mac[4], mac[5], q.LinkSpeed() / 10000, q.Connected() ? "yes" : "no",
                    q.Medium(), sum, eeprom.words().size());
    }
    return viewer.devices.GetCount() ? 0 : 1;
}
