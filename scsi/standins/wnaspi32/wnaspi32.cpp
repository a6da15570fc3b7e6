// ASPI for Win32 over the simulated machine's SCSI targets: the support
// word and the execute-SCSI-command request, completed before the call
// returns (a target that hangs leaves its request pending for good, as a
// lost request does).
#include <algorithm>
#include <cstring>

#include "platform/memory.h"
#include "platform/storage.h"
#include "platform/sync.h"
#include "zvx_scsi.h"

namespace {

// Serves ASPI requests from the simulated storage backend, running each accepted command to its
// end inside the call. A request is checked for command code, adapter and buffer, translated into
// a plat::ScsiCommand, executed, and its outcome translated back into the SRB's status fields.
// Completion goes through finish(), which also wakes a waiting caller; a timed-out command skips
// it and stays pending.
enum : uint8_t {
    kSsPending = 0x00,
    kSsComplete = 0x01,
    kSsError = 0x04,
    kSsInvalidCommand = 0x80,
    kSsInvalidAdapter = 0x81,
    kSsNoDevice = 0x82,
    kSsNoAdapters = 0xE8,
    kHaSelectionTimeout = 0x11,
    kExecute = 0x02,
};

// Gives null when there is no backend or it is not a simulated one; both entry points then behave
// as if no adapter existed.
plat::StorageBackend* simulated() {
    plat::StorageBackend* b = plat::storage_backend();
    return b && b->simulated() ? b : nullptr;
}

// The status must be stored before the event is set, or a woken caller could still read the old
// one. Other result fields have to be filled in before this call for the same reason.
void finish(SRB_ExecSCSICmd* srb, uint8_t status) {
    srb->SRB_Status = status;
    if ((srb->SRB_Flags & kSrbEventNotify) && srb->SRB_PostProc) plat::set_event(srb->SRB_PostProc);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo(void) {
    plat::StorageBackend* b = simulated();
    // The count shares the word with the status and has only the low byte, hence the cap at 255.
    // Two adapters give 0x0102; none gives 0xE800.
    const unsigned adapters = b ? std::min(b->adapter_count(), 255u) : 0;
    return adapters ? uint32_t(kSsComplete) << 8 | adapters : uint32_t(kSsNoAdapters) << 8;
}

__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* request) {
    auto* srb = static_cast<SRB_ExecSCSICmd*>(request);
    if (!srb) return kSsInvalidCommand;
    // Refused without finish(), so no event is signalled; the caller learns of it from the return
    // value or SRB_Status.
    if (srb->SRB_Cmd != kExecute) return srb->SRB_Status = kSsInvalidCommand;
    plat::StorageBackend* b = simulated();
    if (!b || srb->SRB_HaId >= b->adapter_count()) {
        finish(srb, kSsInvalidAdapter);
        return srb->SRB_Status;
    }
    plat::ScsiCommand c;
    c.cdb = srb->CDBByte;
    // The length comes from the caller, so it is cut to the size of the SRB's own CDB array.
    c.cdb_length = std::min<uint8_t>(srb->SRB_CDBLen, sizeof srb->CDBByte);
    c.length = srb->SRB_BufLen;
    c.data = plat::from_low_addr<uint8_t>(srb->SRB_BufPointer);
    // A null buffer is accepted only with a length of zero.
    if (c.length && !c.data) {
        finish(srb, kSsError);
        return srb->SRB_Status;
    }
    // Data goes out only when the out flag stands alone; both flags or neither mean in.
    if (c.length) c.direction = (srb->SRB_Flags & kSrbDirOut) && !(srb->SRB_Flags & kSrbDirIn) ? plat::ScsiDirection::kOut
                                                                                               : plat::ScsiDirection::kIn;
    plat::ScsiResult r;
    // ASPI addresses no bus: every unit it reaches is on bus 0.
    plat::storage_execute({srb->SRB_HaId, 0, srb->SRB_Target, srb->SRB_Lun}, c, &r);
    switch (r.outcome) {
    case plat::ScsiOutcome::kTimedOut:
        srb->SRB_Status = kSsPending;  // never completed
        return kSsPending;
    case plat::ScsiOutcome::kNoUnit:
        finish(srb, kSsNoDevice);
        return srb->SRB_Status;
    case plat::ScsiOutcome::kFailed:
        srb->SRB_HaStat = kHaSelectionTimeout;
        finish(srb, kSsError);
        return srb->SRB_Status;
    case plat::ScsiOutcome::kDone:
        break;
    }
    srb->SRB_TargStat = r.status;
    if (r.status == 0) {
        finish(srb, kSsComplete);
        return srb->SRB_Status;
    }
    if (r.status == 0x02) {
        // Status 0x02 is CHECK CONDITION. The copy is bounded by what the target gave, what the
        // caller asked for and what the SRB can hold. Another non-zero status, such as 0x08
        // (busy), ends as an error with no sense copied.
        const size_t n = std::min<size_t>({r.sense_length, srb->SRB_SenseLen, sizeof srb->SenseArea});
        std::memcpy(srb->SenseArea, r.sense, n);
    }
    finish(srb, kSsError);
    return srb->SRB_Status;
}

}  // extern "C"
