// The texts that explain what a storage unit answered: sense codes,
// host-adapter status values and MCI errors, each a table searched first
// to last, with a string of the module for a value none of them lists.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace scsimod {

constexpr uint32_t kUnknownSenseText = 2520;      // "Unknown Error"
constexpr uint32_t kDefaultHostStatusText = 2546;  // the text of status 0
constexpr uint32_t kUndocumentedMciText = 2600;    // "Undocumented MCI Failure"

struct SenseTextRow {
    uint32_t code;  // (ASC << 8) | ASCQ
    uint32_t text_id;
};
struct HostStatusTextRow {
    uint8_t status;
    uint32_t text_id;
};
struct MciErrorTextRow {
    uint16_t code;
    uint32_t text_id;
};

std::span<const SenseTextRow> SenseTexts();
std::span<const HostStatusTextRow> HostStatusTexts();
std::span<const MciErrorTextRow> MciErrorTexts();

// The string ids for (ASC << 8) | ASCQ, a host-adapter status and an MCI
// error code (compared as 16-bit values).
uint32_t SenseTextId(uint32_t code);
uint32_t HostStatusTextId(uint8_t status);
uint32_t MciErrorTextId(int16_t code);

}  // namespace scsimod
