// The DVD read test: two blocks of the manufacturing reference DVD read and
// three bytes of each checked.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "scsi_recording.h"

namespace scsimod {
enum : uint16_t { kReadDVDNumber = 22 };
}  // namespace scsimod

// Reads two blocks of the manufacturing reference DVD and checks three
// bytes of each.
class ReadDVDTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~ReadDVDTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
