/*
 * Checks a modem by sending it AT commands over its COM port and judging the replies: echoed or
 * looped-back packets, a call to or from a second modem, checksum, memory, transformer and ring. A
 * test's CreateTestRecord builds its operator controls and registers it; Execute later reads those
 * controls, opens the port, runs the exchange and reports. The modem's port handle lives in the
 * device object, while a second modem's handle belongs to the test that opened it. Results are 1
 * for a pass, 0 for a failure and -1 for a stopped or undialled run, and Execute returns true in
 * each case because the verdict travels only through the report.
 */
#include "modem_tests.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "modem_library.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "zvx_util.h"

namespace {

// Shared by opening and closing: each failed try is followed by a kRetryMs sleep, so a port that
// stays busy is given up after about 11 * 500 = 5500 ms.
constexpr int kOpenTries = 11;
constexpr uint32_t kRetryMs = 500;
constexpr uint32_t kTalkReadMs = 175;
constexpr uint32_t kRingPollMs = 5000;
constexpr uint32_t kRingCode = 0x8002;
// PollRingDetect sends kRingQuery to the driver and takes only kRingAnswer as a ring.
constexpr uint16_t kRingQuery = 0x7F24, kRingAnswer = 0xAAAA, kRingDriverError = 50;
constexpr size_t kDialSize = 90;
constexpr uint32_t kSimulatorRate = 57600;
// Indexed in step with dataItems, as kPacketSizes is with sizeItems: entry i here is the size
// meant by combo item i, so the order must match the consecutive string and parameter ids.
constexpr uint32_t kDataSizes[] = {2048, 4096, 8192, 16384, 32768};
constexpr uint32_t kPacketSizes[] = {16, 32, 64, 128, 256};

std::string load(DiagnosticLibrary* library, uint32_t id) {
    // Zeroed first, so a load that writes nothing yields an empty string rather than stray bytes.
    char text[kReplySize] = {};
    library->LoadModuleString(id, text, sizeof text);
    return text;
}

int32_t title(DiagnosticLibrary* library, uint32_t id) { return int32_t(AddMsgEx(load(library, id).c_str())); }

bool add_spin(DiagnosticLibrary* library, std::unique_ptr<ZVXSpinButton>& spin, uint32_t name, uint32_t titleId,
              int32_t minimum, int32_t maximum, int32_t value, int32_t base = 10, int32_t mask = kModemAllLevels) {
    spin = std::make_unique<ZVXSpinButton>(library, name);
    return spin->Add(title(library, titleId), 0, minimum, maximum, value, value, base, mask);
}

bool add_check(DiagnosticLibrary* library, std::unique_ptr<ZVXCheckBox>& box, uint32_t name, uint32_t titleId,
               uint8_t checked) {
    box = std::make_unique<ZVXCheckBox>(library, name);
    return box->Add(title(library, titleId), checked, checked, kModemAllLevels);
}

bool add_phone(DiagnosticLibrary* library, std::unique_ptr<ZVXEditText>& phone) {
    phone = std::make_unique<ZVXEditText>(library, IDS_PARAM_PHONE);
    return phone->Add(title(library, IDS_PARAM_TITLE_PHONE), kDefaultPhoneNumber, kModemAllLevels, 15);
}

// The hexadecimal number at the start of a reply (blanks, CR, LF skipped).
uint16_t leading_hex(const std::string& reply) {
    // "\r\n1A2F\r\nOK" gives 0x1A2F, since strtoul stops at the first character that is not a hex
    // digit. An empty or blank reply gives 0, so callers that must tell 0 from no answer look for
    // OK first.
    size_t i = reply.find_first_not_of(" \r\n");
    if (i == std::string::npos) return 0;
    return uint16_t(std::strtoul(reply.c_str() + i, nullptr, 16));
}

bool has_ok(const std::string& reply) { return reply.find("OK") != std::string::npos; }

std::string send(plat::CommHandle port, const char* command, uint16_t timeoutMs, uint32_t maxReply, bool stop) {
    // One character more than maxReply leaves room for the terminator; the string is then cut at
    // the first NUL, so the caller sees only what was received.
    std::string reply(maxReply + 1, '\0');
    SendModemCommand(ModemLibrary(), port, command, reply.data(), timeoutMs, maxReply, stop);
    reply.resize(std::strlen(reply.c_str()));
    return reply;
}

// A missing control, a null text and an emptied field all become the default number, which MayDial
// then treats as not named by the operator.
const char* phone_of(const std::unique_ptr<ZVXEditText>& phone) {
    const char* text = phone ? phone->GetText() : "";
    return text && *text ? text : kDefaultPhoneNumber;
}

}  // namespace

uint32_t GetConnectRate(const char* reply, uint32_t defaultRate) {
    // The digit check keeps a short rate from matching inside a longer one: for "CONNECT 24000"
    // the 2400 entry is found but followed by '0', so it is passed over and 24000 matches later. A
    // bare CONNECT, or a rate outside the table such as 57600, gives the default.
    for (uint32_t rate : kConnectRates) {
        const std::string text = "CONNECT " + std::to_string(rate);
        for (const char* at = std::strstr(reply, text.c_str()); at; at = std::strstr(at + 1, text.c_str()))
            if (!std::isdigit(static_cast<unsigned char>(at[text.size()]))) return rate;
    }
    return defaultRate;
}

