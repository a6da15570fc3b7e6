// ATA PASS-THROUGH(16) for the disk port's drives: the command block of an
// ATA command and the task file of the answer, shared by the drives that
// reach their unit through the storage port and those the host reaches
// through the block device.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/disk_port.h"

namespace plat {

constexpr uint8_t kOpAtaPassThrough16 = 0x85;

// The 16-byte command block of the command (data in 512-byte blocks counted
// by the sector count; a command without data asks for its registers back).
void ata_pass_through_cdb(const AtaCommand& c, uint8_t (&cdb)[16]);

// The task file of an ATA status return: descriptor 09h of descriptor
// sense, or the fields of fixed sense. False when the sense holds none.
bool ata_sense_registers(const uint8_t* sense, size_t length, IdeRegs* regs);

// The answer of a pass-through that reached the unit: SCSI status and sense.
// Success with the registers of a ready drive for GOOD, the drive's own
// registers (an error when its status says so) for CHECK CONDITION with
// them; kNtNotSupported when the unit refuses the operation code or a
// field, kNtAccessDenied when its gate refused the command.
uint32_t ata_pass_through_result(uint8_t status, const uint8_t* sense, size_t length, IdeRegs* regs);

}  // namespace plat
