// The front end's own inventory lines.
#include "inventory.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace fe {
namespace {

// add_item puts this module's instance into each record, and AddVersionBlock lists this file
// first.
constexpr const char* kProgramFile = "VSLDIAG.EXE";

// A text whose address travels in the record; the engine copies it, so it
// lives only for the call.
class LowText {
public:
    // A null text stays null and address() then gives 0, so the record field reads as not set. The
    // copy is made in low memory because the record holds 32-bit addresses.
    explicit LowText(const char* text) : text_(text ? plat::low_strdup(text) : nullptr) {}
    ~LowText() { plat::low_free(text_); }
    // A copy would hold the same pointer, and both destructors would free it.
    LowText(const LowText&) = delete;
    LowText& operator=(const LowText&) = delete;
    uint32_t address() const { return text_ ? plat::low_addr(text_) : 0; }

private:
    char* text_;
};

// The public Add functions below end here. Label and value each come as a string id or as a text,
// and the form not used is 0 or null. Both LowText objects live until the function returns, so
// their addresses are still valid while AddInspectItem runs.
int32_t add_item(uint32_t categoryMask, bool detailOnly, uint32_t labelId, const char* label, uint32_t valueId,
                 const char* value, uint32_t indent, uint32_t blankLinesAfter) {
    LowText labelText(label);
    LowText valueText(value);
    InspectItemRecord record{};
    record.CategoryMask = categoryMask;
    record.DetailOnly = detailOnly ? 1 : 0;
    record.IndentLevel = indent;
    record.BlankLinesAfter = blankLinesAfter;
    record.ModuleInstance = plat::module_find(kProgramFile);
    record.LabelId = labelId;
    record.ValueId = valueId;
    record.LabelText = labelText.address();
    record.ValueText = valueText.address();
    return AddInspectItem(sizeof record, record);
}

// The file of that name in the current directory, found ignoring case: the
// loader's spelling ("mod_mem.so", "vsldiag") first, then the name itself.
std::string find_in_current_directory(const std::string& name) {
    const std::string folder = plat::working_directory() + "/";
    for (const std::string& candidate : {plat::module_file_for(name), name}) {
        if (candidate.empty() || !plat::is_plain_file_name(candidate)) continue;
        // find_files takes a pattern, so a name holding "*" or "?" could match some unrelated
        // file; such a candidate is skipped. If no candidate matches, the result is an empty
        // string.
        if (candidate.find_first_of("*?") != std::string::npos) continue;
        const std::vector<std::string> found = plat::find_files(folder + candidate);
        if (!found.empty()) return found.front();
    }
    return {};
}

}  // namespace

int32_t AddItemIdId(uint32_t categoryMask, bool detailOnly, uint32_t labelId, uint32_t valueId, uint32_t indent) {
    return add_item(categoryMask, detailOnly, labelId, nullptr, valueId, nullptr, indent, 0);
}

int32_t AddItemTextText(uint32_t categoryMask, bool detailOnly, const char* label, const char* value,
                        uint32_t indent) {
    return add_item(categoryMask, detailOnly, 0, label, 0, value, indent, 0);
}

int32_t AddItemIdText(uint32_t categoryMask, bool detailOnly, uint32_t labelId, const char* value, uint32_t indent) {
    return add_item(categoryMask, detailOnly, labelId, nullptr, 0, value, indent, 0);
}

int32_t AddItemTextId(uint32_t categoryMask, bool detailOnly, const char* label, uint32_t valueId, uint32_t indent) {
    return add_item(categoryMask, detailOnly, 0, label, valueId, nullptr, indent, 0);
}

// The item itself, with neither label nor value, stands for the first blank line, so a count of 3
// sends BlankLinesAfter 2. A count below 1 adds nothing and returns 0.
int32_t AddBlankLines(uint32_t categoryMask, bool detailOnly, int32_t count) {
    if (count < 1) return 0;
    return add_item(categoryMask, detailOnly, 0, nullptr, 0, nullptr, 0, static_cast<uint32_t>(count - 1));
}

// The value is passed as a text pointer, not as null, so ValueText is filled in while ValueId
// stays 0. AddBlankLines differs here: it passes null for both texts.
int32_t AddHeadingId(uint32_t categoryMask, bool detailOnly, uint32_t labelId, uint32_t indent) {
    return add_item(categoryMask, detailOnly, labelId, nullptr, 0, "", indent, 0);
}

int32_t AddHeadingText(uint32_t categoryMask, bool detailOnly, const char* label, uint32_t indent) {
    return add_item(categoryMask, detailOnly, 0, label, 0, "", indent, 0);
}

