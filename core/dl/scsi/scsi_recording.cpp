/*
 * Prepares a recorder for a data track by reading mode page 5, changing a few bytes in place and
 * sending the same buffer back, so the fields it leaves alone keep the drive's values.
 */
#include "scsi_recording.h"

#include <algorithm>

#include "scsi_recorder_device.h"

using namespace scsimod;

int scsimod::SetDataTrackParameters(RecorderDevice* rec, bool keep_byte0, SENSE_AREA* sense, uint16_t* code) {
    unsigned char page[512] = {};
    if (rec->ModeSense(page, sizeof page, 5, false, 0, sense) != ZVX_SCSI_DONE) {
        *code = kCodeModeSense;
        return 0;
    }
    // Saved before the bytes are cleared, because the length comes from them: 0 and 50 give 52.
    const unsigned kept0 = page[0], kept1 = page[1];
    page[1] = 0;
    if (!keep_byte0) page[0] = 0;
    page[10] = 0;
    page[11] = 7;
    page[12] = 8;
    const unsigned length = std::min(kept0 * 256 + kept1 + 2, 0xFFFFu);
    if (rec->ModeSelect(page, static_cast<unsigned short>(length), sense, sizeof page) != ZVX_SCSI_DONE) {
        // A page the write gate held back changed nothing: the run ends.
        if (RefusedByWriteGate(*sense)) return -1;
        *code = kCodeModeSelect;
        return 0;
    }
    return 1;
}
