/*
 * Holds the steps the modem tests share: opening and closing the port, sending commands, reading
 * values out of replies, adding parameter controls and ending a test. The open handle is kept in
 * the device, not in the test; OpenPort stores it there and ClosePort clears it. OpenPort must
 * therefore have succeeded before Command or ResetModem is used.
 */
#include "modem_test_base.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "modem_port.h"
#include "platform/clock.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr int kOpenTries = 11;
constexpr uint32_t kRetryMs = 500;

}  // namespace

uint32_t GetConnectRate(const char* reply, uint32_t defaultRate) {
    for (uint32_t rate : kConnectRates) {
        const std::string text = "CONNECT " + std::to_string(rate);
        // A digit after the match means a longer number, so a rate of 1200 is not found in
        // "CONNECT 12000". The search then goes on, as a reply can hold several CONNECT lines.
        for (const char* at = std::strstr(reply, text.c_str()); at; at = std::strstr(at + 1, text.c_str()))
            if (!std::isdigit(static_cast<unsigned char>(at[text.size()]))) return rate;
    }
    return defaultRate;
}

std::string AppendPhoneNumber(const char* dial, const char* number, size_t size) {
    std::string s = dial;
    // Takes off the command's last two characters, which must be its CR and LF, so that the number
    // can go before them: "ate0q0v1dt\r\n" with 555 becomes "ate0q0v1dt555\r\n".
    s.resize(s.size() >= 2 ? s.size() - 2 : 0);
    s += number;
    s += "\r\n";
    if (s.size() > size - 1) s.resize(size - 1);
    return s;
}


uint16_t LeadingHex(const std::string& reply) {
    size_t i = reply.find_first_not_of(" \r\n");
    if (i == std::string::npos) return 0;
    // Parsing stops at the first character that is no hex digit: "\r\n1F3A\r\n\r\nOK" gives 1F3A.
    // Longer numbers keep their low 16 bits, and a reply starting with "OK" gives 0.
    return uint16_t(std::strtoul(reply.c_str() + i, nullptr, 16));
}

bool HasOk(const std::string& reply) { return reply.find("OK") != std::string::npos; }

ModemTest::ModemTest(uint32_t nameId, uint32_t keywordId, int32_t testId, ModemDevice* device)
    : DiagnosticTest(nameId, keywordId, testId, device), device_(device) {}

bool ModemTest::OpenPort() {
    char name[24];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", device_->GetPortNumber());
    plat::CommHandle h = 0;
    // Another program may still hold the port; the pauses add up to 5.5 seconds before this gives
    // up.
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
    // Having nothing to close counts as success, so a test may call this after a failed OpenPort.
    if (!h) return true;
    for (int i = 0; i < kOpenTries; ++i) {
        if (plat::comm_close(h)) {
            device_->SetPortHandle(0);
            return true;
        }
        plat::sleep_ms(kRetryMs);
    }
    // The device keeps the handle here, so a later call can try again.
    return false;
}

void ModemTest::ResetModem(bool full) {
    SetPortRate(Port(), 9600);
    // The full reset costs at least 6 seconds in HangUpModem's guard times; without it the modem
    // is only flushed.
    if (full) {
        PostStatusLineId(IDS_RESETTING_MODEM, kModemAllLevels, true);
        HangUpModem(GetLibrary(), Port());
    }
    FlushModem(GetLibrary(), Port());
}

std::string ModemTest::Command(const char* command, uint16_t timeoutMs, uint32_t maxReply, bool stop) {
    return Send(Port(), command, timeoutMs, maxReply, stop);
}

bool ModemTest::Finish(int32_t result, uint16_t key2, uint16_t key3, bool full) {
    // Tests also end here when OpenPort failed, with no port to reset.
    if (Port()) ResetModem(full);
    ClosePort();
    ReportResult(result, device_->GetErrorFamily(), key2, key3);
    FreeMessageArea();
    return true;
}

bool ModemTest::MayDial(unsigned comNumber, const char* number) const {
    // A number the operator entered may be dialled from any port. The default one is allowed only
    // where the dialling port is listed as a line model; an unlisted port refuses it.
    if (std::strcmp(number, kDefaultPhoneNumber) != 0) return true;
    for (const plat::CommPortInfo& p : plat::comm_ports())
        if (p.number == comNumber) return p.line_model;
    return false;
}


void ModemTest::Register(uint32_t levels, bool remote, uint32_t multiTask, int32_t parameterOffset) {
    RegisterRecord({.categoryMask = kModemCategory, .userLevels = levels, .remote = remote, .multiTaskMask = multiTask,
                    .parameterOffset = parameterOffset});
}

std::string ModemTest::Send(plat::CommHandle port, const char* command, uint16_t timeoutMs, uint32_t maxReply,
                            bool stop) const {
    // One character more than maxReply, for the terminator SendModemCommand writes.
    std::string reply(maxReply + 1, '\0');
    SendModemCommand(GetLibrary(), port, command, reply.data(), timeoutMs, maxReply, stop);
    // Cuts the string at the first zero byte, so the unused rest of the buffer does not count as
    // reply.
    reply.resize(std::strlen(reply.c_str()));
    return reply;
}

std::string ModemTest::Text(uint32_t id) const { return ModemText(*GetLibrary(), id); }

int32_t ModemTest::TitleHandle(uint32_t id) const { return int32_t(AddMsgEx(Text(id).c_str())); }

bool ModemTest::AddSpin(std::unique_ptr<ZVXSpinButton>& spin, uint32_t name, uint32_t titleId, int32_t minimum,
                        int32_t maximum, int32_t value, int32_t base, int32_t mask) {
    spin = std::make_unique<ZVXSpinButton>(GetLibrary(), name);
    return spin->Add(TitleHandle(titleId), 0, minimum, maximum, value, value, base, mask);
}

bool ModemTest::AddCheck(std::unique_ptr<ZVXCheckBox>& box, uint32_t name, uint32_t titleId, uint8_t checked) {
    box = std::make_unique<ZVXCheckBox>(GetLibrary(), name);
    return box->Add(TitleHandle(titleId), checked, checked, kModemAllLevels);
}

bool ModemTest::AddPhone(std::unique_ptr<ZVXEditText>& phone) {
    phone = std::make_unique<ZVXEditText>(GetLibrary(), IDS_PARAM_PHONE);
    return phone->Add(TitleHandle(IDS_PARAM_TITLE_PHONE), kDefaultPhoneNumber, kModemAllLevels, 15);
}

const char* ModemTest::PhoneOf(const std::unique_ptr<ZVXEditText>& phone) {
    const char* text = phone ? phone->GetText() : "";
    // A missing control, a null text and an empty one all give the default number, so the result
    // can go straight to strcmp in MayDial.
    return text && *text ? text : kDefaultPhoneNumber;
}
