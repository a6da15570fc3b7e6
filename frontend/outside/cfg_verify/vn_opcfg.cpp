// Stand-in of the operator-override library: the operator's answer comes
// from the script ("Operator").
#include <cstdint>

#include "standin_script.h"

#ifndef OPCFG_WITHOUT_ASK
CFG_STANDIN_EXPORT uint8_t OperatorConfigurationVerification() {
    cfgstandin::Record("OperatorConfigurationVerification");
    return cfgstandin::Scripted("Operator", 0) ? 1 : 0;
}
#else
CFG_STANDIN_EXPORT int32_t OpcfgPresent() { return 1; }
#endif
