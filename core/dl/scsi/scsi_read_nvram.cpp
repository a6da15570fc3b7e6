/*
 * Reads the NVRAM image from the unit and shows the part the operator asked for, with the dialog
 * fields, validation and display supplied by the helpers around it.
 */
#include "scsi_read_nvram.h"

#include <cstdio>

using namespace scsimod;

const NvramTool::Layout& ScsiReadNVRAMTest::DialogLayout() const {
    static const Layout layout{1, "Read NVRAM Data",
                               {{kNvramAddressField, "NVRAM Address (hex):"},
                                {kNvramOffsetField, "Data Offset:"},
                                {kNvramCountField, "Number of Bytes to read: "}}};
    return layout;
}
bool ScsiReadNVRAMTest::Validate(const NvramEntries& e, NvramRequest* r, std::vector<std::string>* m) const {
    return ValidateNvramRead(e, r, m);
}

int ScsiReadNVRAMTest::Operate(plat::Window window, const NvramRequest& r, uint16_t* code) {
    // The read covers kNvramSize bytes whatever the request says; offset and count only select
    // what NvramLines prints from the image.
    if (Unit()->ReadI2C(r.address, image_, kNvramSize) != ZVX_SCSI_DONE) {
        *code = kCodeNvramReadFailed;
        return 0;
    }
    char head[160];
    std::snprintf(head, sizeof head, "A total of %d Byte(s) were read from Address: 0x%02X, Offset: %d \n\nData:\n\n",
                  r.count, r.address, r.offset);
    Show(window, head + NvramLines(image_, r.offset, r.count));
    return 1;
}
