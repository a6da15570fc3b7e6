// The configuration manager reader: the device tree of "CfgMgr32.DLL",
// each node's registry key read for its texts and resources.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cfgmgr32_api.h"
#include "devenum.h"
#include "hrv_internal.h"
#include "platform/modules.h"

namespace zvx::devenum {
namespace {

// Builds the device list by walking the configuration manager's tree and reading each node's Enum
// key from the registry. The constructor binds the library, checks its version and starts at the
// root node; WalkLevel then turns each node's instance id into a key path for WalkRegistry.
// ReadValue works on the device key above the key it is given: it starts a new current_, lets
// ReadDeviceTree fill it, then moves it into Devices or drops it as a duplicate. The function
// table is shared through cm, which has to be set before a walk starts.
struct CfgMgr {
    cfgmgr::GetVersionFn get_version;
    cfgmgr::LocateDevNodeAFn locate;
    cfgmgr::GetDeviceIdSizeFn id_size;
    cfgmgr::GetDeviceIdAFn id;
    cfgmgr::GetRelativeExFn sibling;
    cfgmgr::GetRelativeExFn child;
};

// Bound once per process; a failed binding is tried again on the next use.
const CfgMgr* bind_cfgmgr() {
    static std::mutex mu;
    static CfgMgr bound{};
    static bool done = false;
    std::lock_guard lock(mu);
    if (done) return &bound;
    // The table keeps six of these sixteen entries, picked by position (0, 1 and 6 to 9), so the
    // order here must match the indices below. One missing name fails the whole binding.
    static const char* const kNames[] = {
        "CM_Get_Version", "CM_Locate_DevNodeA", "CM_Get_Device_ID_List_SizeA", "CM_Get_Device_ID_ListA",
        "CM_Get_Device_ID_List_Size_ExW", "CM_Get_Device_ID_List_ExW", "CM_Get_Device_ID_Size", "CM_Get_Device_IDA",
        "CM_Get_Sibling_Ex", "CM_Get_Child_Ex", "CM_Get_First_Log_Conf_Ex", "CM_Get_Next_Log_Conf_Ex",
        "CM_Get_Parent_Ex", "CM_Get_Next_Res_Des", "CM_Get_Res_Des_Data", "CM_Get_Res_Des_Data_Size"};
    plat::Instance lib = plat::module_load("CfgMgr32.DLL");
    if (!lib) return nullptr;
    void* found[16];
    for (size_t i = 0; i < 16; ++i)
        if (!(found[i] = plat::module_symbol(lib, kNames[i]))) {
            plat::module_free(lib);
            return nullptr;
        }
    // The library stays loaded from here on, because the stored pointers lead into its code.
    bound.get_version = reinterpret_cast<cfgmgr::GetVersionFn>(found[0]);
    bound.locate = reinterpret_cast<cfgmgr::LocateDevNodeAFn>(found[1]);
    bound.id_size = reinterpret_cast<cfgmgr::GetDeviceIdSizeFn>(found[6]);
    bound.id = reinterpret_cast<cfgmgr::GetDeviceIdAFn>(found[7]);
    bound.sibling = reinterpret_cast<cfgmgr::GetRelativeExFn>(found[8]);
    bound.child = reinterpret_cast<cfgmgr::GetRelativeExFn>(found[9]);
    done = true;
    return &bound;
}

constexpr const char* kEnumPrefix = "SYSTEM\\CurrentControlSet\\Enum\\";

// Cuts the last component: "A\B\C" gives "A\B", and a path without a backslash gives an empty
// string.
std::string parent_path(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

using hrv::iequal;
using hrv::text_of;

// Both ends count only for ports and memory; for the other types Type and Start decide and End is
// ignored.
bool same_resource(const HrvResource& a, const HrvResource& b) {
    if (a.Type != b.Type || a.Start != b.Start) return false;
    return (a.Type != HrvResource::kPort && a.Type != HrvResource::kMemory) || a.End == b.End;
}

// One equal resource at the same position is enough once name and count agree. Two devices of one
// name with no resources do not match, so both stay in the list.
bool duplicates(const HrvDevice& a, const HrvDevice& b) {
    if (std::strcmp(a.Name, b.Name) != 0) return false;
    const uint32_t n = a.Resources.GetCount();
    if (n != b.Resources.GetCount()) return false;
    for (uint32_t i = 0; i < n; ++i)
        if (same_resource(**a.Resources.At(i), **b.Resources.At(i))) return true;
    return false;
}

const CfgMgr* cm = nullptr;

}  // namespace

CM32HardwareResourceViewer::CM32HardwareResourceViewer() {
    cm = bind_cfgmgr();
    if (!cm) throw HrvError(kTextNoCfgMgr);
    if (cm->get_version() != cfgmgr::kConfigMgVersion) throw HrvError(kTextCfgMgrVersion);
    cfgmgr::DevInst root = 0;
    // Unlike a missing library or a wrong version, a root that cannot be located throws nothing;
    // no node is walked.
    if (cm->locate(&root, nullptr, 0) != cfgmgr::kCrSuccess) return;
    WalkLevel(root);
}

void CM32HardwareResourceViewer::WalkLevel(uint32_t first) {
    // Each level is a loop over siblings; a level's depth is the tree's.
    for (cfgmgr::DevInst node = first;;) {
        uint32_t len = 0;
        if (cm->id_size(&len, node, 0) != cfgmgr::kCrSuccess) return;
        std::vector<char> id;
        bool have_id = false;
        try {
            // The extra byte is for the terminator. If memory runs out here, only this node's own
            // key is skipped; its children and siblings are still visited.
            id.resize(size_t(len) + 1);
            have_id = true;
        } catch (const std::bad_alloc&) {
        }
        if (have_id && cm->id(node, id.data(), len + 1, 0) == cfgmgr::kCrSuccess) {
            id.back() = '\0';
            const std::string path = std::string(kEnumPrefix) + id.data();
            WalkRegistry(plat::kHkeyLocalMachine, path.c_str());
        }
        cfgmgr::DevInst child = 0;
        if (cm->child(&child, node, 0, 0) == cfgmgr::kCrSuccess) WalkLevel(child);
        cfgmgr::DevInst next = 0;
        if (cm->sibling(&next, node, 0, 0) != cfgmgr::kCrSuccess) return;
        node = next;
    }
}

void CM32HardwareResourceViewer::ReadValue(const char* key_path, const char* value_name, const uint8_t*, uint32_t,
                                           uint32_t) {
    const std::string path = key_path ? key_path : "";
    const std::string name = value_name ? value_name : "";
    std::string device_key, fallback;
    if (iequal(name, "AllocConfig") || iequal(name, "BootConfig")) {
        // For a list in "...\Enum\PCI\VEN_X\0\Control" the device key is the path up to "0". The
        // fallback name drops the Enum prefix and the last two components, which leaves
        // "PCI\VEN_X".
        device_key = parent_path(path);
        const size_t prefix = std::strlen(kEnumPrefix);
        std::string below = path.size() > prefix && iequal(path.substr(0, prefix), kEnumPrefix) ? path.substr(prefix) : path;
        fallback = parent_path(parent_path(below));
    } else {
        device_key = parent_path(path);
        plat::HKey key = 0;
        if (device_key.empty() || plat::reg_open_key(plat::kHkeyLocalMachine, device_key.c_str(), &key) != 0) return;
        uint8_t data[kMaxOwnData];
        uint32_t type = 0, len = sizeof data;
        uint32_t rc = plat::reg_query_value(key, "HardwareID", &type, data, &len);
        plat::reg_close_key(key);
        // A HardwareID too long for the buffer still yields a device, only without this fallback
        // name; another error drops it.
        if (rc != 0 && rc != plat::kErrMoreData) return;
        if (rc == 0) {
            fallback = text_of(data, len);
            if (size_t blank = fallback.find(' '); blank != std::string::npos) fallback.resize(blank);
        }
    }
    // A device left over from a read that threw is still owned by current_ and is freed here.
    delete current_;
    current_ = new HrvDevice;
    boot_config_ = false;
    ReadDeviceTree(device_key);
    HrvDevice* device = current_;
    // From here the local pointer owns the device, until it is deleted as a duplicate or handed to
    // Devices.
    current_ = nullptr;
    if (!device->Name[0]) HrvCopyText(device->Name, sizeof device->Name, fallback.c_str());
    for (uint32_t i = 0; i < Devices.GetCount(); ++i)
        if (duplicates(**Devices.At(i), *device)) {
            delete device;
            return;
        }
    hrv::AddOwned(Devices, device);
}

void CM32HardwareResourceViewer::ReadDeviceTree(const std::string& path) {
    plat::HKey key = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, path.c_str(), &key) != 0) return;
    // Subkeys come before the key's own values, so a resource list nearer the device key replaces
    // one found deeper, unless a BootConfig was met first.
    for (uint32_t index = 0;; ++index) {
        char name[kMaxNameChars + 1];
        uint32_t len = sizeof name;
        if (plat::reg_enum_key(key, index, name, &len) != 0) break;
        const std::string sub = path + "\\" + name;
        if (sub.size() <= kMaxPathChars) ReadDeviceTree(sub);
    }
    // Allocated after the recursion, so a deep tree does not hold one buffer per level.
    std::vector<uint8_t> data(kMaxOwnData);
    for (uint32_t index = 0;; ++index) {
        char name[kMaxOwnNameChars + 1];
        uint32_t name_len = sizeof name, type = 0, len = kMaxOwnData;
        if (plat::reg_enum_value(key, index, name, &name_len, &type, data.data(), &len) != 0) break;
        if (type == plat::kRegResourceList) {
            // Once a BootConfig has been taken, later lists of this device are ignored; before
            // that, each list replaces the previous one.
            if (boot_config_) continue;
            current_->Resources.DeleteAll();
            hrv::DecodeResourceList(data.data(), len, current_->Resources, false);
            if (std::strcmp(name, "BootConfig") == 0) boot_config_ = true;
        } else if (type == plat::kRegDword) {
            // A value shorter than four bytes counts as 0; a value of 16 becomes the text "0x10".
            const uint32_t v = len >= 4 ? hrv::le32(data.data()) : 0;
            char text[16];
            std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(v));
            current_->AddString(name, text);
            if (v && iequal(name, "phantom")) current_->IsPhantom = 1;
        } else if (type == plat::kRegSz || type == plat::kRegMultiSz) {
            const std::string value = text_of(data.data(), len);
            current_->AddString(name, value);
            // FriendlyName overwrites the name while DeviceDesc only fills an empty one, so
            // FriendlyName wins in whichever order the two are enumerated.
            if (std::strcmp(name, "FriendlyName") == 0 || (std::strcmp(name, "DeviceDesc") == 0 && !current_->Name[0]))
                HrvCopyText(current_->Name, sizeof current_->Name, value.c_str());
            else if (iequal(name, "Class") && iequal(value, "System"))
                current_->IsMotherboard = 1;
        }
    }
    plat::reg_close_key(key);
}

}  // namespace zvx::devenum
