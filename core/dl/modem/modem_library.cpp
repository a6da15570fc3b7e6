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
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/modules.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

ModemDiagnosticLibrary* g_library = nullptr;

constexpr const char* kRingDevice = "\\\\.\\vn_modem.VXD";
constexpr const char* kRingDriverFile = "vn_modem.vxd";
constexpr uint32_t kRingVersionCode = 0x8001, kRingDriverVersion = 100;
constexpr uint32_t kOpenExisting = 3, kDeleteOnClose = 0x04000000;
constexpr int kPurgeTries = 20;
constexpr uint32_t kLineRate = 56000;
constexpr uint32_t kResultPauseMs = 200;
constexpr size_t kLogCut = 256;
constexpr int kFlushTries = 8;  // "AT"s while a modem keeps talking
constexpr size_t kSkipListMax = 49;
constexpr uint32_t kSettingSize = 80;
constexpr uint32_t kDataCollectionPort = 1;
constexpr const char* kFinalCodes[] = {"CONNECT", "OK", "ERROR", "NO DIALTONE"};

bool has_final_code(const char* reply) {
    for (const char* code : kFinalCodes)
        if (std::strstr(reply, code)) return true;
    return false;
}

// CAPI 2.0's binding: the library, bound by name.
class CIsdn {
public:
    using Installed = uint32_t (*)();
    using Text = uint32_t (*)(char*);
    using Version = uint32_t (*)(uint32_t*, uint32_t*, uint32_t*, uint32_t*);
    using Release = uint32_t (*)(uint32_t);
    ~CIsdn() {
        if (applicationId_ && release_) release_(applicationId_);
        if (loaded_) plat::module_free(library_);
    }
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

ModemDiagnosticLibrary* ModemLibrary() { return g_library; }

int32_t AddModemNode(int32_t name, int32_t description, int32_t parent) {
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kModemCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = name;
    record.DataItem = description;
    record.Parent = parent;
    return AddTestItemEx(sizeof record, record);
}

ModemDiagnosticLibrary::ModemDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                               DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kModemParameterAreaUnits),
      ringDetect_(plat::kInvalidHandle) {
    g_library = this;
}

ModemDiagnosticLibrary::~ModemDiagnosticLibrary() {
    if (g_library == this) g_library = nullptr;
}

std::string ModemDiagnosticLibrary::Text(uint32_t id) const {
    char text[kReplySize] = {};
    LoadModuleString(id, text, sizeof text);
    return text;
}

