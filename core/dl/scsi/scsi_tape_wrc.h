// The tape drive's data test: eleven fixed blocks written from the start
// of the tape, read back and compared.
#pragma once
#include <memory>
#include <string>

#include "scsi_block_kernels.h"
#include "scsi_tape_device.h"

namespace scsimod {
constexpr uint16_t kTapeWRCTestNumber = 24;
constexpr uint32_t kTapeWRCBlocks = 11;
constexpr uint32_t kTapeBlockSize = 512;
}  // namespace scsimod

class TapeWRCTest : public MediaBaseTest {
public:
    TapeWRCTest(uint32_t nameId, uint32_t keywordId, int32_t testId, TapeDevice* device);
    ~TapeWRCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    const std::string& GetMediaStamp() const { return stamp_; }
    const ZVXSpinButton* StartBlockControl() const { return start_; }
    const ZVXSpinButton* PatternControl() const { return pattern_; }

private:
    // 1 passed, 0 failed (code and position set), -1 terminated.
    int WritePhase(SENSE_AREA* sense, uint16_t* code, int64_t* position);
    int ReadPhase(SENSE_AREA* sense, uint16_t* code, int64_t* position);
    // The block every position carries: the pattern with the stamp over its start.
    void FillBlock(unsigned char* block) const;

    TapeDevice* tape_;
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* start_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
    std::string stamp_;
};
