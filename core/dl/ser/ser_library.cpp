/*
 * Finds the machine's serial and infrared ports, makes a SerialPort device for the ones to be
 * tested, and writes inventory lines, port records and configuration items on the way. Identify
 * holds the test parameter area locked while IdentifyPorts goes through the infrared devices by
 * class, then the PCI cards, then the COM numbers. The base addresses come from the lookups in
 * ser_lookup, which decide with the modem probe and a trial open whether a COM number becomes a
 * device. CreatePort makes the device in all three cases, under a keyword from UniqueKeyword,
 * whose set starts empty at each identification.
 */
#include "ser_library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "dl_module.h"
#include "dl_text.h"
#include "ntpci.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/registry.h"
#include "ser_device.h"
#include "ser_ids.h"
#include "ser_lookup.h"
#include "ser_roster.h"
#include "superio.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// The system error for a port another program holds open; it has to be read right after comm_open,
// before another call can replace it.
constexpr uint32_t kErrorAccessDenied = 5;
constexpr size_t kSkipListMax = 49;
constexpr uint32_t kSettingSize = 80;
constexpr size_t kTitleChars = 79;
constexpr uint32_t kDataCollectionPort = 1;
// Q0 turns result codes on, V1 gives them as words and E0 stops the echo, so a modem answers with
// the text "OK" that ProbeModem looks for.
constexpr const char* kModemProbe = "ATQ0V1E0\r\n";
// The reply limit must stay below the reply size: SendModemCommand puts a terminator after the
// last byte read.
constexpr uint32_t kModemWaitMs = 500, kModemReplyLimit = 20, kModemReplySize = 80;
constexpr int kPurgeTries = 20;

// The four customary PC addresses. Base 0, meaning no UART was found, is refused here too.
bool accepted_base(uint32_t base) { return base == 0x3F8 || base == 0x2F8 || base == 0x3E8 || base == 0x2E8; }

// The two multiport card families and what their scan records.
struct CardFamily {
    const char* root;
    int ports;
    const char* item;  // the card item (null: written when the card was found)
    const char* description;
};
// The index is the family number given to ScanSerialCardEnum, so the order of the rows matters.
constexpr CardFamily kCardFamilies[] = {
    {"SYSTEM\\ControlSet001\\Enum\\SNXPCARD_ENUM", 2, nullptr, "Sunix Co., Ltd"},
    {"SYSTEM\\ControlSet001\\Enum\\DXB", 8, "Digi AccelePort 8p PCI Adapter", "Digi ASYN"},
};

// Any error from the enumeration ends the list, not only the end of the keys. The length is set
// again each round because the call takes it by pointer and may change it.
std::vector<std::string> subkeys(plat::HKey key) {
    std::vector<std::string> out;
    char name[256];
    for (uint32_t i = 0;; ++i) {
        uint32_t len = sizeof name;
        if (plat::reg_enum_key(key, i, name, &len) != 0) break;
        out.emplace_back(name);
    }
    return out;
}

void save_item(const std::string& section, const std::string& key, const std::string& value) {
    SaveCfgVerificationItemEx(section.c_str(), key.c_str(), value.c_str());
}

}  // namespace

SerialDiagnosticLibrary::SerialDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                                 DLRequest* request, DLReply* reply)
    : DiagnosticLibrary(name, entryPoint, instance, request, reply, kSerParameterAreaUnits) {}

bool SerialDiagnosticLibrary::Initialize() {
    firstPortLinePending_ = true;
    return DiagnosticLibrary::Initialize();
}

// The buffer starts zeroed, so a load that writes nothing gives an empty text.
std::string SerialDiagnosticLibrary::ModuleText(uint32_t id) const {
    char text[kSerTextSize] = {};
    LoadModuleString(id, text, sizeof text);
    return text;
}

