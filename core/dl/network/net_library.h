// The network module's library: the adapters' picture of the machine, the
// inventory lines and configuration items, and one device per adapter.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dl_library.h"
#include "net_information.h"

// Owns the adapter records for the whole module; Identify fills them and makes the devices that
// point into them.
class NetDiagnosticLibrary : public DiagnosticLibrary {
public:
    NetDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                         DLReply* reply);
    bool Initialize() override;
    bool Identify() override;

    // Ownership stays with the library. The result is null until Identify has run and also when no
    // information object could be made, so callers must check it.
    net::NetworkInformation* Information() const { return information_.get(); }
    int32_t RootRecordIndex() const { return rootRecord_; }

private:
    // The iterator must come from information_'s own list.
    void RegisterAdapterItems(net::AdapterList::iterator adapter, int32_t n, int32_t deviceId);
    void AddItem(bool detail, uint32_t label, const std::string& value, uint32_t indent = 1);
    void AddItemId(bool detail, uint32_t label, uint32_t value);
    void AddTreeNode(int32_t parent, uint32_t label, const std::string& value);
    void RecordAddress(const net::AdapterRecord& a, const std::string& text);

    std::unique_ptr<net::NetworkInformation> information_;
    // Stays -1 until Identify makes the root node.
    int32_t rootRecord_ = -1;
};
