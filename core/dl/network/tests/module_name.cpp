// The name the module's build gives its entry point, for the in-process
// tests: the library asks the framework's exports (the data-collection
// port), which come with the entry point.
#include "dl_module.h"

const char* DLModuleFileName() { return "MOD_NET.DLL"; }
