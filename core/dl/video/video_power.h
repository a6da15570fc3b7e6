// The Power Management Test: the display put into the power-saving states
// chosen (standby, suspend, off) and back, the operator saying whether the
// screen went dark, each state retried after a No.
#pragma once
#include <cstdint>
#include <memory>

#include "video_test_base.h"

class PMTest : public VideoTest {
public:
    PMTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~PMTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // Runs the selected states until a Yes: 1 when the last answer was Yes.
    int RunStates();
    const ZVXItemText* GetItem(int i) const { return items_[i].get(); }
    const ZVXSpinButton* GetRetries() const { return retries_.get(); }

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXComboBox> states_;
    std::unique_ptr<ZVXItemText> items_[3];  // Standby, Suspend, Off
    std::unique_ptr<ZVXSpinButton> retries_;
};
