// The front end's own inventory lines: program and module versions, the
// test profile's names, and the system identification. Each line is an
// InspectItemRecord owned by "VSLDIAG.EXE", so string ids name front-end
// strings.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fe {

constexpr uint32_t kMiscellaneousMask = 8192;  // bit 13: the front end's own lines

constexpr uint32_t kStrNotFound = 20232;
constexpr uint32_t kStrVersionHeading = 20233;
constexpr uint32_t kStrNoneSpecified = 20234;
constexpr uint32_t kStrTdf = 20235;

// Each returns the engine's result (the item index or a negative error).
int32_t AddItemIdId(uint32_t categoryMask, bool detailOnly, uint32_t labelId, uint32_t valueId, uint32_t indent);
int32_t AddItemTextText(uint32_t categoryMask, bool detailOnly, const char* label, const char* value,
                        uint32_t indent);
int32_t AddItemIdText(uint32_t categoryMask, bool detailOnly, uint32_t labelId, const char* value, uint32_t indent);
int32_t AddItemTextId(uint32_t categoryMask, bool detailOnly, const char* label, uint32_t valueId, uint32_t indent);
// Nothing for a count below 1.
int32_t AddBlankLines(uint32_t categoryMask, bool detailOnly, int32_t count);
int32_t AddHeadingId(uint32_t categoryMask, bool detailOnly, uint32_t labelId, uint32_t indent);
int32_t AddHeadingText(uint32_t categoryMask, bool detailOnly, const char* label, uint32_t indent);

// The fixed part of a version block: 13 little-endian 32-bit words.
struct FixedFileInfo {
    uint32_t signature;
    uint32_t structVersion;
    uint32_t fileVersionMS;
    uint32_t fileVersionLS;
    uint32_t productVersionMS;
    uint32_t productVersionLS;
    uint32_t fileFlagsMask;
    uint32_t fileFlags;
    uint32_t fileOS;
    uint32_t fileType;
    uint32_t fileSubtype;
    uint32_t fileDateMS;
    uint32_t fileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;
// A deliverable's version block is its RCDATA record of this id: the fixed
// information, optionally followed by its first translation (16-bit
// language, 16-bit code page).
constexpr uint32_t kVersionBlockId = 16;

// A loaded module's version resource.
class CModuleVersion {
public:
    // True when the module is loaded and its fixed information carries the
    // signature.
    bool Read(const char* moduleName);

    const FixedFileInfo& fixedInfo() const { return fixed_; }
    const std::vector<uint8_t>& block() const { return block_; }
    const std::string& path() const { return path_; }
    uint16_t language() const { return language_; }
    uint16_t codePage() const { return codePage_; }
    // "a.b.c.d" of the file version, most significant part first.
    std::string FileVersionText() const;

private:
    FixedFileInfo fixed_{};
    std::vector<uint8_t> block_;
    std::string path_;
    uint16_t language_ = 0;
    uint16_t codePage_ = 1252;
};

// One line: the file's date and time (and version when it has one), or
// "Not Found" when there is no such file. A loaded module is read where it
// was loaded from, any other file in the current directory.
void AddModuleVersionItem(const char* fileName);
// The version block of the inventory: the heading, the program, then each
// module in the order given.
void AddVersionBlock(const std::vector<std::string>& moduleFiles);

// Asks the active test profile for a parameter: nonzero and a text when it
// has it. Stands for the profile loader's GetDXMParameter.
using ProfileParameter = std::function<int32_t(const char* name, char* text, uint32_t size)>;
constexpr uint32_t kProfileTextSize = 84;
// Adds the profile's lines and returns the caption of a profile run:
// DiagTitle (or the product title), ProfileRev, the build date and the TDF
// name.
std::string AddProfileItems(const ProfileParameter& parameter, const std::string& productTitle,
                            const std::string& buildDateText);

}  // namespace fe
