// The drive-array module's test base, shared by the logical-drive read
// tests: single blocks read through the interface's read slot, each read and
// the status query after it under the interface mutex, the first failing
// read reported by the controller's status.
#pragma once
#include <cstdint>
#include <memory>

#include "array_device.h"
#include "block_iterators.h"
#include "dl_params_classes.h"
#include "dl_test_base.h"

class StorageTest : public DiagnosticTest {
public:
    StorageTest(uint32_t nameId, uint32_t keywordId, int32_t testId, DriveArray* device);
    DriveArray* GetArray() const { return array_; }

    // Reads the iterator's blocks: 1 passed, 0 failed (status and, after
    // 240, the controller's error bits set), -1 stopped.
    int32_t ReadBlocks(blockiter::Iterator& it, uint16_t* status, uint16_t* errorValue);
    // Every error of a read names the block that failed.
    void ReportReadResult(int32_t result, uint16_t family, uint16_t code, uint16_t status);
    void ReportControllerError(uint16_t family, uint16_t code, uint16_t status, uint16_t errorValue);
    uint32_t GetFailedBlock() const { return failedBlock_; }
    const ZVXSpinButton& StartBlock() const { return start_; }
    const ZVXSpinButton& EndBlock() const { return end_; }

protected:
    // The drive's last block, 0 for an empty drive.
    int32_t LastBlock() const;
    // Registers the parameter block of Start Block, End Block and the third
    // button, and the test's record.
    bool CreateRecord(ZVXSpinButton& third, int32_t titleId, int32_t minimum, int32_t maximum, int32_t quick,
                      int32_t longValue);
    // The body both tests share around their iterator.
    bool ReadTestBody(plat::Window window, int32_t recordNumber, uint16_t code);
    virtual std::unique_ptr<blockiter::Iterator> CreateIterator() = 0;

    ZVXTestParametersRecord parameters_;
    ZVXSpinButton start_;
    ZVXSpinButton end_;

private:
    void PostReadError(VErrorClass* error);

    DriveArray* array_;
    uint32_t failedBlock_ = 0;
};
