// The modem module's library object, made by request 0.
#include "modem_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new ModemDiagnosticLibrary(name, entryPoint, instance, request, reply);
}
