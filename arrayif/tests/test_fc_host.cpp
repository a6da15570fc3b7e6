// A Fibre Channel host adapter through the call table: slot 43 starts its
// manager on a loop of the loop model, the loop's logins reach the host
// context as events, slot 44 delivers the targets, and the counters, the
// link reset and a target's INQUIRY go through the serving host.
#include <algorithm>
#include <cstring>

#include "fc_host_context.h"
#include "fc_machine.h"
#include "platform/windows.h"
#include "sim/fc_attach.h"
#include "sim/fc_loop.h"

namespace arraytest {
namespace fchost {

constexpr uint32_t kDiskPort = 0x04, kArrayPort = 0xE8, kLatePort = 0x08;
const char* const kLoop = "fc-port 0 0x04 disk\narray-controller fibre loop=0 port=0xE8\n";

std::string text(const ControllerContext& c, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(&c) + at, n);
}

// The chip's port on the loop as the machine attaches it (frames both
// ways, the loop's events), with the chip's DMA of solicited data: data
// frames land at the exchange's data descriptor in the machine's memory,
// counted in the full chip's exchange table entry.
struct DmaPort : sim::FcFrameSink {
    sim::FcLoop* loop = nullptr;
    sim::FcChip* chip = nullptr;
    sim::PhysMemory* memory = nullptr;
    fcm::FCMNGR_ROOT* r = nullptr;  // found once the manager runs
    bool sending = false;