std::string AppendPhoneNumber(const char* dial, const char* number, size_t size) {
    std::string s = dial;
    // The last two characters are taken to be CR LF without a check: "ate0q0v1dt\r\n" with "4029"
    // becomes "ate0q0v1dt4029\r\n". A text shorter than two characters counts as empty.
    s.resize(s.size() >= 2 ? s.size() - 2 : 0);
    s += number;
    s += "\r\n";
    // Leaves room for a terminator in a buffer of that size, so kDialSize allows 89 characters.
    // The size must be at least 1, because the subtraction is unsigned.
    if (s.size() > size - 1) s.resize(size - 1);
    return s;
}

// Compares text, not numbers. This agrees with numeric order only for four upper-case hex digits,
// as '0' to '9' sort before 'A' to 'F': "0F00" is inside, "1981" and an empty string are outside.
bool EnergyInBand(const std::string& energy) { return energy >= "0E80" && energy <= "1980"; }

// ---- the base --------------------------------------------------------------------------

ModemTest::ModemTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), device_(static_cast<ModemDevice*>(device)) {}

// On success the handle is stored in the device, where Port(), Command() and ClosePort() find it;
// on failure the stored handle is left as it was. The port starts at 28800, and a test that needs
// another rate sets it afterwards.
bool ModemTest::OpenPort() {
    char name[24];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", device_->GetPortNumber());
    plat::CommHandle h = 0;
    for (int i = 0; i < kOpenTries && !h; ++i) {
        h = plat::comm_open(name);
        if (!h) plat::sleep_ms(kRetryMs);
    }
    if (!h) return false;
    SetPortRate(h, 28800);
    plat::comm_set_timeouts(h, {0xFFFFFFFFu, 0xFFFFFFFFu, 500, 500, 500});
    device_->SetPortHandle(h);
    return true;
}

bool ModemTest::ClosePort() {
    const plat::CommHandle h = device_->GetPortHandle();
    // No handle counts as closed, so the end of a test may call this even when OpenPort failed.
    // The handle is cleared only after a successful close; if the tries run out it stays stored
    // and can be closed later.
    if (!h) return true;
    for (int i = 0; i < kOpenTries; ++i) {
        if (plat::comm_close(h)) {
            device_->SetPortHandle(0);
            return true;
        }
        plat::sleep_ms(kRetryMs);
    }
    return false;
}

void ModemTest::ResetModem(bool full) {
    // The rate drops to 9600 before anything is sent, so the hang-up and the flush both run at
    // that speed. A test that goes on using the port must set its rate again.
    SetPortRate(Port(), 9600);
    if (full) {
        PostStatusLineId(IDS_RESETTING_MODEM, kModemAllLevels, true);
        HangUpModem(Port());
    }
    FlushModem(ModemLibrary(), Port());
}

std::string ModemTest::Command(const char* command, uint16_t timeoutMs, uint32_t maxReply, bool stop) {
    return send(Port(), command, timeoutMs, maxReply, stop);
}

bool ModemTest::Finish(int32_t result, uint16_t key2, uint16_t key3, bool full) {
    // The reset talks to the modem, so it must come before the close; after a failed OpenPort
    // there is no handle and it is skipped. The constant true lets Execute return this call
    // directly.
    if (Port()) ResetModem(full);
    ClosePort();
    ReportResult(result, device_->GetErrorFamily(), key2, key3);
    FreeMessageArea();
    return true;
}

bool ModemTest::MayDial(unsigned comNumber, const char* number) const {
    // A number other than the default may be dialled from any port. The default goes through only
    // if the platform lists the dialling port as a line model; a port missing from the list is
    // refused.
    if (std::strcmp(number, kDefaultPhoneNumber) != 0) return true;
    for (const plat::CommPortInfo& p : plat::comm_ports())
        if (p.number == comNumber) return p.line_model;
    return false;
}

void ModemTest::RegisterRecord(uint8_t quick, uint8_t complete, uint32_t levels, uint8_t remote, uint32_t multiTask,
                               int32_t parameterOffset) {
    TestItemRecord record{};
    // The test's own fields are set after this call, so what it fills in cannot replace them.
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kModemCategory;
    record.UserLevelMask = levels;
    record.QuickTest = quick;
    record.LongTest = complete;
    record.RunRemotely = remote;
    record.MultiTaskMask = multiTask;
    // A negative offset is stored as 0, the same value the RAM test passes because it has no
    // controls.
    record.TestParameterOffset = parameterOffset > 0 ? uint32_t(parameterOffset) : 0;
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

// ---- connection tests -------------------------------------------------------------------

bool ModemConnectTest::Execute(plat::Window window, int32_t recordNumber) {
    // Only starts the base class. The derived tests call this first and then do the port work and
    // reporting themselves.
    DiagnosticTest::Execute(window, recordNumber);
    return true;
}

bool ModemConnectTest::CreateConnectRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // The call stands before "&& result" on purpose: it runs even after an earlier failure, so
    // each Begin is matched by its End and one failure still makes the whole result false. Written
    // the other way round, the first failure would skip the rest.
    result = AddConnectControls() && result;
    result = parameters_->End() && result;
    // The offset is read once End has closed the parameter block. The test is registered even when
    // a control could not be added.
    RegisterRecord(1, 1, kModemTechnicalLevels, 0, 0, parameters_->GetOffset());
    return result;
}

