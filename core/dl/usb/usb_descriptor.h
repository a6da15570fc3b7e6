// The descriptor test: the test boards' device and configuration
// descriptors through the board driver, as many boards as its Ports control
// wants.
#pragma once
#include <memory>

#include "usb_test_base.h"

class USBDescriptorTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* GetPortsControl() const { return ports_.get(); }

private:
    struct Board {
        plat::Handle handle = plat::kInvalidHandle;  // none: no board there, or one left out
        bool openFailed = false;                     // a board there that did not open
        uint32_t error = 0;                          // the system's error of that open
    };
    Board OpenBoard(int board, int32_t wanted);
    std::unique_ptr<ZVXSpinButton> ports_;
};
