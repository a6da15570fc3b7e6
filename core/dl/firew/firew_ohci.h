// The OHCI controller's registers as the module reaches them: the memory
// base of PCI base register 0 and quadlets read there, and the self-ID
// packets the bus reports.
#pragma once
#include <cstdint>
#include <vector>

inline constexpr uint32_t kOhciVersion = 0x00, kSelfIdBuffer = 0x64, kSelfIdCount = 0x68;
inline constexpr uint32_t kSelfIdError = 0x80000000u;

// The memory base of the adapter's registers, its flag bits masked off;
// 0 when base register 0 cannot be read or is no memory base.
uint32_t OhciRegisterBase(uint16_t location, uint8_t* status);
// A quadlet of physical memory; false when it cannot be read.
bool ReadQuadlet(uint32_t address, uint32_t* value);

// The self-ID packets of a buffer read from the controller (each packet is
// followed by its inverse), and the PHY ports they report present.
std::vector<uint32_t> SelfIdPackets(const uint32_t* quadlets, uint32_t size);
unsigned CountPhyPorts(const std::vector<uint32_t>& packets);
