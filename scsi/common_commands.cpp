// The operations every unit object has: TEST UNIT READY, the processor
// device's RECEIVE and SEND pages with the backplane's LED and I2C
// protocols on them, and the INQUIRY strings.
#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "scsi_internal.h"

using namespace zvxscsi;

namespace {

// Builds six-byte CDBs for a unit object's basic requests and sends them through Command. The LED
// methods share one static table: SetLED saves the pages it reads there and RestoreLED writes them
// back, so a restore needs an earlier SetLED, and a SetLED on another object replaces what was
// saved. The I2C methods exchange small requests over WritePage and ReceivePage. The string and
// bit getters each send a fresh INQUIRY into reply_ and pick their field from it.
constexpr unsigned char kOpReceive = 0x08;
constexpr unsigned char kOpSend = 0x0A;
constexpr int kLedPages = 7;
constexpr int kLedPageSize = 8;
constexpr unsigned char kAllSlots = 255;
constexpr unsigned char kI2cPage = 0x90;
constexpr int kI2cChunk = 4;
constexpr uint32_t kI2cWriteDelayMs = 100;

// The LED pages the last SetLED read, shared by every object.
unsigned char g_led_pages[kLedPages][kLedPageSize] = {};

// Bit 0 of byte 2 must be set and bit 7 clear: 0x01 acts, 0x81 and 0x00 do not. A page left at
// zero is therefore skipped.
bool slot_acts(const unsigned char* page) { return (page[2] & 0x01) && !(page[2] & 0x80); }

}  // namespace

int VslSCSI::TestUnitReady(SENSE_AREA* sense) {
    const unsigned char cdb[6] = {0x00, 0, 0, 0, 0, 0};
    return Command(cdb, 6, kSrbFlagsIn, nullptr, 0, sense);
}

int VslSCSI::ReceivePage(unsigned char page, unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense, true);
    // The CDB has one byte for the length, so 256 and above go out as 255.
    const unsigned char cdb[6] = {kOpReceive, 0, 0, page, static_cast<unsigned char>(length < 256 ? length : 255), 0};
    return Command(cdb, 6, kSrbFlagsIn, buffer, length, sense);
}

int VslSCSI::WritePage(unsigned char page, unsigned char* buffer, unsigned short length, SENSE_AREA* sense) {
    if (!buffer) return bad_argument(sense, true);
    const unsigned char cdb[6] = {kOpSend, 0, 0, page, static_cast<unsigned char>(length < 256 ? length : 255), 0};
    return Command(cdb, 6, kSrbFlagsOut, buffer, length, sense);
}

int VslSCSI::SetLED(unsigned char slot, unsigned char value1, unsigned char value2, unsigned char value3,
                    SENSE_AREA* sense) {
    std::memset(g_led_pages, 0, sizeof g_led_pages);
    // Every page up to the slot is read (and saved), so a restore of all
    // slots puts those back too.
    for (int i = 0; i < kLedPages; ++i) {
        const unsigned char cdb[6] = {kOpReceive, 0, 0, static_cast<unsigned char>(i), kLedPageSize, 0};
        // The status is not checked: a page that could not be read normally stays zero, and
        // slot_acts then keeps it from being written.
        Command(cdb, 6, kSrbFlagsIn, g_led_pages[i], kLedPageSize, sense);
        if (slot == i) break;
    }
    // Byte 0 is replaced by the page number before each send; the three values are the same for
    // each slot.
    unsigned char page[kLedPageSize] = {0, 6, 0, value1, value2, value3, 0, 0};
    int status = 0;
    for (int j = 0; j < kLedPages; ++j) {
        if (slot == j || slot == kAllSlots) {
            if (slot_acts(g_led_pages[j])) {
                page[0] = static_cast<unsigned char>(j);
                const unsigned char cdb[6] = {kOpSend, 0, 0, static_cast<unsigned char>(j), kLedPageSize, 0};
                status = Command(cdb, 6, kSrbFlagsOut, page, kLedPageSize, sense);
            }
        }
        if (slot == j) break;
    }
    // The status of the last page sent, so with all slots an earlier failure can be hidden by a
    // later success. It is 0 when no page was sent, for example for slot 9.
    return status;
}

// Sends the saved pages unchanged and keeps them, so it can be repeated. With no SetLED before it
// the table is zero, nothing is sent and the result is 0.
int VslSCSI::RestoreLED(unsigned char slot, SENSE_AREA* sense) {
    int status = 0;
    for (int i = 0; i < kLedPages; ++i) {
        if ((slot == i || slot == kAllSlots) && slot_acts(g_led_pages[i])) {
            unsigned char page[kLedPageSize];
            std::memcpy(page, g_led_pages[i], sizeof page);
            const unsigned char cdb[6] = {kOpSend, 0, 0, static_cast<unsigned char>(i), kLedPageSize, 0};
            status = Command(cdb, 6, kSrbFlagsOut, page, kLedPageSize, sense);
        }
        if (slot == i) break;
    }
    return status;
}

