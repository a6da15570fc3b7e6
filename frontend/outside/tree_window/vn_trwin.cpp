// Stand-in of the device-selection window library: a ready window that
// confirms whatever list it is given.
#include "outside_libs.h"

namespace {

class StandInTree : public TreeWindow {
public:
    int32_t RevisionState() override { return 2; }
    bool SelectDevices(void* maskItems) override { return maskItems != nullptr; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TreeWindow* Create() { return new StandInTree; }
#ifndef TRWIN_WITHOUT_GET
extern "C" __attribute__((visibility("default"))) int32_t Get() { return 1; }
#endif
