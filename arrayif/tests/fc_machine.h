// The drive-array machine with two Fibre Channel host adapters (one of each
// chip), found by discovery, and managers run on them with the library's
// host services. Events the managers send are kept in order.
#pragma once
#include <memory>
#include <vector>

#include "array_machine.h"
#include "fc_host_services.h"
#include "fcm/fcm.h"
#include "fcm/manager.h"
#include "platform/memory.h"
#include "sim/fc_chip.h"

namespace arraytest {

struct FcEvent {
    int32_t code;
    uint32_t value;
    fcm::FCMNGR_ROOT* record;
};
inline std::vector<FcEvent>& fc_events() {
    static std::vector<FcEvent> e;
    return e;
}
inline int32_t record_event(int32_t code, const char*, uint32_t value, fcm::FCMNGR_ROOT* r, void*, void*) {
    fc_events().push_back({code, value, r});
    return 0;
}
inline unsigned count_events(int32_t code, const fcm::FCMNGR_ROOT* r = nullptr) {
    unsigned n = 0;
    for (const FcEvent& e : fc_events()) n += e.code == code && (!r || e.record == r);
    return n;
}

class FcMachine : public ArrayMachine {
public:
    // The first adapter's chip, then the second's.
    static constexpr const char* kAdapters =
        "pci 00:09.0 vendor=0x4B52 device=0xA0EC class=0x0C0400 subsys=0x4B52:0xA0EC irq-pin=1 irq-line=11 command=0x0005\n"
        "pci-bar 00:09.0 0 io 0xB000 256\n"
        "pci-bar 00:09.0 1 io 0xB100 256\n"
        "pci 00:0A.0 vendor=0x4B52 device=0xA0FC class=0x0C0400 subsys=0x4B52:0xA0FC irq-pin=1 irq-line=11 command=0x0005\n"
        "pci-bar 00:0A.0 1 io 0xB200 256\n"
        "pci-bar 00:0A.0 2 io 0xB300 256\n";

    void SetUp() override { fc_events().clear(); }

    // quorlan_line and quorslim_line: the fc-chip lines' options.
    bool start_fc(const std::string& quorlan = "link-errors=3,5,7", const std::string& quorslim = "alpa=0x02") {
        return start(std::string(kAdapters) + "fc-chip quorlan io1=0xB000 io2=0xB100 " + quorlan + "\n" +
                     "fc-chip quorslim io1=0xB200 io2=0xB300 " + quorslim + "\n");
    }
    sim::FcChip& chip(size_t n) { return sim_->fc_chips().chip(n); }

    // A record for the n-th adapter, configured by the host from the
    // context discovery filled.
    fcm::FCMNGR_ROOT* record(size_t n, uint32_t exchanges = 0, uint32_t descriptors = 0) {
        ControllerContext c = fresh();
        if (slots::FindPciController(client_, &c, 0, 0x0C0400, maker_id(n == 0 ? 0xA0EC : 0xA0FC)) != 1) {
            ADD_FAILURE() << "adapter " << n << " not found";
            return nullptr;
        }
        slots::SetControllerInterface(client_, &c, kKindPciPorts);
        records_.emplace_back(new (plat::low_alloc(sizeof(fcm::FCMNGR_ROOT))) fcm::FCMNGR_ROOT());
        fcm::FCMNGR_ROOT* r = records_.back().get();
        krab::fill_fc_host(r, c.ioBase, c.ioBase2, c.pciDeviceId);
        r->host.HostEvent = record_event;
        r->scsi_exchanges = exchanges;
        r->descriptors = descriptors;
        return r;
    }
    // Runs the phases in order; the first nonzero result.
    static int32_t init(fcm::FCMNGR_ROOT* r) {
        for (int32_t phase : {fcm::kPhaseConfig, fcm::kPhaseMemory, fcm::kPhaseNames, fcm::kPhaseStart})
            if (int32_t e = fcm::FcmInit(r, phase)) return e;
        return 0;
    }
    void TearDown() override {
        for (auto& r : records_)
            if (r->main_block) krab::HostFree(r->main_block);
        records_.clear();
        ArrayMachine::TearDown();
    }

    // Records live in the low arena: a target holder keeps a record's
    // address in 4 bytes.
    struct LowFree {
        void operator()(fcm::FCMNGR_ROOT* r) const {
            r->~FCMNGR_ROOT();
            plat::low_free(r);
        }
    };
    std::vector<std::unique_ptr<fcm::FCMNGR_ROOT, LowFree>> records_;
};

}  // namespace arraytest
