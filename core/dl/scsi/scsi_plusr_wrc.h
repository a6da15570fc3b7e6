// The DVD+R write-read-compare: one stamped block of random data written at
// the next writable address of a DVD+R (or the last block of a formatted
// DVD+RW), read back and compared, talking the operator through replacing
// unusable media.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "scsi_recording.h"

namespace scsimod {
enum : uint16_t { kPlusRWRCNumber = 40 };
}  // namespace scsimod

// Writes one stamped block of random data at the next writable address of a
// DVD+R (or the last block of a formatted DVD+RW), reads it back and
// compares, talking the operator through replacing unusable media.
class TrackDVDPLUSRWRCTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~TrackDVDPLUSRWRCTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    const std::string& GetMediaStamp() const { return stamp_; }

private:
    // 1 passed, 0 failed, 2 the operator kept the unusable medium, -1 ended.
    int Cycle(int r, SENSE_AREA* sense, uint16_t* code);
    void Step(const char* text, int32_t percent);
    std::string stamp_;
    int queries_ = 0;
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