// The insert both tests and reserves the keyword: with "X3" already given, prefix "X" and n 3
// yield "X4". The limit on n keeps the loop finite when the cut to the keyword size drops the
// digits.
std::string SerialDiagnosticLibrary::UniqueKeyword(const std::string& prefix, int32_t n) {
    std::string keyword;
    do {
        keyword = (prefix + std::to_string(n++)).substr(0, kDLDeviceKeywordSize - 1);
    } while (!keywords_.insert(keyword).second && n < 10000);
    return keyword;
}

// The cast passes over empty slots and devices of other types. A port in use is passed over as
// well, so null does not prove that the number has no device.
SerialPort* SerialDiagnosticLibrary::FindPort(int32_t comNumber) const {
    for (int32_t id = 0; id < kDLMaxDevices; ++id)
        if (auto* p = dynamic_cast<SerialPort*>(GetDevice(id)); p && p->GetComNumber() == comNumber && !p->IsInUse())
            return p;
    return nullptr;
}

// The lock is tried only after the base identification succeeded. IdentifyPorts gives its result
// back here rather than leaving early, so the unlock follows whether or not a port failed.
bool SerialDiagnosticLibrary::Identify() {
    if (!DiagnosticLibrary::Identify() || !LockTestParameterArea()) return false;
    keywords_.clear();
    const bool result = IdentifyPorts();
    UnlockTestParameterArea();
    return result;
}

// Gives null when no device id is left or when the library does not hold the new port under its id
// afterwards; *id may then still carry the id that was tried, so callers must go by the pointer.
SerialPort* SerialDiagnosticLibrary::CreatePort(const std::string& title, const char* description,
                                                const std::string& keyword, int32_t parent, int32_t* id) {
    *id = GetNextDeviceId();
    if (*id < 0) return nullptr;
    auto* port = new SerialPort(title.substr(0, kTitleChars).c_str(), description, keyword.c_str(), *id, this, parent,
                                kSerPortTests);
    if (!port) return nullptr;
    SetDevice(port, *id);
    if (GetDevice(*id) != port) return nullptr;
    port->SetErrorFamily(kSerErrorFamily);
    return port;
}

