// The network module's test base: a test of one adapter, with the "Retries"
// and "Repeats" controls, the common loop around the test's check and the
// record every network test registers.
#pragma once
#include <cstdint>
#include <memory>

#include "dl_params_classes.h"
#include "dl_test_base.h"
#include "net_device.h"

class NetworkTest : public DiagnosticTest {
public:
    NetworkTest(uint32_t nameId, uint32_t keywordId, int32_t testId, NetDevice* device);
    NetDevice* GetNetDevice() const { return device_; }
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The loop alone, the message area left to the caller.
    void RunLoop(plat::Window window, int32_t recordNumber);
    // The test's own step: 1 passed, 0 failed with the device's error code,
    // kNetCheckAborted when there was nothing it could check.
    virtual int32_t Check() = 0;
    uint16_t Key2() const { return key2_; }
    const ZVXSpinButton* RetriesControl() const { return retries_.get(); }
    const ZVXSpinButton* RepeatsControl() const { return repeats_.get(); }

protected:
    struct RecordFields {
        uint16_t key2 = 0;
        uint32_t userLevels = ZVX_UL_ALL;
        bool multiThread = false;
        int32_t displayMask = -1;
    };
    // Retries and Repeats, then the test's own controls, and the record;
    // false when a control could not be added.
    bool CreateRecord(const RecordFields& fields);
    virtual bool AddControls() { return true; }
    // Before every check: no error yet.
    void BeginCheck();
    int32_t Fail(uint32_t code = 1);
    virtual void BeforeAttempt(int32_t) {}

private:
    NetDevice* device_;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> retries_, repeats_;
    uint16_t key2_ = 0;
    int32_t displayMask_ = -1;
};
