// Stand-in of the configuration-verification library: the verdict and the
// built-to-order flag come from the script ("Valid", "Cto").
#include <cstdint>

#include "standin_script.h"

class VErrorEventList;

CFG_STANDIN_EXPORT int32_t _GetConfigVerificationDLLVersion() {
    cfgstandin::Record("_GetConfigVerificationDLLVersion");
    return 100;
}
CFG_STANDIN_EXPORT void _FreeConfigVerificationResources() { cfgstandin::Record("_FreeConfigVerificationResources"); }
#ifndef CFGV_WITHOUT_VALID
// Both strings are cut at 120 characters, so the longest record is 120 + 1 + 120 + 1 + 3 = 245
// characters and fits text with its terminator.
CFG_STANDIN_EXPORT uint8_t _IsConfigurationValid(const char* suffix, const char* addIn, uint8_t skipSerial) {
    char text[300];
    std::snprintf(text, sizeof text, "%.120s,%.120s,%d", suffix ? suffix : "(null)", addIn ? addIn : "(null)",
                  static_cast<int>(skipSerial));
    cfgstandin::Record("_IsConfigurationValid", text);
    // A scripted number other than 0 answers 1; with no script or no "Valid" line the
    // configuration counts as valid.
    return cfgstandin::Scripted("Valid", 1) ? 1 : 0;
}
#endif
#ifndef CFGV_WITHOUT_CTO
CFG_STANDIN_EXPORT uint8_t _IsCTOConfig() {
    cfgstandin::Record("_IsCTOConfig");
    // The fallback is the opposite of the verdict's: unscripted, the configuration is not built to
    // order.
    return cfgstandin::Scripted("Cto", 0) ? 1 : 0;
}
#endif
CFG_STANDIN_EXPORT void _ConfigVerSetErrorEventList(VErrorEventList* list) {
    cfgstandin::Record("_ConfigVerSetErrorEventList", list ? "list" : "null");
}