bool ModemConnectTest::AddConnectControls() {
    DiagnosticLibrary* lib = GetLibrary();
    // The number of bad packets RunPackets tolerates: 0 to 10, starting at 2.
    bool result = add_spin(lib, packetErrors, IDS_PARAM_PACKET_ERR, IDS_PARAM_TITLE_PACKET_ERR, 0, 10, 2);
    data = std::make_unique<ZVXComboBox>(lib, IDS_PARAM_DATA);
    result = data->Begin(title(lib, IDS_PARAM_TITLE_DATA), kModemAllLevels) && result;
    for (size_t i = 0; i < dataItems.size(); ++i) {
        // Both ids are counted up from the first one, so the ids for 2048 to 32768 must stay
        // consecutive and in the order of kDataSizes.
        dataItems[i] = std::make_unique<ZVXItemText>(lib, IDS_PARAM_DATA_2048 + uint32_t(i));
        // 8192 bytes is the preselected amount.
        const uint8_t selected = kDataSizes[i] == 8192 ? 1 : 0;
        result = dataItems[i]->Add(title(lib, IDS_DATA_2048 + uint32_t(i)), selected, selected, kModemAllLevels) && result;
    }
    result = data->End() && result;
    packetSize = std::make_unique<ZVXComboBox>(lib, IDS_PARAM_PKTSIZE);
    result = packetSize->Begin(title(lib, IDS_PARAM_TITLE_PKTSIZE), kModemAllLevels) && result;
    for (size_t i = 0; i < sizeItems.size(); ++i) {
        sizeItems[i] = std::make_unique<ZVXItemText>(lib, IDS_PARAM_SIZE_16 + uint32_t(i));
        // No size is preselected here; until one is chosen GetPacketSize falls back to 16 bytes.
        result = sizeItems[i]->Add(title(lib, IDS_SIZE_16 + uint32_t(i)), 0, 0, kModemAllLevels) && result;
    }
    return packetSize->End() && result;
}

uint32_t ModemConnectTest::GetDataSize() const {
    // Runs from the last item down to index 1. Index 0 needs no test, since it is also the answer
    // when nothing is selected or the items were not built. Should several be selected, the
    // largest wins.
    for (size_t i = dataItems.size(); i-- > 1;)
        if (dataItems[i] && dataItems[i]->IsSelected() > 0) return kDataSizes[i];
    return kDataSizes[0];
}

uint32_t ModemConnectTest::GetPacketSize() const {
    for (size_t i = sizeItems.size(); i-- > 1;)
        if (sizeItems[i] && sizeItems[i]->IsSelected() > 0) return kPacketSizes[i];
    return kPacketSizes[0];
}

// Sets code to 1 when there is no CONNECT and to 2 when the rate is too low; on success code is
// left alone. With 28800 expected and verifyRate set, "CONNECT 26400" fails, a faster rate passes,
// and a CONNECT without a known rate counts as 28800.
bool ModemConnectTest::CheckConnect(const char* reply, uint32_t expected, uint16_t* code, bool verifyRate) {
    if (!std::strstr(reply, "CONNECT")) {
        *code = 1;
        return false;
    }
    const uint32_t rate = GetConnectRate(reply, expected);
    if (verifyRate && rate < expected) {
        *code = 2;
        char line[128];
        // The format comes from the module's strings, so that text must take two unsigned numbers,
        // the expected rate first and the reported one second.
        std::snprintf(line, sizeof line, load(GetLibrary(), IDS_BAUD_ERROR).c_str(), expected, rate);
        LogMessage(GetLibrary(), line, kModemAllLevels);
        return false;
    }
    return true;
}

std::string ModemConnectTest::MakePacket(uint32_t size) {
    static std::minstd_rand generator;
    // The generator is shared by all tests, and each object seeds it at most once: clearing seed_
    // lets later packets continue the sequence instead of restarting it, which within one clock
    // tick would repeat the same packet.
    if (seed_) generator.seed(seed_ + plat::tick_count()), seed_ = 0;
    std::string packet(size, 'b');
    // The remainder 0 to 23 plus 98 gives 'b' to 'y'. A packet therefore holds no CR that would
    // end a command line, and neither "AT", "at" nor "OK".
    for (char& c : packet) c = char(generator() % 24 + 98);
    return packet;
}

// The exchange callback sends one packet and returns what came back; this loop does the comparing
// and counting for the echo, loopback and talk tests alike. The code is set only when too many
// packets fail.
int32_t ModemConnectTest::RunPackets(const std::string& label, bool forcedStatus,
                                     const std::function<std::string(const std::string&)>& exchange, uint16_t* code) {
    // 8192 bytes in packets of 16 make 512 packets. The choices offered divide evenly and give
    // between 8 (2048 / 256) and 2048 (32768 / 16), so the count is never zero.
    const uint32_t size = GetPacketSize(), count = GetDataSize() / size;
    const int32_t allowed = GetAllowedPacketErrors();
    int32_t errors = 0;
    for (uint32_t sent = 0; sent < count; ++sent) {
        const std::string packet = MakePacket(size);
        // Characters beyond the packet length are ignored, while a shorter answer stays unequal
        // and counts as an error.
        const std::string back = exchange(packet).substr(0, size);
        if (back != packet) {
            // Errors equal to the allowance still pass: with 2 allowed, the third bad packet ends
            // the run with code 3. A bad packet uses up its place in the count and is not sent
            // again.
            if (++errors > allowed) {
                *code = 3;
                return 0;
            }
            continue;
        }
        char status[160];
        std::snprintf(status, sizeof status, "%s %u%s", label.c_str(), size * (sent + 1),
                      load(GetLibrary(), IDS_BYTES).c_str());
        PostStatusLine(status, kModemAllLevels, forcedStatus);
        ReportProgress(sent + 1, 0, count);
        if (CheckTerminate()) return -1;
    }
    return 1;
}

bool ModemEchoTest::CreateTestRecord() { return CreateConnectRecord(); }

