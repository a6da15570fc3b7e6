// What the backplane's NVRAM tools share: the 256-byte EEPROM on the
// backplane's I2C bus, the dialog in which the operator enters the device
// address, offset, count (and data, or a mask and one condition), the
// checks of its entries, and the report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "scsi_test_base.h"

namespace scsimod {

enum : uint16_t { kReadNvramTestNumber = 42, kWriteNvramTestNumber = 43, kVerifyNvramTestNumber = 44 };
enum : uint16_t {
    kCodeNvramReadFailed = 7,
    kCodeNvramReadCancelled = 10,
    kCodeNvramWriteCancelled = 11,
    kCodeNvramVerifyCancelled = 12,
    kCodeNvramMismatch = 13,
    kCodeNvramWriteFailed = 14,
    kCodeNvramReadBackDiffers = 15,
};
constexpr size_t kNvramSize = 256;
// The bytes a line of the tools' message boxes shows.
constexpr int kNvramLineBytes = 20;

// Dialog controls and the entries of one dialog.
enum : uint32_t {
    kNvramAddressField = 101,
    kNvramOffsetField = 102,
    kNvramCountField = 103,
    kNvramDataField = 104,  // the data to write, or the verify test's mask
    kNvramEqualField = 105,
    kNvramNotEqualField = 106,
    kNvramGreaterField = 107,
    kNvramLessField = 108,
};
enum class NvramCondition : uint8_t { kNone = 0, kEqual = 1, kNotEqual = 2, kGreater = 3, kLess = 4 };

struct NvramEntries {
    std::string address = "A6", offset = "0", count = "256", data, equal, not_equal, greater, less;
    std::string* field(uint32_t control);
};

// What the checks make of the entries.
struct NvramRequest {
    uint8_t address = 0;
    int32_t offset = 0, count = 0;
    std::vector<uint8_t> data;     // write: the bytes to write (count of them)
    NvramCondition condition = NvramCondition::kNone;
    std::vector<uint8_t> mask, compare;  // verify: right-aligned to count
};

// The checks of each dialog: true when the entries pass; otherwise the
// messages to show, in order.
bool ValidateNvramRead(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* messages);
bool ValidateNvramWrite(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* messages);
bool ValidateNvramVerify(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* messages);
// Whether every byte of the range, masked, meets the condition (compared
// as unsigned bytes).
bool NvramMatches(const unsigned char* image, const NvramRequest& r);
// The bytes of the range in lines of at most 20, each "%03d:" and "  %02X" a byte.
std::string NvramLines(const unsigned char* image, int32_t offset, int32_t count);

}  // namespace scsimod

// The part the three tools share: the dialog with its checks, the report.
class NvramTool : public StorageTest {
public:
    using StorageTest::StorageTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    // The dialog's layout: its number and caption, its fields.
    struct Layout {
        int number;
        const char* caption;
        std::vector<std::pair<uint32_t, const char*>> fields;  // control and label
    };

protected:
    virtual const Layout& DialogLayout() const = 0;
    // The entries every run starts from.
    virtual scsimod::NvramEntries Defaults() const { return {}; }
    virtual bool Validate(const scsimod::NvramEntries& e, scsimod::NvramRequest* r,
                          std::vector<std::string>* messages) const = 0;
    virtual uint16_t TestNumber() const = 0;
    virtual uint16_t CancelCode() const = 0;
    // The tool's operation: 1 passed, 0 failed with the code set.
    virtual int Operate(plat::Window window, const scsimod::NvramRequest& r, uint16_t* code) = 0;

    VslSCSI* Unit() const;
    void Show(plat::Window window, const std::string& text, uint32_t flags = 0) const;
    // 1 OK, 2 Cancel (also a closed window or a stop request).
    int RunDialog(plat::Window window);
    // The dialog's entries, from the defaults at every run.
    scsimod::NvramEntries entries_;
    char caption_[80] = {};
    unsigned char image_[scsimod::kNvramSize] = {};
};
