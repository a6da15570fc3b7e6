// The kernels the block tests stand on: each walks the test's block-address
// iterator and reads, verifies, reads-writes-compares-restores or
// writes-reads-compares one block (or one verify) a round, with the retry
// controls' scheme; and the manufacturing test block's read.
#pragma once
#include <cstdint>
#include <string>

#include "scsi_media_base.h"

namespace scsimod {

enum : uint16_t {
    kCodeWriteFailed = 2,
    kCodeCompareFailed = 4,
    kCodeWriteRetryPassed = 39,
    kCodeMfgMismatch = 10,
};


// "QX ZVX " and the clock's local time as ctime writes it (32 characters).
std::string FormMediaStamp();

}  // namespace scsimod

class ReadTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    // 1 passed, 0 failed (code and block set), -1 terminated.
    int ReadBlocks(SENSE_AREA* sense, uint16_t* code, int64_t* block);
    // With the check on, the read is of the manufacturing test block alone,
    // compared with its pattern.
    void SetMfgCheck(bool on) { mfg_check_ = on; }
    static uint8_t GetMfgPatternByte(uint32_t block);

private:
    int ReadMfgBlock(SENSE_AREA* sense, uint16_t* code, int64_t* block);
    bool mfg_check_ = false;
};

class VerifyTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    void SetVerifySize(uint16_t n) { blocks_per_verify_ = n ? n : 1; }
    // No verify reaches past this block: the last one is shortened.
    void SetVerifyLimit(uint32_t last) { verify_limit_ = last; }
    int VerifyBlocks(SENSE_AREA* sense, uint16_t* code, int64_t* block);

private:
    uint16_t blocks_per_verify_ = 1;
    uint32_t verify_limit_ = UINT32_MAX;
};

// Reads each block, writes the pattern over it, reads it back, compares and
// writes the saved data back. A write the gate refuses ends the walk
// aborted, before anything was written.
class RWCTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    void SetPattern(uint8_t byte) { pattern_ = byte; }
    uint8_t GetPattern() const { return pattern_; }
    // 1 passed, 0 failed (code and block set), -1 terminated or refused.
    int ReadWriteCompare(SENSE_AREA* sense, uint16_t* code, int64_t* block);

private:
    uint8_t pattern_ = scsimod::kDefaultPattern;
};

// Writes the pattern (or a random byte a block) behind the media stamp,
// reads it back and compares; the blocks' data is lost.
class WRCTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    void SetPattern(uint8_t byte) { pattern_ = byte; }
    void SetRandomPattern(bool on) { random_pattern_ = on; }
    // "QX ZVX " and the time of the call as ctime writes it (32 characters).
    void MakeMediaStamp();
    const std::string& GetMediaStamp() const { return stamp_; }
    int WriteReadCompare(SENSE_AREA* sense, uint16_t* code, int64_t* block);

private:
    uint8_t pattern_ = scsimod::kDefaultPattern;
    bool random_pattern_ = false;
    std::string stamp_;
};
