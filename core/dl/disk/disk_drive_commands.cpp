/*
 * Sends ATA commands to drives over several driver routes and turns the identity answers into
 * flags and texts. Each route builds a fixed-layout request, hands it to DoDeviceControl and
 * copies the data behind the answer's header to the caller once the request has succeeded. Where a
 * request carries the address of its data, the buffer comes from low_alloc and is freed before the
 * function returns. Nothing is kept between calls. Handles belong to the caller, except in
 * ReadSmartIdentify, which opens and closes its own.
 */
#include "disk_drive_commands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/memory.h"

namespace {

constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kShareReadWrite = 3;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kXideFunction = 23;
constexpr uint32_t kPromiseSense = 32;
// The 28-byte PromiseAtaBlock plus at most 1024 data bytes.
constexpr uint32_t kPromiseBlockSize = 1052;

}  // namespace

// Callers test for 0 as success, so a failure for which the system left no error code is turned
// into kErrGenFailure. On failure the returned count is set to 0.
uint32_t DoDeviceControl(plat::Handle handle, uint32_t code, const void* input, uint32_t inputSize, void* output,
                         uint32_t outputSize, uint32_t* returned) {
    uint32_t got = 0;
    if (plat::device_control(handle, code, input, inputSize, output, outputSize, &got)) {
        if (returned) *returned = got;
        return 0;
    }
    if (returned) *returned = 0;
    const uint32_t e = plat::last_error();
    return e ? e : plat::kErrGenFailure;
}

uint32_t GetScsiAddress(plat::Handle handle, plat::ScsiAddressRecord* address) {
    *address = {};
    return DoDeviceControl(handle, plat::kIoctlScsiGetAddress, nullptr, 0, address, sizeof *address, nullptr);
}

// The low byte comes first: word 88 is read from bytes 176 and 177.
uint16_t IdentifyWord(const uint8_t* identify, size_t word) {
    return static_cast<uint16_t>(identify[2 * word] | identify[2 * word + 1] << 8);
}

// The index i ^ 1 swaps each pair: text[0] takes source[1] and text[1] takes source[0]. The length
// must be even, because an odd one would read one byte past the field.
void CopyAtaString(char* destination, const uint8_t* source, size_t length) {
    std::vector<char> text(length + 1, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(source[i ^ 1]);
    // A drive that answers garbage keeps only printable characters, so the
    // texts the module writes to INI files stay one line each.
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A zero byte ends the text, since strlen below stops there too; what follows it needs no
        // cleaning.
        if (c == 0) break;
        if (c < 0x20 || c > 0x7E) text[i] = ' ';
    }
    text[length] = '\0';
    // A field of blanks only leaves begin at the terminator, so n is 0 and the result is an empty
    // string.
    const char* begin = text.data();
    while (*begin == ' ') ++begin;
    size_t n = std::strlen(begin);
    while (n && begin[n - 1] == ' ') --n;
    std::memcpy(destination, begin, n);
    destination[n] = '\0';
}

// Returns -1 without sending unless the record is of port driver kind 3, otherwise the result of
// DoDeviceControl. The function number is read from the block that make_xide filled, not from the
// argument. The buffer must lie in the low arena, because its address goes into the request
// through low_addr.
int32_t SendXideCommand(const DriveRecord* record, uint32_t, uint32_t size, uint8_t* buffer) {
    if (!record || record->portDriverKind != 3) return -1;
    plat::ScsiPassThrough p{};
    p.length = sizeof p;
    p.path_id = record->address.path_id;
    p.target_id = record->address.target_id;
    p.lun = record->address.lun;
    p.cdb_length = 10;
    p.data_in = 0x18;
    p.data_transfer_length = size;
    p.timeout_value = 10;
    p.data = plat::low_addr(buffer);
    p.cdb[0] = 0xFF;
    return static_cast<int32_t>(
        DoDeviceControl(record->handle, plat::kIoctlScsiPassThroughDirect, &p, sizeof p, &p, sizeof p, nullptr));
}

