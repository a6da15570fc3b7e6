// The video module's library object, made by request 0.
#include "dl_module.h"
#include "video_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new VideoDiagnosticLibrary(name, entryPoint, instance, request, reply);
}
