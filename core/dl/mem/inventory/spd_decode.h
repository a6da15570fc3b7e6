// Decoding of SPD (serial presence detect) bytes of memory modules. Every
// function takes the bytes it was given with their count and reads nothing
// beyond them.
#pragma once
#include <cstddef>
#include <cstdint>

// SPD byte offsets the inventory reads.
inline constexpr uint16_t kSpdTotalBytes = 1;        // log2 of the EEPROM's size
inline constexpr uint16_t kSpdRowAddresses = 3;
inline constexpr uint16_t kSpdColumnAddresses = 4;
inline constexpr uint16_t kSpdPrimaryWidth = 13;
inline constexpr uint16_t kSpdRambusSpeed = 15;
inline constexpr uint16_t kSpdCasLatencies = 18;
inline constexpr uint16_t kSpdChecksum = 63;         // over bytes 0-62
inline constexpr uint16_t kSpdManufacturer = 64;     // 8 bytes of JEDEC code
inline constexpr uint16_t kSpdManufacturerLength = 8;
inline constexpr uint16_t kSpdHeader = 128;
inline constexpr uint16_t kSpdHeaderLength = 4;
inline constexpr uint16_t kSpdSerialNumber = 133;
inline constexpr uint16_t kSpdSerialNumberLength = 13;
inline constexpr uint16_t kSpdModuleId = 146;
// The DDR density probe reads this many bytes from 0.
inline constexpr uint16_t kSpdProbeLength = 80;

enum class SpdImageState {
    Valid,
    Empty,        // an unprogrammed or absent EEPROM: byte 1 is 0 or FFh
    BadLength,    // shorter than its checksummed part, or a size byte out of range
    BadChecksum,  // byte 63 is not the sum of bytes 0-62
};

// The EEPROM's size from byte 1: 2^n bytes for n 1-15, at most 256; 0 when
// byte 1 says there are no SPD data (0 or FFh) or is out of range.
uint32_t SpdDeviceSize(uint8_t totalBytes);

// Whether the first `length` bytes of an image hold a usable SPD header:
// bytes 0-63 present, a size byte in range and a matching checksum.
SpdImageState CheckSpdImage(const uint8_t* image, size_t length);

// Chip density in Mbit of a DDR module: 256 or 512 from rows, columns and
// primary width with 13 row addresses; 0 for any other geometry or an
// image too short to hold those bytes. The checksum does not matter.
uint32_t DdrChipDensityMbit(const uint8_t* image, size_t length);

// Maximum speed of a RAMBUS module in MHz from SPD byte 15; 0 when unknown.
uint32_t RambusMaxSpeedMHz(uint8_t byte15);

// Position (1-8) of the lowest supported CAS latency of byte 18; 0 for none.
int CasLatencyPosition(uint8_t byte18);

// The JEDEC manufacturer code: the first of the eight bytes that is not the
// continuation code 7Fh; -1 when all are.
int JedecManufacturerCode(const uint8_t bytes[kSpdManufacturerLength]);

// The manufacturer's name from section "DimmManufacturers" of the INI file
// (keys ManufacturerN and JedecCodeN, N from 1 to 64, codes written "2CH");
// `unknown` when the code is -1, the file has no entry for it or the list
// ends at a malformed code. Cut to the buffer.
void LookupJedecManufacturer(const uint8_t bytes[kSpdManufacturerLength], const char* unknown, const char* file,
                             char* name, size_t size);

inline bool IsAsciiAlnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The text of an SPD field of `length` bytes (header, serial number,
// manufacturer bytes): up to its first zero byte, at most `length` bytes.
size_t SpdFieldText(const uint8_t* bytes, size_t length, char* text, size_t size);
