// The OHCI controller's registers as the module reaches them: the memory
// base of PCI base register 0, the register window the machine lends for it,
// and the self-ID packets the bus reports.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"

inline constexpr uint32_t kOhciVersion = 0x00, kSelfIdBuffer = 0x64, kSelfIdCount = 0x68;
inline constexpr uint32_t kSelfIdError = 0x80000000u;

// The memory base of the adapter's registers, its flag bits masked off;
// 0 when base register 0 cannot be read or is no memory base.
uint32_t OhciRegisterBase(uint16_t location, uint8_t* status);
// The registers behind base register 0; null with the machine's reason
// when it withholds them.
std::unique_ptr<plat::RegisterWindow> OhciRegisters(uint16_t location, std::string* why);
// A controller that answers reads its version register as something other
// than all ones (what an unanswered read of the bus gives).
bool OhciAnswers(plat::RegisterWindow& registers);

// The self-ID packets of a buffer read from the controller (each packet is
// followed by its inverse), and the PHY ports they report present.
std::vector<uint32_t> SelfIdPackets(const uint32_t* quadlets, uint32_t size);
unsigned CountPhyPorts(const std::vector<uint32_t>& packets);
