// The Fibre Channel tape controller probe: a vendor READ BUFFER of the
// controller's 36-byte identity, which carries the controller signature.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/devices.h"
#include "platform/storage.h"
#include "scsi_internal.h"

using namespace zvxscsi;

namespace {

// Recognises the tape controller by asking for its identity and looking for three signature
// characters in the reply. The command builder and the signature check are shared with the
// controller's command class, while the probe itself goes straight to the port with a buffered
// pass-through block and needs no command object.
constexpr uint32_t kIdentityLength = 36;
constexpr uint32_t kProbeTimeout = 1000;

}  // namespace

const char zvxscsi::kTapeControllerSignature[3] = {'V', 'T', 'L'};

void zvxscsi::tape_controller_cdb(uint8_t cdb[10], uint8_t mode, uint8_t buffer_id, uint16_t length) {
    // 0x3C is READ BUFFER; a caller that wants to write must replace this byte after the call, as
    // the builder sets it each time.
    cdb[0] = 0x3C;
    cdb[1] = mode;
    cdb[2] = buffer_id;
    std::memcpy(cdb + 3, kTapeControllerSignature, 3);
    cdb[6] = 0;
    cdb[7] = static_cast<uint8_t>(length >> 8);
    cdb[8] = static_cast<uint8_t>(length);
    cdb[9] = 0;
}

bool zvxscsi::carries_tape_controller_signature(const uint8_t* reply, uint32_t length) {
    // The length test comes first because the highest index read is 7.
    return length >= 8 && reply[2] == kTapeControllerSignature[0] && reply[5] == kTapeControllerSignature[1] &&
           reply[7] == kTapeControllerSignature[2];
}

bool IsKORVAttached(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) {
    // The pass-through request is made on the NT platform only. Every failure from here on also
    // answers false, so false does not prove that the controller is absent.
    if (platform() != kPlatformNt) return false;
    plat::Handle port = open_unit_port(adapter, bus, target, lun);
    if (port == plat::kInvalidHandle) return false;
    std::vector<uint8_t> block(kBufferedBlockSize, 0);
    uint8_t cdb[10];
    tape_controller_cdb(cdb, 0x01, 0x0A, kIdentityLength);
    fill_buffered_header(block.data(), bus, target, lun, cdb, 10, plat::kScsiDataIn, kIdentityLength, kProbeTimeout);
    uint32_t returned = 0;
    const bool sent = plat::device_control(port, plat::kIoctlScsiPassThrough, block.data(), kBufferedBlockSize,
                                           block.data(), kBufferedBlockSize, &returned);
    plat::device_close(port);
    plat::ScsiPassThrough h;
    std::memcpy(&h, block.data(), sizeof h);
    // The header is read back because the port stores the transferred byte count in it. A reply of
    // 6 bytes is therefore judged as 6 and rejected, and a count above 36 is cut to 36.
    return sent && h.scsi_status == 0 &&
           carries_tape_controller_signature(block.data() + kDataOffset, std::min(h.data_transfer_length, kIdentityLength));
}

bool IsKORVAttached(uint8_t adapter, uint8_t target, uint8_t lun) { return IsKORVAttached(adapter, 0, target, lun); }
