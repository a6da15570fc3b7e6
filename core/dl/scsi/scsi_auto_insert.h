// The auto insert test: the medium is ejected, the operator confirms, it
// is loaded again, and the drive must have seen it gone.
#pragma once
#include "scsi_media_base.h"

class AutoInsertTest : public MediaBaseTest {
public:
    using MediaBaseTest::MediaBaseTest;
    ~AutoInsertTest() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // One eject, prompt and reload; 1 when the removal was seen.
    int EjectAndCheck(SENSE_AREA* sense, uint16_t* code);
    const ZVXSpinButton* RetriesControl() const { return retries_; }

private:
    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* recovery_ = nullptr;
    ZVXSpinButton* retries_ = nullptr;
};
