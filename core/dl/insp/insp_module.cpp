// The inspection module's exports: its library object and its own entry
// point, which takes only the requests of a module without tests.
#include "dl_module.h"
#include "insp_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new InspectDiagnosticLibrary(name, entryPoint, instance, request, reply);
}

extern "C" int32_t DLEntryPoint(DLRequest* request, DLReply* reply) {
    return DLDispatchRequest(request, reply, kInspRequests);
}
DL_ENTRY_POINT_ALIAS;