namespace {

// A zero-filled "$XIDE$" command in the low arena (its address travels in
// the pass-through request).
uint8_t* make_xide(uint32_t size, uint8_t driveIndex, uint32_t dataLength) {
    // The caller owns the block and must release it with low_free. The size must be at least 57,
    // the header that is copied in below.
    auto* b = static_cast<uint8_t*>(plat::low_alloc(size));
    if (!b) return nullptr;
    std::memset(b, 0, size);
    XideCommand c{};
    // Seven bytes are the six characters and their terminator; the eighth byte of the field stays
    // zero.
    std::memcpy(c.signature, "$XIDE$", 7);
    c.function = kXideFunction;
    c.driveIndex = driveIndex;
    c.dataLength = dataLength;
    c.one1 = c.one2 = 1;
    c.ff = 0xFF;
    std::memcpy(b, &c, sizeof c);
    return b;
}

}  // namespace

int32_t XideIdentify(const DriveRecord* record, uint8_t* buffer) {
    if (!record || record->portDriverKind != 3) return -1;
    plat::clock().sleep(20);
    // 57 header bytes, 512 of identity data and 2 more.
    constexpr uint32_t kSize = sizeof(XideCommand) + kIdentifySize + 2;  // 571
    uint8_t* b = make_xide(kSize, static_cast<uint8_t>(record->driveIndex), kIdentifySize);
    if (!b) return -1;
    auto* c = reinterpret_cast<XideCommand*>(b);
    // Bit 4 of the drive/head register selects the second device of a channel, so odd indexes get
    // 0xB0 and even ones 0xA0.
    c->driveHead = (record->driveIndex & 1) ? 0xB0 : 0xA0;
    c->command = 0xEC;
    const int32_t r = SendXideCommand(record, kXideFunction, kSize, b);
    // The identity follows the header. The caller's buffer must hold 512 bytes and stays untouched
    // on failure.
    if (r == 0) std::memcpy(buffer, b + sizeof(XideCommand), kIdentifySize);
    plat::low_free(b);
    return r;
}

int32_t XideReadSectors(plat::Handle handle, uint8_t driveIndex, uint32_t count, uint32_t lba, uint8_t* buffer) {
    // One command moves 1 to 256 sectors; the largest needs 59 + 131072 = 131131 bytes.
    if (count == 0 || count > 256) return -1;
    const uint32_t size = 59 + 512 * count;
    uint8_t* b = make_xide(size, driveIndex, 512 * count);
    if (!b) return -1;
    auto* c = reinterpret_cast<XideCommand*>(b);
    // A count of 256 becomes 0 in this byte, which is how ATA READ SECTORS expresses 256.
    c->sectorCount = static_cast<uint8_t>(count);
    c->sectorNumber = static_cast<uint8_t>(lba);
    c->cylinderLow = static_cast<uint8_t>(lba >> 8);
    c->cylinderHigh = static_cast<uint8_t>(lba >> 16);
    // The 28-bit address is spread over four registers: for lba 0x1234567 they hold 0x67, 0x45,
    // 0x23 and, in the low half of this one, 1, giving 0xE1 or 0xF1. Bits 28 and up are not sent,
    // so lba must stay below 0x10000000.
    c->driveHead = static_cast<uint8_t>(((driveIndex & 1) ? 0xF0 : 0xE0) | ((lba >> 24) & 0x0F));
    c->command = 0x20;
    // A temporary record around the caller's handle, with the kind set to 3 because
    // SendXideCommand refuses others. Path and LUN stay 0.
    DriveRecord r;
    r.handle = handle;
    r.portDriverKind = 3;
    r.address.target_id = driveIndex;
    r.driveIndex = driveIndex;
    const int32_t result = SendXideCommand(&r, kXideFunction, size, b);
    if (result == 0) std::memcpy(buffer, b + sizeof(XideCommand), 512 * count);
    plat::low_free(b);
    return result;
}

bool SendMiniportQuery(plat::Handle handle, PromiseMiniportQuery* query, uint32_t size, uint32_t* returned,
                       bool fasttrak) {
    if (handle == plat::kInvalidHandle) return false;
    query->header.header_length = sizeof(plat::SrbIoControl);
    // The signature field is exactly eight bytes wide and takes no terminator.
    std::memcpy(query->header.signature, fasttrak ? "FASTTRAK" : "SCSIDISK", 8);
    query->header.timeout = 2;
    query->header.control_code = fasttrak ? 80 : 6;
    query->header.return_code = 0xFFFFFFFFu;
    // Counts the bytes after the header, the four version words; size must therefore cover at
    // least 44.
    query->header.length = 16;
    return DoDeviceControl(handle, plat::kIoctlScsiMiniport, query, size, query, size, returned) == 0;
}

