// The transfer-speed check of a drive behind an array controller: the
// controller's identify data must name an Ultra 320 drive.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kDataSpeedTestNumber = 45 };
enum : uint16_t { kCodeNotUltra320 = 1 };
// The identify data's model text (words 27-46) names an Ultra 320 drive.
bool IsUltra320Identify(const unsigned char* data, size_t length);
}  // namespace scsimod

class DataSpeedTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
};