// Reads into a page of its own, so the pages saved for RestoreLED survive. It stops at the first
// slot that acts; 0 can also mean that no page could be read.
int VslSCSI::IsAnyLED(SENSE_AREA* sense) {
    unsigned char page[kLedPageSize] = {};
    for (int i = 0; i < kLedPages; ++i) {
        const unsigned char cdb[6] = {kOpReceive, 0, 0, static_cast<unsigned char>(i), kLedPageSize, 0};
        if (Command(cdb, 6, kSrbFlagsIn, page, kLedPageSize, sense) == ZVX_SCSI_DONE && slot_acts(page)) return 1;
    }
    return 0;
}

int VslSCSI::ReadI2C(unsigned char address, unsigned char* buffer, int count) {
    if (!buffer || address == 0) return ZVX_SCSI_ERROR;
    int status = 0;
    for (int offset = 0; offset < count; offset += kI2cChunk) {
        // The last chunk takes what is left: a count of 10 is read as 4, 4 and 2 bytes at offsets
        // 0, 4 and 8.
        const int chunk = std::min(kI2cChunk, count - offset);
        unsigned char request[64] = {};
        const unsigned char ask[4] = {kI2cPage, static_cast<unsigned char>(chunk), address,
                                      static_cast<unsigned char>(offset)};
        std::memcpy(request, ask, sizeof ask);
        // The first chunk that fails ends the read with its status: later
        // chunks would leave the caller's buffer holding stale bytes under
        // a status that reads as a whole read.
        status = VslSCSI::WritePage(kI2cPage, request, 8, nullptr);
        if (status == ZVX_SCSI_NOT_COMPLETED) return ZVX_SCSI_ERROR;
        if (status != ZVX_SCSI_DONE) return status;
        // The question is set up again because the same buffer receives the answer, whose data
        // starts at byte 3.
        std::memset(request, 0, sizeof request);
        std::memcpy(request, ask, sizeof ask);
        status = VslSCSI::ReceivePage(kI2cPage, request, 8, nullptr);
        if (status == ZVX_SCSI_NOT_COMPLETED) return ZVX_SCSI_ERROR;
        if (status != ZVX_SCSI_DONE) return status;
        std::memcpy(buffer + offset, request + 3, static_cast<size_t>(chunk));
    }
    return status;
}

int VslSCSI::WriteI2C(unsigned char address, unsigned char* data, int count, int start) {
    if (!data || address == 0) return ZVX_SCSI_ERROR;
    int status = 0;
    for (int index = start; index <= start + 1; ++index) {
        unsigned char request[5] = {kI2cPage, 3, address, static_cast<unsigned char>(index), 0};
        status = VslSCSI::WritePage(kI2cPage, request, sizeof request, nullptr);
        plat::sleep_ms(kI2cWriteDelayMs);
        if (status == ZVX_SCSI_NOT_COMPLETED) {
            status = ZVX_SCSI_ERROR;
            break;
        }
    }
    // Data goes to indexes two above its place in the buffer: with start 0 and count 3, data[0] to
    // data[2] go to indexes 2 to 4. The two indexes before them were written as zero above.
    for (int index = start + 2; index <= start + count + 1; ++index) {
        unsigned char request[5] = {kI2cPage, 3, address, static_cast<unsigned char>(index), data[index - 2]};
        status = VslSCSI::WritePage(kI2cPage, request, sizeof request, nullptr);
        plat::sleep_ms(kI2cWriteDelayMs);
        // Only a command that did not complete stops the data loop. Other failures let it go on,
        // and the status returned is that of the last byte.
        if (status == ZVX_SCSI_NOT_COMPLETED) return ZVX_SCSI_ERROR;
    }
    return status;
}

// reply_ must hold 255 bytes. It is cleared first, so fields beyond a short answer read as zero.
int VslSCSI::Inquiry255() {
    const unsigned char cdb[6] = {0x12, 0, 0, 0, 0xFF, 0};
    std::memset(reply_, 0, sizeof reply_);
    return Command(cdb, 6, kSrbFlagsIn, reply_, 255, nullptr);
}

// Product text is bytes 16 to 31 of the INQUIRY data. The result points into the object, is empty
// when the command fails, and is overwritten by the next call.
char* VslSCSI::GetModelString() {
    model_[0] = '\0';
    if (Inquiry255() == ZVX_SCSI_DONE) copy_inquiry_text(model_, reply_ + 16, 16);
    return model_;
}

char* VslSCSI::GetVendorString() {
    vendor_[0] = '\0';
    if (Inquiry255() == ZVX_SCSI_DONE) copy_inquiry_text(vendor_, reply_ + 8, 8);
    return vendor_;
}

char* VslSCSI::GetFirmwareString() {
    firmware_[0] = '\0';
    if (Inquiry255() == ZVX_SCSI_DONE) copy_inquiry_text(firmware_, reply_ + 32, 4);
    return firmware_;
}

// Only the low three bits of byte 2 count, so 0x45 gives 5. A result of 0 may also mean failure;
// the status tells them apart.
int VslSCSI::GetANSIVersion(unsigned char* version) {
    if (!version) return bad_argument(nullptr);
    const int status = Inquiry255();
    *version = status == ZVX_SCSI_DONE ? reply_[2] & 0x07 : 0;
    return status;
}

// The bit is delivered in place, as 0x80 and not 1, so test it against zero.
int VslSCSI::GetRemovableMediaBit(unsigned char* bit) {
    if (!bit) return bad_argument(nullptr);
    const int status = Inquiry255();
    *bit = status == ZVX_SCSI_DONE ? reply_[1] & 0x80 : 0;
    return status;
}