bool ModemEchoTest::Execute(plat::Window window, int32_t recordNumber) {
    ModemConnectTest::Execute(window, recordNumber);
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    // With echo on, the modem in command mode returns the characters it is sent, and that is what
    // RunPackets compares.
    Command(GetModemDevice()->GetCommand(kSlotEchoOn));
    uint16_t code = 0;
    const int32_t result = RunPackets(load(GetLibrary(), IDS_TRANSMITTING), false, [&](const std::string& packet) {
        // Stop is false because a packet brings no result code; the reply is limited by the packet
        // length and the timeout instead.
        return send(Port(), packet.c_str(), 500, GetPacketSize(), false);
    }, &code);
    return Finish(result, kKeyEcho, code);
}

bool ModemLoopbackTest::CreateTestRecord() { return CreateConnectRecord(); }

// The slower the rate, the longer the wait. Table rates from 28800 up get 400 ms; 14400, 16800 and
// rates not in the table, such as 57600, get 600 ms.
uint32_t ModemLoopbackTest::GetCharTimeout(uint32_t rate) {
    switch (rate) {
    case 300: return 2000;
    case 1200: return 1700;
    case 2400: return 1400;
    case 4800: case 7200: return 1200;
    case 9600: case 12000: return 1000;
    case 19200: case 21600: case 24000: case 26400: return 500;
    default: return rate >= 28800 && std::find(kConnectRates.begin(), kConnectRates.end(), rate) != kConnectRates.end()
                        ? 400 : 600;
    }
}

bool ModemLoopbackTest::Execute(plat::Window window, int32_t recordNumber) {
    ModemConnectTest::Execute(window, recordNumber);
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    constexpr uint32_t kRate = 28800;
    // The port is set to the rate before the command that starts the loopback at that same rate is
    // sent.
    SetPortRate(Port(), kRate);
    char command[kDialSize];
    GetModemDevice()->GetRateCommand(kRate, command, sizeof command);
    const uint32_t charTimeout = GetCharTimeout(kRate);
    PostStatusTty(command, kModemDetailMask);
    const std::string reply = Command(command, 6000, 80, false);
    PostStatusTty(reply.c_str(), kModemDetailMask);
    char label[128];
    std::snprintf(label, sizeof label, "%s %u %s", load(GetLibrary(), IDS_TRANSMITTING).c_str(), kRate,
                  load(GetLibrary(), IDS_BAUD_LABEL).c_str());
    uint16_t code = 0;
    int32_t result = 0;
    // The rate is not verified here, so only a missing CONNECT fails: the packets are skipped,
    // result stays 0 and code is 1. The clean-up below runs either way, because the modem may have
    // entered the test mode.
    if (CheckConnect(reply.c_str(), kRate, &code, false))
        result = RunPackets(label, false, [&](const std::string& packet) {
            return send(Port(), packet.c_str(), uint16_t(charTimeout), GetPacketSize(), false);
        }, &code);
    // Out of the test mode: hung up, off and on hook, reset.
    ResetModem(true);
    Command("ATH1\r\n", 1000);
    Command("ATH0\r\n", 1000);
    return Finish(result, kKeyLoopback, code);
}

// ---- Talk ---------------------------------------------------------------------------------

ModemTalkTest::~ModemTalkTest() {
    // Execute clears the handle after closing it, so this closes only a port still held when the
    // object goes away and never closes one twice.
    if (simulator) plat::comm_close(simulator);
}

bool ModemTalkTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(lib);
    bool result = parameters_->Begin(GetTestId());
    result = add_spin(lib, retries, IDS_PARAM_RETRIES, IDS_PARAM_TITLE_RETRIES, 1, 5, 3) && result;
    result = add_check(lib, verifyBaud, IDS_PARAM_VERIFY, IDS_PARAM_TITLE_VERIFY, 0) && result;
    result = add_check(lib, resetSim, IDS_PARAM_RESETSIM, IDS_PARAM_TITLE_RESETSIM, 1) && result;
    result = add_check(lib, failBits, IDS_PARAM_FAILBITS, IDS_PARAM_TITLE_FAILBITS, 0) && result;
    result = AddConnectControls() && result;
    result = add_phone(lib, phone) && result;
    result = add_check(lib, call, IDS_PARAM_CALL, IDS_PARAM_TITLE_CALL, 1) && result;
    result = add_check(lib, remPrompt, IDS_PARAM_REMPROMPT, IDS_PARAM_TITLE_REMPROMPT, 0) && result;
    result = parameters_->End() && result;
    // Listed for neither the quick nor the complete run.
    RegisterRecord(0, 0, kModemTechnicalLevels, 0, 0, parameters_->GetOffset());
    return result;
}

// Used for the simulator and, in RunTalkConnection, for the modem under test as well. The result
// tells whether ATZ was answered with OK.
bool ModemTalkTest::InitSimulatorPort(plat::CommHandle port, uint32_t rate) {
    SetPortRate(port, rate);
    plat::CommDcb dcb;
    // Read back after the rate is set, so that writing the changed state keeps that rate.
    plat::comm_get_state(port, &dcb);
    dcb.dtr_control = plat::kDtrHandshake;
    dcb.rts_control = plat::kRtsHandshake;
    // Software flow control is off, so no byte in the data is taken as XON or XOFF; pacing is left
    // to the DTR and RTS lines.
    dcb.xon_out = dcb.xon_in = false;
    plat::comm_set_state(port, dcb);
    const std::string reply = send(port, "ATZ\r\n", 1000, 80, true);
    char line[kReplySize];
    std::snprintf(line, sizeof line, "modem[%u]: %s%s", rate, "ATZ\r\n", reply.c_str());
    PostStatusTty(line, kModemLogMask);
    return has_ok(reply);
}