// The result turns false only when a COM port's device cannot be made or a port not in use fails
// its own Identify. Failures of infrared and card devices, and skipped numbers, leave it true.
bool SerialDiagnosticLibrary::IdentifyPorts() {
    bool result = true;
    const bool factory = GetTestingInterface();
    char setting[kSettingSize + 1] = {};
    std::vector<int32_t> skip;
    const bool haveSkip = GetSavedZVXItemEx("Modem", "SkipComPort", setting, kSettingSize);
    // The list counts only with the testing interface. "3 4 x 5" skips COM3 and COM4: the "x"
    // reads as 0 and ends the list before the 5.
    if (haveSkip && factory) {
        std::istringstream words(setting);
        for (std::string w; words >> w && skip.size() < kSkipListMax;) {
            const int32_t n = std::atoi(w.c_str());
            if (n == 0) break;  // a word that is no number ends the list
            skip.push_back(n);
        }
    }
    char quickId[kSettingSize + 1] = {};
    GetSavedZVXItemEx("Serial", "QuickID", quickId, kSettingSize);
    // Quick identification also needs the SkipComPort item to be present. It leaves out the
    // availability check and the modem probe below.
    const bool quick = haveSkip && factory && std::strcmp(quickId, "1") == 0;

    topNode_ = AddGroupNode(kSerCategory, AddModuleMessage(IDS_SERIAL_PORTS, nullptr), -1);

    // Infrared devices by their setup class.
    int32_t infraredCount = 0;
    for (const std::string& desc : serdl::InfraredDevicesByClass()) {
        save_item(ModuleText(IDS_CFG_INFRARED_PORT), ModuleText(IDS_CFG_INFRARED_PORT), desc);
        // The unique_ptr frees the controller when no port could be made; release hands it over
        // once there is one.
        std::unique_ptr<IOController> controller(DetectIOController());
        int32_t id = -1;
        SerialPort* port = CreatePort(ModuleText(IDS_INFRARED_PORT), controller->GetName(),
                                      UniqueKeyword(ModuleText(IDS_KEY_INFRA), ++infraredCount), topNode_, &id);
        if (!port) continue;
        AddGroupNode(kSerCategory, AddModuleMessage(IDS_PORT, nullptr), port->GetRecordIndex(),
                     AddMsgEx(desc.c_str()));
        port->SetController(controller.release());
        if (factory) port->Identify();
    }

    if (factory) {
        uint16_t location = 0, vendor = 0, device = 0;
        const bool first = Zvx_PCIClassCodeSearch(0x070006, 0, &location) == 0;
        bool second = Zvx_PCIClassCodeSearch(0x070002, 0, &location) == 0;
        // The second search has overwritten location, so these reads concern the 0x070002 device.
        // If either read fails, the device still counts.
        if (second && Zvx_PCIReadWord(location, 0, &vendor) == 0 && Zvx_PCIReadWord(location, 2, &device) == 0 &&
            vendor == 0x12B9 && device == 0x1008)
            second = false;
        if (first && second)
            save_item(ModuleText(IDS_CFG_LEGACY_PCI_CARD), ModuleText(IDS_CFG_PCI_SERIAL_CARD), "OX16PCI952 PCI UARTs");
        if (Zvx_PCIClassCodeSearch(0x070101, 0, &location) == 0)
            save_item(ModuleText(IDS_CFG_LEGACY_PCI_CARD), ModuleText(IDS_CFG_PCI_PARALLEL_PORT),
                      "OX16PCI952 PCI Parallel Port");
    }

    {
        NTPCI pci;
        uint8_t bus = 0, dev = 0, fn = 0;
        const std::string card = ModuleText(IDS_CFG_PCI_SERIAL_CARD);
        if (pci.FindDevice(0x7168, 0x1409, 0, &bus, &dev, &fn) == 0) {
            save_item(card, card, "Sunix Co., Ltd.");
            ScanSerialCardEnum(0);
        }
        if (pci.FindDevice(0x0170, 0x135C, 0, &bus, &dev, &fn) == 0) {
            save_item(card, card, "Quatech PCI Four-Port RS-232 Serial Adapter");
            save_item(card, ModuleText(IDS_CFG_PCI_SERIAL_PORT), "4");
        }
    }
    ScanSerialCardEnum(1);

    const bool win9x = IsWindowsVersion(ZVX_WIN_98_ME | ZVX_WIN_95);
    const bool nt5 = IsWindowsVersion(ZVX_WIN_NT5);
    int32_t portCount = 0;
    for (int i = 0; i < kSerComPorts; ++i) {
        const int32_t n = i + 1;
        bool inUse = false, virtualInfrared = false;
        int32_t kind = 0, infraredIndex = 0;
        if (std::find(skip.begin(), skip.end(), n) != skip.end()) continue;
        uint32_t base = GetComPortBase(i, &kind);
        // On Windows 9x an infrared device may own a virtual COM number that differs from the
        // number its address was found under. With a base at COM2 and a virtual port COM4,
        // infraredIndex becomes 3 and the device is named for COM4. COM1 of kind 0 is left as it
        // is. A number without a base is tested only against itself, and then takes the infrared
        // device's base.
        if (win9x) {
            if (base != 0 && (kind == 1 || i >= 1)) {
                for (int j = 0; j < kSerComPorts && !virtualInfrared; ++j)
                    if (IsInfraredComPort(j)) virtualInfrared = true, infraredIndex = j;
                if (virtualInfrared && kind == 0) kind = 1;
            } else if (base == 0) {
                virtualInfrared = IsInfraredComPort(i);
                if (virtualInfrared) infraredIndex = i;
            }
            if (base == 0 && virtualInfrared) base = GetInfraredPortBase(&kind);
        }
        if (!accepted_base(base)) continue;
        // Such a port is counted but gets no line and no device, while a modem gets its lines but
        // is neither counted nor made a device. With an ordinary COM1, COM2 held for data
        // collection and a modem on COM3, the count is 2.
        if (!quick && GetPortAvailability(kDataCollectionPort, n) == 1) {
            ++portCount;
            continue;
        }
        if (!quick && ProbeModem(n)) {
            AddPortInspectLines(base, n, virtualInfrared, infraredIndex + 1);
            continue;
        }
        // Devices are named by the port they reach (Serial Port3, COMM3 for
        // COM3), so that a port missing or taken by a modem renames no other.
        const int32_t com = virtualInfrared ? infraredIndex + 1 : n;
        plat::CommHandle handle = 0;
        // With the testing interface on a Windows other than NT5 nothing is opened and the address
        // alone is enough. In the other cases the port must open, or be refused because it is in
        // use.
        if (!factory || nt5) {
            char name[24];
            std::snprintf(name, sizeof name, "\\\\.\\Com%d", com);
            handle = plat::comm_open(name);
            // Another program's port is still this port: its one device is
            // marked in use below and gets no test that writes it.
            inUse = !handle && plat::last_error() == kErrorAccessDenied;
        }
        if (!((factory && !nt5) || handle || inUse)) continue;
        AddPortInspectLines(base, n, virtualInfrared, infraredIndex + 1);
        ++portCount;
        std::unique_ptr<IOController> controller(DetectIOController());
        controller->SetSerialBase(static_cast<uint16_t>(base));
        int32_t id = -1;
        SerialPort* port = CreatePort(ModuleText(IDS_SERIAL_PORT) + std::to_string(com), controller->GetName(),
                                      UniqueKeyword(ModuleText(IDS_KEY_COMM), com), topNode_, &id);
        // Closed before the null check, so that both paths release it, and before Identify, since
        // Windows opens a COM port for one holder at a time.
        if (handle) plat::comm_close(handle);
        if (!port) {
            result = false;
            continue;
        }
        port->SetController(controller.release());
        port->SetBaseAddress(base);
        port->SetComNumber(com);
        // The handle is closed by now; its value only tells that the trial open succeeded.
        if (handle) port->SetKind(kind);
        AddPortRecord(i, inUse, id, kind, virtualInfrared, infraredIndex);
        if (inUse) {
            // The mark goes in before Identify, whose result is not counted for a port in use.
            // RunCommLoopback refuses this value as a handle.
            port->SetHandle(kSerPortInUse);
            port->Identify();  // the tests that need no port of its own, if any
        } else {
            result = port->Identify() && result;
        }
    }
    AddInspectBlankLines(kSerCategory, false, 1);
    save_item(ModuleText(IDS_CFG_SERIAL), ModuleText(IDS_CFG_NUMBER_OF_PORTS), std::to_string(portCount));
    return result;
}

