// The modem model table (the AT commands and tests of each model), the
// identification that picks a model from the modem's ATI replies, and the
// country and firmware read from its replies.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "dl_library.h"
#include "modem_ids.h"
#include "platform/comm.h"

// Command slots of a model row.
enum : int {
    kSlotRomRequest = 0, kSlotRomRead = 1, kSlotEchoOn = 2, kSlotRate2400 = 3, kSlotRate14400 = 6,
    kSlotRate28800 = 8, kSlotDial = 11, kSlotAutoAnswer = 12, kSlotTransformerSetup = 13, kSlotTone1 = 14,
    kSlotTone2 = 15, kSlotTransformerCleanup = 16, kSlotFirmware = 17, kSlotCount = 18,
};
// Test mask bits.
enum : uint16_t {
    kTestEcho = 1, kTestLoopback = 2, kTestTalk = 4, kTestRing = 8, kTestTransformer = 16, kTestRom = 32,
    kTestRam = 64, kTestTransformer2 = 128,
};

struct ModemModelRow {
    uint16_t index;
    uint32_t nameId, variantId, maxRate, highestTestRate;
    std::array<const char*, kSlotCount> commands;
    uint16_t testMask;
};
inline constexpr int kModelRows = 27;
const ModemModelRow& ModemModelRowOf(uint16_t index);

// The replies of the identification's ATI queries, kept from one modem to
// the next: a query a modem was not asked leaves the last one's reply.
struct AtiReplies {
    char ati0[kReplySize] = {}, ati3[kReplySize] = {}, ati5[kReplySize] = {}, ati4[kReplySize] = {};
};

// The model an ATI3/ATI4/ATI5/ATI0 walk selects (26 when none), the replies
// kept.
uint16_t GetModemID(const DiagnosticLibrary& library, plat::CommHandle port, AtiReplies& replies);
// The model the identification rows give for these replies (null ones not
// asked yet); 26 for none.
uint16_t MatchModel(const DiagnosticLibrary& library, const char* ati3, const char* ati4, const char* ati5,
                    const char* ati0);
// The country variant's string id an ATI5 reply names, else the default.
uint32_t VariantFromReply(const char* reply, uint32_t defaultId);
// The firmware text of a firmware query's reply; false (and the whole
// reply) when it names none.
bool FirmwareFromReply(const DiagnosticLibrary& library, const char* reply, std::string* firmware);
