// The backplane's NVRAM check: every byte of the range, masked, against
// the one condition the operator chose.
#pragma once
#include "scsi_nvram_tool.h"

class ScsiVerifyNVRAMTest : public NvramTool {
public:
    using NvramTool::NvramTool;

protected:
    const Layout& DialogLayout() const override;
    scsimod::NvramEntries Defaults() const override;
    bool Validate(const scsimod::NvramEntries& e, scsimod::NvramRequest* r,
                  std::vector<std::string>* messages) const override;
    uint16_t TestNumber() const override { return scsimod::kVerifyNvramTestNumber; }
    uint16_t CancelCode() const override { return scsimod::kCodeNvramVerifyCancelled; }
    int Operate(plat::Window window, const scsimod::NvramRequest& r, uint16_t* code) override;
};