// Tries the ports from the highest number down and takes the first that opens and answers ATZ with
// OK. On 1 the port stays open in simulator and the caller must close it. A miss sets code to 8
// for a port that did not open and to 9 for one that gave no OK.
int32_t ModemTalkTest::FindSimulator(uint16_t* code) {
    int32_t value = 0;
    for (int n = kModemLastPort; n >= 1; --n) {
        char name[24];
        std::snprintf(name, sizeof name, "\\\\.\\COM%d", n);
        simulator = plat::comm_open(name);
        if (!simulator) {
            *code = 8;
            value = CheckTerminate() ? -1 : 0;
            continue;
        }
        uint32_t rate = kSimulatorRate;
        char setting[32] = {};
        // A saved rate replaces 57600 only if it reads as a positive number; atoi gives 0 for text
        // that is not one. The size passed keeps the last zero byte as terminator.
        if (GetSavedZVXItemEx("Modem", "Com1BaudRate", setting, sizeof setting - 1) && std::atoi(setting) > 0)
            rate = uint32_t(std::atoi(setting));
        if (InitSimulatorPort(simulator, rate)) {
            plat::comm_set_timeouts(simulator, {1000, 500, 500, 1000, 500});
            simulatorNumber = unsigned(n);
            return 1;
        }
        // Closed and cleared before the next port is tried, since the member is about to be
        // overwritten and the handle would be lost.
        plat::comm_close(simulator);
        simulator = 0;
        *code = 9;
        value = 0;
    }
    return value;
}

int32_t ModemTalkTest::RunTalkConnection(uint16_t* code, bool calling) {
    constexpr uint32_t kExpected = 28800;
    const plat::CommHandle modem = Port();
    // One flag swaps all the roles: the dialer also sends the packets, and the answerer receives
    // them. Data is checked in this one direction only.
    const plat::CommHandle dialer = calling ? modem : simulator, answerer = calling ? simulator : modem;
    const char* dialLabel = calling ? "IntModem" : "SimHandle";
    const char* answerLabel = calling ? "SimHandle" : "IntModem";
    const char* answer = calling ? "ats0=1\r\n" : GetModemDevice()->GetCommand(kSlotAutoAnswer);
    const char* number = phone_of(phone);
    // The question is asked for the port that will dial, which is the simulator's when the modem
    // under test answers.
    if (!MayDial(calling ? GetModemDevice()->GetPortNumber() : simulatorNumber, number)) {
        PostLogTextId(IDS_NOT_DIALLED, kModemAllLevels);
        return -1;
    }
    const std::string dial =
        AppendPhoneNumber(calling ? GetModemDevice()->GetCommand(kSlotDial) : "ate0q0v1dt\r\n", number, kDialSize);
    CheckTerminate();
    char status[160];
    std::snprintf(status, sizeof status, load(GetLibrary(), calling ? IDS_MODEM_DIALING : IDS_SIM_DIALING).c_str(),
                  number);
    GetModemDevice()->SetPortTimeouts(500, 300, 500, 1000, 500);
    InitSimulatorPort(modem, kSimulatorRate);
    char line[kReplySize];
    // The answering side must be set to pick up before the other dials, because the dial command
    // below waits up to 60 seconds for its result. "ats0=1" means answer on the first ring.
    std::string reply = send(answerer, answer, 1000, 300, true);
    std::snprintf(line, sizeof line, "%s[%u]: %s%s", answerLabel, kSimulatorRate, answer, reply.c_str());
    PostStatusTty(line, kModemLogMask);
    PostStatusLine(status, kModemAllLevels, true);
    reply = send(dialer, dial.c_str(), 60000, 300, true);
    std::snprintf(line, sizeof line, "%s[%u]: %s%s", dialLabel, kSimulatorRate, dial.c_str(), reply.c_str());
    PostStatusTty(line, kModemLogMask);
    PostStatusLineId(IDS_CONNECTING, kModemAllLevels, true);
    char label[128];
    std::snprintf(label, sizeof label, "%s %u %s", load(GetLibrary(), IDS_TRANSMITTING).c_str(),
                  GetConnectRate(reply.c_str(), kExpected), load(GetLibrary(), IDS_BAUD_LABEL).c_str());
    // Read before the reply is judged, so a call that failed while the operator was stopping the
    // test is reported as stopped, not as a fault. If the call did connect, RunPackets makes its
    // own check.
    const bool stop = CheckTerminate();
    if (!CheckConnect(reply.c_str(), kExpected, code, verifyBaud && verifyBaud->IsChecked())) return stop ? -1 : 0;
    PostStatusTty("Connected.... purging simulator", kModemLogMask);
    // The answerer has its own connection messages waiting. Unless they are purged, and up to 25
    // late bytes read away, they would be taken as the start of the first packet.
    plat::comm_purge(answerer, plat::kPurgeTxClear | plat::kPurgeRxClear);
    char drop[26];
    uint32_t got = 0;
    plat::comm_read(answerer, drop, 25, &got);
    PostStatusTty("Purged ...", kModemLogMask);
    // Only numbers the log lines; RunPackets keeps the count that decides the result.
    int32_t errors = 0;
    return RunPackets(label, true, [&](const std::string& packet) {
        uint32_t written = 0;
        if (!plat::comm_write(dialer, packet.data(), uint32_t(packet.size()), &written)) {
            std::snprintf(line, sizeof line, "WriteFile failed, GetLastError reports: %u", plat::last_error());
            PostStatusTty(line, kModemLogMask);
        }
        std::string back;
        const uint64_t start = plat::tick_count64();
        // The time limit is looked at between reads, so one read that blocks can carry the wait
        // past kTalkReadMs.
        while (back.size() < written && plat::tick_count64() - start < kTalkReadMs) {
            char buffer[257];
            uint32_t n = 0;
            // Asks for no more than is still missing, so the read cannot run on past this packet;
            // 256 keeps it within the buffer.
            if (!plat::comm_read(answerer, buffer, uint32_t(std::min<size_t>(written - back.size(), 256)), &n)) {
                std::snprintf(line, sizeof line, "ReadFile failed, GetLastError reports: %u", plat::last_error());
                PostStatusTty(line, kModemLogMask);
            }
            back.append(buffer, n);
            if (!n) plat::sleep_ms(1);
        }
        // When the simulator is the answerer, this drops bytes that came too late, which would
        // otherwise shift the comparison of the packets after it.
        plat::comm_purge(simulator, plat::kPurgeTxClear | plat::kPurgeRxClear);
        const std::string sent = packet.substr(0, written);
        if (back == sent) return packet;
        // Shorter than the packet or different: never equal to it.
        std::snprintf(line, sizeof line, "Error #%d", ++errors);
        PostStatusTty(line, kModemLogMask);
        for (const std::string& text : {"Expected: " + sent, "Actual: " + back,
                                        "CharsWritten: " + std::to_string(written),
                                        "CharsRead: " + std::to_string(back.size())})
            PostStatusTty(text.c_str(), kModemLogMask);
        return back;
    }, code);
}

