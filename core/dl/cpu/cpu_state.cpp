#include "cpu_state.h"

namespace {

SystemInfoRecord g_systemInfo;

}  // namespace

SystemInfoRecord& CpuSystemInfo() { return g_systemInfo; }
