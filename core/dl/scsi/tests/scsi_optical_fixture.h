// The optical drives' tests on simulated machines: the machine installed,
// the storage module's library identified on it, tests launched unattended
// and their parameters set as the user would.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "driver_grant.h"
#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "scsi_optical_device.h"
#include "platform/clock.h"
#include "platform/system.h"
#include "scsi_library.h"
#include "scsi_fixture.h"
#include "sim/scsi_cdrom.h"
#include "sim/sim_machine.h"
#include "zvx_util.h"

namespace scsitest {

class OpticalFixture : public ScsiModuleFixture {
protected:
    void TearDown() override {
        Release();
        mixer_check_ = nullptr;
        ScsiModuleFixture::TearDown();
    }
    // The machine of a setting ("sim:<file>" or a machine's name), without
    // the library.
    void StartMachine(const std::string& setting) {
        Release();
        InstallMachine(setting);
    }
    // Runs the test unattended; true when it passed.
    bool Launch(DiagnosticTest* test, fwtest::FrontEndDouble& front) {
        DLReply reply;
        if (!Begin(test, front, reply)) return false;
        if (operator_) front.operate(WM_DL_PROMPT_OK, operator_);
        Finish(front, reply);
        ok_prompts_ = front.of(WM_DL_PROMPT_OK).size();
        return !front.of(WM_DL_TEST_PASSED).empty();
    }
    bool Launch(DiagnosticTest* test) {
        fwtest::FrontEndDouble front;
        return Launch(test, front);
    }
    bool Launch(DiagnosticTest& test, fwtest::FrontEndDouble& front) { return Launch(&test, front); }
    bool Launch(DiagnosticTest& test) { return Launch(&test); }
    sim::CdRomTarget& Drive(uint8_t target) {
        return *dynamic_cast<sim::CdRomTarget*>(sim_->scsi().unit({0, 0, target, 0}));
    }

    // The operator of every OK prompt of the next launches, when set.
    fwtest::FrontEndDouble::Operator operator_;
    size_t ok_prompts_ = 0;
};

}  // namespace scsitest