bool ModemTalkTest::Execute(plat::Window window, int32_t recordNumber) {
    ModemConnectTest::Execute(window, recordNumber);
    const int32_t r = retries ? retries->GetValue() : 3;
    if (!OpenPort()) {
        ClosePort();
        ReportResult(0, GetModemDevice()->GetErrorFamily(), kKeyOpenPort, 11);
        FreeMessageArea();
        return true;
    }
    int32_t result = 0;
    uint16_t code = 0;
    // The first attempt is not counted as a retry: a setting of 3 allows four attempts. A pass or
    // a stop ends the loop, and an attempt without a simulator is used up by the prompt to attach
    // one.
    for (int32_t i = 0; i <= r && result == 0; ++i) {
        ReportProgress(i, 0, r + 1);
        const int32_t found = FindSimulator(&code);
        if (found != 1) {
            if (found == -1) result = -1;
            else PromptOkId(IDS_ATTACH_EQUIPMENT);
            continue;
        }
        result = RunTalkConnection(&code, !call || call->IsChecked());
        PostStatusLineId(IDS_RESETTING_MODEM, kModemAllLevels, true);
        HangUpModem(Port());
        CheckTerminate();
        if (!resetSim || resetSim->IsChecked()) {
            PostStatusLineId(IDS_RESETTING_SIM, kModemAllLevels, true);
            // Hung up while the handle is still open; the port is then closed and cleared, because
            // the next attempt searches for the simulator afresh.
            HangUpModem(simulator);
        }
        plat::comm_close(simulator);
        simulator = 0;
        // With this box checked, the first failed connection ends the test instead of being
        // retried.
        if (result != 1 && failBits && failBits->IsChecked()) break;
    }
    if (remPrompt && remPrompt->IsChecked()) PromptOk(load(GetLibrary(), IDS_REMOVE_EQUIPMENT).c_str());
    ClosePort();
    ReportResult(result, GetModemDevice()->GetErrorFamily(), kKeyTalk, code);
    FreeMessageArea();
    return true;
}

// ---- ROM, RAM, transformer -----------------------------------------------------------------

bool ModemROMTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    // Entered in hexadecimal. The starting value 65535 (0xFFFF) means that no particular checksum
    // is expected.
    result = add_spin(GetLibrary(), checksum, IDS_PARAM_CHECKSUM, IDS_PARAM_TITLE_CHECKSUM, 0, 65535, 65535, 16,
                      int32_t(kModemTechnicalLevels)) && result;
    result = parameters_->End() && result;
    RegisterRecord(1, 1, 0xFFFFFFFFu, 1, 0, parameters_->GetOffset());
    return result;
}

bool ModemROMTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const uint32_t expected = checksum ? uint32_t(checksum->GetValue()) : 0xFFFF;
    PostStatusLineId(IDS_VERIFY_ROM, kModemAllLevels, true);
    PostProgress(50, kModemAllLevels);
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    uint16_t code = 0;
    uint32_t actual = 0;
    int32_t result = 0;
    // The checksum is read only after the request was answered with OK; otherwise code 5 is
    // reported. With 1A2B expected, a reading of 1A2C gives code 4, while an expected FFFF accepts
    // whatever value is read.
    if (!has_ok(Command(GetModemDevice()->GetCommand(kSlotRomRequest), 3000))) {
        code = 5;
    } else {
        actual = leading_hex(Command(GetModemDevice()->GetCommand(kSlotRomRead), 3000));
        result = expected == 0xFFFF || actual == expected ? 1 : 0;
        if (!result) code = 4;
    }
    ResetModem(false);
    ClosePort();
    // Only a mismatch has two values worth showing, which is why this test closes and reports by
    // itself instead of through Finish.
    if (code == 4)
        ReportResultWithValues(result, GetModemDevice()->GetErrorFamily(), kKeyRom, code, actual, expected, 1);
    else
        ReportResult(result, GetModemDevice()->GetErrorFamily(), kKeyRom, code);
    FreeMessageArea();
    return true;
}