// All fields are reset first, so a failed read leaves nothing from an earlier module. The module
// must already be loaded, because the block comes from its instance and not from a file. The
// result is false for a null or unknown name, a block that is too short or a wrong signature; in
// the last two cases the path is still set.
bool CModuleVersion::Read(const char* moduleName) {
    fixed_ = FixedFileInfo{};
    block_.clear();
    path_.clear();
    language_ = 0;
    codePage_ = 1252;
    const plat::Instance inst = moduleName ? plat::module_find(moduleName) : 0;
    if (!inst) return false;
    path_ = plat::module_path(inst);
    const std::span<const uint8_t> data = plat::find_rcdata(inst, kVersionBlockId, plat::kLangNeutral);
    block_.assign(data.begin(), data.end());
    if (block_.size() < sizeof fixed_) return false;
    std::memcpy(&fixed_, block_.data(), sizeof fixed_);
    // Two little-endian 16-bit numbers may follow the fixed part. The bytes 09 04 E4 04 give
    // language 0x0409 and code page 0x04E4, which is 1252. Without them the defaults set above
    // stay.
    if (block_.size() >= sizeof fixed_ + 4) {
        const uint8_t* t = block_.data() + sizeof fixed_;
        language_ = static_cast<uint16_t>(t[0] | t[1] << 8);
        codePage_ = static_cast<uint16_t>(t[2] | t[3] << 8);
    }
    return fixed_.signature == kFixedInfoSignature;
}

std::string CModuleVersion::FileVersionText() const {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", fixed_.fileVersionMS >> 16, fixed_.fileVersionMS & 0xFFFF,
                  fixed_.fileVersionLS >> 16, fixed_.fileVersionLS & 0xFFFF);
    return text;
}

// A loaded module is read where it was loaded from (modules load from the
// program's folder and the module path as well); any other file is looked
// for in the current directory.
static std::string version_file(const std::string& name) {
    if (const plat::Instance inst = name.empty() ? 0 : plat::module_find(name.c_str())) {
        const std::string path = plat::module_path(inst);
        struct stat st {};
        // If the path is empty or no longer names a regular file, the search in the current
        // directory below still gets its turn.
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return find_in_current_directory(name);
}

// Adds one line at indent 1: the file's modification date and time, then the version in brackets
// if it can be read. A file that can't be found gets the "not found" text instead, so the name
// still appears in the list.
void AddModuleVersionItem(const char* fileName) {
    const std::string name = fileName ? fileName : "";
    const std::string path = version_file(name);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        AddItemTextId(kMiscellaneousMask, false, name.c_str(), kStrNotFound, 1);
        return;
    }
    std::tm local{};
    const time_t when = st.st_mtime;
    localtime_r(&when, &local);
    char date[256] = {};
    char time[256] = {};
    // The tm fields count months from 0 and years from 1900, so month 0 and year 99 become 1 and
    // 1999.
    FormatShortDate(date, local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    FormatTime(time, local.tm_hour, local.tm_min, local.tm_sec);
    std::string value = std::string(date) + " " + time;
    CModuleVersion version;
    // Read works on loaded modules, so a file that was merely found on disk is listed without a
    // version.
    if (version.Read(name.c_str())) value += " (" + version.FileVersionText() + ")";
    AddItemTextText(kMiscellaneousMask, false, name.c_str(), value.c_str(), 1);
}

void AddVersionBlock(const std::vector<std::string>& moduleFiles) {
    AddHeadingId(kMiscellaneousMask, false, kStrVersionHeading, 0);
    AddModuleVersionItem(kProgramFile);
    for (const std::string& file : moduleFiles) AddModuleVersionItem(file.c_str());
}

// Adds the three profile lines and returns a title line built from the same answers. A missing
// DiagTitle is replaced by productTitle, but missing parts keep their separators: without a
// revision and "_TDFNAME" the result is the title, two spaces, the build date and " ()".
std::string AddProfileItems(const ProfileParameter& parameter, const std::string& productTitle,
                            const std::string& buildDateText) {
    auto ask = [&](const char* name) {
        // The buffer has one byte more than the callback is told, so a text that fills the whole
        // size is still terminated. No callback, or a result of 0, gives an empty string.
        char text[kProfileTextSize + 1] = {};
        if (!parameter || parameter(name, text, kProfileTextSize) == 0) return std::string();
        text[kProfileTextSize] = '\0';
        return std::string(text);
    };
    const std::string tdf = ask("_TDFNAME");
    const std::string title = ask("DiagTitle");
    const std::string revision = ask("ProfileRev");

    if (!tdf.empty()) AddItemIdText(kMiscellaneousMask, false, kStrTdf, tdf.c_str(), 1);
    else AddItemIdId(kMiscellaneousMask, false, kStrTdf, kStrNoneSpecified, 1);
    for (const auto& [name, text] : {std::pair{"DiagTitle", &title}, std::pair{"ProfileRev", &revision}}) {
        if (!text->empty()) AddItemTextText(kMiscellaneousMask, false, name, text->c_str(), 2);
        else AddItemTextId(kMiscellaneousMask, false, name, kStrNoneSpecified, 2);
    }
    return (title.empty() ? productTitle : title) + " " + revision + " " + buildDateText + " (" + tdf + ")";
}

}  // namespace fe
