// The network module's library: the adapters' picture of the machine, the
// inventory lines and configuration items, and one device per adapter.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dl_library.h"
#include "net_information.h"

// "MOD_NET.INI" beside the module's other temporary files.
class NetSettingsFile {
public:
    NetSettingsFile();
    bool Write(const char* section, const char* key, const char* value) const;
    std::string Read(const char* section, const char* key) const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// True when the upper-cased value holds "YES".
bool NetFlagIsSet(const std::string& value);
// The four flags of this adapter and every one after it, the absent keys
// written with their defaults.
void ReadAdapterFlags(net::AdapterList& list, net::AdapterList::iterator from);

class NetDiagnosticLibrary : public DiagnosticLibrary {
public:
    NetDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                         DLReply* reply);
    bool Initialize() override;
    bool Identify() override;

    net::NetworkInformation* Information() const { return information_.get(); }
    int32_t RootRecordIndex() const { return rootRecord_; }

private:
    void RegisterAdapterItems(net::AdapterList::iterator adapter, int32_t n, int32_t deviceId);
    void AddItem(bool detail, uint32_t label, const std::string& value, uint32_t indent = 1);
    void AddItemId(bool detail, uint32_t label, uint32_t value);
    void AddTreeNode(int32_t parent, uint32_t label, const std::string& value);
    void RecordAddress(const net::AdapterRecord& a, const std::string& text);

    std::unique_ptr<net::NetworkInformation> information_;
    int32_t rootRecord_ = -1;
};

// Whether the caller may send raw packets: root or CAP_NET_RAW.
bool NetIsAdministrator();
void SetNetAdministratorCheck(bool (*check)());

// "%d MBPS" of a speed in units of 100 bit/s.
std::string NetSpeedText(uint32_t link_speed);
