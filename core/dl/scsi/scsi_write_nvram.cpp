/*
 * Writes the operator's bytes to a range of the backplane's NVRAM and proves the change by reading
 * it back. Validate turns the dialog's entries into an NvramRequest; Operate reads the current
 * image, shows old and new values, asks for consent where prompting is allowed, and then writes.
 * The base's image_ holds the expected contents and read_back_ what the device returns afterwards.
 */
#include "scsi_write_nvram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/debug.h"

using namespace scsimod;

namespace {

constexpr unsigned char kI2cPage = 0x90;
constexpr uint32_t kI2cWriteDelayMs = 100;

}  // namespace

const NvramTool::Layout& ScsiWriteNVRAMTest::DialogLayout() const {
    static const Layout layout{3, "",
                               {{kNvramAddressField, "NVRAM Address (hex):"},
                                {kNvramOffsetField, "Data Offset:"},
                                {kNvramCountField, "Number of Bytes to write: "},
                                {kNvramDataField, "Data to be written (hex]:"}}};
    return layout;
}
NvramEntries ScsiWriteNVRAMTest::Defaults() const {
    NvramEntries e;
    e.count = "0";
    return e;
}
bool ScsiWriteNVRAMTest::Validate(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* m) const {
    return ValidateNvramWrite(e, r, m);
}

int ScsiWriteNVRAMTest::Operate(plat::Window window, const NvramRequest& r, uint16_t* code) {
    VslSCSI* unit = Unit();
    *code = kCodeNvramWriteFailed;
    if (unit->ReadI2C(r.address, image_, kNvramSize) != ZVX_SCSI_DONE) return 0;
    char head[160];
    std::snprintf(head, sizeof head, "A total of %d Byte(s) were read from Address: 0x%02X, Offset: %d \n\nData:\n\n",
                  r.count, r.address, r.offset);
    std::string text = head;
    for (int32_t n = 0; n < r.count; n += kNvramLineBytes) {
        // The inner bound stops the last row at r.count, so a range that is not a multiple of
        // kNvramLineBytes ends in a short row.
        for (int32_t i = n; i < std::min(r.count, n + kNvramLineBytes); ++i) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "  %02X", image_[r.offset + i]);
            text += cell;
        }
        text += "\n";
    }
    text += "\nWrite Values:\n\n";
    for (uint8_t b : r.data) {
        char cell[8];
        std::snprintf(cell, sizeof cell, "  %02X", b);
        text += cell;
    }
    text += "\n";
    // The NVRAM changes only with the operator's consent (factory prompts
    // skip the question, as for every destructive test).
    if (GetStorageDevice()->IsPromptingAllowed()) {
        if (plat::message_box(window, (text + "\nWrite these values to the NVRAM?").c_str(), caption_,
                              plat::kMbYesNo | plat::kMbIconQuestion) != plat::kIdYes) {
            *code = kCodeNvramWriteCancelled;
            // Leaving here, before image_ is changed and before the first page is sent, is what
            // keeps a refusal from touching the device.
            return 0;
        }
    } else {
        Show(window, text);
    }
    // From here image_ is the old contents overlaid with the new bytes; the write loop sends from
    // it and the final comparison checks against it.
    std::memcpy(image_ + r.offset, r.data.data(), r.data.size());
    // Byte by byte, only the range: the library's image write puts two zero
    // bytes at the offset and the data two bytes further on.
    for (int32_t i = 0; i < r.count; ++i) {
        unsigned char request[5] = {kI2cPage, 3, r.address, static_cast<unsigned char>(r.offset + i),
                                    image_[r.offset + i]};
        // The status of each write is not used; the read-back after the loop decides whether the
        // bytes arrived.
        unit->WritePage(kI2cPage, request, sizeof request, nullptr);
        plat::sleep_ms(kI2cWriteDelayMs);
    }
    if (unit->ReadI2C(r.address, read_back_, kNvramSize) != ZVX_SCSI_DONE) return 0;
    for (int32_t i = 0; i < r.count; ++i)
        if (read_back_[r.offset + i] != image_[r.offset + i]) {
            *code = kCodeNvramReadBackDiffers;
            return 0;
        }
    *code = 0;
    return 1;
}
