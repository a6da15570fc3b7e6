/*
 * Identifies a modem from its replies and supplies the data of its model. The tables pair each
 * model with a command family, a test mask and rates, and are joined into one row per model when
 * the program starts. GetModemID asks ATI3, ATI4, ATI5 and ATI0 in turn and stops at the first
 * reply MatchModel recognizes; the number it returns is the index for ModemModelRowOf. Two further
 * functions read the country variant and the firmware version out of reply text.
 */
#include "modem_models.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "modem_ids.h"
#include "modem_port.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

// Slots 2 to 17 of each command family.
struct Family {
    // Entry 0 is slot 2, the echo command; entries 1 to 8 are the rate slots 3 to 10, entry 9
    // dials and entry 15 asks for the firmware. An empty string stands for a command the family
    // does not have.
    const char* slots[kSlotCount - 2];
};
// The eight strings follow the slots GetRateCommand picks: 2400 is slot 3 with S37=6, 28800 is
// slot 8 with S37=17. The last, for 56000, is empty.
#define RATES_A "at&f0e0S37=6&t1\r\n", "at&f0e0S37=7&t1\r\n", "at&f0e0S37=9&t1\r\n", "at&f0e0S37=11&t1\r\n", \
                "at&f0e0S37=13&t1\r\n", "at&f0e0S37=17&t1\r\n", "at&f0e0S37=19&t1\r\n", ""
// Eight empty entries keep the later commands in place; with fewer, the dial string would slide
// into a rate slot.
#define NO_RATES "", "", "", "", "", "", "", ""
#define TONES_REGISTERS "ate0q0v1&&C36,01&&C37,07\r\n", "ate0q0v1&&C36,01&&C37,08\r\n"
enum FamilyId { A, A2, B, C, D, E, F, G, H, I, J };
// Indexed by FamilyId, so the order here and in the enum must agree. A2 differs from A only in
// slots 13 and 16.
constexpr Family kFamilies[] = {
    /* A */ {{"", RATES_A, "ate0dt\r\n", "ate0n1s0=1s37=19\r\n", "at\r\n", TONES_REGISTERS, "at\r\n", "ati3\r\n"}},
    /* A2 */ {{"", RATES_A, "ate0dt\r\n", "ate0n1s0=1s37=19\r\n", "at%T19,0,2\r\n", TONES_REGISTERS, "at%T19,0,0E\r\n",
               "ati3\r\n"}},
    /* B */ {{"ate1q0v1\r\n", "ate0q0v1&K0&N3&t1\r\n", "ate0q0v1&K0&N4&t1\r\n", "ate0q0v1&K0&N6&t1\r\n",
              "ate0q0v1&K0&N8&t1\r\n", "ate0q0v1&K0&N10&t1\r\n", "ate0q0v1&K0&N14&t1\r\n", "ate0q0v1&K0&N16&t1\r\n", "",
              "ate0q0v1x1&K0dt\r\n", "ate0n1s0=1\r\n", "", "", "", "", "ati3\r\n"}},
    /* C */ {{"ate1q0v1\r\n", "at&f0e0%c0\\n1n1s37=6&t1\r\n", "at&f0e0%c0\\n1n1s37=8&t1\r\n",
              "at&f0e0%c0\\n1n1s37=9&t1\r\n", "at&f0e0%c0\\n1n1s37=11&t1\r\n", "at&f0e0%c0\\n1+ms=11,0,19200,19200&t1\r\n",
              "at&f0e0%c0\\n1+ms=11,0,28800,28800&t1\r\n", "at&f0e0%c0\\n1+ms=11,0,33600,33600&t1\r\n",
              "at&f0e0%c0\\n1&t1\r\n", "ate0dt\r\n", "ate0s0=1\r\n", "", "", "", "", "ati3\r\n"}},
    /* D */ {{"ate1q0v1\r\n", NO_RATES, "atm0e0s37=17dt\r\n", "ate0n1s0=1s37=17\r\n", "", "", "", "", "ati9\r\n"}},
    /* E */ {{"ate1q0v1\r\n", NO_RATES, "ate0dt\r\n", "ate0n1s0=1s37=19\r\n", "", "", "", "", "ati3\r\n"}},
    /* F */ {{"ate1q0v1\r\n", NO_RATES, "ate0dt\r\n", "ate0s0=1\r\n", "at\r\n", TONES_REGISTERS, "at\r\n", "ati3\r\n"}},
    /* G */ {{"atE1Q0V1\r\n", "at&fe0S37=6&t1\r\n", "at&fe0S37=7&t1\r\n", "at&fe0S37=9&t1\r\n", "at&fe0S37=11&t1\r\n",
              "at&fe0S37=13&t1\r\n", "at&fe0S37=17&t1\r\n", "at&fe0S37=19&t1\r\n", "", "ate0dt\r\n", "ate0s0=1\r\n", "",
              "", "", "", "ati3\r\n"}},
    /* H */ {{"ate1q0v1\r\n", NO_RATES, "atm0e0s37=17dt\r\n", "ate0s0=1\r\n", "", "", "", "", "ati3\r\n"}},
    /* I */ {{"ate1q0v1\r\n", NO_RATES, "ats11=45dt\r\n", "ate0s0=1\r\n", "", "", "", "", "ati3\r\n"}},
    /* J */ {{"ate1q0v1\r\n", NO_RATES, "ATdt\r\n", "ATs0=1\r\n", "", "", "", "", "ati3\r\n"}},
};
#undef RATES_A
#undef NO_RATES
#undef TONES_REGISTERS

