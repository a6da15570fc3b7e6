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
    plat::Handle OpenBoard(int board, int32_t wanted);
    std::unique_ptr<ZVXSpinButton> ports_;
};
