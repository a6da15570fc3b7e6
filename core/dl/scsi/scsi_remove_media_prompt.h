// The remove-media prompt: the medium ejected, the operator asked to take
// it out, and the tray closed.
#pragma once
#include "scsi_media_base.h"

namespace scsimod {
enum : uint16_t { kRemoveMediaPromptNumber = 35 };
}  // namespace scsimod

class RemoveMediaPrompt : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~RemoveMediaPrompt() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
};
