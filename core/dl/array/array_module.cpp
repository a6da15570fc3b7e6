// The drive-array module's library object, made by request 0.
#include "array_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new DriveArrayDiagnosticLibrary(name, entryPoint, instance, request, reply);
}