    uint32_t transmit(sim::FcChip&, const std::vector<uint8_t>& bytes) override {
        sending = true;
        if (loop->send(sim::FcLoopPort::from_chip(bytes))) return 0;
        return loop->link_down() ? 0x4000 : 0x800;
    }
    void transmitted(sim::FcChip&) override {
        sending = false;
        deliver();
    }
    uint8_t initialize(sim::FcChip&, uint8_t preferred) override {
        if (loop->link_down() && loop->map().up) return 0;
        return loop->initialize(preferred).own;
    }
    void deliver() {
        sim::FcLoopEvent e;
        while (loop->next_event(&e)) {
            using C = sim::FcChip::LinkChange;
            chip->link_change(e.kind == sim::FcLoopEvent::Kind::down ? C::down
                              : e.kind == sim::FcLoopEvent::Kind::up ? C::up
                                                                     : C::lip,
                              loop->map().own, e.from);
        }
        sim::FcFrame f;
        while (loop->receive(&f)) {
            if (f.type() == 0x08 && f.r_ctl() == 0x01) place(f);
            else chip->receive(sim::FcLoopPort::to_chip(f), f.type() != 0x08 ? 3 : f.r_ctl() == 0x06 ? 1 : 2);
        }
    }
    void place(const sim::FcFrame& f) {
        const uint32_t index = f.ox_id() & 0x3FFF;
        fcm::FcExchange* x = r ? fcm::exchange_by_index(r, index) : nullptr;
        if (!x || !x->desc_count) return;
        const uint32_t room = *fcm::desc_len(x, 0) & 0x7FFFFFFF, at = f.parameter();
        const uint32_t n = at < room ? std::min(uint32_t(f.payload.size()), room - at) : 0;
        memory->write(*fcm::desc_addr(x, 0) + at, f.payload.data(), n);
        if (index < r->scsi_exchanges) reinterpret_cast<uint32_t*>(r->scsi_entries[index])[1] += n;
    }
};

class FcHost : public FcMachine {
protected:
    // The full chip's adapter on loop 0 with the lines' ports.
    bool bring_up(const std::string& lines = kLoop, const std::string& chip = "") {
        if (!start(std::string(kAdapters) + "fc-chip quorlan io1=0xB000 io2=0xB100 alpa=0x01 " + chip + "\n" + lines))
            return false;
        port_.loop = sim_->fc_loop(0);
        port_.chip = &FcMachine::chip(0);
        port_.memory = &sim_->memory();
        port_.chip->attach(&port_);
        port_.loop->set_notify([this] {
            if (!port_.sending) port_.deliver();
        });
        table_ = static_cast<KrabCallTable*>(plat::low_alloc(sizeof(KrabCallTable)));
        return load_call_table(512, table_) == 1;
    }
    void TearDown() override {
        FcMachine::TearDown();
        EXPECT_EQ(fc_objects().hosts + fc_objects().holders + fc_objects().records, 0u);
        EXPECT_EQ(fc_tick_timer(), nullptr);
        if (table_) plat::low_free(table_);
        table_ = nullptr;
    }
    ControllerContext client_context() {
        ControllerContext c = fresh();
        c.callTable = plat::low_addr(table_);
        return c;
    }
    // The adapter registered as the drive-array module registers it, and
    // attached.
    uint16_t adapter(bool attach = true) {
        ControllerContext c = client_context();
        if (slots::FindPciController(client_, &c, 0, 0x0C0400, maker_id(0xA0EC)) != 1) return 0;
        const uint16_t h = finish(c, kKindPciPorts, true);
        if (!attach) return h;
        // Only SCSI exchanges take data, and none runs during the start.
        if (slots::AttachFcHost(0, h) != 1) return 0;
        port_.r = record(h);
        return h;
    }
    FcHostContext* host(uint16_t h) {
        const ControllerContext* c = find_controller(h);
        return c ? plat::from_low_addr<FcHostContext>(c->fcHost) : nullptr;
    }
    fcm::FCMNGR_ROOT* record(uint16_t h) { return host(h) ? host(h)->record() : nullptr; }
    std::vector<uint32_t> logins(uint16_t h) {
        std::vector<uint32_t> v;
        for (const QFcLoginEvent& e : host(h)->logins()) v.push_back(e.address());
        return v;
    }
    // The target at the index as slot 44 delivers it, registered as kind 4.
    uint16_t target(uint16_t h, int32_t index) {
        ControllerContext out = client_context();
        for (int32_t i = 0; i <= index; ++i)
            if (slots::FcHostRequest(0, h, &out, i) != 1) return 0;
        slots::SetControllerInterface(client_, &out, kKindFcArray);
        const uint16_t t = add_controller(&out);
        release_fc_object(&out);
        return t;
    }
    void poll(uint16_t h) {
        for (int n = 0; n < 64 && fcm::FcmPollInterrupt(record(h)); ++n) {
        }
    }
    uint32_t count(uint16_t h, int32_t n) {
        uint32_t v = ~0u;
        EXPECT_EQ(slots::FcGetValue(h, n, &v), 0);
        return v;
    }
    sim::FcLoop& loop() { return *sim_->fc_loop(0); }

