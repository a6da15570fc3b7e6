// Stand-in of the debug-window library: asks for a profile run once it holds
// a loader with an active profile.
#include "outside_libs.h"

namespace {

class StandInDebug : public VDebugWindow {
public:
    int32_t Run() override { return loader_ && loader_->IsDiagExecModuleLoaded() ? 1 : 0; }
    void TakeProfileLoader(TransDLLTestProfileLoader* loader) override { loader_ = loader; }

private:
    TransDLLTestProfileLoader* loader_ = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) VDebugWindow* Create() { return new StandInDebug; }
extern "C" __attribute__((visibility("default"))) int32_t Get() { return 1; }