// Writes the port twice, under two categories. The first line carries the number the loop was at,
// the second the infrared number if there is one, and the address: comNumber 2 with infraredCom 4
// gives 2 and then 4. The heading goes with the first port's two lines only; later ports pass
// label 0.
void SerialDiagnosticLibrary::AddPortInspectLines(uint32_t base, int32_t comNumber, bool virtualInfrared,
                                                  int32_t infraredCom) {
    const uint32_t label = firstPortLinePending_ ? IDS_COM_PORTS : 0;
    firstPortLinePending_ = false;
    const std::string com = ModuleText(IDS_COM);
    char address[kSerTextSize], value[kSerTextSize];
    std::snprintf(address, sizeof address, ModuleText(virtualInfrared ? IDS_ADDRESS_VIRTUAL : IDS_ADDRESS).c_str(),
                  base);
    std::snprintf(value, sizeof value, "%s %d", com.c_str(), comNumber);
    AddInspectItemIdText(kSerPortLineCategory, false, label, value, 0);
    std::snprintf(value, sizeof value, "%s %d %s", com.c_str(), virtualInfrared ? infraredCom : comNumber, address);
    AddInspectItemIdText(kSerCategory, false, label, value, 0);
}

// The infrared number is used only for kind 1 on a virtual port: loopIndex 1 and infraredIndex 3
// give number 4 there, and number 2 in the other cases. Kind 0 takes the plain COM text even when
// virtualInfrared is set.
void SerialDiagnosticLibrary::AddPortRecord(int32_t loopIndex, bool inUse, int32_t deviceId, int32_t kind,
                                            bool virtualInfrared, int32_t infraredIndex) {
    DiagnosticDevice* device = GetDevice(deviceId);
    if (!device) return;
    char text[kSerTextSize];
    const uint32_t format = kind == 0 ? IDS_COM_N : virtualInfrared ? IDS_VIRTUAL_INFRARED_COM_N : IDS_INFRARED_COM_N;
    std::snprintf(text, sizeof text, ModuleText(format).c_str(),
                  kind == 1 && virtualInfrared ? infraredIndex + 1 : loopIndex + 1);
    std::string line = text;
    if (inUse) line += ModuleText(IDS_IN_USE);
    AddGroupNode(kSerCategory, AddModuleMessage(IDS_PORT, nullptr), device->GetRecordIndex(),
                 AddMsgEx(line.c_str()));
}