    KrabCallTable* table_ = nullptr;
    DmaPort port_;
};

TEST_F(FcHost, AttachingStartsOneManagerThatLogsInToEveryPort) {
    ASSERT_TRUE(bring_up());
    const uint16_t h = adapter();
    ASSERT_NE(h, 0);
    const ControllerContext* c = find_controller(h);
    EXPECT_EQ(+c->interfaceKind, kKindFcHost);
    ASSERT_NE(record(h), nullptr);
    // PLOGI and PRLI went to both ports; each login reached the host, the
    // newest first, and the own address reached the context.
    EXPECT_TRUE(loop().logged_in(kDiskPort));
    EXPECT_TRUE(loop().logged_in(kArrayPort));
    EXPECT_EQ(logins(h), (std::vector<uint32_t>{kArrayPort, kDiskPort}));
    EXPECT_EQ(count(h, 0), 2u);
    EXPECT_EQ(uint32_t(c->targetAddress), loop().map().own);
    EXPECT_NE(fc_tick_timer(), nullptr);
    EXPECT_TRUE(fc_tick_timer()->running());
    EXPECT_TRUE(fc_interrupt_timer()->running());
    // A second attach keeps the manager.
    const uint32_t held = c->fcHost;
    fcm::FCMNGR_ROOT* r = record(h);
    EXPECT_EQ(slots::AttachFcHost(0, h), 1);
    EXPECT_EQ(+c->fcHost, held);
    EXPECT_EQ(record(h), r);
    EXPECT_EQ(fc_objects().records, 1u);
    EXPECT_EQ(count(h, 0), 2u);
}

TEST_F(FcHost, AnAttachThatCannotStartLeavesTheControllerAsItWas) {
    ASSERT_TRUE(bring_up());
    // A drive-array controller of the machine: no chip the manager knows.
    const uint16_t other = port_controller();
    ASSERT_NE(other, 0);
    EXPECT_EQ(slots::AttachFcHost(0, other), 0);
    EXPECT_EQ(+find_controller(other)->interfaceKind, kKindPciPorts);
    EXPECT_EQ(+find_controller(other)->fcHost, 0u);
    EXPECT_EQ(fc_objects().records, 0u);
    EXPECT_EQ(slots::AttachFcHost(0, 999), 0);
    ControllerContext out = client_context();
    EXPECT_EQ(slots::FcHostRequest(0, other, &out, 0), 0);
}

// A chip that takes no request (so the login pass on its loop never ends)
// or never leaves reset: the attach fails and leaves the adapter as it was,
// with no manager, timer or target left behind, and nobody logged in.
TEST_F(FcHost, AnAttachToAChipThatStallsOrStaysInResetFails) {
    for (const char* fault : {"fault=stall", "fault=reset"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(bring_up(kLoop, fault));
        const uint16_t h = adapter(false);
        ASSERT_NE(h, 0);
        EXPECT_EQ(slots::AttachFcHost(0, h), 0);
        EXPECT_EQ(+find_controller(h)->interfaceKind, kKindPciPorts);
        EXPECT_EQ(+find_controller(h)->fcHost, 0u);
        EXPECT_EQ(fc_objects().records, 0u);
        EXPECT_EQ(fc_tick_timer(), nullptr);
        EXPECT_FALSE(loop().logged_in(kArrayPort));
        ControllerContext out = client_context();
        EXPECT_EQ(slots::FcHostRequest(0, h, &out, 0), 0);
        TearDown();
        SetUp();
    }
}

TEST_F(FcHost, TargetsComeOldestLoginFirstAndAKnownOneAsItsRegisteredCopy) {
    ASSERT_TRUE(bring_up());
    const uint16_t h = adapter();
    ASSERT_NE(h, 0);
    const std::vector<uint32_t> expected = {kDiskPort, kArrayPort};
    for (int32_t i = 0; i < 3; ++i) {
        ControllerContext out = client_context();
        const int32_t delivered = slots::FcHostRequest(0, h, &out, i);
        ASSERT_EQ(delivered, i < 2 ? 1 : 0) << i;
        if (!delivered) break;
        EXPECT_EQ(uint32_t(out.targetAddress), expected[size_t(i)]);
        EXPECT_EQ(+out.busType, kBusFibre);
        EXPECT_EQ(+out.interfaceKind, kKindFcArray);
        EXPECT_EQ(+out.loginType, 2);  // the ports are targets
        EXPECT_EQ(held_record(out.boardId), record(h));
        EXPECT_EQ(out.portName[7], expected[size_t(i)]);
        release_fc_object(&out);
    }
    // The array, registered and active, comes back as a copy of its context
    // with a holder of its own.
    const uint16_t t = target(h, 1);
    ASSERT_NE(t, 0);
    find_controller(t)->active = 1;
    ControllerContext out = client_context();
    ASSERT_EQ(slots::FcHostRequest(0, h, &out, 0), 1);
    EXPECT_EQ(uint32_t(out.targetAddress), kDiskPort);
    ASSERT_EQ(slots::FcHostRequest(0, h, &out, 1), 1);  // the disk's holder is freed first
    EXPECT_EQ(+out.handle, t);
    EXPECT_NE(+out.boardId, +find_controller(t)->boardId);
    EXPECT_EQ(held_record(out.boardId), record(h));
    release_fc_object(&out);
}

TEST_F(FcHost, AnInquiryReachesTheArrayThroughTheHostContext) {
    ASSERT_TRUE(bring_up());
    const uint16_t h = adapter();
    ASSERT_NE(h, 0);
    ControllerContext out = client_context();
    ASSERT_EQ(slots::FcHostRequest(0, h, &out, 0), 1);
    ASSERT_EQ(slots::FcHostRequest(0, h, &out, 1), 1);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&out)[kCtxDeviceType], 12);
    EXPECT_EQ(text(out, kCtxInquiryVendor, 8), "VASTEL  ");
    EXPECT_EQ(text(out, kCtxInquiryProduct, 16), "ARRAY CONTROLLER");
    release_fc_object(&out);
    // Slot 76 sends a fresh one for a registered target only.
    const uint16_t t = target(h, 1);
    uint8_t extra[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(slots::GetFcAddress(t, extra), 0);
    EXPECT_EQ(std::memcmp(extra, find_controller(t)->inquiryExtra, 4), 0);
    EXPECT_EQ(slots::GetFcAddress(h, extra), 255);
}

// An initiator answers no INQUIRY: one of the maker's adapters is named as
// such, any other port stays blank.
TEST_F(FcHost, AnInitiatorWithoutAnInquiryIsNamedByItsPortName) {
    struct Case {
        const char* wwpn;
        const char* product;
    };
    for (const Case& c : {Case{"0x210000004B520002", "HOST BUS ADAPTER"}, Case{"0x2100005A00000010", ""}}) {
        SCOPED_TRACE(c.wwpn);
        ASSERT_TRUE(bring_up(std::string("fc-port 0 0x10 initiator wwpn=") + c.wwpn + "\n"));
        const uint16_t h = adapter();
        ASSERT_NE(h, 0);
        ControllerContext out = client_context();
        ASSERT_EQ(slots::FcHostRequest(0, h, &out, 0), 1);
        EXPECT_EQ(+out.loginType, 1);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&out)[kCtxDeviceType], 0);
        EXPECT_EQ(text(out, kCtxInquiryVendor, 8), *c.product ? "VASTEL  " : std::string(8, '\0'));
        EXPECT_EQ(text(out, kCtxInquiryProduct, 16), *c.product ? c.product : std::string(16, '\0'));
        release_fc_object(&out);
        TearDown();
    }
}

