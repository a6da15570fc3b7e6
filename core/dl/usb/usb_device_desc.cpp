/*
 * Decides whether a mouse or a pen drive is attached properly by walking the devices under every
 * counted controller. The derived test's kind_ selects the totals, prompts and error keys, so both
 * tests share this code. CreateTestRecord builds the factory controls, and Execute reads them to
 * choose between a plain count, an exact count and a check of one port. Descriptor faults found on
 * the walk are judged before any of these.
 */
#include "usb_device_desc.h"

#include <cstdio>

#include "usb_host_controller.h"
#include "usb_ids.h"
#include "usb_tree.h"
#include "zvx_util.h"

bool DeviceDescTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    constexpr int32_t kFactory = ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG;
    DiagnosticLibrary* library = GetLibrary();
    bool ok = BeginParameters(0, 10, 2);
    // The count's key and title come from kind_; the other controls use the same ids for both
    // tests.
    expected_ = std::make_unique<ZVXSpinButton>(library, kind_.countKey);
    port_ = std::make_unique<ZVXSpinButton>(library, IDS_USB_PORT_KEY);
    controller_ = std::make_unique<ZVXSpinButton>(library, IDS_USB_CONTROLLER_KEY);
    portCheck_ = std::make_unique<ZVXCheckBox>(library, IDS_USB_PORT_CHECK_KEY);
    textPrompt_ = std::make_unique<ZVXCheckBox>(library, IDS_USB_TEXT_PROMPT_KEY);
    userPrompt_ = std::make_unique<ZVXEditText>(library, IDS_USB_USER_PROMPT_KEY);
    ok = expected_->Add(static_cast<int32_t>(kind_.countTitle), 0, 0, 20, 0, 0, 10, kFactory) && ok;
    ok = port_->Add(IDS_USB_PORT_TITLE, 0, 0, 20, 0, 0, 10, kFactory) && ok;
    ok = controller_->Add(IDS_USB_CONTROLLER_TITLE, 0, 0, 20, 0, 0, 10, kFactory) && ok;
    ok = portCheck_->Add(IDS_USB_PORT_CHECK_TITLE, 0, 0, kFactory) && ok;
    ok = textPrompt_->Add(IDS_USB_TEXT_PROMPT_TITLE, 0, 0, kFactory) && ok;
    ok = userPrompt_->Add(IDS_USB_USER_PROMPT_TITLE, kind_.userPrompt, kFactory, 256) && ok;
    return EndParameters({.userLevels = kTechnical, .interactive = true}) && ok;
}

bool DeviceDescTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // The two prompt controls are created together, so the test of textPrompt_ covers userPrompt_
    // as well.
    if (textPrompt_ && textPrompt_->IsChecked()) PromptOk(userPrompt_->GetText());
    const uint32_t expected = expected_ ? static_cast<uint32_t>(expected_->GetValue()) : 0;
    uint32_t actual = 0, reported = expected;
    UsbState& state = device_->State();
    const bool windows2000 = !IsWindowsVersion(ZVX_WIN_NT51);
    auto attempt = [&]() -> Outcome {
        // A new tree for each attempt keeps the totals and faults of an earlier try out of this
        // one.
        UsbTree tree(state, UsbTree::kTest);
        tree.SetExpected(static_cast<uint8_t>(controller_ ? controller_->GetValue() : 0),
                         static_cast<uint8_t>(port_ ? port_->GetValue() : 0));
        USBHostController opener;
        // Windows 2000 also reaches a controller by name: each is walked once.
        for (uint8_t c = 0; c < state.GetControllerCount(); ++c)
            if (!tree.Walk(opener.OpenByInterface(c), c) && windows2000) tree.Walk(opener.Open(c), c);
        const uint32_t total = kind_.pen ? tree.penDriveTotal : tree.mouseTotal;
        const bool onPort = kind_.pen ? tree.penDriveOnPort : tree.mouseOnPort;
        const bool portCheck = portCheck_ && portCheck_->IsChecked();
        actual = total;
        // An earlier attempt may have left the expected value of a faulty descriptor field here.
        reported = expected;
        // Each device the test is given answers for itself, whatever the others do.
        const UsbTree::Fault* bad = nullptr;
        for (const UsbTree::Fault& f : tree.faults) {
            // With the port check on, a faulty device on some other port does not count against
            // the test.
            if (f.pen != kind_.pen || (portCheck && !f.onExpectedPort)) continue;
            char line[160];
            std::snprintf(line, sizeof line, "%s on Controller %u Port %u: %s %u, expected %u",
                          kind_.pen ? "USB pen drive" : "USB mouse", f.controller, f.port, f.what, f.actual, f.expected);
            PostStatusLine(line, kDLAllLevels, true);
            // Every relevant fault is posted, but the first one supplies the values of the report.
            if (!bad) bad = &f;
        }
        if (bad) {
            actual = bad->actual, reported = bad->expected;
            // A faulty descriptor fails the attempt even when the number of devices is right.
            return {0, kErrDescriptor};
        }
        // The port check replaces the count: the totals no longer decide the result, though actual
        // still carries one.
        if (portCheck) return {onPort ? 1 : 0, kind_.key3};
        // An expected count of 0 accepts any number but none. With 2 expected, 2 passes and 3
        // fails; a total of 0 fails in either case.
        return {total != 0 && (expected == 0 || total == expected) ? 1 : 0, kind_.key3};
    };
    const Outcome o = Attempts(Retries(2), attempt, kind_.prompt, 1, 1);
    ReportResultWithValues(o.result, device_->GetErrorFamily(), kind_.key2, o.key3, actual, reported, 0);
    FreeMessageArea();
    return true;
}
