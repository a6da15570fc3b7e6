// The Direct3D IM Test: run by the outside library "TRIPROBE.DLL" beside the
// module, judged by its status (interactive) or its checksum.
#pragma once
#include <cstdint>
#include <memory>

#include "platform/modules.h"
#include "video_test_base.h"

class D3DIMTst : public VideoTest {
public:
    D3DIMTst(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device);
    ~D3DIMTst() override;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    bool IsOptionChecked(VideoOption option) const override;
    const ZVXCheckBox* GetBox(int i) const { return boxes_[i].get(); }  // Interactiv, Unattended, NoLocVid
    // The mode the library ran in: 1 interactive, 2 unattended.
    int32_t GetLastMode() const { return mode_; }
    // Loads the library, drives it and returns the outcome (1 passed).
    int RunLibrary();

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXCheckBox> boxes_[3];
    plat::Instance library_ = 0;
    int32_t mode_ = 0;
    int outcome_ = 0;
};
