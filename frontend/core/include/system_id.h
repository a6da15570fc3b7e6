// Identification of the machine itself: product name, system board id and
// the system ROM's version and date, as inventory lines and as items that a
// later run compares.
#pragma once
#include <cstdint>
#include <string>

namespace fe {

// Where identification reads and writes. The default reaches the utility
// library; tests give their own tables.
class SystemIdSources {
public:
    virtual ~SystemIdSources() = default;
    // An SMBIOS structure of the type (its formatted area, strings after it),
    // null when there is none.
    virtual const uint8_t* SmbiosStructure(uint8_t type);
    // The structure's string of that number; "" when it has none.
    virtual std::string SmbiosString(const uint8_t* structure, uint8_t number);
    // The system information table's entry (type, length, data), null when
    // the table or the entry is missing.
    virtual const uint8_t* SitEntry(uint8_t type);
    virtual bool SystemId(uint16_t* id);
    virtual uint8_t PeekByte(uint16_t segment, uint16_t offset);
    virtual std::string SavedItem(const char* section, const char* key);
    virtual void SaveItem(const char* section, const char* key, const char* value);
    virtual void SaveCfgVerificationItem(const char* section, const char* key, const char* value);
};

// Upper-case word of the maker's server line: such products show their
// version string after the name.
constexpr const char* kServerModelLine = "VASTSERV";

// Runs the three steps: product, system board id, ROM information. The
// product name is translated when `japanese` is set.
void IdentifySystem(SystemIdSources& sources, bool japanese);
void IdentifySystem(bool japanese);

// MM/DD/YY or MM/DD/YYYY in the user's short-date form; a text whose groups
// are not all digits comes back as its three groups joined by slashes.
std::string FormatRomDate(const std::string& text);

// The firmware flag (whether [System] Firmware is written) is process-wide;
// tests start each case with it set.
bool FirmwareFlag();
void ResetFirmwareFlagForTest();

}  // namespace fe
