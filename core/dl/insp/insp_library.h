// The inspection module's library: no devices and no tests, only the
// inventory its identification gathers, step by step in a fixed order.
#pragma once
#include <cstdint>

#include "dl_library.h"

inline constexpr const char* kInspModuleName = "MOD_INSP.DLL";
// The requests the module takes: create, destroy, identify, shut down.
inline constexpr uint32_t kInspRequests = 1u << DL_CREATE | 1u << DL_DESTROY | 1u << DL_IDENTIFY | 1u << DL_SHUTDOWN;

class InspectDiagnosticLibrary : public DiagnosticLibrary {
public:
    InspectDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                             DLReply* reply);
    bool Identify() override;
};
