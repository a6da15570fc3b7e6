// Stand-in of the order-build library: records the code it was given.
#include "standin_script.h"

#ifndef ORDMAKE_WITHOUT_SHOWCTO
CFG_STANDIN_EXPORT void ShowCto(const char* code) {
    char text[64];
    std::snprintf(text, sizeof text, "%.40s", code ? code : "(null)");
    cfgstandin::Record("ShowCto", text);
}
#else
CFG_STANDIN_EXPORT int OrdmakePresent() { return 1; }
#endif