// Searches upward from *port for the first adapter that answers the query. On success *port names
// it and the caller must close *handle; on failure port, handle and answer keep their values. To
// look for another adapter, start again at *port + 1.
bool OpenPromiseMiniport(uint32_t* port, plat::Handle* handle, uint32_t answer[4], bool fasttrak) {
    for (uint32_t n = *port; n < 256; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "\\\\.\\scsi%u:", n);
        plat::Handle h = plat::device_open(name, kReadWrite, kShareReadWrite, kOpenExisting, 0x80);
        // The first port that cannot be opened ends the search, so adapters beyond a gap in the
        // numbering are not reached.
        if (h == plat::kInvalidHandle) return false;
        PromiseMiniportQuery q{};
        uint32_t got = 0;
        if (SendMiniportQuery(h, &q, sizeof q, &got, fasttrak)) {
            *port = n;
            *handle = h;
            std::memcpy(answer, q.version, sizeof q.version);
            return true;
        }
        plat::device_close(h);
    }
    return false;
}

// The data area is sent zero-filled, and data serves only as output: it may be null, otherwise it
// must hold the block's dataLength, capped at 1024 bytes.
bool SendPromiseAtaCommand(plat::Handle handle, uint8_t port, const PromiseAtaBlock& block, uint8_t* data,
                           bool fasttrak, uint32_t timeoutSeconds) {
    auto* b = static_cast<uint8_t*>(plat::low_alloc(kPromiseBlockSize));
    if (!b) return false;
    std::memset(b, 0, kPromiseBlockSize);
    std::memcpy(b, &block, sizeof block);
    const uint32_t dataLength = std::min<uint32_t>(block.dataLength, kPromiseBlockSize - sizeof block);
    // The pass-through record lies at the front, and the 32 sense bytes at offset 48 fill the
    // request up to 80.
    uint8_t request[80] = {};
    plat::ScsiPassThrough p{};
    p.length = sizeof p;
    p.target_id = fasttrak ? 4 : 7;
    p.cdb_length = 12;
    p.sense_info_length = kPromiseSense;
    // SMART READ DATA (0xB0 with feature 0xD0) is marked as data in; the other commands leave the
    // direction unspecified.
    p.data_in = block.command == 0xB0 && block.features == 0xD0 ? 1 : 2;
    p.data_transfer_length = sizeof block + dataLength;
    p.timeout_value = timeoutSeconds;
    p.data = plat::low_addr(b);
    p.sense_info_offset = 48;
    p.cdb[0] = 0xE2;
    p.cdb[1] = 0x10;
    p.cdb[2] = static_cast<uint8_t>(port * 2);
    // Ports 0 to 3 repeat the value of byte 2, while higher ones get odd numbers: port 2 gives 4
    // and 4, port 4 gives 8 and 1, port 5 gives 10 and 3.
    p.cdb[8] = static_cast<uint8_t>(port > 3 ? port * 2 - 7 : port * 2);
    std::memcpy(request, &p, sizeof p);
    // The request is also the output buffer, so the SCSI status can be read back from it. A
    // control that went through but left a nonzero status counts as failed.
    const bool ok = DoDeviceControl(handle, plat::kIoctlScsiPassThroughDirect, request, sizeof request, request,
                                    sizeof request, nullptr) == 0 &&
                    request[offsetof(plat::ScsiPassThrough, scsi_status)] == 0;
    if (ok && data && dataLength) std::memcpy(data, b + sizeof block, dataLength);
    plat::low_free(b);
    return ok;
}

bool PromiseIdentify(plat::Handle handle, uint8_t port, uint8_t* buffer, bool fasttrak) {
    PromiseAtaBlock a{};
    a.direction = 2;
    a.headerLength = sizeof a;
    a.dataLength = kIdentifySize;
    a.command = 0xEC;
    return SendPromiseAtaCommand(handle, port, a, buffer, fasttrak, 4);
}