// A port that cannot be opened counts as no modem, so IdentifyPorts goes on to its own open, which
// can tell a port in use from a missing one.
bool SerialDiagnosticLibrary::ProbeModem(int32_t comNumber) {
    char name[16];
    std::snprintf(name, sizeof name, "Com%d", comNumber);
    const plat::CommHandle h = plat::comm_open(name);
    if (!h) return false;
    plat::CommDcb dcb;
    plat::comm_get_state(h, &dcb);
    dcb.baud = 9600;
    dcb.data_bits = 8;
    dcb.parity = 0;
    dcb.stop_bits = 0;
    plat::comm_set_state(h, dcb);
    // As Win32 reckons these fields, a read of the full 20 bytes may take at most 20 * 10 + 100 =
    // 300 ms.
    plat::CommTimeouts t;
    t.read_interval = 20;
    t.read_multiplier = 10;
    t.read_constant = 100;
    t.write_multiplier = 10;
    t.write_constant = 100;
    plat::comm_set_timeouts(h, t);
    char reply[kModemReplySize] = {};
    SendModemCommand(h, kModemProbe, reply, kModemWaitMs, kModemReplyLimit);
    plat::comm_close(h);
    return std::strstr(reply, "OK") != nullptr;
}

// The reply buffer must hold replyLimit + 1 bytes. The wait ends early only when replyLimit bytes
// are queued, so a short answer such as "OK" takes the whole waitMs.
uint32_t SerialDiagnosticLibrary::SendModemCommand(plat::CommHandle port, const char* command, char* reply,
                                                   uint32_t waitMs, uint32_t replyLimit) {
    uint32_t errors = 0, queued = 0;
    plat::comm_clear_error(port, &errors, &queued);
    // Old bytes would be taken for the answer. The count of tries keeps a line that never falls
    // silent from holding the loop.
    for (int i = 0; i < kPurgeTries && queued; ++i) {
        plat::comm_purge(port, plat::kPurgeTxClear | plat::kPurgeRxClear);
        plat::comm_clear_error(port, &errors, &queued);
    }
    uint32_t written = 0;
    plat::comm_write(port, command, static_cast<uint32_t>(std::strlen(command)), &written);
    char line[kSerTextSize];
    std::snprintf(line, sizeof line, ModuleText(IDS_MODEM_COMMAND).c_str(), command);
    LogMessage(line, kSerLogMask);
    // Only the low 16 bits are compared, and the subtraction holds across their wrap: a start of
    // 65500 and a tick of 65636 give 136 ms. waitMs must therefore stay below 65536.
    const uint16_t start = static_cast<uint16_t>(plat::tick_count());
    for (;;) {
        plat::comm_clear_error(port, &errors, &queued);
        if (queued >= replyLimit || static_cast<uint16_t>(plat::tick_count() - start) >= static_cast<uint16_t>(waitMs))
            break;
        DelayMilli(1);
    }
    uint32_t got = 0;
    // Asks for no more than has arrived, so the read need not wait for bytes; with nothing queued
    // the reply becomes an empty string.
    plat::comm_read(port, reply, std::min(replyLimit, queued), &got);
    reply[got] = '\0';
    std::snprintf(line, sizeof line, ModuleText(IDS_MODEM_RESPONSE).c_str(), reply);
    LogMessage(line, kSerLogMask);
    return got;
}