struct RowSpec {
    FamilyId family;
    uint16_t mask;
    uint32_t maxRate, highest;
};
// A row's position is its model number, the one kIdentRows returns, so inserting a row in the
// middle would shift the models after it.
constexpr RowSpec kRowSpecs[kModelRows] = {
    {A, 118, 56000, 33600},  {A2, 118, 56000, 33600}, {A, 118, 33600, 33600}, {A, 118, 33600, 33600},
    {A2, 118, 33600, 33600}, {B, 39, 33600, 33600},   {C, 39, 56000, 28800},  {D, 45, 33600, 28800},
    {E, 37, 33600, 33600},   {F, 37, 56000, 33600},   {G, 39, 56000, 28800},  {G, 230, 56000, 28800},
    {G, 33, 33600, 28800},   {D, 44, 56000, 28800},   {F, 37, 56000, 33600},  {H, 45, 56000, 28800},
    {H, 36, 56000, 28800},   {G, 36, 56000, 28800},   {G, 39, 56000, 28800},  {G, 37, 56000, 28800},
    {H, 36, 56000, 28800},   {G, 230, 56000, 28800},  {H, 36, 56000, 28800},  {I, 37, 56000, 33600},
    {J, 230, 56000, 33600},  {I, 39, 56000, 33600},   {G, 36, 28800, 28800},
};

// Builds the row of model i. The name ids leave a gap for the unknown modem: model 10 gets 2310,
// but model 11 gets 2312.
ModemModelRow make_row(uint16_t i) {
    const RowSpec& s = kRowSpecs[i];
    ModemModelRow r{};
    r.index = i;
    // Display names 2300-2326, the unknown modem's 2311 between them.
    r.nameId = i == kUnknownModel ? IDS_UNKNOWN_MODEM : i < 11 ? IDS_MODEL_FIRST + i : IDS_MODEL_FIRST + 1 + i;
    r.variantId = i == 1 || i == 4 ? IDS_VARIANT_UK : i == 8 ? IDS_VARIANT_SPAIN : IDS_VARIANT_US;
    r.maxRate = s.maxRate;
    r.highestTestRate = s.highest;
    r.commands[kSlotRomRequest] = "ate0q0v1i2\r\n";
    r.commands[kSlotRomRead] = "ate0q0v1i1\r\n";
    // The first two commands are the same for all models, so the family arrays start at slot 2:
    // slot 11, the dial command, is entry 9.
    for (int slot = 2; slot < kSlotCount; ++slot) r.commands[size_t(slot)] = kFamilies[s.family].slots[slot - 2];
    r.testMask = s.mask;
    return r;
}