bool SmartReceive(plat::Handle handle, uint8_t features, uint8_t sectorNumber, uint8_t driveHead, uint8_t command,
                  uint8_t driveNumber, uint8_t* data) {
    SmartCommandArea in{};
    in.params.buffer_size = kIdentifySize;
    in.params.regs.features = features;
    in.params.regs.sector_count = 1;
    in.params.regs.sector_number = sectorNumber;
    // SMART commands are accepted only with the signature 0x4F, 0xC2 in the cylinder registers;
    // others, such as IDENTIFY, go out with zeros there.
    if (command == 0xB0) {
        in.params.regs.cylinder_low = 0x4F;
        in.params.regs.cylinder_high = 0xC2;
    }
    in.params.regs.drive_head = driveHead;
    in.params.regs.command = command;
    in.params.drive_number = driveNumber;
    // 16 header bytes and 512 of data; the data are copied out from behind the header.
    std::vector<uint8_t> out(sizeof(plat::SendCmdOutParams) + kIdentifySize);
    if (DoDeviceControl(handle, plat::kSmartRcvDriveData, &in, sizeof in.params, out.data(),
                        static_cast<uint32_t>(out.size()), nullptr) != 0)
        return false;
    std::memcpy(data, out.data() + sizeof(plat::SendCmdOutParams), kIdentifySize);
    return true;
}

// One 524-byte block is both request and answer. The data must be 512 bytes in either direction:
// copied in before sending for a write, copied out after success for a read.
bool IdePassThroughData(plat::Handle handle, uint8_t command, uint8_t driveHead, bool dataOut, uint8_t* data) {
    IdePassThrough524 b{};
    b.regs.command = command;
    b.regs.drive_head = driveHead;
    b.regs.sector_count = 1;
    b.dataLength = 512;
    if (dataOut) std::memcpy(b.data, data, 512);
    if (DoDeviceControl(handle, plat::kIoctlIdePassThrough, &b, sizeof b, &b, sizeof b, nullptr) != 0) return false;
    if (!dataOut) std::memcpy(data, b.data, 512);
    return true;
}

// The zero dataLength says that no data follow. Registers the driver returns stay in the local
// block; the caller learns only whether the control succeeded.
bool IdePassThroughCommand(plat::Handle handle, const plat::IdeRegs& regs) {
    IdePassThrough13 b{};
    b.regs = regs;
    return DoDeviceControl(handle, plat::kIoctlIdePassThrough, &b, sizeof b, &b, sizeof b, nullptr) == 0;
}

// Firmware and serial are input as well as output and must be terminated strings on entry, because
// their present lengths decide whether they are replaced. The flags are written only when IDENTIFY
// succeeds, which is also what the return value says.
bool ReadSmartIdentify(char* firmware, size_t firmwareSize, char* serial, size_t serialSize, bool* bufferCommands,
                       bool* udma, uint8_t* udmaMode, const char* path) {
    plat::Handle h = plat::device_open(path, kReadWrite, kShareReadWrite, kOpenExisting, 0);
    if (h == plat::kInvalidHandle) return false;
    plat::GetVersionInParams v{};
    bool ok = false;
    if (DoDeviceControl(h, plat::kSmartGetVersion, nullptr, 0, &v, sizeof v, nullptr) == 0) {
        SmartCommandArea enable{};
        enable.params.regs = {0xD8, 1, 1, 0x4F, 0xC2, 0xA0, 0xB0, 0};
        uint8_t out[sizeof(plat::SendCmdOutParams)] = {};
        // Turns SMART on. The result is not tested, since the IDENTIFY below decides the outcome.
        DoDeviceControl(h, plat::kSmartSendDriveCommand, &enable, sizeof enable.params, out, sizeof out, nullptr);
        uint8_t id[kIdentifySize];
        if (SmartReceive(h, 0, 1, 0xA0, 0xEC, 0, id)) {
            ok = true;
            // The low bits list the supported Ultra DMA modes, and the high byte has one bit set
            // for the active mode: 0x203F means modes 0 to 5 with mode 5 active, and udmaMode
            // becomes 0x20, a mask rather than a number. Buffer commands count only when both READ
            // BUFFER and WRITE BUFFER are supported (word 82) and enabled (word 85).
            const uint16_t w88 = IdentifyWord(id, 88);
            *udma = (w88 & 0x3F) != 0;
            *udmaMode = static_cast<uint8_t>(w88 >> 8);
            *bufferCommands = (IdentifyWord(id, 82) & 0x3000) == 0x3000 && (IdentifyWord(id, 85) & 0x3000) == 0x3000;
            char fw[9], sn[21];
            CopyAtaString(fw, id + 2 * 23, 8);
            CopyAtaString(sn, id + 2 * 10, 20);
            // Only a longer text replaces the present one, so a four-character inquiry revision
            // gives way to a fuller one.
            if (fw[0] && std::strlen(fw) > std::strlen(firmware) && firmwareSize) {
                std::strncpy(firmware, fw, firmwareSize - 1);
                firmware[firmwareSize - 1] = '\0';
            }
            // A serial of three or more characters is kept; just a missing or tiny one is filled
            // in.
            if (sn[0] && std::strlen(serial) <= 2 && serialSize) {
                std::strncpy(serial, sn, serialSize - 1);
                serial[serialSize - 1] = '\0';
            }
        }
    }
    plat::device_close(h);
    return ok;
}

