/*
 * Checks a range of the backplane's NVRAM against one condition and shows the operator what was
 * compared. The dialog's entries pass through Validate into an NvramRequest, which carries the
 * address, range, mask and compare bytes to Operate. Operate reads the device into image_,
 * displays the data, and then lets NvramMatches decide the result.
 */
#include "scsi_verify_nvram.h"

#include <cstdio>

using namespace scsimod;

const NvramTool::Layout& ScsiVerifyNVRAMTest::DialogLayout() const {
    static const Layout layout{2, "",
                               {{kNvramAddressField, "NVRAM Address (hex):"},
                                {kNvramOffsetField, "Data Offset:"},
                                {kNvramCountField, "Number of Bytes to read: "},
                                {kNvramDataField, "Data Mask (hex):"},
                                {kNvramEqualField, "Value must be equal to (hex):"},
                                {kNvramNotEqualField, "Value must not be equal to (hex):"},
                                {kNvramGreaterField, "Value must be greater than (hex):"},
                                {kNvramLessField, "Value must be less than (hex):"}}};
    return layout;
}
NvramEntries ScsiVerifyNVRAMTest::Defaults() const {
    NvramEntries e;
    e.data = "FF";
    return e;
}
bool ScsiVerifyNVRAMTest::Validate(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* m) const {
    return ValidateNvramVerify(e, r, m);
}

int ScsiVerifyNVRAMTest::Operate(plat::Window window, const NvramRequest& r, uint16_t* code) {
    *code = kCodeNvramMismatch;
    // The whole image is read, not just the range, because r.offset indexes into it below. A
    // failed read returns with the mismatch code already set, the same code a failed comparison
    // gives.
    if (Unit()->ReadI2C(r.address, image_, kNvramSize) != ZVX_SCSI_DONE) return 0;
    static const char* const kNames[] = {"", "Equal to", "Not Equal to", "Greater than", "Less than"};
    char head[200];
    std::snprintf(head, sizeof head,
                  "A total of %d Byte(s) were read from Address: 0x%02X, Offset: %d \n\nOperation: %s\n\nData:\n\n",
                  r.count, r.address, r.offset, kNames[static_cast<int>(r.condition)]);
    std::string text = head;
    auto bytes = [&](const unsigned char* p, int32_t n, bool lines) {
        for (int32_t i = 0; i < n; ++i) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "  %02X", p[i]);
            text += cell;
            // No break follows the last value, since the newline after the loop ends that row; a
            // range that fills exactly one row gets no blank line.
            if (lines && (i + 1) % kNvramLineBytes == 0 && i + 1 < n) text += "\n";
        }
        text += "\n";
    };
    bytes(image_ + r.offset, r.count, true);
    text += "\nMask:\n\n";
    bytes(r.mask.data(), r.count, false);
    text += "\nCompare Values:\n\n";
    bytes(r.compare.data(), r.count, false);
    Show(window, text);
    if (!NvramMatches(image_, r)) return 0;
    *code = 0;
    return 1;
}
