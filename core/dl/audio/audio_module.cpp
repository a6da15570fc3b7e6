// The audio module's library object, made by request 0.
#include "audio_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new AudioDiagnosticLibrary(name, entryPoint, instance, request, reply);
}
