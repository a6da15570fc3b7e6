/*
 * Gives the USB tests a common way to register, retry and report. BeginParameters opens the block
 * with its Retries control, a derived test may add controls of its own, and EndParameters closes
 * the block before Register reads its offset. A test then hands its check to Attempts and passes
 * the Outcome it gets back to Finish.
 */
#include "usb_test_base.h"

#include "usb_ids.h"

bool USBTest::Register(const Flags& flags) {
    const int32_t offset = parameters_ ? parameters_->GetOffset() : -1;
    return RegisterRecord({.categoryMask = kUsbCategory, .userLevels = flags.userLevels, .interactive = flags.interactive,
                           .remote = flags.remote, .window = flags.window, .parameterOffset = offset});
}

bool USBTest::BeginParameters(int32_t minimum, int32_t maximum, int32_t value) {
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    retries_ = std::make_unique<ZVXSpinButton>(GetLibrary(), IDS_USB_RETRIES_KEY);
    bool ok = parameters_->Begin(GetTestId());
    return retries_->Add(IDS_USB_RETRIES_TITLE, 0, minimum, maximum, value, value, 10, kDLAllLevels) && ok;
}

bool USBTest::EndParameters(const Flags& flags) {
    const bool ok = parameters_->End();
    return Register(flags) && ok;
}

USBTest::Outcome USBTest::Attempts(int32_t retries, const std::function<Outcome()>& attempt, uint32_t prompt,
                                   int promptFrom, int promptUntil) {
    Outcome o;
    for (int32_t n = 0; n <= retries && o.result != 1; ++n) {
        o = attempt();
        ReportProgress(n + 1, 0, retries + 1);
        if (CheckTerminate()) return {-1, 0};
        // The last failure gets no prompt, as nothing follows it: with retries at 2, only the
        // first and second can ask.
        if (o.result != 1 && prompt && n + 1 >= promptFrom && n + 1 <= promptUntil && n < retries) PromptOkId(prompt);
    }
    return o;
}

void USBTest::Finish(const Outcome& o, uint16_t key1, uint16_t key2) {
    ReportResult(o.result, key1, key2, o.key3);
    FreeMessageArea();
}
