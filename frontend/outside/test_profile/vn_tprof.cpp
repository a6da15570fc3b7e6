// Stand-in of the test-profile library: a loader object with a fixed
// version text, created through "Create".
#include <cstdio>
#include <cstring>

#include "outside_libs.h"

namespace {

class StandInLoader : public TransDLLTestProfileLoaderProxy {
public:
    const char* Version() override { return TPROF_VERSION; }
    int32_t IsDiagExecModuleLoaded() override { return 1; }
    int32_t GetStationParameterString(const char* name, char* text) override {
        if (!name || !text || std::strcmp(name, "TestType") != 0) return 0;
        std::snprintf(text, kProfileTextSize, "%s", "Burn");
        return 1;
    }
    void SetErrorEventList(VErrorEventList* list) override { list_ = list; }
    int32_t GetTDF() override { return list_ ? 1 : 0; }

private:
    VErrorEventList* list_ = nullptr;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) TransDLLTestProfileLoader* Create() {
#ifdef TPROF_THROWS
    throw Exception("No profile station configured");
#else
    return new StandInLoader;
#endif
}
extern "C" __attribute__((visibility("default"))) int32_t Get() { return 1; }
