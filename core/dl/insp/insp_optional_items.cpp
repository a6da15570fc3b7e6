/*
 * Finds devices in the registry list that need a configuration-verification item and writes one
 * for each match. A first pass over the devices applies two built-in rules, for a power supply and
 * a security card. A second pass reads the sections of the rule file and tries each usable one
 * against the same devices. Both passes use one device count taken at the start.
 */
#include "insp_optional_items.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvx_util.h"

namespace insp {
namespace {

constexpr uint32_t kValueSize = 1024;
constexpr uint32_t kSectionListSize = 32768;

constexpr const char* kUpsDescription = "PowerWare UPS";
// The maker's security accelerator card: its driver's description begins
// with the prefix, its registry class is the class name.
constexpr const char* kSecurityCardDriverPrefix = "Vastel Security Accelerator";
constexpr const char* kSecurityCardClass = "Cryptography";
constexpr const char* kSecurityCardProduct = "Vastel Security PCI Expansion Card";
constexpr const char* kSecurityCardSection = "Security PCI Expansion Card";

// Returns false and leaves out untouched when the device lacks the value, so callers can skip it.
bool device_text(uint32_t device, const char* name, std::string* out) {
    char value[kValueSize] = {};
    if (!GetRegKeyString(device, sizeof value, name, value)) return false;
    value[kValueSize - 1] = '\0';
    *out = value;
    return true;
}

std::string rule_value(const std::string& section, const char* key) {
    char value[kValueSize] = {};
    ReadIniString(section.c_str(), key, "", value, sizeof value, kRegistryRuleFile);
    value[kValueSize - 1] = '\0';
    return value;
}

std::vector<std::string> rule_sections() {
    std::vector<char> list(kSectionListSize, '\0');
    ReadIniString(nullptr, nullptr, "", list.data(), kSectionListSize, kRegistryRuleFile);
    // The list is a run of names, each ended by a zero byte, with an empty name as its end.
    // Forcing the last two bytes to zero makes the walk below stop inside the buffer even when the
    // list fills it.
    list.back() = list[kSectionListSize - 2] = '\0';
    std::vector<std::string> out;
    for (const char* p = list.data(); *p; p += std::strlen(p) + 1) out.emplace_back(p);
    return out;
}

}  // namespace

void add_optional_devices(ItemSink& sink) {
    const uint32_t count = GetRegDeviceCount();
    for (uint32_t d = 0; d < count; ++d) {
        std::string description, cls;
        if (!device_text(d, "DeviceDesc", &description) || !device_text(d, "Class", &cls)) continue;
        // The built-in rules ignore case, while the file's rules below compare exactly.
        if (strcasecmp(description.c_str(), kUpsDescription) == 0) {
            sink.verification(cls, "Type", description);
        } else if (strncasecmp(description.c_str(), kSecurityCardDriverPrefix, std::strlen(kSecurityCardDriverPrefix)) == 0 &&
                   strcasecmp(cls.c_str(), kSecurityCardClass) == 0) {
            sink.verification(kSecurityCardSection, "Type", kSecurityCardProduct);
        }
    }
    for (const std::string& section : rule_sections()) {
        const std::string cls = rule_value(section, "Class");
        const std::string description = rule_value(section, "DeviceDesc");
        const std::string type = rule_value(section, "Type");
        // A section needs a Type to report and at least one condition; with neither Class nor
        // DeviceDesc it would match every device.
        if (type.empty() || (cls.empty() && description.empty())) continue;
        for (uint32_t d = 0; d < count; ++d) {
            std::string value;
            // An empty condition is not tested, and the device value is read only for a condition
            // that is set. Two matching devices give two items.
            if (!cls.empty() && !(device_text(d, "Class", &value) && value == cls)) continue;
            if (!description.empty() && !(device_text(d, "DeviceDesc", &value) && value == description)) continue;
            sink.verification(section, "Type", type);
        }
    }
}

}  // namespace insp
