// What a test module exports, and the two things each module supplies to the
// framework compiled into it.
//
// A module is built with vsl_add_module (cmake/Modules.cmake), which exports
// only the functions below and generates DLModuleFileName from the module's
// system name; the module itself defines CreateDiagnosticLibrary.
#pragma once
#include <cstdint>

#include "dl_records.h"
#include "platform/modules.h"

class DiagnosticLibrary;

#define DL_EXPORT __attribute__((visibility("default")))

extern "C" {
// Carries out one request: 1 success, 0 failure (the reply says why), -1 an
// unsupported request type, -2 no request, -3 no reply. The front end binds
// it by the name "_DLEntryPoint"; "DLEntryPoint" names the same function.
DL_EXPORT int32_t DLEntryPoint(DLRequest* request, DLReply* reply);
// 44, the framework's pass number.
DL_EXPORT int32_t GetPassNumber(void);
// 1 when [Data Collection] Port_Type and Port_Number of the main INI file
// name this port, else 0.
DL_EXPORT int32_t GetPortAvailability(int32_t portType, int32_t portNumber);
// The framework's handling of a request: a type whose bit (1 << type) is not
// in accepted answers -1 with the "not supported" text once the records have
// been checked. The framework's own DLEntryPoint accepts every type; a module
// may define its own that narrows them.
int32_t DLDispatchRequest(DLRequest* request, DLReply* reply, uint32_t accepted);
}

// In the file of a module's own DLEntryPoint: binds "_DLEntryPoint" to it.
#define DL_ENTRY_POINT_ALIAS                                                                 \
    extern "C" int32_t DLModuleEntryPointAlias(DLRequest* request, DLReply* reply) __asm__( \
        "_DLEntryPoint") __attribute__((alias("DLEntryPoint"), visibility("default")))

// Supplied by each module: its library object, made with `new` (null when
// the allocation fails).
DiagnosticLibrary* CreateDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance,
                                           DLRequest* request, DLReply* reply);
// Generated for each module: its system name ("MOD_PAR.DLL"), the source of
// the entry point's log lines and the name its instance is known by.
const char* DLModuleFileName();
// The module's own instance, recorded when it was loaded.
plat::Instance DLModuleInstance();