namespace {

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

}  // namespace

int MatchInquiryData(const uint8_t* info, uint32_t length, uint8_t target, uint8_t lun, char* model, char* firmware) {
    if (length < plat::kScsiBusInfoHeader) return 0;
    int result = 0;
    const unsigned buses = info[0];
    for (unsigned bus = 0; bus < buses; ++bus) {
        const size_t at = plat::kScsiBusInfoHeader + bus * sizeof(plat::ScsiBusData);
        // The bus count comes from the answer itself, so each bus record is checked against the
        // length before it is read.
        if (at + sizeof(plat::ScsiBusData) > length) break;
        plat::ScsiBusData bd;
        std::memcpy(&bd, info + at, sizeof bd);
        uint32_t offset = bd.inquiry_data_offset;
        // Offsets only move forward within the answer; one that points back
        // or past the end ends the walk of that bus.
        while (offset != 0 && uint64_t(offset) + sizeof(plat::ScsiInquiryData) <= length) {
            plat::ScsiInquiryData e;
            std::memcpy(&e, info + offset, sizeof e);
            const uint8_t* inq = info + offset + sizeof e;
            // The claimed inquiry length is cut to the bytes left in the answer; the loop
            // condition keeps this subtraction from going below zero.
            const uint32_t len = std::min<uint32_t>(e.inquiry_data_length,
                                                    length - offset - static_cast<uint32_t>(sizeof e));
            if (e.target_id == target && e.lun == lun && len >= 4) {
                const uint16_t first = static_cast<uint16_t>(inq[0] | inq[1] << 8);
                // Byte 0 is 0x00, a direct-access device, and byte 1 is 0x80, the removable bit.
                // Model and firmware are left alone in this case.
                if (first == 0x8000) {
                    result = 5;
                } else if (inq[0] == 0 && inq[1] == 0 && inq[2] == 0 && inq[3] == 0 && len >= 36) {
                    // Standard inquiry data hold vendor and product in bytes 8 to 31 and the
                    // revision in 32 to 35, hence the minimum of 36 bytes above.
                    std::memcpy(model, inq + 8, 24);
                    model[24] = '\0';
                    for (int i = 23; i >= 0 && (model[i] == ' ' || model[i] == '\0'); --i) model[i] = '\0';
                    std::memcpy(firmware, inq + 32, 4);
                    firmware[4] = '\0';
                    // The letters are matched with case and anywhere in the 24 characters: a model
                    // holding both "WD" and "JD" gives 4, one with "WD" alone gives 1.
                    const bool sata = contains(model, "AS") || (contains(model, "WD") && contains(model, "JD")) ||
                                      (contains(model, "WD") && contains(model, "GD")) ||
                                      (contains(model, "Y") && contains(model, "M0"));
                    result = sata ? 4 : 1;
                }
                break;
            }
            // The last entry's offset of 0 ends the walk here as well.
            if (e.next_inquiry_data_offset <= offset) break;
            offset = e.next_inquiry_data_offset;
        }
    }
    return result;
}
