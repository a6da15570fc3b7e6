/*
 * Runs a Direct3D test that lives in a separately loaded library and turns its answer into a test
 * result. Execute saves the display mode, has RunLibrary load and drive the library, posts the
 * outcome and restores the mode. RunLibrary looks up the entry points by name, and takes the
 * verdict from the library's status in mode 1 or from the stored checksum in mode 2.
 */
#include "video_d3d.h"

#include <string>

#include "platform/debug.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "video_device.h"
#include "video_ids.h"
#include "zvx_util.h"

namespace {

using ProbeCall = int32_t (*)();
using ProbeMode = int32_t (*)(int32_t);
using ProbeText = const char* (*)();
using ProbeSum = uint32_t (*)();

}  // namespace

D3DIMTst::D3DIMTst(uint32_t nameId, uint32_t keywordId, int32_t testId, VideoDevice* device)
    : VideoTest(nameId, keywordId, testId, device) {}

D3DIMTst::~D3DIMTst() {
    if (library_) plat::module_free(library_);
}

// These two options come from the test's own check boxes. Before CreateTestRecord has made the
// boxes, both read as unchecked.
bool D3DIMTst::IsOptionChecked(VideoOption option) const {
    if (option == kOptInteractive) return boxes_[0] && boxes_[0]->IsChecked();
    if (option == kOptUnattended) return boxes_[1] && boxes_[1]->IsChecked();
    return VideoTest::IsOptionChecked(option);
}

bool D3DIMTst::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    const uint32_t keys[3][2] = {{7196, 2165}, {7195, 2166}, {7265, 2431}};
    bool ok = parameters_->Begin(GetTestId());
    for (int i = 0; i < 3; ++i) {
        boxes_[i] = std::make_unique<ZVXCheckBox>(library, keys[i][0]);
        // Add stands before "&& ok" so that the remaining boxes are still added after one has
        // failed.
        ok = boxes_[i]->Add(int32_t(keys[i][1]), 0, 0, 4) && ok;
    }
    ok = parameters_->End() && ok;
    RegisterRecord({.categoryMask = kGraphicsMask,
                    .userLevels = 0xFFFFFFFCu,
                    .window = true,
                    .multiThread = false,
                    .parameterOffset = parameters_->GetOffset()});
    return ok;
}

int D3DIMTst::RunLibrary() {
    if (!library_) {
        // The outside library sits beside the module and is loaded by its
        // full path, never found elsewhere.
        const std::string self = plat::module_path(GetLibrary()->GetInstance());
        // The cut keeps the slash: "/a/b/mod" gives "/a/b/". A module path without a slash loads
        // nothing, and the message below appears.
        if (self.find('/') != std::string::npos) {
            const std::string file = self.substr(0, self.rfind('/') + 1) + plat::module_file_for("TRIPROBE.DLL");
            library_ = plat::module_load(file.c_str());
        }
    }
    if (!library_) {
        plat::message_box(GetWindow(), "Could Not Load hLibrary", "", plat::kMbOk);
        SetModeResult(0);
        return 0;
    }
    auto entry = [this](const char* name) { return plat::module_symbol(library_, name); };
    auto nonLocal = reinterpret_cast<ProbeCall>(entry("SetNonLocalVideoFlag"));
    auto create = reinterpret_cast<ProbeCall>(entry("CreateD3DIMTest"));
    auto setMode = reinterpret_cast<ProbeMode>(entry("SetTestMode"));
    auto launch = reinterpret_cast<ProbeCall>(entry("LaunchD3DIMTest"));
    auto lastError = reinterpret_cast<ProbeText>(entry("GetLastErrorString"));
    auto status = reinterpret_cast<ProbeCall>(entry("GetPublicStatus"));
    auto checksum = reinterpret_cast<ProbeSum>(entry("GetPublicChecksum"));
    auto destroy = reinterpret_cast<ProbeCall>(entry("DeleteD3DIMTest"));
    // Later lines win: a ticked box overrides the interactive setting, and with both boxes ticked
    // the mode is 2.
    mode_ = IsInteractive() ? 1 : 2;
    if (IsOptionChecked(kOptInteractive)) mode_ = 1;
    if (IsOptionChecked(kOptUnattended)) mode_ = 2;
    if (nonLocal && boxes_[2] && boxes_[2]->IsChecked()) nonLocal();
    if (!create || !launch) return 0;  // the library stays loaded until the test goes
    create();
    if (setMode) setMode(mode_);
    launch();
    if (lastError) {
        // The text, the status and the checksum are all fetched before the test object is deleted
        // and the library unloaded, since the entry points are gone after that.
        const char* text = lastError();
        if (text && text[0]) PostStatusTty(text, -1);
    }
    int outcome = 0;
    if (mode_ == 1) outcome = status && status() == 1 ? 1 : 0;
    else outcome = checksum ? CompareScreenChecksum(0x4009, checksum()) : 0;
    if (!destroy) return 0;
    destroy();
    plat::module_free(library_);
    // Clearing the handle makes the next run load the library again and keeps the destructor from
    // freeing it twice.
    library_ = 0;
    return outcome;
}

bool D3DIMTst::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    const VideoMode saved = ReadDisplayMode();
    SetCurrentMode(saved);
    outcome_ = RunLibrary();
    if (CheckTerminate()) {
        PostTestAborted();
    } else if (outcome_ != 1 || IsCalibrationEnabled()) {
        // A calibrating run ends here even with outcome 1: in mode 2 its checksum was compared
        // with the record it had just stored.
        PostModeError(2414, 49);
    } else {
        PostProgress(100, -1);
        PostTestPassed();
    }
    ChangeDisplayMode(saved.width, saved.height, saved.bits);
    FreeMessageArea();
    return true;
}
