// The network module's library object, made by request 0.
#include "net_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new NetDiagnosticLibrary(name, entryPoint, instance, request, reply);
}
