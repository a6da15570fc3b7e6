// The processor module's state: the system information record of the last
// Identify, which the processor tests read. One copy per loaded module.
#pragma once
#include "system_info.h"

SystemInfoRecord& CpuSystemInfo();
