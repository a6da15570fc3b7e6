/*
 * Locates an OHCI controller's registers through PCI configuration space and decodes the self-ID
 * packets read from it; SelfIdPackets yields the list that CountPhyPorts adds up.
 */
#include "firew_ohci.h"

#include "zvx_util.h"

namespace {

constexpr uint16_t kBaseRegister0 = 0x10;
constexpr uint32_t kMemoryFlagBits = 0xF;  // space, type, prefetchable

}  // namespace

std::unique_ptr<plat::RegisterWindow> OhciRegisters(uint16_t location, std::string* why) {
    return plat::machine().pci_register_window(location, 0, why);
}

bool OhciAnswers(plat::RegisterWindow& registers) {
    uint32_t version = ~0u;
    return registers.read32(kOhciVersion, &version) && version != ~0u;
}

uint32_t OhciRegisterBase(uint16_t location, uint8_t* status) {
    uint32_t bar = 0;
    *status = Zvx_PCIReadLong(location, kBaseRegister0, &bar);
    if (*status != ZVX_PCI_SUCCESSFUL || (bar & 1)) return 0;  // an I/O base holds no OHCI registers
    return bar & ~kMemoryFlagBits;
}

std::vector<uint32_t> SelfIdPackets(const uint32_t* quadlets, uint32_t size) {
    std::vector<uint32_t> packets;
    // Quadlet 0 is a header, and a packet counts only if its inverse lies within size too.
    for (uint32_t i = 1; i + 1 < size; i += 2) packets.push_back(quadlets[i]);
    return packets;
}

unsigned CountPhyPorts(const std::vector<uint32_t>& packets) {
    unsigned ports = 0;
    for (uint32_t p : packets) {
        const uint8_t low = static_cast<uint8_t>(p);
        // Bits 7-6, 5-4 and 3-2 are one port each, nonzero when present: 0x54 gives 3, 0x40 gives
        // 1.
        ports += (low >= 0x40) + ((low & 0x30) != 0) + ((low & 0x0C) != 0);
    }
    return ports;
}

