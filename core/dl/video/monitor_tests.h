// The tests without a picture: the frame buffer's bytes (VRAM Test), the
// display's power-saving states (Power Management Test) and the monitor's
// identity from its EDID (Monitor Serial Number Test).
#pragma once
#include <cstdint>
#include <memory>

#include "video_test.h"

// The EDID product code (bytes 10-11) of the maker's expected monitor.
extern const uint16_t kMakerMonitorProductCode;

class VRAMTest : public VideoTest {
public:
    VRAMTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~VRAMTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // One run over the visible bytes: 1 when every byte read back as written.
    int RunMemoryTest();

private:
    // Locks the surface, walks the visible bytes and unlocks; false when a
    // lock or unlock failed.
    template <class F>
    bool Walk(DDrawState* s, const VideoMode& mode, F f);

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<DDraw> ownDraw_;
    std::unique_ptr<DDrawState> ownState_, runState_;
};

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

class MonitorSerialNumberTest : public VideoTest {
public:
    MonitorSerialNumberTest(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~MonitorSerialNumberTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // True when the monitor is the maker's expected model.
    bool MonitorMatches();

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
