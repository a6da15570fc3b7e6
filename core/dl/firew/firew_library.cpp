/*
 * Finds the machine's OHCI 1394 controllers and makes a numbered device with tests for each.
 * Identify holds the test parameter area locked while FindAdapters asks FindOhci for controller 0,
 * 1, 2 and so on until none is left. The list of bound controllers is preferred to a PCI search
 * where the system provides one.
 */
#include "firew_library.h"

#include <cstdio>
#include <string>
#include <vector>

#include "firew_adapter.h"
#include "firew_ids.h"
#include "firew_roster.h"
#include "platform/machine.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kParameterUnits = 16;
constexpr uint16_t kMakerVendorId = 0x1D5A, kMakerSecondVendorId = 0x1D5B;

struct VendorName {
    uint16_t id;
    const char* name;
};
constexpr VendorName kVendors[] = {
    {kMakerVendorId, "Vastel 1394 Host Controller"},   {kMakerSecondVendorId, "Vastel 1394 Host Controller"},
    {0x104C, "Texas Instruments 1394 Host Controller"}, {0x1106, "VIA 1394 Host Controller"},
    {0x9004, "Adaptec 1394 Host Controller"},          {0x9005, "Adaptec 1394 Host Controller"},
};

bool is_ohci(uint16_t location) {
    uint32_t classCode = 0;
    // The register at offset 8 has the revision in its low byte, so 0x0C001004 becomes 0x0C0010
    // after the shift.
    return Zvx_PCIReadLong(location, 8, &classCode) == ZVX_PCI_SUCCESSFUL && classCode >> 8 == kOhciClassCode;
}

// The controllers the machine's system has bound where it lists them (the
// host's FireWire stack), else the PCI functions of the class. The class
// search ignores the programming interface: an adapter without the OHCI
// interface is not one this module can drive.
bool FindOhci(uint16_t index, uint16_t* location) {
    std::vector<uint16_t> bound;
    // If the system provides this list it is final: even when it has no match, the PCI search
    // below is not tried.
    if (plat::machine().firewire_controllers(&bound)) {
        uint16_t found = 0;
        for (uint16_t l : bound)
            if (is_ohci(l) && found++ == index) {
                *location = l;
                return true;
            }
        return false;
    }
    // Here i counts the functions of the class and found only those with the OHCI interface. If
    // the second of three functions is not OHCI, index 1 gives the third.
    for (uint16_t i = 0, found = 0; Zvx_PCIClassCodeSearch(kOhciClassCode, i, location) == ZVX_PCI_SUCCESSFUL; ++i) {
        if (!is_ohci(*location)) continue;
        if (found++ == index) return true;
    }
    return false;
}

// The adapter name of a PCI vendor id; null when the module has none.
const char* vendor_name(uint16_t vendor) {
    for (const VendorName& v : kVendors)
        if (v.id == vendor) return v.name;
    return nullptr;
}

}  // namespace

FirewireDiagnosticLibrary::FirewireDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                                     DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kParameterUnits) {}

bool FirewireDiagnosticLibrary::Identify() {
    // The lock is tried only after the base identification succeeds, and a failed lock leaves
    // nothing to unlock.
    if (!DiagnosticLibrary::Identify() || !LockTestParameterArea()) return false;
    // The result is kept so that the area is unlocked on every way out of FindAdapters.
    const bool result = FindAdapters();
    UnlockTestParameterArea();
    return result;
}

bool FirewireDiagnosticLibrary::FindAdapters() {
    uint16_t location = 0;
    // A machine without a controller is a success and gets no empty group node.
    if (!FindOhci(0, &location)) return true;
    const int32_t root = AddGroupNode(kFirewCategory, AddModuleMessage(IDS_FW_DEVICES, nullptr));
    bool result = true;
    for (uint16_t i = 0; FindOhci(i, &location); ++i) {
        uint16_t vendor = 0;
        Zvx_PCIReadWord(location, 0, &vendor);
        char description[kDLNameSize], text[kDLNameSize], title[kDLNameSize], keyword[kDLNameSize];
        // A vendor outside the table gets the module's general adapter name.
        if (const char* name = vendor_name(vendor)) std::snprintf(description, sizeof description, "%s", name);
        else LoadModuleString(IDS_FW_HOST_ADAPTER, description, sizeof description);
        LoadModuleString(IDS_FW_ADAPTER, text, sizeof text);
        // Numbers shown to the user start at 1, so index 0 gives the title ending in 1.
        std::snprintf(title, sizeof title, "%s%u", text, i + 1u);
        LoadModuleString(IDS_FW_KEYWORD, text, sizeof text);
        std::snprintf(keyword, sizeof keyword, "%s%u", text, i + 1u);
        const int32_t id = GetNextDeviceId();
        // Without a device id the search stops and fails; adapters handled in earlier passes are
        // not undone.
        if (id < 0) return false;
        auto* adapter = new FirewireAdapter(title, description, keyword, id, this, root, kFirewireAdapterTests);
        SetDevice(adapter, id);
        SaveCfgVerificationItemEx(title, "Model", description);
        // The location is set before Identify attaches the tests, which reach the controller
        // through it.
        adapter->SetAdapter(static_cast<uint8_t>(i), location);
        // Identify stands first, so an earlier failure does not keep later adapters from being
        // identified.
        result = adapter->Identify() && result;
    }
    return result;
}
