// The tests of the USB module's devices. Each derives from USBTest, which
// holds the attempt loop they share (progress, a prompt after a failed
// attempt, termination).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "usb_devices.h"

class USBTest : public DiagnosticTest {
public:
    USBTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device)
        : DiagnosticTest(nameId, keywordId, testId, device), device_(static_cast<USBDevice*>(device)) {}

protected:
    struct Outcome {
        int32_t result = 0;  // 1 passed, 0 failed, -1 terminated
        uint16_t key3 = 0;
    };
    struct Flags {
        uint32_t userLevels = ZVX_UL_ALL;
        uint8_t quick = 0, complete = 0, interactive = 0, remote = 0, window = 0;
    };
    static constexpr uint32_t kNotFactory = ~(ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG);
    static constexpr uint32_t kTechnical = ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);

    bool Register(const Flags& flags);
    // Begins the parameter block with a Retries spin button.
    bool BeginParameters(int32_t minimum, int32_t maximum, int32_t value);
    bool EndParameters(const Flags& flags);
    int32_t Retries(int32_t value) const { return retries_ ? retries_->GetValue() : value; }
    // Up to Retries + 1 attempts until one passes; `prompt` (0: none) after a
    // failed attempt from `promptFrom` on.
    Outcome Attempts(int32_t retries, const std::function<Outcome()>& attempt, uint32_t prompt = 0, int promptFrom = 1,
                     int promptUntil = 1000);
    void Finish(const Outcome& o, uint16_t key1, uint16_t key2);
    std::string Text(uint32_t id) const;

    USBDevice* device_;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_;
};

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

class RootHubDetectTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class NodeEnumeration : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class MultiPortTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

// A mouse or a pen drive attached, counted by a walk of every controller.
class DeviceDescTest : public USBTest {
public:
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const ZVXSpinButton* GetCountControl() const { return expected_.get(); }

protected:
    struct Kind {
        uint16_t key2, key3;
        uint32_t prompt, countKey, countTitle;
        const char* userPrompt;
        bool pen;
    };
    DeviceDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device, const Kind& kind)
        : USBTest(nameId, keywordId, testId, device), kind_(kind) {}

private:
    Kind kind_;
    std::unique_ptr<ZVXSpinButton> expected_, port_, controller_;
    std::unique_ptr<ZVXCheckBox> portCheck_, textPrompt_;
    std::unique_ptr<ZVXEditText> userPrompt_;
};

class MouseDescTest : public DeviceDescTest {
public:
    MouseDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
};

class PenDriveDescTest : public DeviceDescTest {
public:
    PenDriveDescTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
};

class SpeedTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};

class ConnectTest : public USBTest {
public:
    using USBTest::USBTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The check on a drive root's folder: a file of its own, written, read
    // back and removed; 0 or the third error key.
    static uint16_t FileCheck(const std::string& folder);
};

// A test through the Bluetooth helper library, loaded for the run.
class BluetoothTest : public USBTest {
public:
    using USBTest::USBTest;
    bool Execute(plat::Window window, int32_t recordNumber) override;

protected:
    virtual const char* Export() const = 0;
    virtual void Call(int32_t (*call)()) = 0;
};

class BTDetectTest : public BluetoothTest {
public:
    using BluetoothTest::BluetoothTest;
    bool CreateTestRecord() override;

private:
    const char* Export() const override { return "InitializeBTStack"; }
    void Call(int32_t (*call)()) override;
    std::unique_ptr<ZVXSpinButton> ports_;
};

class BTLocal : public BluetoothTest {
public:
    using BluetoothTest::BluetoothTest;
    bool CreateTestRecord() override;

private:
    const char* Export() const override { return "FindDevice"; }
    void Call(int32_t (*call)()) override;
};
