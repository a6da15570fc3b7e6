// The Monitor Serial Number Test: the monitor is the maker's expected model
// by its EDID (the vendor and product words), read through the VESA driver
// on the 9x family, else from the monitors' registry keys or the file
// "C:\Diags\EDID.ini".
#pragma once
#include <cstdint>
#include <memory>

#include "video_test_base.h"

// The EDID product code (bytes 10-11) of the maker's expected monitor.
extern const uint16_t kMakerMonitorProductCode;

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