TEST_F(FcHost, ALipEmptiesTheLoginsAndTheyComeBack) {
    ASSERT_TRUE(bring_up("fc-port 0 0x04 disk\narray-controller fibre loop=0 port=0xE8\nfc-port 0 0x08 disk\n"));
    loop().set_present(kLatePort, false);
    const uint16_t h = adapter();
    ASSERT_NE(h, 0);
    const uint16_t t = target(h, 1);
    ASSERT_NE(t, 0);
    ControllerContext* array = find_controller(t);
    EXPECT_EQ(uint32_t(array->targetAddress), kArrayPort);
    const uint32_t resets = count(h, 1);
    // A port joins: the interrupt timer finds its LIP; the logins were
    // reset and every port logs in again, the newcomer too.
    loop().set_present(kLatePort, true);
    clock_->advance(kInterruptPeriodMs);
    plat::pump_messages();
    EXPECT_GT(count(h, 1), resets);
    EXPECT_EQ(host(h)->logins().size(), 3u);
    EXPECT_TRUE(loop().logged_in(kLatePort));
    EXPECT_EQ(+array->active, 1);
    EXPECT_EQ(uint32_t(array->targetAddress), kArrayPort);
}

// After a link reset the full chip proves every known port with PDISC; a
// port that refuses it is gone.
TEST_F(FcHost, ATargetThatGoesIsMarkedInactiveAndChanged) {
    ASSERT_TRUE(bring_up("fc-port 0 0x04 disk reject=pdisc:9:0x31\narray-controller fibre loop=0 port=0xE8\n"));
    const uint16_t h = adapter();
    const uint16_t t = target(h, 0);
    ASSERT_NE(t, 0);
    ControllerContext* disk = find_controller(t);
    disk->active = 1;
    EXPECT_EQ(uint32_t(disk->targetAddress), kDiskPort);
    ASSERT_EQ(slots::FcReset(h), 0);
    for (int i = 0; i < 4; ++i) {
        clock_->advance(kTickPeriodMs);
        plat::pump_messages();
    }
    EXPECT_GE(count(h, 3), 1u);
    EXPECT_EQ(logins(h), std::vector<uint32_t>{kArrayPort});
    EXPECT_EQ(+disk->active, 0);
    EXPECT_EQ(+disk->changed, 1);
    EXPECT_EQ(slots::ClearControllerFlag(t), 0);
    EXPECT_EQ(+disk->changed, 0);
}

