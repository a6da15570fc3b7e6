// The modem module's test base: a test of one modem, with the port
// routines, the AT exchange and the parameter controls its tests share, and
// the record they register.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "modem_device.h"
#include "modem_ids.h"

// The rates a CONNECT reply may report, in table order.
inline constexpr std::array<uint32_t, 29> kConnectRates = {
    300,   1200,  2400,  4800,  7200,  9600,  12000, 14400, 16800, 19200, 21600, 24000, 26400, 28800, 31200,
    32000, 33600, 34000, 36000, 38000, 40000, 42000, 44000, 46000, 48000, 50000, 52000, 54000, 56000};
inline constexpr const char* kDefaultPhoneNumber = "4029";
inline constexpr size_t kDialSize = 90;

// The rate "CONNECT <rate>" names (the number not followed by a digit),
// else the default.
uint32_t GetConnectRate(const char* reply, uint32_t defaultRate);
// The dial text with its last two characters replaced by the number and
// CR LF, within size.
std::string AppendPhoneNumber(const char* dial, const char* number, size_t size);
// The hexadecimal number at the start of a reply (blanks, CR, LF skipped).
uint16_t LeadingHex(const std::string& reply);
bool HasOk(const std::string& reply);

class ModemTest : public DiagnosticTest {
public:
    ModemTest(uint32_t nameId, uint32_t keywordId, int32_t testId, ModemDevice* device);
    ModemDevice* GetModemDevice() const { return device_; }
    bool OpenPort();
    bool ClosePort();
    void ResetModem(bool full);
    plat::CommHandle Port() const { return device_->GetPortHandle(); }
    // A command to the modem under test (stop at the result code).
    std::string Command(const char* command, uint16_t timeoutMs = 500, uint32_t maxReply = 80, bool stop = true);
    // Ends the test: modem reset, port closed, the result reported.
    bool Finish(int32_t result, uint16_t key2, uint16_t key3, bool full = false);

protected:
    // A command to any port the test holds, logged as the module's.
    std::string Send(plat::CommHandle port, const char* command, uint16_t timeoutMs, uint32_t maxReply,
                     bool stop) const;
    // Dialling from a port reaches the machine's own line model, or a real
    // line only when the user named the number (the default is never dialled).
    bool MayDial(unsigned comNumber, const char* number) const;
    // The record: the Communication category with these levels, remote flag,
    // multi-task mask and controls (none below 0).
    void Register(uint32_t levels, bool remote, uint32_t multiTask, int32_t parameterOffset);
    std::string Text(uint32_t id) const;
    // A module string as a message handle (a control's title).
    int32_t TitleHandle(uint32_t id) const;
    bool AddSpin(std::unique_ptr<ZVXSpinButton>& spin, uint32_t name, uint32_t titleId, int32_t minimum,
                 int32_t maximum, int32_t value, int32_t base = 10, int32_t mask = kModemAllLevels);
    bool AddCheck(std::unique_ptr<ZVXCheckBox>& box, uint32_t name, uint32_t titleId, uint8_t checked);
    // The number to dial, 4029 until the operator names one.
    bool AddPhone(std::unique_ptr<ZVXEditText>& phone);
    static const char* PhoneOf(const std::unique_ptr<ZVXEditText>& phone);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;

private:
    ModemDevice* device_;
};
