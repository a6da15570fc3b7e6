// The base of the network tests: the "Retries" and "Repeats" controls, the
// common loop around a test's check, and the five short checks.
#pragma once
#include <cstdint>
#include <memory>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "net_device.h"

class NetworkTest : public DiagnosticTest {
public:
    NetworkTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DiagnosticDevice* device);
    NetDevice* GetNetDevice() const { return static_cast<NetDevice*>(GetDevice()); }
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The loop alone, the message area left to the caller.
    void RunLoop(plat::Window window, int32_t recordNumber);
    // The test's own step: 1 passed, 0 failed with the device's error code.
    virtual int32_t Check() = 0;
    uint16_t Key2() const { return key2_; }
    int32_t RetriesOffset() const { return retries_ ? retries_->GetOffset() : -1; }
    int32_t RepeatsOffset() const { return repeats_ ? repeats_->GetOffset() : -1; }

protected:
    struct RecordFields {
        uint16_t key2 = 0;
        uint32_t userLevels = 0xFFFFFFFFu;
        uint8_t longTest = 0;
        uint32_t multithread = 0;
        int32_t displayMask = -1;
    };
    // Retries and Repeats, then the test's own controls.
    bool CreateRecord(const RecordFields& fields);
    virtual bool AddControls() { return true; }
    // Before every check: this test is the one running, no error yet.
    void BeginCheck();
    int32_t Fail(uint32_t code = 1);
    virtual void BeforeAttempt(int32_t) {}

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_, repeats_;
    uint16_t key2_ = 0;
    int32_t displayMask_ = -1;
};

class NetBISTTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;
};

class NetIRQTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;
};

class NetCableTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;

protected:
    void BeforeAttempt(int32_t attempt) override;
};

class NetSpeedTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;

protected:
    bool AddControls() override;

private:
    std::unique_ptr<ZVXEditText> speed_;
};

class NetLEDTest : public NetworkTest {
public:
    using NetworkTest::NetworkTest;
    bool CreateTestRecord() override;
    int32_t Check() override;
};

// The test whose check runs last; the shut-down request prompts through it.
NetworkTest* CurrentNetTest();
