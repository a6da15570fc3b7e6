/*
 * Carries the steps that the two machine-check tests have in common, from their parameter block to
 * the choice of where the check runs. RunMcaTest copies the launch's window, record number and
 * clear setting into the shared McaFamily, since a twin on another thread reads them there in
 * McaBodyStart. ReadMcaCapability then tells the body whether there are banks to look at.
 */
#include "cpu_mca.h"

#include <cstdio>

#include "cpu_ids.h"
#include "dl_text.h"
#include "platform/devices.h"

bool McaUnavailable(uint32_t result) {
    return result == plat::kErrNotSupported || result == plat::kErrAccessDenied ||
           result == plat::kErrInvalidHandle || result == plat::kErrInvalidFunction;
}

void McaSetLine(char* line, const char* text) { dlfw::copy_text(line, kCpuTextSize, text); }

bool CreateMcaParameters(c_CpuTest& test, std::unique_ptr<ZVXTestParametersRecord>& parameters,
                         std::unique_ptr<ZVXCheckBox>& clear) {
    DiagnosticLibrary* library = test.GetLibrary();
    parameters = std::make_unique<ZVXTestParametersRecord>(library);
    clear = std::make_unique<ZVXCheckBox>(library, IDS_PARAM_CLEAR_ERRORS);
    // Begin, Add and End all run even if an earlier one fails; only the combined result tells of
    // it.
    bool result = parameters->Begin(test.GetTestId());
    result = clear->Add(IDS_CLEAR_ERRORS, 0, 0, kCpuMaskAll) && result;
    result = parameters->End() && result;
    return result;
}

int32_t McaAbortWith(c_CpuTest& test, uint32_t reasonId) {
    test.PostHeadlineId(reasonId);
    test.PostTestAborted();
    return kBodyAborted;
}

bool McaBodyStart(c_CpuTest& test, const ZVXCheckBox* clear) {
    McaFamily& family = test.State().mca;
    // Only a twin needs this Execute: on the direct path RunMcaTest has already made the call for
    // the test itself.
    if (test.IsTwin()) test.DiagnosticTest::Execute(family.window, family.recordNumber);
    return test.IsTwin() ? family.clearErrors : (clear && clear->IsChecked());
}

bool ReadMcaCapability(c_CpuTest& test, c_VnCpuService& driver, char* message, uint16_t* key3, uint32_t* low) {
    uint32_t high = 0;
    const uint32_t cap = driver.ReadMsr(kMsrMcgCap, &high, low);
    if (McaUnavailable(cap)) {
        McaAbortWith(test, IDS_MCA_UNREADABLE);
        test.FreeMessageArea();
        return false;
    }
    // The low byte is the bank count: a low half of 106h means 6 banks, with bit 8 set as well.
    // key3 is written only on an error, so the caller must pass it in as 0.
    if (cap != 0) {
        std::snprintf(message, kCpuTextSize, "Err = 0x%x", cap);
        *key3 = kErrMcaCapRead;
    } else if ((*low & 0xFF) == 0) {
        *key3 = kErrMcaNoBanks;
    }
    return true;
}

bool RunMcaTest(c_CpuTest& test, plat::Window window, int32_t recordNumber, uint32_t headlineId, uint16_t familyKey,
                const ZVXCheckBox* clear, const std::function<uint32_t()>& procedure,
                const std::function<int32_t()>& body) {
    McaFamily& family = test.State().mca;
    // The family is taken before its fields are written and held until the twin is done, as both
    // tests use the same one.
    TakeFamily(test, family);
    family.window = window;
    family.recordNumber = recordNumber;
    family.clearErrors = clear && clear->IsChecked();
    test.DiagnosticTest::Execute(window, recordNumber);
    ResolveProcessor(family, test.State().SystemCounts().numberOfProcessors, *test.GetDevice());
    bool result;
    if (family.processorCount < 2) {
        // The direct body takes its settings from its own check box, so the family can be given up
        // before it runs.
        ReleaseFamily(family);
        result = body() == kBodyPassed;
    } else {
        if (test.State().ProcessorIsActive(family.mask)) {
            result = RunOnProcessorThread(test, family, procedure);
        } else {
            PostNotRecognized(test, headlineId, familyKey);
            result = false;
        }
        test.Sleep(kFamilySettleMs);
        ReleaseFamily(family);
    }
    test.FreeMessageArea();
    return result;
}
