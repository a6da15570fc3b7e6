// The expected-configuration translator: builds "<code>.INI" in the Windows
// directory from the unit's model file "<code>.BAS" and its ordered
// configuration "<code>.SCF". The model is copied, the ordered values of every
// ordered device are filled in, devices the order lacks are blanked, hard-disk
// sizes become a tolerance range, and ordered devices the model lacks are
// added. Every read and write goes through the utility library's INI calls.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One key of a model device.
class CpItem {
public:
    explicit CpItem(std::string key) : key_(std::move(key)) {}
    const std::string& Key() const { return key_; }

private:
    std::string key_;
};

// One section of the model file with its keys (at most kMaxItems).
class CpDevice {
public:
    static constexpr uint8_t kMaxItems = 20;

    explicit CpDevice(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }
    // False (nothing kept) once the device holds kMaxItems.
    bool AddItem(std::string key);
    uint8_t ItemCount() const { return itemCount_; }
    const CpItem& Item(uint8_t index) const { return *items_[index]; }

private:
    std::string name_;
    std::unique_ptr<CpItem> items_[kMaxItems];
    uint8_t itemCount_ = 0;
};

// The model of one unit and the section names of its ordered file.
class CpUut {
public:
    static constexpr uint8_t kMaxDevices = 50;
    static constexpr uint32_t kOrderedNamesSize = 3200;
    static constexpr uint32_t kModelTextSize = 32767;

    CpUut() = default;
    CpUut(const CpUut&) = delete;
    CpUut& operator=(const CpUut&) = delete;

    // Reads the model's sections (at most kMaxDevices) and their keys.
    void ReadModel(const std::string& modelFile);
    // False (nothing kept) once the unit holds kMaxDevices.
    bool AddDevice(std::string name);
    uint8_t DeviceCount() const { return deviceCount_; }
    const CpDevice& Device(uint8_t index) const { return *devices_[index]; }
    // The model device of that name (ignoring case), null when none.
    const CpDevice* FindDevice(const std::string& name) const;

    // 1 when the expected file (a copy of the model) was completed from the
    // ordered file, 0 when a device could not be copied.
    int32_t Translate(const std::string& orderedFile, const std::string& expectedFile);
    int32_t CopyOrderedValues(const CpDevice& device, const std::string& orderedFile,
                              const std::string& expectedFile);
    // Writes empty values for the device's keys the verification looks at.
    static bool BlankDevice(const std::string& name, const std::string& expectedFile);
    bool AddUnlistedDevices(const std::string& orderedFile, const std::string& expectedFile);

    // The ordered file's section names as read by Translate (at most
    // kMaxDevices).
    std::vector<std::string> OrderedNames() const;

private:
    char orderedNames_[kOrderedNamesSize] = {};
    std::unique_ptr<CpDevice> devices_[kMaxDevices];
    uint8_t deviceCount_ = 0;
};

// Name, key and value mappings between the model's words and the ordered
// file's hyphenated names.
std::string ToOrderedName(const std::string& modelName);
std::string ToModelName(const std::string& orderedName);
std::string ToOrderedKey(const std::string& orderedSection, const std::string& modelKey);
std::string ToModelKey(const std::string& orderedSection, const std::string& orderedKey);
std::string AdjustValue(const std::string& modelName, const std::string& key, const std::string& value);
// Converts a size or speed with its units to the names the verification
// compares ("4.5" "GB" -> "4500" "Megabytes").
void ConvertUnits(std::string& value, std::string& units);

// The hard-disk tolerance file that belongs to an ordered or expected file:
// the same folder and name with the extension ".tbl".
std::string ToleranceFile(const std::string& file);
// The tolerance of a size in gigabytes ("5%" unless the file says more).
std::string HardDriveTolerance(const std::string& toleranceFile, const std::string& sizeText);
// The megabyte range of an ordered hard-disk size in gigabytes.
struct SizeRange {
    int64_t low = 0;
    int64_t high = 0;
};
SizeRange HardDriveRange(const std::string& sizeText, const std::string& toleranceFile);

// True when a code or station text can stand in a file name: no path
// separator, no ':', no "..", and no wildcard (DoesFileExist would match
// other files).
bool IsSafeFileNamePart(const std::string& text);

// Builds the expected file for the configuration code: 1 when built, 0
// otherwise (front-end failures 90/1/65, 90/1/52, 90/1/54 where they apply).
int32_t RunCtoParser(const char* configCode);
