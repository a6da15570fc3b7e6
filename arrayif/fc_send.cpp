// The Fibre Channel exchange path of the command block's transports.
#include "krab_library.h"
#include "slots.h"

namespace krab {

int32_t fc_send(fcm::FcExchange*) { return kFailed; }
bool fc_target_busy() { return false; }

}  // namespace krab
