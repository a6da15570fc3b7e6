/*
 * Finds the modems and the ISDN adapter of a machine and registers devices and inventory entries
 * for them. Identify scans the COM ports first and then asks the CAPI library for an adapter; both
 * share the root node, made when first needed, and the counter that numbers titles, keywords and
 * configuration sections. The Dump methods write under the number counted last, so they must run
 * before the next device is counted. Initialize opens the ring-detect driver whose handle the
 * modem devices are given, and Uninitialize closes it.
 */
#include "modem_library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <vector>

#include "dl_module.h"
#include "modem_device.h"
#include "modem_port.h"
#include "modem_roster.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/modules.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr const char* kRingDevice = "\\\\.\\vn_modem.VXD";
constexpr const char* kRingDriverFile = "vn_modem.vxd";
constexpr uint32_t kRingVersionCode = 0x8001, kRingDriverVersion = 100;
constexpr uint32_t kOpenExisting = 3, kDeleteOnClose = 0x04000000;
constexpr size_t kSkipListMax = 49;
constexpr uint32_t kSettingSize = 80;
constexpr uint32_t kDataCollectionPort = 1;

// Drops the CR and LF that come before a modem's reply text and stops at a blank, a printable
// character or the end. The cast matters: where char is signed, bytes above 0x7F would be negative
// and would be skipped as well.
const char* skip_below_blank(const char* s) {
    while (*s && static_cast<unsigned char>(*s) < ' ') ++s;
    return s;
}

// CAPI 2.0's binding: the library, bound by name.
class CIsdn {
public:
    using Installed = uint32_t (*)();
    using Text = uint32_t (*)(char*);
    using Version = uint32_t (*)(uint32_t*, uint32_t*, uint32_t*, uint32_t*);
    using Release = uint32_t (*)(uint32_t);
    // Only a library this object loaded itself is freed; one found already in the process belongs
    // to whoever loaded it.
    ~CIsdn() {
        if (applicationId_ && release_) release_(applicationId_);
        if (loaded_) plat::module_free(library_);
    }
    // Returns 0 when CAPI can be used, 1 when there is no library and 2 when CAPI_INSTALLED is
    // absent or reports anything but 0, its success value. The other entry points may still be
    // null after a 0, so their users test them.
    int Open() {
        applicationId_ = 0;
        library_ = plat::module_find(kName);
        if (!library_) library_ = plat::module_load(kName), loaded_ = library_ != 0;
        if (!library_) return 1;
        auto installed = reinterpret_cast<Installed>(plat::module_symbol(library_, "CAPI_INSTALLED"));
        if (!installed || installed() != 0) return 2;
        manufacturer_ = reinterpret_cast<Text>(plat::module_symbol(library_, "CAPI_GET_MANUFACTURER"));
        serial_ = reinterpret_cast<Text>(plat::module_symbol(library_, "CAPI_GET_SERIAL_NUMBER"));
        version_ = reinterpret_cast<Version>(plat::module_symbol(library_, "CAPI_GET_VERSION"));
        release_ = reinterpret_cast<Release>(plat::module_symbol(library_, "CAPI_RELEASE"));
        return 0;
    }
    // A missing entry point gives 0xFFFF, which callers treat like any other nonzero CAPI error.
    uint16_t GetManufacturer(char* text) { return manufacturer_ ? uint16_t(manufacturer_(text)) : 0xFFFF; }
    uint16_t GetVersion(uint32_t* a, uint32_t* b, uint32_t* c, uint32_t* d) {
        return version_ ? uint16_t(version_(a, b, c, d)) : 0xFFFF;
    }

private:
    static constexpr const char* kName = "CAPI2032.DLL";
    plat::Instance library_ = 0;
    bool loaded_ = false;
    uint16_t applicationId_ = 0;
    Text manufacturer_ = nullptr, serial_ = nullptr;
    Version version_ = nullptr;
    Release release_ = nullptr;
};

}  // namespace

