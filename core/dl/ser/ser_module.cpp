// The serial module's library object, made by request 0.
#include "ser_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new SerialDiagnosticLibrary(name, entryPoint, instance, request, reply);
}
