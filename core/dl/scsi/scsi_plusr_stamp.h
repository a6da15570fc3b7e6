// The DVD+R stamp search: the disc walked down from its next writable
// address to the last block that begins with a media stamp, and what it
// found said.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "scsi_recording.h"

namespace scsimod {
enum : uint16_t { kPlusRStampNumber = 41 };
}  // namespace scsimod

// Walks a DVD+R down from its next writable address to the last block that
// begins with a media stamp and says what it found.
class LookDVDPLUSRStampTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~LookDVDPLUSRStampTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    int Search(SENSE_AREA* sense, uint16_t* code);
    std::string prefix_ = "QX ZVX";
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