TEST_F(FcHost, ALoginOfAnAdaptersOwnPortNameChangesNothing) {
    ASSERT_TRUE(bring_up());
    const uint16_t h = adapter();
    fcm::FCMNGR_ROOT* r = record(h);
    const size_t before = host(h)->logins().size();
    uint8_t parameters[116] = {}, page[20] = {};
    std::memcpy(parameters + 20, r->service_parameters + 20, 16);
    HostEvent(10, "test", 0x10, r, parameters, page);
    EXPECT_EQ(host(h)->logins().size(), before);
    EXPECT_EQ(count(h, 0), 3u);  // counted all the same
    // The same login from a port of another name is taken, once per name pair.
    parameters[27] ^= 1;
    HostEvent(10, "test", 0x10, r, parameters, page);
    HostEvent(10, "test", 0x11, r, parameters, page);
    EXPECT_EQ(host(h)->logins().size(), before + 1);
    EXPECT_EQ(host(h)->logins().front().address(), 0x11u);
}

TEST_F(FcHost, CountersPairsAndTheLinkResetGoThroughTheServingHost) {
    ASSERT_TRUE(bring_up(kLoop, "link-errors=3,5,7"));
    const uint16_t h = adapter();
    const uint16_t t = target(h, 1);
    ASSERT_NE(t, 0);
    const uint16_t none = eisa_controller();
    ASSERT_NE(none, 0);
    for (uint16_t via : {h, t}) {
        SCOPED_TRACE(via);
        EXPECT_EQ(count(via, 0), 2u);
        EXPECT_GE(count(via, 2), 1u);
        EXPECT_EQ(count(via, 20), 0u);
        EXPECT_EQ(count(via, -1), 0u);
        bool any = false;
        for (int32_t which = 0; which < 3; ++which) {
            uint32_t low = ~0u, high = ~0u;
            EXPECT_EQ(slots::FcGetPair(via, which, &low, &high), 0);
            EXPECT_EQ(uint64_t(high) << 32 | low, fcm::FcmLinkErrorCounter(record(h), uint32_t(which)));
            any |= low != 0;
        }
        EXPECT_TRUE(any);
        uint32_t low, high;
        EXPECT_EQ(slots::FcGetPair(via, 3, &low, &high), 255);
    }
    uint32_t v = 7;
    EXPECT_EQ(slots::FcGetValue(none, 0, &v), 255);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(slots::FcReset(none), 255);
    EXPECT_EQ(slots::FcGetPair(none, 0, &v, &v), 255);
    // The link reset re-initialises the loop; the logins come back.
    const uint32_t resets = count(h, 1);
    EXPECT_EQ(slots::FcReset(t), 0);
    for (int i = 0; i < 4; ++i) {
        poll(h);
        fcm::FcmService(record(h));
    }
    EXPECT_GT(count(h, 1), resets);
    EXPECT_EQ(host(h)->logins().size(), 2u);
}

