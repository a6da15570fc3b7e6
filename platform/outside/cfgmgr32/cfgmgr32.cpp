// Stand-in of the configuration manager library "CfgMgr32.DLL".
//
// The device-node tree is the registry's: the root node "HTREE\ROOT\0" has
// one child per device instance key below HKEY_LOCAL_MACHINE
// "SYSTEM\CurrentControlSet\Enum" (enumerator\device\instance), in the
// registry's order. A node whose instance key names another instance in a
// "ParentInstance" text hangs below that one instead, so fixtures can build
// deeper trees. The tree is read again each time the root is located, so it
// follows whatever the machine or a test loaded. Logical configurations are
// not served (callers read resources from the registry).
#include <algorithm>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <string>
#include <vector>

#include "cfgmgr32_api.h"
#include "platform/registry.h"

#define CM_EXPORT extern "C" __attribute__((visibility("default")))

using namespace cfgmgr;

namespace {

struct Node {
    std::string id;
    DevInst parent = 0;
    std::vector<DevInst> children;
};

constexpr const char* kRootId = "HTREE\\ROOT\\0";
constexpr const char* kEnum = "SYSTEM\\CurrentControlSet\\Enum";

std::mutex mu;
std::vector<Node> nodes;  // DevInst n is nodes[n - 1]

std::vector<std::string> subkeys(plat::HKey key) {
    std::vector<std::string> out;
    for (uint32_t i = 0;; ++i) {
        char name[plat::kRegMaxKeyNameLen + 1];
        uint32_t len = sizeof name;
        if (plat::reg_enum_key(key, i, name, &len) != 0) break;
        out.push_back(name);
    }
    return out;
}

std::string parent_of(const std::string& id) {
    std::string path = std::string(kEnum) + "\\" + id;
    plat::HKey key = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, path.c_str(), &key) != 0) return "";
    char buf[512];
    uint32_t type = 0, len = sizeof buf - 1;
    std::string out;
    if (plat::reg_query_value(key, "ParentInstance", &type, reinterpret_cast<uint8_t*>(buf), &len) == 0 &&
        type == plat::kRegSz) {
        buf[std::min<uint32_t>(len, sizeof buf - 1)] = '\0';
        out = buf;
    }
    plat::reg_close_key(key);
    return out;
}

DevInst find_id(const std::string& id) {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (strcasecmp(nodes[i].id.c_str(), id.c_str()) == 0) return DevInst(i + 1);
    return 0;
}

void build_tree() {
    nodes.clear();
    nodes.push_back(Node{kRootId, 0, {}});
    plat::HKey e = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, kEnum, &e) != 0) return;
    std::vector<std::string> ids;
    for (const auto& enumerator : subkeys(e)) {
        plat::HKey k1 = 0;
        if (plat::reg_open_key(e, enumerator.c_str(), &k1) != 0) continue;
        for (const auto& device : subkeys(k1)) {
            plat::HKey k2 = 0;
            if (plat::reg_open_key(k1, device.c_str(), &k2) != 0) continue;
            for (const auto& instance : subkeys(k2)) {
                std::string id = enumerator + "\\" + device + "\\" + instance;
                if (strcasecmp(id.c_str(), kRootId) != 0) ids.push_back(id);
            }
            plat::reg_close_key(k2);
        }
        plat::reg_close_key(k1);
    }
    plat::reg_close_key(e);
    for (const auto& id : ids) nodes.push_back(Node{id, 1, {}});
    // Hang nodes below the parents they name; a parent that is missing, the
    // node itself or one of its own descendants leaves it below the root.
    for (DevInst n = 2; n <= nodes.size(); ++n) {
        DevInst p = find_id(parent_of(nodes[n - 1].id));
        for (DevInst up = p; up; up = nodes[up - 1].parent)
            if (up == n) {
                p = 0;
                break;
            }
        if (p) nodes[n - 1].parent = p;
    }
    for (DevInst n = 2; n <= nodes.size(); ++n) nodes[nodes[n - 1].parent - 1].children.push_back(n);
}

Node* node(DevInst n) { return n >= 1 && n <= nodes.size() ? &nodes[n - 1] : nullptr; }

std::string all_ids() {
    std::string out;
    for (const auto& n : nodes) out += n.id + '\0';
    return out + '\0';
}

}  // namespace

CM_EXPORT uint16_t CM_Get_Version() { return kConfigMgVersion; }

CM_EXPORT ConfigRet CM_Locate_DevNodeA(DevInst* out, const char* device_id, uint32_t) {
    if (!out) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    build_tree();
    DevInst n = (!device_id || !*device_id) ? 1 : find_id(device_id);
    *out = n;
    return n ? kCrSuccess : kCrNoSuchDevNode;
}