bool ModemDiagnosticLibrary::Initialize() {
    const bool base = DiagnosticLibrary::Initialize();
    ringDetect_ = plat::kInvalidHandle;
    if (!GetTestingInterface() || GetWindowsVersion() != 1) return base;
    ringDetect_ = plat::device_open(kRingDevice, 0, 0, kOpenExisting, kDeleteOnClose);
    // The 9x family loads a virtual device at its first open.
    if (ringDetect_ == plat::kInvalidHandle) {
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
    if (version != kRingDriverVersion) {
        LogStringResource(IDS_RING_DRIVER_VERSION, kModemAllLevels);
        return false;
    }
    return base;
}

bool ModemDiagnosticLibrary::Uninitialize() {
    if (ringDetect_ != plat::kInvalidHandle) plat::device_close(ringDetect_);
    ringDetect_ = plat::kInvalidHandle;
    if (ringModule_) plat::module_free(ringModule_);
    ringModule_ = 0;
    return DiagnosticLibrary::Uninitialize();
}

bool ModemDiagnosticLibrary::Identify() {
    if (!DiagnosticLibrary::Identify() || !LockTestParameterArea()) return false;
    rootRegistered_ = false;
    modemCount_ = 0;
    bool result = ScanComPorts();
    result = IdentifyIsdn() && result;
    UnlockTestParameterArea();
    return result;
}

int32_t ModemDiagnosticLibrary::RootNode() {
    if (!rootRegistered_) {
        rootIndex_ = AddModemNode(AddModuleMessage(IDS_MODEMS, nullptr), 0, -1);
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
        for (std::string w; words >> w && skip.size() < kSkipListMax;) {
            const int n = std::atoi(w.c_str());
            if (n == 0) break;  // a piece that is no number ends the list
            skip.push_back(n);
        }
    }
    bool result = true;
    char line[kReplySize];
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
        plat::comm_get_state(port, &dcb);
        dcb.dtr_control = plat::kDtrEnable;
        dcb.baud = 19200;
        dcb.data_bits = 8;
        dcb.parity = 0;
        dcb.stop_bits = 0;
        plat::comm_set_state(port, dcb);
        plat::comm_set_timeouts(port, {0xFFFFFFFFu, 0xFFFFFFFFu, 500, 500, 500});
        plat::sleep_ms(500);
        char reply[kReplySize] = {};
        SendModemCommand(this, port, "ATQ0V1\r\n", reply, 500, kReplySize - 1, true);
        if (!std::strstr(reply, "OK")) {
            log(IDS_NO_MODEM, n);
            plat::comm_close(port);
            continue;
        }
        log(IDS_MODEM_FOUND, n);
        OutputDebugStringW95("!!! GetModemID\n");
        const uint16_t model = GetModemID(this, port);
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
            const bool ownName = strcasestr(ati4, "fax") || strcasestr(ati4, "modem");
            char text[kReplySize];
            std::snprintf(text, sizeof text, "%s", ownName ? ati4 : ati3);
            StripCarriageReturnsAndLineFeeds(text, int32_t(std::strlen(text)));
            description = text;
        } else {
            description = Text(ModemModelRowOf(model).nameId).substr(0, 300);
        }
        auto* device = new ModemDevice(title.c_str(), description.c_str(), keyword.c_str(), id, this, parent, model);
        SetDevice(device, id);
        if (GetDevice(id) == device) {
            device->SetRingDetectHandle(ringDetect_);
            device->SetPortHandle(port);
            device->SetPortNumber(uint16_t(n));
            device->SetErrorFamily(kModemErrorFamily);
            device->SetPortTimeouts(500, 100, 100, 500, 500);
            OutputDebugStringW95("!!! DumpModelString\n");
            DumpModelString(this, device);
            if (model != kUnknownModel) {
                OutputDebugStringW95("!!! DumpBaudRate\n");
                DumpBaudRate(this, device->GetMaxRate(), id);
            }
            OutputDebugStringW95("!!! DumpPortString\n");
            DumpPortString(this, n, id);
            if (factory) {
                OutputDebugStringW95("!!! DumpModemVariant\n");
                DumpModemVariant(this, device, id);
            }
            OutputDebugStringW95("!!! DumpFirmwareString\n");
            DumpFirmwareString(this, device, id);
            AddInspectBlankLines(kModemCategory, false, 1);
            result = device->Identify();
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
    const std::string section = "Modem " + std::to_string(modemCount_);
    SaveCfgVerificationItemEx(section.c_str(), "Type", manufacturer);
    uint32_t capiMajor = 0, capiMinor = 0, makerMajor = 0, makerMinor = 0;
    if (isdn.GetVersion(&capiMajor, &capiMinor, &makerMajor, &makerMinor) != 0) return result;
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u", capiMajor, capiMinor);
    AddModemNode(AddModuleMessage(IDS_CAPI_VERSION, nullptr), int32_t(AddMsgEx(text)), device->GetRecordIndex());
    std::snprintf(text, sizeof text, "%u.%u", makerMajor, makerMinor);
    AddModemNode(AddModuleMessage(IDS_MFG_VERSION, nullptr), int32_t(AddMsgEx(text)), device->GetRecordIndex());
    return result;
}

// ---- the AT command exchange ----------------------------------------------------------

void SetPortRate(plat::CommHandle port, uint32_t baud) {
    plat::CommDcb dcb;
    plat::comm_get_state(port, &dcb);
    dcb.baud = baud;
    dcb.data_bits = 8;
    dcb.parity = 0;
    dcb.stop_bits = 0;
    plat::comm_set_state(port, dcb);
}

uint32_t SendModemCommand(ModemDiagnosticLibrary* library, plat::CommHandle port, const char* command, char* reply,
                          uint16_t timeoutMs, uint32_t maxReply, bool stopAtResult) {
    uint32_t errors = 0, queued = 0;
    plat::comm_clear_error(port, &errors, &queued);
    for (int i = 0; i < kPurgeTries && queued; ++i) {
        plat::comm_purge(port, plat::kPurgeTxClear | plat::kPurgeRxClear);
        plat::comm_clear_error(port, &errors, &queued);
    }
    SetPortRate(port, kLineRate);
    uint32_t written = 0;
    plat::comm_write(port, command, uint32_t(std::strlen(command)), &written);
    char line[kReplySize];
    if (library) {
        std::snprintf(line, sizeof line, library->Text(IDS_MODEM_COMMAND).c_str(), command);
        library->LogMessage(line, kModemLogMask);
        OutputDebugStringW95("%s", line);
    }
    uint32_t length = 0;
    reply[0] = '\0';
    plat::comm_clear_error(port, &errors, &queued);
    const uint64_t deadline = plat::tick_count64() + timeoutMs;
    while (plat::tick_count64() < deadline && queued < maxReply) {
        plat::comm_clear_error(port, &errors, &queued);
        if (stopAtResult && queued && length < maxReply) {
            uint32_t got = 0;
            plat::comm_read(port, reply + length, 1, &got);
            length += got;
            reply[length] = '\0';
            if (has_final_code(reply)) {
                plat::sleep_ms(kResultPauseMs);
                break;
            }
            if (got) continue;
        }
        DelayMilli(1);
    }
    plat::comm_clear_error(port, &errors, &queued);
    uint32_t got = 0;
    const uint32_t room = maxReply > length ? maxReply - length : 0;
    if (room) plat::comm_read(port, reply + length, std::min(queued, room), &got);
    length += got;
    reply[length] = '\0';
    if (library) {
        std::snprintf(line, sizeof line, library->Text(IDS_MODEM_RESPONSE).c_str(), reply);
        line[kLogCut] = '\0';
        library->LogMessage(line, kModemLogMask);
        OutputDebugStringW95("[%u chars read] %s", got, line);
    }
    return length;
}

void FlushModem(ModemDiagnosticLibrary* library, plat::CommHandle port) {
    char reply[kReplySize] = {};
    SendModemCommand(library, port, "ATE0Q0V1\r\n", reply, 500, kReplySize - 1, false);
    for (int i = 0; i < kFlushTries && std::strlen(reply) > 10; ++i)
        SendModemCommand(library, port, "AT\r\n", reply, 500, 80, false);
}

void HangUpModem(plat::CommHandle port) {
    char reply[16] = {};
    DelayMilli(2000);
    SendModemCommand(ModemLibrary(), port, "+++", reply, 3000, 14, true);
    DelayMilli(2000);
    SendModemCommand(ModemLibrary(), port, "ATH\r\n", reply, 2000, 14, true);
    DelayMilli(2000);
    SendModemCommand(ModemLibrary(), port, "ATZ\r\n", reply, 1000, 14, true);
}