bool ModemRAMTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    RegisterRecord(1, 1, 0xFFFFFFFFu, 1, 0, 0);
    return true;
}

bool ModemRAMTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostStatusLineId(IDS_VERIFY_RAM, kModemAllLevels, true);
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    int32_t result = 1;
    uint16_t code = 0;
    const std::string first = Command("ATe0q0v1&&R0000\r\n");
    PostProgress(50, kModemAllLevels);
    // Without OK there is no trustworthy old value to put back, so nothing is written and code 6
    // is reported.
    if (!has_ok(first)) {
        result = 0, code = 6;
    } else {
        const uint16_t saved = leading_hex(first);
        Command("ATe0q0v1&&R0000,AAAA\r\n");
        // Writes a pattern, reads it back, and restores the saved word whether or not the two
        // agree. The restore pads to four digits, so 0x12F goes back as 012F.
        if (leading_hex(Command("ATe0q0v1&&R0000\r\n")) != 0xAAAA) result = 0, code = 3;
        char restore[32];
        std::snprintf(restore, sizeof restore, "AT&&R0000,%04X\r\n", saved);
        Command(restore);
    }
    return Finish(result, kKeyRam, code);
}

bool ModemTransformerTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = add_spin(GetLibrary(), retries, IDS_PARAM_RETRIES, IDS_PARAM_TITLE_RETRIES, 1, 5, 3) && result;
    result = parameters_->End() && result;
    RegisterRecord(0, 1, kModemTechnicalLevels, 0, 0, parameters_->GetOffset());
    return result;
}

bool ModemTransformerTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const int32_t r = retries ? retries->GetValue() : 3;
    if (!OpenPort()) return Finish(0, kKeyOpenPort, 11);
    int32_t result = 0;
    uint16_t code = 0;
    for (int32_t i = 0; i <= r && result == 0; ++i) {
        ReportProgress(i, 0, r + 1);
        const bool detected = RunAttempt(&code);
        // The operator is prompted only after the first miss; later attempts repeat silently. As
        // in the talk test, a setting of 3 gives four attempts.
        if (!detected && i == 0) {
            ++prompts;
            PromptOkId(IDS_ATTACH_TRANSFORMER);
        }
        // A stop outranks the detection, even if this attempt succeeded.
        result = CheckTerminate() ? -1 : detected ? 1 : 0;
    }
    // An earlier miss may have left code 7 behind, so a pass reports 0.
    return Finish(result, kKeyTransformer, result == 1 ? 0 : code);
}

// The modem's stored profile is left alone: "&W" would overwrite it.
static const char* const kFactoryProfile = "AT&F\r\n";

bool ModemTransformerTest::RunAttempt(uint16_t* code) {
    ModemDevice* d = GetModemDevice();
    Command(d->GetCommand(kSlotTransformerSetup));
    Command(kFactoryProfile);
    Sleep(100);
    // Class 0 is data mode, as opposed to fax.
    Command("AT+fclass=0\r\n");
    Sleep(100);
    PostStatusLineId(IDS_GENERATING, kModemAllLevels, true);
    Command("ATe0q0v1&&R0005,3106&&R0006,2923&&R0011,000A\r\n");
    Sleep(100);
    Command("ATe0q0v1&&R0017,0000&&R001C,2923&&R0026,000E\r\n");
    Sleep(100);
    Command("ate0h1\r\n");
    Sleep(500);
    PostStatusLineId(IDS_DETECTING, kModemAllLevels, true);
    Command(d->GetCommand(kSlotTone1));
    Sleep(2000);
    Command(d->GetCommand(kSlotTone2));
    Sleep(100);
    // Detection means the reply contains "0000"; no reply at all is a miss. There is no early
    // return, so the line is put back on hook and the clean-up command sent after a miss too.
    const bool detected = Command("AT&&R0027\r\n").find("0000") != std::string::npos;
    Sleep(2000);
    if (!detected) *code = 7;
    Command("ate0h0\r\n");
    Sleep(2000);
    Command(d->GetCommand(kSlotTransformerCleanup));
    return detected;
}

// Replaces the base attempt with other register values and a measured energy as the criterion; the
// retry loop in Execute stays the same.
bool ModemTransformerTestLucent::RunAttempt(uint16_t* code) {
    Command(kFactoryProfile);
    Sleep(100);
    PostStatusLineId(IDS_GENERATING, kModemAllLevels, true);
    Command("ATe0q0v1&&R0005,1FFF&&R0006,C893&&R0011,000A\r\n");
    Sleep(100);
    Command("ATe0q0v1&&R0017,0000&&R001C,C893&&R0026,0005\r\n");
    Sleep(100);
    Command("ate0h1\r\n");
    Sleep(500);
    PostStatusLineId(IDS_DETECTING, kModemAllLevels, true);
    Command("ATe0q0v1&&R0079,0001&&R007A,0007&&C18,0000\r\n");
    Sleep(100);
    Command("ATe0q0v1&&R0079,0001&&R007A,0008&&C18,0000\r\n");
    Sleep(100);
    const std::string reply = Command("AT&&R003E\r\n");
    Sleep(2000);
    // Skips the CR LF that opens the reply and takes four digits: "\r\n1234\r\n" gives "1234". A
    // reply of two characters or fewer gives an empty text, which is out of band; the size test
    // also keeps substr from throwing.
    const std::string energy = reply.size() > 2 ? reply.substr(2, 4) : "";
    char line[64];
    std::snprintf(line, sizeof line, "Received In-band energy %s", energy.c_str());
    PostStatusTty(line, kModemDetailMask);
    const bool detected = EnergyInBand(energy);
    if (!detected) *code = 7;
    Command("ate0h0\r\n");
    Sleep(2000);
    return detected;
}

