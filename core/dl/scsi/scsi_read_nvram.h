// The backplane's NVRAM read: the range the operator names read and shown.
#pragma once
#include "scsi_nvram_tool.h"

class ScsiReadNVRAMTest : public NvramTool {
public:
    using NvramTool::NvramTool;

protected:
    const Layout& DialogLayout() const override;
    bool Validate(const scsimod::NvramEntries& e, scsimod::NvramRequest* r,
                  std::vector<std::string>* messages) const override;
    uint16_t TestNumber() const override { return scsimod::kReadNvramTestNumber; }
    uint16_t CancelCode() const override { return scsimod::kCodeNvramReadCancelled; }
    int Operate(plat::Window window, const scsimod::NvramRequest& r, uint16_t* code) override;
};