ModemDiagnosticLibrary::ModemDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                               DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kModemParameterAreaUnits),
      ringDetect_(plat::kInvalidHandle) {}

std::string ModemDiagnosticLibrary::Text(uint32_t id) const { return ModemText(*this, id); }

bool ModemDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    ringDetect_ = plat::kInvalidHandle;
    // The ring driver is needed only under the testing interface on Windows version 1. Elsewhere
    // the handle stays invalid and that is no error.
    if (!GetTestingInterface() || GetWindowsVersion() != 1) return base;
    ringDetect_ = plat::device_open(kRingDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    // The 9x family loads a virtual device at its first open.
    if (ringDetect_ == plat::kInvalidHandle) {
        // The module stays loaded after the second open, and Uninitialize frees it.
        ringModule_ = plat::module_load(kRingDriverFile);
        if (ringModule_) ringDetect_ = plat::device_open(kRingDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    }
    if (ringDetect_ == plat::kInvalidHandle) {
        LogStringResource(IDS_NO_RING_DRIVER, kModemAllLevels);
        return false;
    }
    uint32_t version = 0, got = 0;
    if (!plat::device_control(ringDetect_, kRingVersionCode, nullptr, 0, &version, sizeof version, &got)) {
        LogStringResource(IDS_RING_DRIVER_FAILED, kModemAllLevels);
        return false;
    }
    // Only this exact version is accepted, neither older nor newer. The handle stays open on
    // failure until Uninitialize closes it.
    if (version != kRingDriverVersion) {
        LogStringResource(IDS_RING_DRIVER_VERSION, kModemAllLevels);
        return false;
    }
    return base;
}

bool ModemDiagnosticLibrary::Uninitialize() {
    // The device is closed before the module that may provide it is freed. Resetting both members
    // makes a second call harmless to them.
    if (ringDetect_ != plat::kInvalidHandle) plat::device_close(ringDetect_);
    ringDetect_ = plat::kInvalidHandle;
    if (ringModule_) plat::module_free(ringModule_);
    ringModule_ = 0;
    return DiagnosticLibrary::Uninitialize();
}

bool ModemDiagnosticLibrary::Identify() {
    if (!DiagnosticLibrary::Identify() || !LockTestParameterArea()) return false;
    // A repeated Identify starts over: a new root node is made on demand and numbering begins
    // again at 1.
    rootRegistered_ = false;
    modemCount_ = 0;
    bool result = ScanComPorts();
    // The call stands on the left of && so that the adapter is looked for even when the port scan
    // has failed.
    result = IdentifyIsdn() && result;
    UnlockTestParameterArea();
    return result;
}

int32_t ModemDiagnosticLibrary::RootNode() {
    // Created on first use, so a machine with neither modem nor adapter gets no empty group in the
    // tree.
    if (!rootRegistered_) {
        rootIndex_ = AddGroupNode(kModemCategory, AddModuleMessage(IDS_MODEMS, nullptr));
        rootRegistered_ = true;
    }
    return rootIndex_;
}

bool ModemDiagnosticLibrary::ScanComPorts() {
    const bool factory = GetTestingInterface();
    char setting[kSettingSize + 1] = {};
    int first = 1;
    if (factory && GetSavedZVXItemEx("Modem", "SkipCom1", setting, kSettingSize) && std::strcmp(setting, "1") == 0)
        first = 2;
    std::vector<int> skip;
    setting[0] = '\0';
    if (factory && GetSavedZVXItemEx("Modem", "SkipComPort", setting, kSettingSize)) {
        std::istringstream words(setting);
        // The setting is a list of port numbers parted by white space: "3 5 x 7" skips COM3 and
        // COM5, then stops at x, so COM7 is still scanned.
        for (std::string w; words >> w && skip.size() < kSkipListMax;) {
            const int n = std::atoi(w.c_str());
            if (n == 0) break;  // a piece that is no number ends the list
            skip.push_back(n);
        }
    }
    bool result = true;
    char line[kReplySize];
    // The message texts are printf formats that take the port number, so a text used here may hold
    // one integer conversion and no other.
    auto log = [&](uint32_t id, int n) {
        std::snprintf(line, sizeof line, Text(id).c_str(), n);
        LogMessage(line, kModemLogMask);
        OutputDebugStringW95("%s\n", line);
    };
    for (int n = first; n <= kModemLastPort; ++n) {
        if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
        log(IDS_CHECKING_COM, n);
        if (GetPortAvailability(kDataCollectionPort, n) == 1) {
            log(IDS_COM_UNAVAILABLE, n);
            continue;
        }
        log(IDS_COM_AVAILABLE, n);
        char name[24];
        // Windows opens COM10 and above only by the device-path form, which also works for the
        // lower ports.
        std::snprintf(name, sizeof name, "\\\\.\\COM%d", n);
        // The console's port and one another program holds do not open.
        plat::CommHandle port = plat::comm_open(name);
        if (!port) {
            log(IDS_COM_INVALID, n);
            continue;
        }
        uint32_t status = 0;
        if (!plat::comm_modem_status(port, &status)) {
            plat::comm_close(port);
            continue;
        }
        log(IDS_COM_VALID, n);
        plat::CommDcb dcb;
        // The state is read first so that the fields not set below keep the port's own values.
        plat::comm_get_state(port, &dcb);
        dcb.dtr_control = plat::kDtrEnable;
        dcb.baud = 19200;
        dcb.data_bits = 8;
        dcb.parity = 0;
        dcb.stop_bits = 0;
        plat::comm_set_state(port, dcb);
        // In Win32 an all-ones interval and multiplier with a finite constant is a special case: a
        // read returns at once with what has arrived, or else waits up to the constant, here 500
        // ms, for the first byte.
        plat::comm_set_timeouts(port, {0xFFFFFFFFu, 0xFFFFFFFFu, 500, 500, 500});
        plat::sleep_ms(500);
        char reply[kReplySize] = {};
        // Q0 turns result codes on and V1 makes them words. Without V1 a modem could answer with
        // the digit 0, and the search for OK below would take the port for empty.
        SendModemCommand(this, port, "ATQ0V1\r\n", reply, 500, kReplySize - 1, true);
        if (!std::strstr(reply, "OK")) {
            log(IDS_NO_MODEM, n);
            plat::comm_close(port);
            continue;
        }
        log(IDS_MODEM_FOUND, n);
        OutputDebugStringW95("!!! GetModemID\n");
        const uint16_t model = GetModemID(*this, port, replies_);
        const int32_t parent = RootNode();
        const int32_t id = GetNextDeviceId();
        if (id < 0) {
            plat::comm_close(port);
            continue;
        }
        ++modemCount_;
        const std::string title = (Text(IDS_MODEM) + std::to_string(modemCount_)).substr(0, 89);
        const std::string keyword = (Text(IDS_KEY_MODEM) + std::to_string(modemCount_)).substr(0, kDLDeviceKeywordSize - 1);
        std::string description;
        if (model == kUnknownModel) {
            // GetModemID gives the unknown model only after asking for all four replies, so both
            // texts belong to this modem. ATI4 is preferred when it mentions fax or modem in any
            // letter case; otherwise ATI3 describes the device.
            const bool ownName = strcasestr(replies_.ati4, "fax") || strcasestr(replies_.ati4, "modem");
            char text[kReplySize];
            std::snprintf(text, sizeof text, "%s", ownName ? replies_.ati4 : replies_.ati3);
            StripCarriageReturnsAndLineFeeds(text, int32_t(std::strlen(text)));
            description = text;
        } else {
            description = Text(ModemModelRowOf(model).nameId).substr(0, 300);
        }
        auto* device = new ModemDevice(title.c_str(), description.c_str(), keyword.c_str(), id, this, parent, model,
                                       kModemTests);
        SetDevice(device, id);
        // The setup and inventory go ahead only if the library really holds this device under the
        // id.
        if (GetDevice(id) == device) {
            device->SetRingDetectHandle(ringDetect_);
            // The handle must be set before the timeouts, which are applied through it, and before
            // the variant and firmware dumps, which send commands on it.
            device->SetPortHandle(port);
            device->SetPortNumber(uint16_t(n));
            device->SetErrorFamily(kModemErrorFamily);
            // These replace the scan's read timeouts. By the Win32 rule a read of 10 bytes may now
            // take 10 * 100 + 100 = 1100 ms in total, and a gap of 500 ms between bytes ends it.
            device->SetPortTimeouts(500, 100, 100, 500, 500);
            OutputDebugStringW95("!!! DumpModelString\n");
            DumpModelString(device);
            if (model != kUnknownModel) {
                OutputDebugStringW95("!!! DumpBaudRate\n");
                DumpBaudRate(device->GetMaxRate(), id);
            }
            OutputDebugStringW95("!!! DumpPortString\n");
            DumpPortString(n, id);
            if (factory) {
                OutputDebugStringW95("!!! DumpModemVariant\n");
                DumpModemVariant(device);
            }
            OutputDebugStringW95("!!! DumpFirmwareString\n");
            DumpFirmwareString(device);
            AddInspectBlankLines(kModemCategory, false, 1);
            result = device->Identify();
            // Cleared because the scan closes the port itself just below; the device's destructor
            // would otherwise close the same handle again.
            device->SetPortHandle(0);
        }
        plat::comm_close(port);
    }
    return result;
}

bool ModemDiagnosticLibrary::IdentifyIsdn() {
    bool result = true;
    CIsdn isdn;
    char manufacturer[92] = {};
    // No CAPI library, an error or a blank manufacturer just means there is no adapter, so the
    // result stays true.
    if (isdn.Open() != 0 || isdn.GetManufacturer(manufacturer) != 0 || !manufacturer[0]) return result;
    const int32_t parent = RootNode();
    const int32_t id = GetNextDeviceId();
    ++modemCount_;
    if (id < 0) return result;
    const std::string title = Text(IDS_MODEM) + std::to_string(modemCount_);
    const std::string keyword = (Text(IDS_KEY_ISDN) + std::to_string(modemCount_)).substr(0, kDLDeviceKeywordSize - 1);
    auto* device = new IsdnDevice(title.c_str(), manufacturer, keyword.c_str(), id, this, parent);
    SetDevice(device, id);
    if (GetDevice(id) != device) return result;
    device->SetErrorFamily(kIsdnErrorFamily);
    result = device->Identify();
    // Adapters share the modems' counter: after two modems the adapter is written under "Modem 3".
    const std::string section = "Modem " + std::to_string(modemCount_);
    SaveCfgVerificationItemEx(section.c_str(), "Type", manufacturer);
    uint32_t capiMajor = 0, capiMinor = 0, makerMajor = 0, makerMinor = 0;
    // Without a version the adapter remains registered; it only lacks the two version nodes.
    if (isdn.GetVersion(&capiMajor, &capiMinor, &makerMajor, &makerMinor) != 0) return result;
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u", capiMajor, capiMinor);
    AddGroupNode(kModemCategory, AddModuleMessage(IDS_CAPI_VERSION, nullptr), device->GetRecordIndex(), AddMsgEx(text));
    std::snprintf(text, sizeof text, "%u.%u", makerMajor, makerMinor);
    AddGroupNode(kModemCategory, AddModuleMessage(IDS_MFG_VERSION, nullptr), device->GetRecordIndex(), AddMsgEx(text));
    return result;
}

// ---- inventory --------------------------------------------------------------------------

std::string ModemDiagnosticLibrary::Section() const { return "Modem " + std::to_string(modemCount_); }

void ModemDiagnosticLibrary::DumpModelString(ModemDevice* device) {
    // Read back from the device, since its constructor replaces the description it was given with
    // the row's name when the model is known.
    const std::string text = std::string(GetMsgEx(device->GetDescriptionHandle())).substr(0, 79);
    SaveCfgVerificationItemEx(Section().c_str(), "Type", text.c_str());
    AddInspectItemIdText(kModemCategory, false, IDS_MODEM, text.c_str(), 0);
}

void ModemDiagnosticLibrary::DumpBaudRate(uint32_t rate, int32_t deviceId) {
    const std::string text = std::to_string(rate);
    AddInspectItemIdText(kModemCategory, false, IDS_BAUD, text.c_str(), 0);
    if (DiagnosticDevice* d = GetDevice(deviceId))
        // The node's name without a colon: the tree puts one between name and value.
        AddGroupNode(kModemCategory, AddModuleMessage(IDS_BAUD, nullptr), d->GetRecordIndex(), AddMsgEx(text.c_str()));
}

void ModemDiagnosticLibrary::DumpPortString(int32_t port, int32_t deviceId) {
    char text[80];
    std::snprintf(text, sizeof text, Text(IDS_COM_N).c_str(), port);
    AddInspectItemIdText(kModemCategory, false, IDS_PORT, text, 0);
    if (DiagnosticDevice* d = GetDevice(deviceId))
        AddGroupNode(kModemCategory, AddModuleMessage(IDS_PORT, nullptr), d->GetRecordIndex(), AddMsgEx(text));
    // The configuration value is a prefix with the number appended, while the text shown above
    // comes from a format string, so the two may differ.
    const std::string value = (Text(IDS_COM) + std::to_string(port)).substr(0, 79);
    SaveCfgVerificationItemEx(Section().c_str(), "Port", value.c_str());
}

uint32_t ModemDiagnosticLibrary::GetModemVariant(ModemDevice* device) {
    // Static to keep 3000 bytes off the stack. The buffer is shared by all calls, so two must not
    // run at once.
    static char reply[3000];
    SendModemCommand(this, device->GetPortHandle(), "ATI5\r\n\r\n", reply, 1000, 2999, false);
    OutputDebugStringW95(" - passed ATI5 - \r\n");
    FlushModem(this, device->GetPortHandle());
    OutputDebugStringW95(" - passed FlushModem - \r\n");
    // A country code in the reply decides: ",0E" gives text 2401. With no known code the model
    // row's default variant is used.
    return VariantFromReply(reply, device->GetDefaultVariant());
}

void ModemDiagnosticLibrary::DumpModemVariant(ModemDevice* device) {
    const std::string section = Section();
    const std::string variant = Text(GetModemVariant(device)).substr(0, 80);
    SaveCfgVerificationItemEx(section.c_str(), "Variant", variant.c_str());
    char reply[kReplySize] = {};
    SendModemCommand(this, device->GetPortHandle(), "ATI9\r\n", reply, 1000, kReplySize - 1, false);
    FlushModem(this, device->GetPortHandle());
    SaveCfgVerificationItemEx(section.c_str(), "ATI9", skip_below_blank(reply));
    SaveCfgVerificationItemEx(section.c_str(), "ATI4", skip_below_blank(replies_.ati4));
}

void ModemDiagnosticLibrary::DumpFirmwareString(ModemDevice* device) {
    char reply[kReplySize] = {};
    SendModemCommand(this, device->GetPortHandle(), device->GetCommand(kSlotFirmware), reply, 500, 80, false);
    std::string firmware;
    // FirmwareFromReply fills the string even when it returns false, but then with the raw reply,
    // so nothing is recorded.
    if (!FirmwareFromReply(*this, reply, &firmware)) return;
    SaveCfgVerificationItemEx(Section().c_str(), "Firmware", firmware.c_str());
    AddGroupNode(kModemCategory, AddModuleMessage(IDS_FIRMWARE, nullptr), device->GetRecordIndex(),
                 AddMsgEx(firmware.c_str()));
    AddInspectItemIdText(kModemCategory, false, IDS_FIRMWARE, firmware.c_str(), 0);
}