// Walks root, device and instance keys, and records the first instance that has all three wanted
// subkeys. The walk goes on after that, but the recorded flag passes over further matches, so a
// family yields one card at most.
void SerialDiagnosticLibrary::ScanSerialCardEnum(int family) {
    const CardFamily& f = kCardFamilies[family];
    plat::HKey root = 0;
    if (plat::reg_open_key(plat::kHkeyLocalMachine, f.root, &root) != 0) return;
    bool recorded = false;
    for (const std::string& deviceId : subkeys(root)) {
        plat::HKey dev = 0;
        if (plat::reg_open_key(root, deviceId.c_str(), &dev) != 0) continue;
        for (const std::string& instanceName : subkeys(dev)) {
            plat::HKey instance = 0;
            if (plat::reg_open_key(dev, instanceName.c_str(), &instance) != 0) continue;
            bool control = false, device = false, conf = false;
            std::string friendly;
            for (const std::string& sub : subkeys(instance)) {
                if (sub.find("Cont") != std::string::npos) {
                    char name[257] = {};
                    // One byte less than the zeroed buffer, so the name ends even if the stored
                    // value has no terminator.
                    uint32_t size = 256, type = 0;
                    if (plat::reg_query_value(instance, "FriendlyName", &type, reinterpret_cast<uint8_t*>(name),
                                              &size) == 0)
                        friendly = name;
                    control = true;
                }
                if (sub.find("Device") != std::string::npos) device = true;
                if (sub == "LogConf") conf = true;
            }
            plat::reg_close_key(instance);
            if (!(control && device && conf) || recorded) continue;
            recorded = true;
            // A name without "COM" names no port: the card is recorded without any.
            const size_t com = friendly.find("COM");
            // "Port (COM5)" gives 5, so the two-port family takes COM5 and COM6 and the eight-port
            // family COM5 to COM12. The other ports are assumed to follow the first without a gap.
            const int first = com == std::string::npos ? 0 : std::atoi(friendly.c_str() + com + 3);
            const int32_t cardNode = AddGroupNode(kSerCategory, AddModuleMessage(IDS_SERIAL_PORTS, nullptr), -1);
            const std::string card = ModuleText(IDS_CFG_PCI_SERIAL_CARD), portText = ModuleText(IDS_CFG_PCI_SERIAL_PORT);
            if (f.item) save_item(card, card, f.item);
            if (first <= 0) continue;
            for (int p = 0; p < f.ports; ++p) {
                char comName[16];
                std::snprintf(comName, sizeof comName, "COM%d", first + p);
                save_item(portText, portText + std::to_string(p + 1), comName);
                AddInspectItemIdText(kSerCategory, false, IDS_PCI_SERIAL_PORT, comName, 0);
            }
            AddInspectBlankLines(kSerCategory, false, 1);
            // The items above name all the card's ports, but only one that opens now becomes a
            // device. These devices get neither a base address nor a controller, unlike the ones
            // from the COM loop.
            for (int p = 0; p < f.ports; ++p) {
                char name[24];
                std::snprintf(name, sizeof name, "\\\\.\\Com%d", first + p);
                const plat::CommHandle h = plat::comm_open(name);
                if (!h) continue;
                plat::comm_close(h);
                int32_t id = -1;
                SerialPort* port = CreatePort(ModuleText(IDS_PCI_SERIAL_PORT) + " COM" + std::to_string(first + p), f.description,
                                              UniqueKeyword(ModuleText(IDS_KEY_COMM) + " ", first + p), cardNode, &id);
                if (!port) continue;
                port->SetComNumber(first + p);
                port->Identify();
            }
        }
        plat::reg_close_key(dev);
    }
    plat::reg_close_key(root);
}
