// The machine's network information per Windows family: the stack's
// adapter list completed from the registry and the 9x drivers' blocks
// (Win95), the NT 4.0 Tcpip and NetBT keys (WinNT), or built by the adapter
// inspection alone (Win2K: 2000, XP, 2003).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "net_information.h"

namespace net {

class Win95NetworkInformation : public NetworkInformation {
public:
    Win95NetworkInformation() { lease_local_ = false; }
    bool Collect(uint32_t user_level) override;
    // The drivers' blocks and the global record again, then the record's
    // addresses and, when they were read, its DHCP and WINS data.
    bool RefreshAdapter(AdapterRecord& a);
    bool ReadWins(AdapterRecord& a) const;
    void CompleteAdapter(AdapterRecord& a) const;
    VnbtInfo vnbt;
    bool have_vnbt = false;
    std::vector<VdhcpEntry> vdhcp;

private:
    void LoadDrivers();
    void ReadGlobalInfo();
};

class WinNTNetworkInformation : public NetworkInformation {
public:
    bool Collect(uint32_t user_level) override;
    // The global record again, then the record's addresses and, when they
    // were read, its DHCP and WINS data.
    bool RefreshAdapter(AdapterRecord& a);
    void CompleteAdapter(AdapterRecord& a) const;
    bool ReadWins(AdapterRecord& a) const;

private:
    bool ReadGlobalInfo();
};

class Win2KNetworkInformation : public NetworkInformation {
public:
    bool Collect(uint32_t user_level) override;
};

// The class for the running family; null on any other.
std::unique_ptr<NetworkInformation> MakeNetworkInformation();

}  // namespace net
