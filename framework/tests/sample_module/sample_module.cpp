// The sample module: built only for the framework's tests, and the model of
// a module's shape (core/dl/README.md).
#include "dl_framework.h"
#include "sample_library.h"

DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply) {
    return new SampleLibrary(name, entryPoint, instance, request, reply);
}