// ---- ring indicate -------------------------------------------------------------------------

RingIndicateTest::~RingIndicateTest() {
    // Covers a test destroyed with the external port still open; both places that close it
    // elsewhere also clear the handle.
    if (external) plat::comm_close(external);
}

bool RingIndicateTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    bool result = parameters_->Begin(GetTestId());
    result = add_phone(GetLibrary(), phone) && result;
    result = parameters_->End() && result;
    RegisterRecord(0, 0, kModemTechnicalLevels, 0, 8, parameters_->GetOffset());
    return result;
}

// Expects the external modem on Com1. On success the port is left open for the caller to hang up
// and close; on failure it is closed again, so the call can simply be repeated.
bool RingIndicateTest::OpenExternalModem(uint16_t* code) {
    external = plat::comm_open("Com1");
    if (!external) {
        *code = 8;
        return false;
    }
    SetPortRate(external, 33600);
    PostStatusLineId(IDS_QUERY_EXTERNAL, kModemAllLevels, true);
    // Q0 turns result codes on and V1 makes them words; without both, a working modem would not
    // answer with the "OK" looked for here.
    if (!has_ok(send(external, "ATQ0V1\r\n", 500, 80, true))) {
        plat::comm_close(external);
        external = 0;
        *code = 9;
        return false;
    }
    plat::comm_set_timeouts(external, {1000, 500, 500, 1000, 500});
    send(external, "AT&f0\r\n", 500, 80, true);
    send(external, "ATZ\r\n", 2000, 80, true);
    return true;
}

bool RingIndicateTest::PollRingDetect(uint16_t* code) {
    uint16_t query = kRingQuery, state = 0;
    uint32_t got = 0;
    if (!plat::device_control(GetModemDevice()->GetRingDetectHandle(), kRingCode, &query, sizeof query, &state,
                              sizeof state, &got))
        return false;
    // Any answer but the ring value returns false: 50 is passed on as the code and other values
    // become 0xAAAB. A failed driver call returns false and leaves the code alone.
    if (state == kRingAnswer) return true;
    *code = state == kRingDriverError ? kRingDriverError : 0xAAAB;
    return false;
}

int32_t RingIndicateTest::RunRingTest(uint16_t* code) {
    GetModemDevice()->SetPortTimeouts(500, 300, 500, 1000, 500);
    SetPortRate(Port(), 36000);
    send(external, "ats37=0n1\r\n", 500, 80, true);
    const char* number = phone_of(phone);
    const std::string dial = AppendPhoneNumber("ate0q0v1dt\r\n", number, kDialSize);
    char status[160];
    std::snprintf(status, sizeof status, load(GetLibrary(), IDS_SIM_DIALING).c_str(), number);
    CheckTerminate();
    // Set before the external modem dials, so the modem under test is ready when the ring arrives.
    Command(GetModemDevice()->GetCommand(kSlotAutoAnswer), 500, 300);
    PostStatusLine(status, kModemAllLevels, true);
    // Port 1 is the external modem's, since that is the one dialling. A refusal returns -1, and
    // Execute still hangs up both modems.
    if (!MayDial(1, number)) {
        PostLogTextId(IDS_NOT_DIALLED, kModemAllLevels);
        return -1;
    }
    // Waits only 2 seconds, because the proof is the ring and not a connection; the driver is then
    // polled for up to 5 more seconds.
    send(external, dial.c_str(), 2000, 80, true);
    CheckTerminate();
    bool rang = false;
    const uint64_t start = plat::tick_count64();
    while (!rang && plat::tick_count64() - start < kRingPollMs) {
        rang = PollRingDetect(code);
        if (!rang) plat::sleep_ms(1);
    }
    // Characters sent to a modem that is still dialling make it give up the call.
    send(external, "at\r\n", 100, 80, true);
    Command("at\r\n", 100);
    // Replaces whatever PollRingDetect left, so a test that saw no ring reports 10.
    if (!rang) *code = 10;
    return rang ? 1 : 0;
}

bool RingIndicateTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // Starts out as the report for a port that would not open; both values change only once the
    // port is open.
    uint16_t key2 = kKeyOpenPort, code = 11;
    int32_t result = 0;
    if (OpenPort()) {
        key2 = kKeyRing;
        bool ready = false;
        // Three tries, with a prompt to attach the equipment after each one that fails. If none
        // succeeds, code holds 8 or 9 from the last try and result stays 0.
        for (int i = 0; i < 3 && !ready; ++i)
            if (!(ready = OpenExternalModem(&code))) PromptOkId(IDS_ATTACH_EQUIPMENT);
        if (ready) {
            result = RunRingTest(&code);
            PostStatusLineId(IDS_RESETTING_MODEM, kModemAllLevels, true);
            HangUpModem(Port());
            CheckTerminate();
            PostStatusLineId(IDS_RESETTING_SIM, kModemAllLevels, true);
            HangUpModem(external);
            plat::comm_close(external);
            external = 0;
        }
    }
    ClosePort();
    // The code goes out only with a failure; a pass or a stop reports 0 in its place.
    ReportResult(result, GetModemDevice()->GetErrorFamily(), key2, result == 0 ? code : 0);
    FreeMessageArea();
    return true;
}