// Filled during static initialization, so initializers of globals in other source files cannot
// rely on it being ready.
const std::array<ModemModelRow, kModelRows> kModelTable = [] {
    std::array<ModemModelRow, kModelRows> t{};
    for (uint16_t i = 0; i < kModelRows; ++i) t[i] = make_row(i);
    return t;
}();

// The identification rows, searched in order: a text of the ATI3 and ATI4
// replies (a module string), for some rows an ATI0 or ATI5 text, the model.
struct IdentRow {
    uint32_t textId;
    const char* ati0;
    const char* ati5;
    uint16_t model;
};
// The first matching row wins, so order matters. The second row with text 7321 exists beside the
// first to give model 21 an ATI0 text as well; an empty ATI0 or ATI5 text leaves a row out of that
// search.
constexpr IdentRow kIdentRows[] = {
    {7300, "", "", 0},  {7301, "", "", 1},  {7302, "", "", 2},  {7303, "", "", 3},  {7304, "", "", 4},
    {7305, "", "", 5},  {7306, "", "", 6},  {7307, "", "", 7},  {7308, "", "", 8},  {7309, "", "", 9},
    {7310, "", "", 10}, {7311, "", "", 11}, {7312, "", "", 12}, {7313, "", "", 13}, {7314, "", "", 14},
    {7315, "", "", 15}, {7316, "", "", 16}, {7317, "", "", 17}, {7318, "27501", "", 18},
    {7319, "27502", "", 19}, {7320, "27503", "", 20}, {7321, "", "", 21}, {7322, "", "S3K", 22},
    {7323, "", "", 23}, {7324, "", "", 24}, {7325, "", "", 25}, {7321, "27504", "", 21}, {7300, "", "", 0},
};
static_assert(sizeof kIdentRows / sizeof kIdentRows[0] == 28);

struct Country {
    const char* code;
    uint32_t id;
};
// Searched in table order, not by place in the reply: if both ",02" and ",01" occur, ",01" wins
// and gives 2410.
constexpr Country kCountries[] = {
    {",01", 2410}, {",02", 2412}, {",03", 2415}, {",04", 2413}, {",05", 2416}, {",06", 2408},
    {",07", 2411}, {",08", 2404}, {",09", 2403}, {",0A", 2414}, {",0B", 2405}, {",0C", 2409},
    {",0D", 2417}, {",0E", 2401}, {",0F", 2407}, {",10", 2418}, {",12", 2402}, {",19", 2400},
};
// Tried in this order, so a label contained in another has to come after the longer one.
constexpr uint32_t kFirmwareLabels[] = {IDS_FW_REV_DOT, IDS_FW_REV, IDS_FW_VERSION, IDS_FW_SPACE_V, IDS_FW_V,
                                        IDS_FW_MAKER};
constexpr size_t kFirmwareWindow = 20, kPctelChars = 17;

// Cut at the first CR or blank within the first 20 characters.
std::string cut_firmware(const char* text, size_t most) {
    // "4.11.2\rOK" becomes "4.11.2". A CR or blank at position 20 or later does not cut, and the
    // text then stays whole up to the given limit.
    std::string s(text, strnlen(text, most));
    const size_t end = s.find_first_of("\r ");
    if (end != std::string::npos && end < kFirmwareWindow) s.resize(end);
    return s;
}

}  // namespace

// An index beyond the table gets the unknown modem's row, so callers need not check the range.
const ModemModelRow& ModemModelRowOf(uint16_t index) { return kModelTable[index < kModelRows ? index : kUnknownModel]; }