CM_EXPORT ConfigRet CM_Get_Device_ID_List_SizeA(uint32_t* len, const char*, uint32_t) {
    if (!len) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    if (nodes.empty()) build_tree();
    *len = uint32_t(all_ids().size());
    return kCrSuccess;
}

CM_EXPORT ConfigRet CM_Get_Device_ID_ListA(const char*, char* buffer, uint32_t len, uint32_t) {
    if (!buffer) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    if (nodes.empty()) build_tree();
    std::string ids = all_ids();
    if (ids.size() > len) return kCrBufferSmall;
    std::memcpy(buffer, ids.data(), ids.size());
    return kCrSuccess;
}

CM_EXPORT ConfigRet CM_Get_Device_ID_List_Size_ExW(uint32_t* len, const char16_t* filter, uint32_t flags, uint32_t) {
    (void)filter;
    return CM_Get_Device_ID_List_SizeA(len, nullptr, flags);
}

CM_EXPORT ConfigRet CM_Get_Device_ID_List_ExW(const char16_t*, char16_t* buffer, uint32_t len, uint32_t, uint32_t) {
    if (!buffer) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    if (nodes.empty()) build_tree();
    std::string ids = all_ids();
    if (ids.size() > len) return kCrBufferSmall;
    for (size_t i = 0; i < ids.size(); ++i) buffer[i] = char16_t(static_cast<unsigned char>(ids[i]));
    return kCrSuccess;
}

CM_EXPORT ConfigRet CM_Get_Device_ID_Size(uint32_t* len, DevInst n, uint32_t) {
    if (!len) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    Node* p = node(n);
    if (!p) return kCrInvalidDevNode;
    *len = uint32_t(p->id.size());
    return kCrSuccess;
}

CM_EXPORT ConfigRet CM_Get_Device_IDA(DevInst n, char* buffer, uint32_t len, uint32_t) {
    if (!buffer) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    Node* p = node(n);
    if (!p) return kCrInvalidDevNode;
    if (len == 0) return kCrBufferSmall;
    size_t copy = std::min<size_t>(p->id.size(), len - 1);
    std::memcpy(buffer, p->id.data(), copy);
    buffer[copy] = '\0';
    return copy < p->id.size() ? kCrBufferSmall : kCrSuccess;
}

CM_EXPORT ConfigRet CM_Get_Child_Ex(DevInst* out, DevInst n, uint32_t, uint32_t) {
    if (!out) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    Node* p = node(n);
    if (!p) return kCrInvalidDevNode;
    if (p->children.empty()) return kCrNoSuchDevNode;
    *out = p->children.front();
    return kCrSuccess;
}

CM_EXPORT ConfigRet CM_Get_Sibling_Ex(DevInst* out, DevInst n, uint32_t, uint32_t) {
    if (!out) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    Node* p = node(n);
    if (!p) return kCrInvalidDevNode;
    Node* parent = node(p->parent);
    if (!parent) return kCrNoSuchDevNode;
    auto& c = parent->children;
    auto it = std::find(c.begin(), c.end(), n);
    if (it == c.end() || ++it == c.end()) return kCrNoSuchDevNode;
    *out = *it;
    return kCrSuccess;
}

CM_EXPORT ConfigRet CM_Get_Parent_Ex(DevInst* out, DevInst n, uint32_t, uint32_t) {
    if (!out) return kCrInvalidPointer;
    std::lock_guard lock(mu);
    Node* p = node(n);
    if (!p) return kCrInvalidDevNode;
    if (!p->parent) return kCrNoSuchDevNode;
    *out = p->parent;
    return kCrSuccess;
}

CM_EXPORT ConfigRet CM_Get_First_Log_Conf_Ex(uint32_t* log_conf, DevInst, uint32_t, uint32_t) {
    return log_conf ? kCrNoMoreLogConf : kCrInvalidPointer;
}
CM_EXPORT ConfigRet CM_Get_Next_Log_Conf_Ex(uint32_t* log_conf, uint32_t, uint32_t, uint32_t) {
    return log_conf ? kCrNoMoreLogConf : kCrInvalidPointer;
}
CM_EXPORT ConfigRet CM_Get_Next_Res_Des(uint32_t* res_des, uint32_t, uint32_t, uint32_t*, uint32_t) {
    return res_des ? kCrNoMoreResDes : kCrInvalidPointer;
}
CM_EXPORT ConfigRet CM_Get_Res_Des_Data(uint32_t, void*, uint32_t, uint32_t) { return kCrNoMoreResDes; }
CM_EXPORT ConfigRet CM_Get_Res_Des_Data_Size(uint32_t*, uint32_t, uint32_t) { return kCrNoMoreResDes; }
