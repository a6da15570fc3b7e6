// The texts the video inventory and the monitor test read from the
// hardware's records: the makers' EDID words and their monitors' serial
// numbers, the driver's memory size and the set-up data's PCI location.
#pragma once
#include <cstdint>
#include <string>

inline constexpr uint32_t kEdidBlock = 128;  // bytes of one EDID block

// The manufacturer words (EDID bytes 8-9 read little-endian) of the
// monitors whose serial number the inventory also shows encoded.
uint16_t EdidManufacturerWord(const char* letters);
extern const uint16_t kMakerEdidId;
extern const uint16_t kLaterMakerEdidId;
// The encoded serial of a 128-byte block of those makers' monitors; empty
// for any other block.
std::string EncodedMonitorSerial(const uint8_t* edid);
// The serial text of a block: descriptor 4 when descriptors 3 and 4 both
// have the tag FEh, else descriptor 3 (13 characters, up to a line feed).
std::string EdidSerialText(const uint8_t* edid);
// The inventory text of a driver's "HardwareInformation.MemorySize".
const char* MemorySizeText(uint32_t bytes, bool nt5);
// A set-up location text ("PCI bus 1, device 0, function 0") as
// bus << 8 | device << 3 | function.
uint16_t ParsePciLocation(const char* location);
