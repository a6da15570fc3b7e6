// What a Fibre Channel chip hands the manager: completion messages in the
// completion queue and the inbound frames in its receive buffers. Both
// chips of a simulated machine come up under their managers once; each
// input then picks a chip (byte 0), fills the completion queue with up to
// 32 messages (the count in byte 1, 32 bytes each) and the receive area
// with the rest, and the completion pass runs; bit 1 of byte 0 hands link
// services and FCP commands to the manager's own handlers, bit 2 gives it
// the target function. Every frame handed on lies
// inside the receive area or the reassembly buffer, basic link services
// and FCP frames go on to the manager's handlers, the record's indices stay
// inside their tables and its exchange lists end.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "fc_host_services.h"
#include "fcm/fcm.h"
#include "fcm/manager.h"
#include "fuzz_support.h"
#include "platform/clock.h"
#include "platform/hardware.h"
#include "sim/sim_machine.h"

namespace {

using namespace fcm;

FCMNGR_ROOT* g_current = nullptr;

void check_frame(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    FUZZ_CHECK(length >= 32, "a frame shorter than its header");
    const uint8_t* p = reinterpret_cast<const uint8_t*>(h) - 8;
    const uint8_t* area = r->regions[kRgRx2].virt;
    const uint32_t size = r->layout[kRgRx2].size;
    const bool in_area = p >= area && p + length <= area + size;
    const bool in_reassembly = p >= r->reassembly && p + length <= r->reassembly + kReassemblySize;
    FUZZ_CHECK(in_area || in_reassembly, "a frame outside the receive area");
    volatile uint32_t last = h[(length - 8) / 4 - 1];
    (void)last;
}
int32_t handler(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    check_frame(r, h, length);
    return 0;
}
// Basic link services and FCP frames on our exchanges go on to the
// manager's own handlers.
int32_t to_bls(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    check_frame(r, h, length);
    return bls_received(r, h, length);
}
int32_t to_scsi(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    check_frame(r, h, length);
    return scsi_frame_received(r, h, length);
}
// A list through its links ends within the pool.
bool bounded(const FcExchange* x, FcExchange* FcExchange::*next, uint32_t limit) {
    for (uint32_t n = 0; x; x = x->*next)
        if (++n > limit) return false;
    return true;
}
// The manager's own link-service and name-server handlers, behind the check.
FrameHandlers g_own[2];
int32_t own_els(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    check_frame(r, h, length);
    return g_own[r->chip == Chip::quorslim].els(r, h, length);
}
int32_t own_name_server(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    check_frame(r, h, length);
    return g_own[r->chip == Chip::quorslim].name_server(r, h, length);
}
int32_t own_fcp_command(FCMNGR_ROOT* r, const uint32_t* h, uint32_t length) {
    check_frame(r, h, length);
    return g_own[r->chip == Chip::quorslim].fcp_command(r, h, length);
}
int32_t quiet(int32_t, const char*, uint32_t, FCMNGR_ROOT*, void*, void*) { return 0; }

struct Bench {
    std::unique_ptr<FCMNGR_ROOT> records[2];
    sim::SimMachine* machine = nullptr;
};

Bench& bench() {
    static Bench b = [] {
        const std::string& dir = fuzz::setup();
        const std::string file = dir + "/fc_machine.txt";
        std::ofstream(file) << "include " << VSL_SIM_MACHINES_DIR << "/array\n"
                            << "fc-chip quorlan io1=0xB000 io2=0xB100\n"
                            << "fc-chip quorslim io1=0xB200 io2=0xB300 alpa=0x02\n";
        std::string error;
        auto m = plat::make_machine("sim:" + file, &error);
        if (!m) fuzz::fail("the machine", error);
        Bench made;
        made.machine = dynamic_cast<sim::SimMachine*>(m.get());
        if (!made.machine) fuzz::fail("not a simulated machine");
        plat::install_machine(std::move(m));
        plat::set_clock(std::make_shared<plat::ManualClock>());
        const uint16_t bases[2][2] = {{0xB000, 0xB100}, {0xB200, 0xB300}};
        const uint16_t ids[2] = {kQuorlanDevice, kQuorslimDevice1};
        for (int n = 0; n < 2; ++n) {
            made.records[n] = std::make_unique<FCMNGR_ROOT>();
            FCMNGR_ROOT* r = made.records[n].get();
            krab::fill_fc_host(r, bases[n][0], bases[n][1], ids[n]);
            r->host.HostEvent = quiet;
            for (int32_t phase : {kPhaseConfig, kPhaseMemory, kPhaseNames, kPhaseStart})
                FUZZ_CHECK(FcmInit(r, phase) == 0, "phase " + std::to_string(phase));
            g_own[n] = r->frames;
            r->frames.els = r->frames.name_server = r->frames.fcp_command = handler;
            r->frames.bls = to_bls;
            r->frames.scsi_frame = to_scsi;
            r->link_condition = 0;
        }
        return made;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bench& b = bench();
    if (size < 2) return 0;
    FCMNGR_ROOT* r = b.records[data[0] & 1].get();
    g_current = r;
    // Bit 1 of byte 0: the link services go to the manager's own handlers.
    const bool own = data[0] & 2;
    r->frames.els = own ? own_els : handler;
    r->frames.name_server = own ? own_name_server : handler;
    r->frames.fcp_command = own ? own_fcp_command : handler;
    // Bit 2: the target function, so inbound commands take exchanges.
    r->options = (data[0] & 4) ? 3 : 1;
    data += 2;
    size -= 2;
    const uint32_t count = std::min<uint32_t>(data[-1] % 32, uint32_t(size / kEntrySize));
    // The messages go where the chip would put them, and the producer index
    // word says how many there are.
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(r->cmp_entries[(r->cmp_consumer + i) % kQueueEntries], data + i * kEntrySize, kEntrySize);
    data += count * kEntrySize;
    size -= count * kEntrySize;
    const uint32_t area = r->layout[kRgRx2].size;
    std::memcpy(r->regions[kRgRx2].virt, data, std::min<size_t>(size, area));
    *r->cmp_producer_word = (r->cmp_consumer + count) % kQueueEntries;

    r->chip_ops.ChipProcessCompletions(r);

    FUZZ_CHECK(r->cmp_consumer < kQueueEntries, "consumer index");
    FUZZ_CHECK(r->req_producer < kQueueEntries, "producer index");
    FUZZ_CHECK(r->qs_rx_index < kQueueEntries, "receive slot index");
    for (int q = 0; q < 2; ++q) FUZZ_CHECK(r->rbq_list[q] < 4 && r->rbq_slot[q] < 8, "receive list position");
    for (uint32_t i = 0; i < r->scsi_exchanges + kLinkServiceExchanges; ++i)
        FUZZ_CHECK(r->exchanges[i] && r->exchanges[i]->record == r && r->exchanges[i]->index == i, "exchange table");
    FUZZ_CHECK(bounded(r->completed, &FcExchange::completed_next, r->exchange_pool_size), "completed list");
    FUZZ_CHECK(bounded(r->deferred, &FcExchange::deferred_next, r->exchange_pool_size), "deferred list");

    // The chips and loops log every register write and frame for tests to
    // read; kept from input to input, the logs grew without end.
    sim::FcChips& chips = b.machine->fc_chips();
    for (size_t n = 0; n < chips.count(); ++n) chips.chip(n).clear_writes();
    for (size_t n = 0; n < b.machine->description().fc_loops.size(); ++n)
        if (sim::FcLoop* loop = b.machine->fc_loop(n)) loop->clear_sent();
    return 0;
}