TEST_F(FcHost, AChipWithoutNamesGetsMadeUpOnes) {
    ASSERT_TRUE(bring_up(kLoop, "eeprom=no"));
    const uint32_t ticks = plat::tick_count();
    ASSERT_NE(adapter(), 0);
    char expected[17];
    std::snprintf(expected, sizeof expected, "MURLOT%010lu", static_cast<unsigned long>(ticks));
    bool seen = false;
    for (const sim::FcFrame& f : loop().sent()) {
        if (f.r_ctl() != 0x22 || f.byte(0) != 0x03) continue;  // the PLOGIs
        std::string node, port;
        for (size_t i = 0; i < 8; ++i) port += char(f.byte(20 + i)), node += char(f.byte(28 + i));
        EXPECT_EQ(node, std::string(expected, 8));
        EXPECT_EQ(port, std::string(expected + 8, 8));
        seen = true;
    }
    EXPECT_TRUE(seen);
}

TEST_F(FcHost, CopiesShareTheManagerAndFreeOnlyWhatTheyMade) {
    ASSERT_TRUE(bring_up());
    const uint16_t h = adapter();
    const uint16_t t = target(h, 1);
    ASSERT_NE(t, 0);
    fcm::FCMNGR_ROOT* r = record(h);
    // A client's copy of the host: a host context of its own on the same
    // record, with the logins.
    ControllerContext adapter_copy = client_context();
    copy_context(&adapter_copy, *find_controller(h));
    ASSERT_NE(+adapter_copy.fcHost, +find_controller(h)->fcHost);
    auto* copy = plat::from_low_addr<FcHostContext>(adapter_copy.fcHost);
    EXPECT_EQ(copy->record(), r);
    EXPECT_EQ(copy->share().count(), 2);
    EXPECT_EQ(copy->logins().size(), 2u);
    // Copying over a record frees what it held first.
    ControllerContext target_copy = client_context();
    copy_context(&target_copy, *find_controller(t));
    copy_context(&target_copy, *find_controller(t));
    EXPECT_EQ(fc_objects().holders, 2u);
    EXPECT_EQ(held_record(target_copy.boardId), r);
    // The registered adapter goes: the client's copy keeps the manager.
    remove_controller(h);
    EXPECT_EQ(fc_objects().records, 1u);
    EXPECT_EQ(copy->share().count(), 1);
    EXPECT_NE(fc_tick_timer(), nullptr);
    // Unknown objects are left alone; the last share takes the manager
    // offline and frees the record, and a holder of it names nothing.
    void* stray = plat::low_alloc(4);
    slots::DeleteFcHandle(0, stray);
    slots::DeleteFcHostContext(0, stray);
    EXPECT_EQ(slots::CreateFcHostContext(0, stray), nullptr);
    EXPECT_EQ(slots::CreateFcHostContext(0, nullptr), nullptr);
    EXPECT_EQ(slots::CreateFcHandle(0, nullptr), nullptr);
    plat::low_free(stray);
    release_fc_object(&adapter_copy);
    EXPECT_EQ(+adapter_copy.fcHost, 0u);
    slots::DeleteFcHostContext(0, copy);  // already gone: ignored
    EXPECT_EQ(fc_objects().records, 0u);
    EXPECT_EQ(fc_tick_timer(), nullptr);
    EXPECT_EQ(held_record(target_copy.boardId), nullptr);
    EXPECT_EQ(fc_record(*find_controller(t)), nullptr);
    EXPECT_EQ(fc_record(target_copy), nullptr);
    uint32_t v = 0;
    EXPECT_EQ(slots::FcGetValue(t, 0, &v), 255);
    release_fc_object(&target_copy);
}

}  // namespace fchost
}  // namespace arraytest
