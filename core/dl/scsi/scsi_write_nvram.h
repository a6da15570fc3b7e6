// The backplane's NVRAM write: the bytes the operator enters written to the
// range, with the operator's consent, and read back.
#pragma once
#include "scsi_nvram_tool.h"

class ScsiWriteNVRAMTest : public NvramTool {
public:
    using NvramTool::NvramTool;

protected:
    const Layout& DialogLayout() const override;
    scsimod::NvramEntries Defaults() const override;
    bool Validate(const scsimod::NvramEntries& e, scsimod::NvramRequest* r,
                  std::vector<std::string>* messages) const override;
    uint16_t TestNumber() const override { return scsimod::kWriteNvramTestNumber; }
    uint16_t CancelCode() const override { return scsimod::kCodeNvramWriteCancelled; }
    int Operate(plat::Window window, const scsimod::NvramRequest& r, uint16_t* code) override;

private:
    unsigned char read_back_[scsimod::kNvramSize] = {};
};
