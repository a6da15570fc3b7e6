// Which SCSI command blocks change a unit, for the write gate.
#include <cstddef>
#include <cstdint>

#include "platform/write_gate.h"

namespace plat {
namespace {

enum : uint8_t {
    kTypeDisk = 0x00,
    kTypeProcessor = 0x03,
    kTypeOptical = 0x05,  // CD/DVD
    kTypeOpticalMemory = 0x07,
    kTypeChanger = 0x08,
    kTypeSimplifiedDisk = 0x0E,
};

bool direct_access(uint8_t type) {
    return type == kTypeDisk || type == kTypeOpticalMemory || type == kTypeSimplifiedDisk;
}

// Operation codes that change the unit whatever its type.
bool always_changes(uint8_t op) {
    switch (op) {
    case 0x04:  // FORMAT UNIT
    case 0x07:  // REASSIGN BLOCKS, INITIALIZE ELEMENT STATUS
    case 0x0A:  // WRITE(6), SEND(6)
    case 0x10:  // WRITE FILEMARKS(6)
    case 0x15:  // MODE SELECT(6)
    case 0x18:  // COPY
    case 0x19:  // ERASE(6)
    case 0x1B:  // START STOP UNIT, LOAD UNLOAD
    case 0x24:  // vendor format (direct access), SET WINDOW
    case 0x2A:  // WRITE(10)
    case 0x2C:  // ERASE(10)
    case 0x2E:  // WRITE AND VERIFY(10)
    case 0x3A:  // COPY AND VERIFY
    case 0x3B:  // WRITE BUFFER (firmware download)
    case 0x3D:  // UPDATE BLOCK
    case 0x3F:  // WRITE LONG(10)
    case 0x41:  // WRITE SAME(10)
    case 0x42:  // UNMAP
    case 0x4C:  // LOG SELECT
    case 0x53:  // RESERVE TRACK
    case 0x54:  // SEND OPC INFORMATION
    case 0x55:  // MODE SELECT(10)
    case 0x5B:  // CLOSE TRACK/SESSION
    case 0x5D:  // SEND CUE SHEET
    case 0x5F:  // PERSISTENT RESERVE OUT
    case 0x80:  // WRITE FILEMARKS(16)
    case 0x83:  // EXTENDED COPY
    case 0x8A:  // WRITE(16)
    case 0x8C:  // WRITE ATTRIBUTE
    case 0x8E:  // WRITE AND VERIFY(16)
    case 0x93:  // WRITE SAME(16), ERASE(16)
    case 0x9F:  // SERVICE ACTION OUT(16)
    case 0xA6:  // EXCHANGE MEDIUM, LOAD/UNLOAD C/DVD
    case 0xAA:  // WRITE(12)
    case 0xAE:  // WRITE AND VERIFY(12)
    case 0xB5:  // SECURITY PROTOCOL OUT
    case 0xBF:  // SEND DISC STRUCTURE
        return true;
    default:
        return op >= 0xC0;  // vendor specific
    }
}

// Codes the direct-access command set leaves to the vendor.
bool direct_access_vendor(uint8_t op) {
    switch (op) {
    case 0x02: case 0x05: case 0x06: case 0x09: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
    case 0x11: case 0x13: case 0x14: case 0x20: case 0x21: case 0x22: case 0x23: case 0x26:
    case 0x27: case 0x29: case 0x2D:
        return true;
    default:
        return false;
    }
}

// ATA commands a pass-through may carry without changing the drive.
bool ata_reads(uint8_t command, uint8_t features) {
    switch (command) {
    case 0x00:  // NOP
    case 0x20: case 0x21: case 0x24: case 0x25: case 0x29: case 0x2F:  // reads, READ LOG EXT
    case 0x27: case 0xF8:                                               // READ NATIVE MAX (EXT)
    case 0x40: case 0x41: case 0x42:                                    // READ VERIFY
    case 0x47: case 0x60:                                               // READ LOG DMA EXT, READ FPDMA
    case 0xA1: case 0xEC:                                               // IDENTIFY (PACKET) DEVICE
    case 0xC4: case 0xC8: case 0xC9:                                    // READ MULTIPLE, READ DMA
    case 0xE5:                                                          // CHECK POWER MODE
        return true;
    case 0xB0:  // SMART: READ DATA, READ THRESHOLDS, self-test, READ LOG, RETURN STATUS
        return features == 0xD0 || features == 0xD1 || features == 0xD4 || features == 0xD5 || features == 0xDA;
    default:
        return false;
    }
}

}  // namespace

bool scsi_command_changes_unit(const uint8_t* cdb, size_t length, uint8_t type) {
    if (!cdb || length == 0) return false;
    type &= 0x1F;
    const uint8_t op = cdb[0];
    switch (op) {
    case 0x85:  // ATA PASS-THROUGH(16)
        return length < 16 || !ata_reads(cdb[14], cdb[4]);
    case 0xA1:  // BLANK (optical), ATA PASS-THROUGH(12)
        if (type == kTypeOptical) return true;
        return length < 12 || !ata_reads(cdb[9], cdb[3]);
    case 0xA3:  // SEND KEY (optical); MAINTENANCE IN elsewhere reads
        return type == kTypeOptical;
    case 0xA4:  // MAINTENANCE OUT; REPORT KEY (optical) reads
    case 0xA5:  // MOVE MEDIUM; PLAY AUDIO(12) (optical)
    case 0xB6:  // SEND VOLUME TAG; SET STREAMING (optical)
        return type != kTypeOptical;
    default:
        break;
    }
    if (always_changes(op)) return true;
    if (type == kTypeProcessor) return false;
    return direct_access(type) && direct_access_vendor(op);
}

}  // namespace plat
