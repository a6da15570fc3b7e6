// The manager's initialisation: the four phases, each run once and in
// order, that configure the record, lay out its memory, read the board's
// identity and set the chip up.
#include <cstring>

#include "login.h"
#include "manager.h"

namespace fcm {

namespace {

constexpr uint32_t kPhaseMask = 0x4F;  // bits a successful phase clears before its character
constexpr uint32_t kStateFilled = 32;

void own_copy(void* to, const void* from, uint32_t count) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    for (uint32_t i = 0; i < count; ++i) d[i] = s[i];
}
void own_zero(void* to, uint32_t count) {
    auto* d = static_cast<uint8_t*>(to);
    for (uint32_t i = 0; i < count; ++i) d[i] = 0;
}
int32_t own_compare(const void* a, const void* b, uint32_t count) {
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (uint32_t i = 0; i < count; ++i)
        if (x[i] != y[i]) return int32_t(x[i]) - int32_t(y[i]);
    return 0;
}

// The whole low byte gives way to the phase character, so phase_of reads back just what was
// written here, while the flags above bit 7 stay.
void finish_phase(FCMNGR_ROOT* r, int32_t phase) { r->state = (r->state & ~kPhaseMask & ~0xFFu) | uint32_t(phase); }
uint8_t phase_of(const FCMNGR_ROOT* r) { return uint8_t(r->state); }

// Rounds down to 4, 8 or 16, with 4 as the floor: 3 and 7 give 4, 15 gives 8, and 0 or anything
// above 16 gives 16.
uint32_t clamp_exchanges(uint32_t n) {
    if (n == 0 || n > 16) return 16;
    if (n < 4) return 4;
    return n >= 16 ? 16 : n >= 8 ? 8 : 4;
}
// The result lies between 2 and 4: 1 becomes 2, while 0 and 9 both become 4.
uint32_t clamp_descriptors(uint32_t d) {
    if (d == 0 || d > 4) return 4;
    return d == 1 ? 2 : d;
}

int32_t phase_config(FCMNGR_ROOT* r) {
    // Tested before the record is touched, so a record without both bases comes back unchanged.
    if (r->io_base1 == 0 || r->io_base2 == 0) return kErrNoIoBase;
    compute_ports(r);
    r->own_port_id = 0;
    r->fabric_state = 0;
    r->walk_start = 0;
    std::memset(r->exchanges, 0, sizeof r->exchanges);
    std::memset(r->paired, 0, sizeof r->paired);
    r->completed = nullptr;
    r->deferred = nullptr;
    r->main_block = r->second_block = nullptr;
    r->main_size = r->second_size = 0;
    r->link_task = 0;
    r->busy = 0;
    r->link_events = 0;
    std::memset(r->rbq_list, 0, sizeof r->rbq_list);
    std::memset(r->rbq_slot, 0, sizeof r->rbq_slot);
    std::memset(r->rbq_counter, 0, sizeof r->rbq_counter);
    r->qs_rx_index = 0;
    std::memset(r->link_errors, 0, sizeof r->link_errors);
    r->last_loop_state = r->last_handled = r->last_link_status = 0;

    r->service_request = 0x100;
    r->req_full_marker = 0;
    // This value sits in the low byte, which finish_phase overwrites when the phase succeeds;
    // after a failure it stays.
    r->state = kStateFilled;
    r->interrupt_enable = 0x9F;

    r->entry.FcmAbortExchange = FcmAbortExchange;
    r->entry.FcmAllocExchange = FcmAllocExchange;
    r->entry.FcmTakeCompleted = FcmTakeCompleted;
    r->entry.FcmReleaseExchange = FcmReleaseExchange;
    r->entry.FcmPollInterrupt = FcmPollInterrupt;
    r->entry.FcmResetLink = FcmResetLink;
    r->entry.FcmGoOffline = FcmGoOffline;
    r->entry.FcmStartExchange = FcmStartExchange;
    r->entry.FcmSendLinkService = FcmSendLinkService;
    r->entry.FcmFindPendingExchange = FcmFindPendingExchange;
    r->entry.FcmMarkPortExchanges = FcmMarkPortExchanges;
    r->entry.FcmService = FcmService;
    // These three replace whatever the host supplied, so the test below covers just the other five
    // services.
    r->host.HostCopy = own_copy;
    r->host.HostZero = own_zero;
    r->host.HostCompare = own_compare;

    // A missing service is remembered instead of returned at once: the record is still filled, and
    // the nonzero result keeps FcmInit from marking the phase as done.
    int32_t result = 0;
    if (!r->host.HostEvent || !r->host.HostFree || !r->host.HostAllocContiguous || !r->host.HostAdvance ||
        !r->host.HostPhysical || r->device_id == 0)
        result = kErrNoService;

    // Both counts must be settled before the chip is chosen, because max_transfer and hint_ls are
    // computed from them.
    r->scsi_exchanges = clamp_exchanges(r->scsi_exchanges);
    r->descriptors = clamp_descriptors(r->descriptors);

    switch (r->device_id) {
    case kQuorlanDevice:
        install_quorlan(r);
        // Four descriptors allow three pages, since a buffer of three pages that starts inside a
        // page touches four.
        r->max_transfer = r->descriptors * kPageSize - kPageSize;
        r->transfer2 = 32768;
        r->transfer_count = 2;
        break;
    case kQuorslimDevice1:
    case kQuorslimDevice2:
        install_quorslim(r);
        r->max_transfer = 262144;
        r->transfer2 = 262144;
        r->transfer_count = 1;
        break;
    default:
        r->chip = Chip::none;
        return result ? result : kErrUnknownChip;
    }
    r->hint_scsi = 0;
    // Link-service exchanges follow the SCSI ones in the same index range, so with 16 SCSI
    // exchanges their hint starts at 16.
    r->hint_ls = r->scsi_exchanges;
    return result;
}

// The own port name from the node name: NAA 2 names get bit 0 of their
// first byte.
void make_port_name(FCMNGR_ROOT* r) {
    uint8_t* port = r->service_parameters + 20;
    const uint8_t* node = r->service_parameters + 28;
    port[0] = 0;
    std::memcpy(port, node, 8);
    // A first byte of 0x20 becomes 0x21, which keeps the port name distinct from the node name;
    // 0x50 stays as it is.
    if ((port[0] >> 4) == 0x2) port[0] |= 1;
}

int32_t phase_memory(FCMNGR_ROOT* r) {
    // A call out of turn changes nothing and returns the phase that has to come first.
    if (phase_of(r) != kPhaseConfig) return kPhaseConfig;
    r->host_block = nullptr;
    r->host_size = 0;
    // The regions are measured first, then the block is allocated, and place_regions can give out
    // addresses only after main_block is set.
    const uint32_t sum = layout_regions(r);
    r->main_size = main_block_size(sum);
    HostAllocRequest req{r, nullptr, nullptr, 0, 255, r->main_size, 0};
    void* block = r->host.HostAllocContiguous(&req);
    if (!block) {
        r->main_size = 0;
        return kErrNoMemory;
    }
    r->main_block = static_cast<uint8_t*>(block);
    if (!place_regions(r)) return kErrNoFit;

    const RegionPlace* g = r->regions;
    const uint32_t start = r->host.HostPhysical(r->main_block, r);
    // Both bounds drop their low 8 bits: a block of 0x1000 bytes at 0x12345 gives 0x12300 and
    // 0x13300.
    r->dma_low = start & ~0xFFu;
    r->dma_high = (start + r->main_size) & ~0xFFu;
    r->req_consumer_word = reinterpret_cast<uint32_t*>(g[kRgReqConsumer].virt);
    r->cmp_producer_word = reinterpret_cast<uint32_t*>(g[kRgCmpProducer].virt);
    r->scsi_table = g[kRgScsiTable].virt;
    // The entry size is the stride of the SCSI table, so it has to match the 8 or 16 words the
    // chip's encoder writes.
    const uint32_t entry = r->chip == Chip::quorlan ? 32 : 64;
    for (uint32_t i = 0; i < r->scsi_exchanges; ++i) r->scsi_entries[i] = r->scsi_table + i * entry;
    for (uint32_t i = 0; i < kQueueEntries; ++i) {
        r->req_entries[i] = g[kRgRequest].virt + i * kEntrySize;
        r->cmp_entries[i] = g[kRgCompletion].virt + i * kEntrySize;
    }
    r->service_parameters = g[kRgServiceParams].virt;
    r->prli_template = g[kRgPrli].virt;
    r->logo_template = g[kRgLogo].virt;
    r->prlo_template = g[kRgPrlo].virt;
    r->adisc_template = g[kRgAdisc].virt;
    build_exchange_pool(r);

    uint8_t scratch[kEepromBytes] = {};
    // If the read fails, parsing is skipped and the node name already in the record is used for
    // both names.
    if (eeprom_read(r, scratch, kEepromBytes)) eeprom_parse(r, scratch, kEepromBytes);
    std::memcpy(r->service_parameters + 28, r->node_name, 8);
    make_port_name(r);
    return 0;
}

int32_t phase_names(FCMNGR_ROOT* r) {
    if (phase_of(r) != kPhaseMemory) return kPhaseMemory;
    // The names leave on the wire in their byte order (payload words are
    // kept in host order).
    reverse_words(reinterpret_cast<uint32_t*>(r->service_parameters + 20), 4);
    if (!r->main_block) {
        event(r, 6, 317);
        return kErrNoMemory;
    }
    wr8(r, w2(r, 0xFF), rd8(r, w2(r, 0xFF)));
    return 0;
}

int32_t phase_start(FCMNGR_ROOT* r) {
    if (phase_of(r) != kPhaseNames) return kPhaseNames;
    if (r->chip == Chip::quorslim) wr8(r, w2(r, 0xFB), 0x1B);
    for (FcPortEntry& p : r->port_table) p = FcPortEntry{};
    build_login_templates(r);
    // Replaces the whole state word, so flags left by the earlier phases are gone before the chip
    // is reset.
    r->state = 0x80;
    wr8(r, w2(r, 0xFE), 0);
    wr8(r, w2(r, 0xFF), rd8(r, w2(r, 0xFF)));
    init_scsi_entries(r);
    // The consumer index and the producer word both start at 0, which is an empty queue.
    r->cmp_consumer = 0;
    *r->cmp_producer_word = 0;
    // Cleared first because the reset has no return value here; a failed chip setup shows only in
    // this field.
    r->setup_failed = 0;
    report_and_reset(r, 2, 0, "init", 365);
    if (r->setup_failed) return kErrChipNotReady;
    r->state = (r->state & ~kPhaseMask) | 0x40;
    // Messages that arrived while interrupts were still off are handled by hand before they are
    // enabled.
    if (completion_pending(r)) completion_pass(r);
    enable_interrupts(r);
    return 0;
}

}  // namespace

int32_t FcmInit(FCMNGR_ROOT* r, int32_t phase) {
    if (!r) return kErrNoRecord;
    int32_t result;
    switch (phase) {
    case kPhaseConfig: result = phase_config(r); break;
    case kPhaseMemory: result = phase_memory(r); break;
    case kPhaseNames: result = phase_names(r); break;
    case kPhaseStart: return phase_start(r);  // leaves 0xC0 itself
    default:
        // Not a phase: the one the record waits for.
        switch (phase_of(r)) {
        case kPhaseConfig: return kPhaseMemory;
        case kPhaseMemory: return kPhaseNames;
        case kPhaseNames: return kPhaseStart;
        default: return kPhaseConfig;
        }
    }
    // Only a result of 0 moves the record on, so a failed phase does not count as done for the one
    // after it.
    if (result == 0) finish_phase(r, phase);
    return result;
}

}  // namespace fcm
