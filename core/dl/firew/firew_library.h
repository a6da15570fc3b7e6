// The IEEE 1394 module's library object: the OHCI adapters on the PCI bus.
#pragma once
#include <cstdint>

#include "dl_library.h"

class FirewireDiagnosticLibrary : public DiagnosticLibrary {
public:
    FirewireDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                              DLReply* reply);
    bool Identify() override;

private:
    bool FindAdapters();
};
