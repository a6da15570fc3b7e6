// The tape drive's buffer test: a pattern written into the drive's data
// buffer and read back, a kilobyte at a time at offset 0, as often as the
// amount chosen asks.
#pragma once
#include <memory>

#include "scsi_block_kernels.h"
#include "scsi_tape_device.h"

namespace scsimod {
constexpr uint16_t kBufferTestNumber = 32;
constexpr uint16_t kCodeBufferWrite = 35;
constexpr uint16_t kCodeBufferRead = 36;
constexpr int kBufferSizes = 7;
}  // namespace scsimod

class BufferTest : public MediaBaseTest {
public:
    BufferTest(uint32_t nameId, uint32_t keywordId, int32_t testId, TapeDevice* device);
    ~BufferTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The bytes of the first chosen amount (65536, 32768, 512, 1024, 2048,
    // 8192 in that order); 16384 when none of those is chosen.
    uint32_t Amount() const;
    const ZVXItemText* SizeItem(int index) const { return sizes_[index].get(); }

private:
    TapeDevice* tape_;
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* pattern_ = nullptr;
    std::unique_ptr<ZVXComboBox> size_box_;
    std::unique_ptr<ZVXItemText> sizes_[scsimod::kBufferSizes];
};