// Each argument may be null to leave that reply out, which lets GetModemID test one reply at a
// time. ATI3 is compared with the whole table before ATI4 is looked at, in any letter case; the
// ATI5 and ATI0 texts must match exactly.
uint16_t MatchModel(const DiagnosticLibrary& library, const char* ati3, const char* ati4, const char* ati5,
                    const char* ati0) {
    for (const char* reply : {ati3, ati4}) {
        if (!reply) continue;
        for (const IdentRow& row : kIdentRows) {
            const std::string text = ModemText(library, row.textId).substr(0, 90);
            // An empty search text is found in any reply, so without the first test a string that
            // fails to load would make its row match every modem.
            if (!text.empty() && strcasestr(reply, text.c_str())) return row.model;
        }
    }
    if (ati5)
        for (const IdentRow& row : kIdentRows)
            if (*row.ati5 && std::strstr(ati5, row.ati5)) return row.model;
    // Here the product number decides: a reply containing 27502 gives model 19.
    if (ati0)
        for (const IdentRow& row : kIdentRows)
            if (*row.ati0 && std::strstr(ati0, row.ati0)) return row.model;
    return kUnknownModel;
}

uint16_t GetModemID(const DiagnosticLibrary& library, plat::CommHandle port, AtiReplies& replies) {
    // Clears what is left of earlier traffic so that it cannot end up in the ATI3 reply.
    FlushModem(&library, port);
    SendModemCommand(&library, port, "ATI3\r\n", replies.ati3, 500, kReplySize - 1, false);
    uint16_t model = MatchModel(library, replies.ati3, nullptr, nullptr, nullptr);
    if (model != kUnknownModel) return model;
    SendModemCommand(&library, port, "ATI4\r\n", replies.ati4, 500, kReplySize - 1, false);
    FlushModem(&library, port);
    if ((model = MatchModel(library, nullptr, replies.ati4, nullptr, nullptr)) != kUnknownModel) return model;
    SendModemCommand(&library, port, "ATI5\r\n\r\n", replies.ati5, 500, kReplySize - 1, false);
    FlushModem(&library, port);
    if ((model = MatchModel(library, nullptr, nullptr, replies.ati5, nullptr)) != kUnknownModel) return model;
    SendModemCommand(&library, port, "ATI0\r\n", replies.ati0, 500, kReplySize - 1, false);
    FlushModem(&library, port);
    return MatchModel(library, nullptr, nullptr, nullptr, replies.ati0);
}

uint32_t VariantFromReply(const char* reply, uint32_t defaultId) {
    for (const Country& c : kCountries)
        if (std::strstr(reply, c.code)) return c.id;
    return defaultId;
}

// Tries three forms in turn: the last word of a PCtel reply, the text after a known label, then a
// reply that starts with a number. If none fits, it returns false and hands back the whole reply.
bool FirmwareFromReply(const DiagnosticLibrary& library, const char* reply, std::string* firmware) {
    if (std::strstr(reply, "PCtel")) {
        // The version is taken from after the last blank, at most 17 characters. A reply without a
        // blank goes on to the labels.
        if (const char* blank = std::strrchr(reply, ' ')) {
            *firmware = cut_firmware(blank + 1, kPctelChars);
            return true;
        }
    }
    for (uint32_t id : kFirmwareLabels) {
        const std::string label = ModemText(library, id);
        if (label.empty()) continue;
        if (const char* at = std::strstr(reply, label.c_str())) {
            *firmware = cut_firmware(at + label.size(), std::strlen(at + label.size()));
            return true;
        }
    }
    // A verbose reply opens with CR and LF, so its first real character is at position 2. The
    // length test also keeps size() - 1 below from wrapping.
    if (std::strlen(reply) > 2 && std::isdigit(static_cast<unsigned char>(reply[2]))) {
        std::string s = reply;
        // Looks backwards from position 30 or the end for a CR that follows a digit: in
        // "\r\n1234\r\n\r\nOK\r\n" that is position 6, which leaves "1234" once the first two
        // characters are dropped.
        for (size_t i = std::min<size_t>(30, s.size() - 1); i >= 1; --i)
            if (s[i] == '\r' && std::isdigit(static_cast<unsigned char>(s[i - 1]))) {
                s.resize(i);
                break;
            }
        *firmware = s.substr(2);
        return true;
    }
    *firmware = reply;
    return false;
}
