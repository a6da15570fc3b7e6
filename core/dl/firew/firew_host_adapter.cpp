/*
 * Tests whether a 1394 controller can be reached through its memory registers and reports one of
 * three outcomes.
 */
#include "firew_host_adapter.h"

#include <memory>
#include <string>

#include "firew_ids.h"
#include "firew_ohci.h"
#include "zvx_util.h"

namespace {

// A mask of all level bits except the two factory ones.
constexpr uint32_t kNotConnectedLevels = ~(ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG);

}  // namespace

bool HostAdapterTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return Register(kNotConnectedLevels, true, -1);
}

// A configuration read answers for any function; only registers that
// answer at the base show the controller can be reached.
bool HostAdapterTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostTestingStatus();
    PostProgress(50, kDLAllLevels);
    uint8_t status = 0;
    std::string why;
    std::unique_ptr<plat::RegisterWindow> registers;
    // The order matters: a missing base address is an error, registers that cannot be opened are
    // reported as withheld with the reason, and only an open window is asked for an answer. The
    // second condition also assigns the window, so it is not null in the last branch.
    if (OhciRegisterBase(adapter_->GetLocation(), &status) == 0)
        ReportResult(0, adapter_->GetErrorFamily(), kFirewHostAdapterKey, kFirewBaseAddressError);
    else if (!(registers = OhciRegisters(adapter_->GetLocation(), &why)))
        ReportWithheld(why);
    else
        ReportResult(OhciAnswers(*registers) ? 1 : 0, adapter_->GetErrorFamily(), kFirewHostAdapterKey,
                     kFirewNotResponding);
    FreeMessageArea();
    return true;
}
