// The IEEE 1394 module's library object, made by request 0.
#include "firew_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new FirewireDiagnosticLibrary(name, entryPoint, instance, request, reply);
}
