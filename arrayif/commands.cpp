// The controller command family: one command block per slot, with its unit,
// parameter, transfer length and direction; the block transfers, the SCSI
// pass-through (command 90h) and the drive report of command 92h.
//
// Slots that change a drive, NVRAM or controller data act only where the
// machine's devices are its own models and a test may write
// (writes_reach_machine); anywhere else they answer 255 and send nothing.
#include <algorithm>
#include <cstring>

#include "slots.h"
#include "platform/write_gate.h"

namespace krab {
namespace {

enum : uint8_t {
    kRead = 0x20, kWrite = 0x30, kPassThrough = 0x90, kDriveInfo = 0x92, kIdentifyPhysical = 0x15,
    kScsiRead10 = 0x28, kScsiWrite10 = 0x2A,
};
constexpr uint32_t kDriveInfoSize = 802;
// Start offsets of the three sections that digest_drive_info judges in turn.
constexpr uint32_t kDriveInfoSections[] = {4, 270, 536};
constexpr uint32_t kPassThroughFlagsBlocks = 2;

// Sends a command without a block count, which is the 0 passed on here. The buffer must hold the
// full length given, since each slot fixes that length itself.
int32_t family(int32_t h, uint8_t unit, uint8_t code, uint32_t parameter, void* buffer, uint32_t length,
               int32_t direction) {
    return issue_command(uint16_t(h), unit, code, parameter, 0, buffer, length, direction);
}

int32_t family_write(int32_t h, uint8_t unit, uint8_t code, uint32_t parameter, void* buffer, uint32_t length) {
    // The gate comes before any command is built, so a refused write leaves the shared command
    // block as it was.
    if (!writes_reach_machine()) return kFailed;
    return family(h, unit, code, parameter, buffer, length, kToController);
}

// Logical-unit address byte 0 of a logical volume on a Fibre Channel array.
constexpr uint8_t kVolumeLun = 0x40;
// The 16-byte command area of the direct path: the command (at most 12
// bytes), a marker byte and its length.
constexpr size_t kCommandArea = 16, kCommandMax = 12;
constexpr uint8_t kAreaMarker = 0x10;

// Lays out the 16 bytes the direct path sends. A 10-byte command fills bytes 0 to 9, bytes 10 and
// 11 stay zero, byte 12 is the marker and byte 15 holds 10. The length must not exceed 12, or the
// copy would run into the marker.
void command_area(uint8_t* area, const uint8_t* cdb, size_t length) {
    std::memset(area, 0, kCommandArea);
    if (cdb && length) std::memcpy(area, cdb, length);
    area[12] = kAreaMarker;
    area[15] = uint8_t(length);
}

// The pass-through's direction as the direct path codes it: 0 reads, 1
// writes, 2 moves nothing, anything else reads.
int32_t direction_code(int32_t direction) {
    return direction == 1 ? kToController : direction == 2 ? kNoData : kFromController;
}

// An unknown handle answers false, so callers that only branch on this continue on the path of the
// other controllers.
bool fibre(int32_t h) {
    const ControllerContext* c = find_controller(uint16_t(h));
    return c && c->interfaceKind == kKindFcArray;
}

// A drive index in the parameter: the low byte for a Fibre Channel array,
// the high byte for the others.
uint32_t drive_index(int32_t h, uint8_t index) { return fibre(h) ? index : uint32_t(index) << 24; }

// Accepts 512 to 1024 bytes and yields one or two blocks: 512 gives 1, 1024 gives 2, while 511 and
// 1025 are refused. The length is judged by its low 16 bits, the same bits the callers send. On
// refusal the block count is not written.
bool block_length(int32_t length, uint16_t* blocks) {
    const uint16_t n = uint16_t(length);
    if (n < 512 || n > 1024) return false;
    *blocks = uint16_t(n / 512);
    return true;
}

// Builds a SCSI READ(10) or WRITE(10), whose numbers are big-endian: block 0x00012345 puts 00 01
// 23 45 in bytes 2 to 5, and two blocks put 00 02 in bytes 7 and 8. The array must have room for
// 10 bytes.
void read_write10(uint8_t* cdb, bool write, uint32_t block, uint16_t blocks) {
    std::memset(cdb, 0, 10);
    cdb[0] = write ? kScsiWrite10 : kScsiRead10;
    cdb[2] = uint8_t(block >> 24), cdb[3] = uint8_t(block >> 16), cdb[4] = uint8_t(block >> 8), cdb[5] = uint8_t(block);
    cdb[7] = uint8_t(blocks >> 8), cdb[8] = uint8_t(blocks);
}

// Reads or writes a logical drive. A Fibre Channel array gets a SCSI command addressed to the
// volume; other controllers get the block number and count as fields of a controller command.
int32_t logical_transfer(int32_t h, int32_t drive, uint32_t block, void* buffer, int32_t length, bool write) {
    uint16_t blocks = 0;
    if (!block_length(length, &blocks)) return kFailed;
    if (write && !writes_reach_machine()) return kFailed;
    if (fibre(h)) {
        uint8_t cdb[10];
        read_write10(cdb, write, block, blocks);
        // The command goes out as its bare 10 bytes here, without the 16-byte area used for
        // physical drives.
        return send_cdb(uint16_t(h), uint8_t(drive), cdb, 10, buffer, uint16_t(length),
                        write ? kToController : kFromController, kVolumeLun);
    }
    return issue_command(uint16_t(h), uint8_t(drive), write ? kWrite : kRead, block, blocks, buffer, uint16_t(length),
                         kNoData);
}

// Reads or writes a drive by bus and target. Both paths carry the same 10-byte SCSI command: a
// Fibre Channel array gets it in a command area, the others inside a pass-through block.
int32_t physical_transfer(int32_t h, int32_t bus, int32_t target, uint32_t block, void* buffer, int32_t length,
                          bool write) {
    uint16_t blocks = 0;
    if (!block_length(length, &blocks)) return kFailed;
    if (write && !writes_reach_machine()) return kFailed;
    uint8_t cdb[10];
    read_write10(cdb, write, block, blocks);
    if (fibre(h)) {
        uint8_t area[kCommandArea];
        command_area(area, cdb, sizeof cdb);
        // The last argument carries the bus counted from one: bus 0 is sent as 1 and bus 1 as 2.
        return send_cdb(uint16_t(h), uint8_t(target), area, kCommandArea, buffer, uint16_t(length),
                        write ? kToController : kFromController, uint8_t(bus + 1));
    }
    return issue_pass_through(h, bus, target, cdb, 10, buffer, uint16_t(length), kPassThroughFlagsBlocks, nullptr);
}

}  // namespace

// Gathers the outcome of a pass-through into 10 consecutive bytes. Byte 37 of the block is left
// out because it is no result: issue_pass_through stores the command length there. The record must
// have room for all 10 bytes.
void pass_through_status(const KrabCommandBlock& block, uint8_t* record) {
    const auto* b = reinterpret_cast<const uint8_t*>(&block);
    record[0] = b[35];
    record[1] = b[36];
    record[2] = b[38];
    record[3] = b[39];
    std::memcpy(record + 4, b + 40, 4);
    record[8] = b[44];
    record[9] = b[45];
}

// Fills the shared command block by byte offset and sends it. Callers must hold the library's
// lock, as the call table's entries do, since a second command would overwrite the block.
int32_t issue_pass_through(int32_t h, int32_t bus, int32_t target, const uint8_t* cdb, int32_t cdb_length,
                           void* buffer, int32_t length, uint32_t flags, uint8_t* status) {
    KrabCommandBlock* block = buffers().block;
    // The block exists only between load and unload.
    if (!block) return kFailed;
    // The block is reused from command to command, so leftovers of the last one must be cleared
    // before the fields are set.
    std::memset(block, 0, sizeof *block);
    block->command = kPassThrough;
    block->one = 1;
    uint8_t* b = reinterpret_cast<uint8_t*>(block);
    b[24] = uint8_t(target);
    b[25] = uint8_t(bus);
    const uint32_t five = 5;
    // Offsets 27 and 31 are not multiples of four, so these two values are copied as bytes and not
    // stored through a 32-bit pointer.
    std::memcpy(b + 27, &five, 4);
    std::memcpy(b + 31, &flags, 4);
    b[37] = uint8_t(cdb_length);
    // At most 12 command bytes are copied. A null command or a length of zero or less leaves the
    // command bytes zero.
    if (cdb && cdb_length > 0) std::memcpy(b + 54, cdb, std::min<size_t>(size_t(cdb_length), 12));
    const int32_t result = send_command_block(uint16_t(h), buffer, uint32_t(length), kNoData);
    // The record is taken whether or not the send succeeded, and before the next command can reuse
    // the block.
    if (status) pass_through_status(*block, status);
    return result;
}

// Reduces the answer of command 92h to a 113-byte report and one state number. Either output may
// be null and is then skipped. The input must be the full answer buffer, as the reads go well past
// its middle.
void digest_drive_info(const uint8_t* d, uint8_t* report, int32_t* state) {
    if (report) {
        // The top bit is dropped: 0x85 is reported as 0x05.
        report[0] = d[14] & 0x7F;
        std::memcpy(report + 1, d + 22, 8);
        std::memcpy(report + 9, d + 30, 16);
        // These two fields sit in the third section where the two above sit in the first: 4 + 18
        // is 22 and 536 + 18 is 554, 4 + 26 is 30 and 536 + 26 is 562.
        std::memcpy(report + 25, d + 554, 8);
        std::memcpy(report + 33, d + 562, 16);
        // The last field comes from the middle section, 270 + 14, and ends the report at 49 + 64 =
        // 113 bytes.
        std::memcpy(report + 49, d + 284, 64);
    }
    if (!state) return;
    // Sections are judged in order and the first one that fails decides the state, so later
    // sections are not looked at after a return.
    for (uint32_t s : kDriveInfoSections) {
        const uint8_t* sec = d + s;
        *state = 0;
        bool check_type = true;
        // Byte 1 selects the test: 2 means byte 3 is judged first, 0 goes straight to the check of
        // byte 0, and any other value gives state 2.
        if (sec[1] == 2) {
            switch (sec[3]) {
            // These two values are no failure, but byte 0 of the section must still pass the check
            // below.
            case 0: case 6: break;
            case 2: *state = 1; return;
            case 3:
                *state = 1;
                // Unless byte 9 is 1 the scan ends here with state 1. Otherwise it goes on, and a
                // following section starts again from 0, so the 1 remains only if this was the
                // last section.
                if (sec[9] != 1) return;
                check_type = false;  // the section passes as it is
                break;
            case 5: *state = 3; return;
            default: *state = 2; return;
            }
        } else if (sec[1] != 0) {
            *state = 2;
            return;
        }
        if (!check_type) continue;
        // Only 0, 0x12 and 0x22 pass. A section starting with 0x13, for example, ends the scan
        // with state 2.
        if (sec[0] != 0 && sec[0] != 0x12 && sec[0] != 0x22) {
            *state = 2;
            return;
        }
    }
}

namespace slots {

// The transfer length is fixed at 94 bytes whatever the caller allocated. The other fixed-length
// slots below put the same duty on the caller: its buffer must hold the length named in the call.
int32_t IdentifyLogicalDrive(int32_t h, int32_t drive, void* b) { return family(h, uint8_t(drive), 0x10, 0, b, 94, kFromController); }
int32_t IdentifyController(int32_t h, void* b) { return family(h, 0, 0x11, 0, b, 109, kFromController); }
int32_t GetLogicalDriveStatus(int32_t h, int32_t drive, void* b) { return family(h, uint8_t(drive), 0x12, 0, b, 988, kFromController); }
int32_t IdentifyPhysicalDrive(int32_t h, int32_t bus, int32_t target, void* b) {
    const uint8_t t = uint8_t(target), bs = uint8_t(bus);
    // Targets up to 6 are numbered seven to a bus, higher ones sixteen to a bus: bus 1 target 3 is
    // 7 + 3 = 10, bus 1 target 9 is 16 + 9 = 25.
    const uint8_t index = uint8_t(t <= 6 ? bs * 7 + t : bs * 16 + t);
    uint32_t parameter = drive_index(h, index);
    // The top bit tells the two numberings apart on controllers other than Fibre Channel arrays:
    // index 25 becomes 0x19000000 and then 0x99000000, while index 10 stays 0x0A000000.
    if (!fibre(h) && t > 6) parameter |= 0x80000000u;
    return family(h, 0, kIdentifyPhysical, parameter, b, 116, kFromController);
}
int32_t ReadBlocks(int32_t h, int32_t drive, uint32_t block, void* b, int32_t length) {
    return logical_transfer(h, drive, block, b, length, false);
}
int32_t WriteBlocks(int32_t h, int32_t drive, uint32_t block, void* b, int32_t length) {
    return logical_transfer(h, drive, block, b, length, true);
}
int32_t SenseConfiguration(int32_t h, int32_t drive, void* b) { return family(h, uint8_t(drive), 0x50, 0, b, 220, kFromController); }
int32_t Command51(int32_t h, int32_t drive, void* b) { return family_write(h, uint8_t(drive), 0x51, 0, b, 220); }
int32_t Command54(int32_t h, int32_t drive, void* b) { return family_write(h, uint8_t(drive), 0x54, 0, b, 220); }
int32_t Command63(int32_t h, void* b) { return family_write(h, 0, 0x63, 0, b, 131); }
int32_t Command64(int32_t h, void* b) { return family(h, 0, 0x64, 0, b, 131, kFromController); }
int32_t ScsiPassThroughEx(int32_t h, int32_t bus, int32_t target, const uint8_t* cdb, int32_t cdb_length, void* b,
                          int32_t length, int32_t direction, uint32_t flags, uint8_t* status) {
    // Cleared first because the refusal below and the Fibre Channel path never fill the record;
    // their callers find zeros and not old contents.
    if (status) std::memset(status, 0, kPassThroughStatusSize);
    // Only commands that would change the unit need the gate, so an inquiry or a read still goes
    // out where writes are refused.
    if (cdb && cdb_length > 0 && plat::scsi_command_changes_unit(cdb, size_t(cdb_length), 0) && !writes_reach_machine())
        return kFailed;
    if (fibre(h)) {
        uint8_t area[kCommandArea];
        command_area(area, cdb, cdb && cdb_length > 0 ? std::min<size_t>(size_t(cdb_length), kCommandMax) : 0);
        // The direction argument matters on this path only; the block pass-through below is given
        // the flags instead.
        return send_cdb(uint16_t(h), uint8_t(target), area, kCommandArea, b, uint32_t(length),
                        direction_code(direction), uint8_t(bus + 1));
    }
    return issue_pass_through(h, bus, target, cdb, cdb_length, b, length, flags, status);
}
int32_t CommandC0(int32_t h, void* b) { return family_write(h, 0, 0xC0, 0, b, 9); }
int32_t CommandC1(int32_t h, void* b) { return family(h, 0, 0xC1, 0, b, 221, kFromController); }
int32_t CommandC2(int32_t h, int32_t value) {
    // The low byte goes first: 0x1234 is sent as 34 12.
    uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return family_write(h, 0, 0xC2, 0, bytes, 2);
}
int32_t CommandD0(int32_t h, void* b) { return family(h, 0, 0xD0, 1, b, 512, kFromController); }
int32_t CommandD1(int32_t h) { return family(h, 0, 0xD1, 0, nullptr, 0, kNoData); }
int32_t CommandA0(int32_t h, int32_t a, int32_t b, int32_t c, void* buf) {
    // Three byte arguments are packed from the top down: 1, 2 and 0x80 give 0x01028000.
    const uint32_t p = uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8;
    // Bit 7 of the third argument turns the transfer round, so the buffer is then sent to the
    // controller and the write gate applies.
    if (uint8_t(c) & 0x80) return family_write(h, 0, 0xA0, p, buf, 212);
    return family(h, 0, 0xA0, p, buf, 212, kFromController);
}
int32_t CommandA1(int32_t h, int32_t a, void* b) { return family_write(h, 0, 0xA1, uint32_t(uint8_t(a)) << 24, b, 160); }
int32_t CommandA2(int32_t h, int32_t a, void* b) { return family(h, 0, 0xA2, uint32_t(uint8_t(a)) << 24, b, 160, kFromController); }
int32_t CommandA3(int32_t h, void* b) { return family(h, 0, 0xA3, 0, b, 256, kFromController); }
int32_t CommandA4(int32_t h, int32_t a, int32_t b, void* buf) {
    const uint32_t p = uint32_t(uint8_t(a)) << 24 | uint8_t(b);
    // Any non-zero second byte makes this a write of the same 86 bytes: 2 and 1 give parameter
    // 0x02000001 and pass the gate first.
    if (uint8_t(b)) return family_write(h, 0, 0xA4, p, buf, 86);
    return family(h, 0, 0xA4, p, buf, 86, kFromController);
}
int32_t ReadPhysicalBlocks(int32_t h, int32_t bus, int32_t target, uint32_t block, void* b, int32_t length) {
    return physical_transfer(h, bus, target, block, b, length, false);
}
int32_t WritePhysicalBlocks(int32_t h, int32_t bus, int32_t target, uint32_t block, void* b, int32_t length) {
    return physical_transfer(h, bus, target, block, b, length, true);
}
int32_t Command65(int32_t h, int32_t a, void* b) { return family(h, 0, 0x65, uint8_t(a), b, 316, kFromController); }
int32_t Command66(int32_t h, void* b) { return family(h, 0, 0x66, 0, b, 656, kFromController); }
int32_t CommandA6(int32_t h, int32_t a, int32_t b, void* buf) {
    return family(h, 0, 0xA6, uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 8, buf, 408, kFromController);
}
int32_t Command70(int32_t h, void* b) { return family(h, 0, 0x70, 0, b, 1390, kFromController); }
int32_t Command16(int32_t h, void* b) { return family_write(h, 0, 0x16, 0, b, 264); }
int32_t Command17(int32_t h, void* b) { return family(h, 0, 0x17, 0, b, 264, kFromController); }
int32_t CommandD4(int32_t h, uint32_t value, int32_t flag, void* b) {
    // The value is limited to 31 bits because bit 31 carries the flag: 5 with the flag gives
    // 0x80000005, and 0x90000000 without it is sent as 0x7FFFFFFF.
    uint32_t p = std::min(value, 0x7FFFFFFFu);
    if (flag) p |= 0x80000000u;
    return family(h, 0, 0xD4, p, b, 4, kFromController);
}
int32_t CommandD5(int32_t h, uint32_t value) { return family(h, 0, 0xD5, value, nullptr, 0, kNoData); }
int32_t CommandD2(int32_t h, int32_t a, int32_t b, int32_t length, void* buf) {
    // The unsigned comparison also refuses a negative length, which turns into a very large
    // number.
    if (!fibre(h) || uint32_t(length) > kDataBufferSize) return kFailed;
    return family_write(h, 0, 0xD2, uint32_t(uint8_t(a)) << 8 | uint8_t(b), buf, uint32_t(length));
}
int32_t CommandD3(int32_t h) {
    if (!fibre(h)) return kFailed;
    return family(h, 0, 0xD3, 0, nullptr, 0, kNoData);
}
int32_t CommandA7(int32_t h) { return family(h, 0, 0xA7, 0, nullptr, 0, kNoData); }
int32_t CommandA8(int32_t h, int32_t a, int32_t b, void* buf) {
    // Only an argument of exactly 1 sets its bit: 1 and 1 give 0x300, while 2 and 1 give 0x200.
    const uint32_t p = (a == 1 ? 0x100u : 0) | (b == 1 ? 0x200u : 0);
    // The answer's size depends on the controller, so the caller must know the kind before it
    // allocates: 3228 bytes for a Fibre Channel array, 8792 for the others.
    return family(h, 0, 0xA8, p, buf, fibre(h) ? 3228 : 8792, kFromController);
}
int32_t CommandA9(int32_t h) { return family(h, 0, 0xA9, 0, nullptr, 0, kNoData); }
int32_t Command18(int32_t h, int32_t drive, void* b) { return family(h, uint8_t(drive), 0x18, 0, b, 68, kFromController); }
int32_t IdentifyPhysicalDriveByIndex(int32_t h, int32_t index, void* b) {
    // The index is sent as given, without the bus and target arithmetic. On a controller that is
    // not a Fibre Channel array, 0x99 gives the same parameter as bus 1 target 9 above.
    return family(h, 0, kIdentifyPhysical, drive_index(h, uint8_t(index)), b, 116, kFromController);
}
int32_t Command82(int32_t h, void* b) { return family(h, 0, 0x82, 0, b, 124, kFromController); }
int32_t Command81(int32_t h, void* b) { return family_write(h, 0, 0x81, 0, b, 124); }
int32_t GetDriveInfo92(int32_t h, int32_t drive, uint8_t* report, int32_t* state) {
    // Zeroed so that the report never shows stack contents when the command fails before any data
    // arrives.
    uint8_t data[kDriveInfoSize] = {};
    const int32_t result = family(h, 0, kDriveInfo, drive_index(h, uint8_t(drive)), data, kDriveInfoSize, kFromController);
    // The report is filled even after a failure, but the state is left unwritten then, since
    // judging empty sections would give 0.
    digest_drive_info(data, report, result == kDone ? state : nullptr);
    return result;
}
int32_t ScsiPassThrough(int32_t h, int32_t a, int32_t b, const uint8_t* cdb, int32_t cdb_length, void* buf,
                        int32_t length, int32_t direction) {
    // Only the direct path of a Fibre Channel array carries it, and only a
    // command its area holds whole.
    if (!fibre(h) || cdb_length < 0 || size_t(cdb_length) > kCommandMax || (cdb_length && !cdb)) return kFailed;
    if (cdb_length && plat::scsi_command_changes_unit(cdb, size_t(cdb_length), 0) && !writes_reach_machine())
        return kFailed;
    uint8_t area[kCommandArea];
    command_area(area, cdb, size_t(cdb_length));
    // Here the last argument is sent as the caller gave it, without the one that ScsiPassThroughEx
    // adds to its bus.
    return send_cdb(uint16_t(h), uint8_t(b), area, kCommandArea, buf, uint32_t(length), direction_code(direction),
                    uint8_t(a));
}
int32_t Command59(int32_t h, void* b) { return family(h, 0, 0x59, 0, b, 40, kFromController); }
int32_t Command98(int32_t h, int32_t mode) {
    return family(h, 0, mode == 0 ? 0x98 : mode == 1 ? 0x99 : 0, 0, nullptr, 0, kNoData);
}

}  // namespace slots
}  // namespace krab
