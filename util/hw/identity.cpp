// System identity, serial numbers, asset tag, temperature and the 9x helper
// library's physical addressing. Each answer tries its sources in a fixed
// order: a file, the SMBIOS copy, the ROM's services or the EISA ports on
// NT, the 9x device or helper library on 9x.
#include <cctype>
#include <cstring>
#include <fstream>
#include <string>

#include "hw/binding.h"
#include "hw/routes.h"
#include "internal.h"
#include "zvx_util.h"

namespace {

using zvx::hw::on_nt_route;

// Reads and writes the machine's identity through whichever source the running system offers.
// on_nt_route() splits most of the functions: on NT they use the ROM call block, the ports or the
// health driver, elsewhere a 9x device request or a function of the helper library. Most readers
// blank their output before they try a source, so the caller's old value does not survive a
// failure. Helper functions are pointers that may be null and are tested before each call. Return
// conventions differ: the bool functions give true for success, most int32_t ones give 0.
constexpr const char* kSystemIdFile = "sysid.txt";
constexpr uint8_t kTypeSystem = 1;
constexpr uint8_t kTypeBaseBoard = 2;
constexpr uint8_t kTypeChassis = 3;
constexpr uint8_t kSystemSerialField = 7;
constexpr uint8_t kSystemUuidField = 8;
// The UUID's 16 bytes run from offset 8 to 23, so a structure of 0x19 (25) bytes holds them whole.
constexpr uint8_t kSystemUuidMinLength = 0x19;
constexpr uint8_t kBoardProductField = 5;
constexpr uint8_t kChassisAssetTagField = 8;

constexpr uint16_t kEisaSignatureSegment = 0xF000;
// F000:FFD9 is the real-mode address 0xFFFD9; the four signature bytes start there.
constexpr uint16_t kEisaSignatureOffset = 0xFFD9;
constexpr uint16_t kEisaIdPort = 0xC82;
constexpr uint16_t kStepSelectPort = 0x820;
constexpr uint16_t kStepLowPort = 0x808;
constexpr uint16_t kStepHighPort = 0x809;

constexpr uint32_t kSystemIdCode = 0x22005C;
constexpr uint32_t kCpuStepCode = 0x220080;
constexpr uint32_t kTemperatureStatusCode = 0x220084;
constexpr uint32_t kBoardRevisionCode = 0x220088;

constexpr uint32_t kTemperatureFunction = 0x0800E816;
constexpr uint32_t kReadSerialFunction = 0x0800E819;
constexpr uint32_t kWriteSerialFunction = 0xE81A;
constexpr uint32_t kAssetTagFunction = 0xE845;
constexpr uint32_t kAssetTagIndex = 0x25;
constexpr uint8_t kAssetTagWrite = 1;
// The write guard the ROM expects in ESI for the serial-number write.
constexpr uint32_t kSerialWriteGuard = 0x5A4D;
constexpr uint32_t kRomFlags = ZVX_INT15_16BIT | ZVX_INT15_32BIT;

constexpr const char* kSerialVariable = "VNHSRV";
constexpr const char* kAssetTagVariable = "VNHLS2";

// The serial-number record: length, up to 16 characters and zeros, sum.
constexpr size_t kSerialRecordSum = 17;

uint8_t ah(const BiosCallRegisters& r) { return static_cast<uint8_t>(r.eax >> 8); }

// A string of a structure of the SMBIOS copy, cut to the output's size.
void copy_smbios_string(char* out, size_t size, const uint8_t* structure, uint8_t field) {
    // The field exists only when the structure's length byte is above its offset. A structure of 7
    // bytes has no field 7, so number 0, which in SMBIOS means no string, is asked for instead.
    const uint8_t number = structure[1] > field ? structure[field] : 0;
    zvx::copy_text(out, size, GetSMBiosString(structure, number));
}

bool eisa_signature() {
    char sig[4];
    for (uint16_t i = 0; i < 4; ++i)
        sig[i] = static_cast<char>(Zvx_PeekByte(kEisaSignatureSegment, static_cast<uint16_t>(kEisaSignatureOffset + i)));
    // Either mark lets the callers go on to the ports; with neither, they fail before any port is
    // touched.
    return std::memcmp(sig, "EISA", 4) == 0 || std::memcmp(sig, "NVRM", 4) == 0;
}

// A number as a stream extraction without base flags reads it: optional
// sign, "0x" hexadecimal, a leading 0 octal, else decimal.
bool read_system_id_file(uint16_t* id) {
    // The name has no folder, so the file is looked for in the current working directory.
    std::ifstream in(kSystemIdFile);
    if (!in) return false;
    long value = 0;
    // The prefix now picks the base: "0x1F" gives 31, "017" gives 15 and "17" gives 17. The cast
    // below keeps the low 16 bits.
    in.unsetf(std::ios::basefield);
    in >> value;
    // A file that holds no number gives id 0, still from this source.
    if (!in) value = 0;
    *id = static_cast<uint16_t>(value);
    return true;
}

// Leading blanks skipped, digits read until the first one that is not hex.
uint32_t leading_hex(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t value = 0;
    // "1A2Bh" stops at the h with 0x1A2B, while "0x1A2B" stops at the x with 0.
    for (; std::isxdigit(static_cast<unsigned char>(*text)); ++text) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
        // More than eight digits push the first ones out of the 32 bits; the caller keeps only the
        // last four digits anyway.
        value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}

// The health driver keeps the text as an environment variable; its answer
// is not looked at, as the firmware route's would be.
void set_ev_string(const char* name, const char* text) {
    Zvx_SetEvString(name, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

// 0 on success, else AH or 1.
uint32_t write_chassis_serial_nt(const char* text) {
    // An open health driver takes the text and the ROM is not tried, so the ROM's length limit
    // below does not apply to it.
    if (zvx::hw::health_driver() != plat::kInvalidHandle) {
        set_ev_string(kSerialVariable, text);
        return 0;
    }
    if (zvx::hw::nt_driver() == plat::kInvalidHandle) return 1;
    const size_t length = std::strlen(text);
    // The limit keeps the text clear of the sum byte at index 17, which follows the length byte
    // and 16 characters.
    if (length > ZVX_ROM_SERIAL_MAX) {
        OutputDebugStringW95("Zvx_WriteSerialNumber: serial number longer than %d characters refused\n",
                             ZVX_ROM_SERIAL_MAX);
        return 1;
    }
    BiosExtendedCallBlock block{};
    block.data[0] = static_cast<uint8_t>(length);
    std::memcpy(block.data + 1, text, length);
    uint8_t sum = 0;
    // Bytes 0 to 16 are added modulo 256. The block starts zeroed, so unused characters add
    // nothing: "AB" gives 2 + 65 + 66 = 133.
    for (size_t i = 0; i < kSerialRecordSum; ++i) sum = static_cast<uint8_t>(sum + block.data[i]);
    block.data[kSerialRecordSum] = sum;
    block.regs.eax = kWriteSerialFunction;
    block.regs.esi = kSerialWriteGuard;
    Zvx_Int15_EX(&block, kRomFlags);
    return ah(block.regs);
}

}  // namespace

extern "C" {

bool Zvx_GetSystemID(uint16_t* id) {
    if (!id) return false;
    *id = 0;
    // The file outranks the other sources: once it opens, its number is the answer, even 0.
    if (read_system_id_file(id)) return true;
    if (const uint8_t* board = FindFirstSMBiosStructure(kTypeBaseBoard)) {
        char product[256];
        copy_smbios_string(product, sizeof product, board, kBoardProductField);
        const uint16_t value = static_cast<uint16_t>(leading_hex(product));
        // A product text that does not start with a hex number gives 0, and the search goes on to
        // the next source.
        if (value != 0) {
            *id = value;
            return true;
        }
    }
    if (on_nt_route()) {
        if (!eisa_signature()) return false;
        // The two bytes arrive swapped: a port word of 0x3412 becomes the id 0x1234.
        const uint16_t port = Zvx_InportWord(kEisaIdPort);
        *id = static_cast<uint16_t>(port << 8 | port >> 8);
        return true;
    }
    uint16_t reply = 0;
    if (!zvx::hw::w9x_request(kSystemIdCode, nullptr, 0, &reply, sizeof reply, nullptr)) return false;
    *id = reply;
    // A request that succeeds with a reply of 0 still counts as no id.
    return reply != 0;
}

bool Zvx_GetCPUStep(uint16_t* step) {
    if (!step) return false;
    *step = 0;
    if (on_nt_route()) {
        if (!eisa_signature()) return false;
        // The 0 goes to port 0x820 before the step is read; 0x03 from the high port and 0x05 from
        // the low one then make 0x0305.
        Zvx_OutportByte(kStepSelectPort, 0);
        *step = static_cast<uint16_t>(Zvx_InportByte(kStepHighPort) << 8 | Zvx_InportByte(kStepLowPort));
        return true;
    }
    uint16_t reply = 0;
    if (!zvx::hw::w9x_request(kCpuStepCode, nullptr, 0, &reply, sizeof reply, nullptr)) return false;
    *step = reply;
    return reply != 0;
}

bool Zvx_GetSystemBoardRevision(uint8_t* revision, uint8_t* variant) {
    if (!revision || !variant) return false;
    *revision = 0;
    *variant = 0;
    // No source is asked on NT, so both outputs stay 0 there.
    if (on_nt_route()) return false;
    uint8_t reply = 0;
    // 0xFF is taken as no answer. Any other byte splits into a revision in bits 0 to 4 and a
    // variant of 1 to 8 from the rest, with bit 5 worth 4: 0x63 gives revision 3 and variant 1 + 4
    // + 1 = 6.
    if (!zvx::hw::routed_request(kBoardRevisionCode, nullptr, 0, &reply, sizeof reply, "Zvx_GetSysBoardRevision") ||
        reply == 0xFF)
        return false;
    *revision = reply & 0x1F;
    *variant = static_cast<uint8_t>(reply / 64 + ((reply & 0x20) ? 4 : 0) + 1);
    return true;
}

bool Zvx_GetTemperatureStatus(int16_t* status) {
    if (!status) return false;
    *status = 0;
    if (on_nt_route()) return false;
    uint16_t reply = 0;
    if (!zvx::hw::routed_request(kTemperatureStatusCode, nullptr, 0, &reply, sizeof reply, "Zvx_GetTempStatus"))
        return false;
    *status = static_cast<int16_t>(reply);
    // A reply of 0xFFFF leaves -1 in *status and returns false.
    return reply != 0xFFFF;
}

int32_t Zvx_GetTemperature(uint8_t selector1, uint8_t selector2, int16_t* value, int16_t* second) {
    if (!on_nt_route()) return 1;
    BiosExtendedCallBlock block{};
    block.regs.eax = kTemperatureFunction;
    // The two selectors share BX: 2 and 1 give 0x0201.
    block.regs.ebx = uint32_t(selector1) << 8 | selector2;
    const uint32_t result = Zvx_Int15CLM_EX(&block);
    // Either output may be null. Both are filled whatever the call's result, the second from DL
    // alone.
    if (value) *value = static_cast<int16_t>(block.regs.ecx & 0xFFFF);
    if (second) *second = static_cast<int16_t>(block.regs.edx & 0xFF);
    return result == 0 ? 1 : 0;
}

int32_t Zvx_GetUuid(uint8_t* uuid) {
    if (!uuid) return 1;
    const uint8_t* system = FindFirstSMBiosStructure(kTypeSystem);
    if (!system) {
        OutputDebugStringW95("Zvx_GetUuid couldn't find sbios type 1 record\n");
        return 1;
    }
    // In a shorter structure the copy below would run past the fields into the strings that follow
    // them.
    if (system[1] < kSystemUuidMinLength) {
        OutputDebugStringW95("Zvx_GetUuid sbios type 1 record is < 0x19 in length (no uuid in record)\n");
        return 1;
    }
    // The bytes are copied as stored, with no reordering; the caller's buffer must hold
    // ZVX_UUID_SIZE of them.
    std::memcpy(uuid, system + kSystemUuidField, ZVX_UUID_SIZE);
    return 0;
}

bool Zvx_GetChassisSerialNumber(char* text, uint32_t helper_argument) {
    if (!text) return false;
    text[0] = '\0';
    if (const uint8_t* system = FindFirstSMBiosStructure(kTypeSystem)) {
        copy_smbios_string(text, ZVX_SERIAL_NUMBER_SIZE, system, kSystemSerialField);
        // A system structure settles the answer even when it names no serial string; neither the
        // ROM nor the helper is asked then.
        return true;
    }
    if (on_nt_route()) {
        if (zvx::hw::nt_driver() == plat::kInvalidHandle) return false;
        BiosExtendedCallBlock block{};
        block.regs.eax = kReadSerialFunction;
        Zvx_Int15_EX(&block, kRomFlags);
        // Read as signed, so a length byte of 0x80 or more turns negative and fails the range
        // check below, as 0 does.
        const int8_t length = static_cast<int8_t>(block.data[0]);
        if (ah(block.regs) != 0 || length < 1 || length > ZVX_ROM_SERIAL_MAX) return false;
        std::memcpy(text, block.data + 1, static_cast<size_t>(length));
        text[length] = '\0';
        return true;
    }
    const auto& th32 = zvx::hw::th32();
    if (!th32.get_chassis_serial_number) return false;
    // The helper alone receives helper_argument; the other sources ignore it.
    return th32.get_chassis_serial_number(text, helper_argument) != 0;
}

int32_t Zvx_GetSerialNumber(char* text) {
    return Zvx_GetChassisSerialNumber(text, ZVX_SERIAL_NUMBER_SIZE) ? 0 : 1;
}

bool Zvx_GetSystemIdNumber(char* text) {
    if (!text) return false;
    text[0] = '\0';
    if (const uint8_t* chassis = FindFirstSMBiosStructure(kTypeChassis)) {
        copy_smbios_string(text, ZVX_ASSET_TAG_SIZE, chassis, kChassisAssetTagField);
        return true;
    }
    // No second source is tried on NT, so true here comes with an empty text.
    if (on_nt_route()) return true;
    const auto& th32 = zvx::hw::th32();
    if (!th32.get_system_id_number) return false;
    // The helper writes up to its own size; the caller's buffer may be smaller.
    char id[TH32_SYSTEM_ID_SIZE] = "";
    const bool ok = th32.get_system_id_number(id) != 0;
    // Ends the text even if the helper filled the whole array without a NUL.
    id[sizeof id - 1] = '\0';
    zvx::copy_text(text, ZVX_ASSET_TAG_SIZE, id);
    return ok;
}

int32_t Zvx_GetAssetTag(char* text) { return Zvx_GetSystemIdNumber(text) ? 0 : 1; }

bool Zvx_ReadSerialNumberFromCMOS(char* text) {
    if (!text) return false;
    text[0] = '\0';
    // NT is answered before the SMBIOS copy is looked at, so the text is empty there even when
    // that copy holds a serial number.
    if (on_nt_route()) return true;
    if (const uint8_t* system = FindFirstSMBiosStructure(kTypeSystem)) {
        // Unlike in Zvx_GetChassisSerialNumber, a structure without a serial string is a failure
        // here.
        if (system[1] <= kSystemSerialField || system[kSystemSerialField] == 0) return false;
        copy_smbios_string(text, ZVX_SERIAL_NUMBER_SIZE, system, kSystemSerialField);
        return true;
    }
    const auto& th32 = zvx::hw::th32();
    if (!th32.get_system_id_number) return false;
    char id[TH32_SYSTEM_ID_SIZE] = "";
    const bool ok = th32.get_system_id_number(id) != 0;
    id[sizeof id - 1] = '\0';
    zvx::copy_text(text, ZVX_SERIAL_NUMBER_SIZE, id);
    return ok;
}

// The second argument is ignored. On NT a failure may return the ROM's AH code and not just 1; the
// helper's nonzero for success is turned round to 0.
int32_t Zvx_WriteSerialNumber(const char* text, uint32_t) {
    if (!text) return 1;
    if (on_nt_route()) return static_cast<int32_t>(write_chassis_serial_nt(text));
    const auto& th32 = zvx::hw::th32();
    if (!th32.write_chassis_serial_number) return 1;
    return th32.write_chassis_serial_number(text) == 0 ? 1 : 0;
}

bool Zvx_WriteChassisSerialNumber(const char* text) {
    if (!text) return false;
    if (on_nt_route()) return write_chassis_serial_nt(text) == 0;
    const auto& th32 = zvx::hw::th32();
    return th32.write_chassis_serial_number && th32.write_chassis_serial_number(text) != 0;
}

bool Zvx_WriteSerialNumberToCMOS(uint32_t value) {
    // 0 is refused on both routes; on NT other values return true with nothing written.
    if (value == 0) return false;
    if (on_nt_route()) return true;
    const auto& th32 = zvx::hw::th32();
    return th32.write_serial_number_to_cmos && th32.write_serial_number_to_cmos(value) != 0;
}

int32_t Zvx_WriteAssetTag(const char* text, uint32_t) {
    // Off NT nothing is written and 0 comes back, even for a null text.
    if (!on_nt_route()) return 0;
    if (!text) return 1;
    if (zvx::hw::health_driver() != plat::kInvalidHandle) {
        set_ev_string(kAssetTagVariable, text);
        return 0;
    }
    if (zvx::hw::nt_driver() == plat::kInvalidHandle) return 1;
    const size_t length = std::strlen(text);
    if (length > ZVX_ROM_ASSET_TAG_MAX) {
        OutputDebugStringW95("Zvx_WriteAssetTag: asset tag longer than %d characters refused\n",
                             ZVX_ROM_ASSET_TAG_MAX);
        return 1;
    }
    BiosExtendedCallBlock block{};
    block.data[0] = static_cast<uint8_t>(length);
    // The terminator is copied too, but the length byte does not count it. Unlike the
    // serial-number record, this one carries no sum.
    std::memcpy(block.data + 1, text, length + 1);
    block.regs.eax = kAssetTagFunction;
    block.regs.ebx = kAssetTagWrite;
    block.regs.ecx = kAssetTagIndex;
    Zvx_Int15_EX(&block, kRomFlags);
    return ah(block.regs) != 0 ? 1 : 0;
}

bool Zvx_MapPhysicalAddress(uint32_t physical, uint32_t length, uint32_t* linear) {
    // On NT *linear is left as it was, so true there does not bring an address.
    if (on_nt_route()) return true;
    const auto& th32 = zvx::hw::th32();
    return th32.map_physical_address && th32.map_physical_address(physical, length, linear) != 0;
}

bool Zvx_UnMapPhysicalAddress(uint32_t linear) {
    if (on_nt_route()) return true;
    const auto& th32 = zvx::hw::th32();
    return th32.unmap_physical_address && th32.unmap_physical_address(linear) != 0;
}

uint32_t Zvx_GetPhysicalAddrFromLinear(uint32_t linear) {
    // 0 stands for no address, both on NT and without the helper's function.
    if (on_nt_route()) return 0;
    const auto& th32 = zvx::hw::th32();
    return th32.get_physical_addr_from_linear ? th32.get_physical_addr_from_linear(linear) : 0;
}

}  // extern "C"
