// The SCSI library's tests run against simulated machines described in the
// test, on a manual clock, as an administrator of the NT family unless a
// test says otherwise; every command a target received can be read back.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/system.h"
#include "sim/sim_machine.h"
#include "vsl_testing.h"
#include "zvx_scsi.h"

namespace scsitest {

using Bytes = std::vector<uint8_t>;

// A description line block that every machine of the tests starts from.
inline std::string Machine(const std::string& scsi) { return "name test\nmemory 2M\n" + scsi; }

class ScsiTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        plat::set_clock(clock_);
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
        plat::devices_reset();
    }
    void TearDown() override {
        plat::install_machine(nullptr);
        plat::devices_reset();
        plat::set_administrator_for_test(std::nullopt);
        plat::reset_os_profile();
        plat::set_clock(nullptr);
        plat::set_message_box_hook(nullptr);
    }

    // Builds the machine and makes it the active one.
    sim::SimMachine& Use(const std::string& description) {
        sim::Description d;
        std::string error;
        if (!sim::parse_description(description, "test", &d, &error)) {
            ADD_FAILURE() << error;
            throw std::runtime_error(error);
        }
        auto m = sim::SimMachine::build(d, &error);
        if (!m) {
            ADD_FAILURE() << error;
            throw std::runtime_error(error);
        }
        machine_ = m.get();
        plat::install_machine(std::move(m));
        return *machine_;
    }
    sim::ScsiBus& bus() { return machine_->scsi(); }
    std::vector<sim::ScsiBus::Sent> sent() { return bus().sent(); }
    // The command blocks the targets received, oldest first.
    std::vector<Bytes> cdbs() {
        std::vector<Bytes> out;
        for (const auto& s : sent()) out.push_back(s.cdb);
        return out;
    }
    Bytes last_cdb() {
        auto all = sent();
        return all.empty() ? Bytes{} : all.back().cdb;
    }
    template <class T>
    T* target(uint8_t a, uint8_t b, uint8_t t, uint8_t l, bool behind = false) {
        return dynamic_cast<T*>(bus().unit({a, b, t, l}, behind));
    }

    std::shared_ptr<plat::ManualClock> clock_ = std::make_shared<plat::ManualClock>();
    sim::SimMachine* machine_ = nullptr;
};

// A port device of the test's own in place of the storage port's: it keeps
// every control it receives and answers pass-through as told.
class SpyPort : public plat::DeviceDriver {
public:
    struct Call {
        uint32_t code;
        Bytes in;
    };
    uint32_t device_control(plat::IoControl& io) override {
        calls.push_back({io.code, Bytes(io.buffer, io.buffer + io.in_length)});
        if (io.code == plat::kIoctlScsiGetInquiryData) {
            const Bytes one_empty_bus = {1, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0};
            std::memcpy(io.buffer, one_empty_bus.data(), one_empty_bus.size());
            io.information = static_cast<uint32_t>(one_empty_bus.size());
            return plat::kNtSuccess;
        }
        if (io.code != plat::kIoctlScsiPassThrough && io.code != plat::kIoctlScsiPassThroughDirect)
            return plat::kNtInvalidDeviceRequest;
        if (fail) return fail;
        plat::ScsiPassThrough h;
        std::memcpy(&h, io.buffer, sizeof h);
        h.scsi_status = status;
        const size_t n = std::min<size_t>(sense.size(), h.sense_info_length);
        if (n) std::memcpy(io.buffer + h.sense_info_offset, sense.data(), n);
        h.sense_info_length = static_cast<uint8_t>(n);
        if (io.code == plat::kIoctlScsiPassThrough && !reply.empty())
            std::memcpy(io.buffer + h.data, reply.data(), std::min<size_t>(reply.size(), h.data_transfer_length));
        std::memcpy(io.buffer, &h, sizeof h);
        io.information = io.out_length;
        return plat::kNtSuccess;
    }
    // The pass-through headers received, oldest first.
    std::vector<plat::ScsiPassThrough> headers() const {
        std::vector<plat::ScsiPassThrough> out;
        for (const Call& c : calls)
            if (c.code == plat::kIoctlScsiPassThrough || c.code == plat::kIoctlScsiPassThroughDirect) {
                plat::ScsiPassThrough h;
                std::memcpy(&h, c.in.data(), sizeof h);
                out.push_back(h);
            }
        return out;
    }
    std::vector<Call> calls;
    uint8_t status = 0;
    Bytes sense;
    Bytes reply;
    uint32_t fail = 0;  // an NT status the pass-through fails with
};

// Puts the spy where "\\.\Scsi<n>:" is opened.
inline std::shared_ptr<SpyPort> InstallSpyPort(unsigned n) {
    auto spy = std::make_shared<SpyPort>();
    const std::string device = "\\Device\\Spy" + std::to_string(n);
    plat::device_create(device, spy);
    plat::symlink_create("\\DosDevices\\Scsi" + std::to_string(n) + ":", device);
    return spy;
}

inline SENSE_AREA Filled(uint8_t value) {
    SENSE_AREA s;
    std::memset(&s, value, sizeof s);
    return s;
}

}  // namespace scsitest
