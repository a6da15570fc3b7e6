/*
 * Serves four id bytes at C80h to C83h and, while index_ is 0, the halves of step_ at 808h and
 * 809h.
 */
#include "sim/eisa_id.h"

namespace sim {

uint32_t EisaIdPorts::port_in(uint16_t port, unsigned) {
    if (port >= 0xC80 && port <= 0xC83) return id_[port - 0xC80];
    if ((port == 0x808 || port == 0x809) && index_ == 0) return port == 0x808 ? (step_ & 0xFF) : (step_ >> 8);
    return 0xFF;
}

void EisaIdPorts::port_out(uint16_t port, unsigned, uint32_t value) {
    if (port == 0x820) index_ = static_cast<int>(value & 0xFF);
}

}  // namespace sim
