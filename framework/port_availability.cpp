// The data-collection port the main INI file names: an export of every
// module, and a question the modules' own code asks (apart from the entry
// point, so that code linking the module's classes without it can ask too).
#include <cstdlib>

#include "dl_module.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kPortItemSize = 50;

}  // namespace

extern "C" {

int32_t GetPortAvailability(int32_t portType, int32_t portNumber) {
    char type[kPortItemSize] = {};
    char number[kPortItemSize] = {};
    GetSavedZVXItemEx("Data Collection", "Port_Type", type, sizeof type);
    GetSavedZVXItemEx("Data Collection", "Port_Number", number, sizeof number);
    type[sizeof type - 1] = number[sizeof number - 1] = '\0';
    const long savedType = std::strtol(type, nullptr, 10);
    const long savedNumber = std::strtol(number, nullptr, 10);
    return portType == savedType && portNumber == savedNumber ? 1 : 0;
}

}  // extern "C"
