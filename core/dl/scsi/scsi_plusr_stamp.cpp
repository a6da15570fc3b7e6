/*
 * Looks for the most recent stamped block on a DVD+R by reading backwards from the next writable
 * address. Execute checks the medium if asked, then calls Search, whose result is 1 for a finished
 * walk, 0 for a failure and -1 when the test is ended. A failure refreshes the medium and allows
 * one more search.
 */
#include "scsi_plusr_stamp.h"

#include <cstring>

#include "scsi_recorder_device.h"
#include "zvx_util.h"

using namespace scsimod;

LookDVDPLUSRStampTest::~LookDVDPLUSRStampTest() = default;

bool LookDVDPLUSRStampTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(GetLibrary());
    const bool ok = WriteParameterBlock(*parameters_, Param::Framed(kRecorderControlMask, kRecorderControlMask, {}));
    return RegisterStorageRecord(parameters_.get(), {.userLevels = kRecorderLevels}) && ok;
}

int LookDVDPLUSRStampTest::Search(SENSE_AREA* sense, uint16_t* code) {
    auto* plus = dynamic_cast<DVDPLUSRDevice*>(GetStorageDevice());
    if (!plus) return 0;
    RetryRecord retry = NewRetryRecord();
    unsigned char info[128] = {};
    // Kept in 64 bits so that -1 can mean no address while every 32-bit address stays valid. Bit 0
    // of byte 7 says whether bytes 12-15, high byte first, hold one: 00 01 00 00 gives 65536.
    int64_t address = -1;
    if (plus->GetTracksNextWritableAddress(info, sizeof info, 255, sense) == ZVX_SCSI_DONE && (info[7] & 1))
        address = uint32_t(info[12]) << 24 | uint32_t(info[13]) << 16 | uint32_t(info[14]) << 8 | info[15];
    char line[128];
    std::snprintf(line, sizeof line, "The last sector is %lld", static_cast<long long>(address));
    PostStatusTty(line, kEveryLevel);
    if (address < 0) {
        *code = kCodeNoWritableAddress;
        return 0;
    }
    PostProgress(50, kEveryLevel);
    // The block at the address itself is still unwritten, so the walk starts one below; address 3
    // reads sectors 2 and 1. Sector 0 is not read.
    for (int64_t n = address - 1; n >= 1; --n) {
        std::snprintf(line, sizeof line, "Checking LBA %lld", static_cast<long long>(n));
        PostStatusLine(line, kEveryLevel, true);
        unsigned char block[kRecorderBlock] = {};
        if (plus->ReadDVDBlocks(block, static_cast<uint32_t>(n), 1, sense, &retry) == ZVX_SCSI_DONE &&
            std::memcmp(block, prefix_.data(), prefix_.size()) == 0) {
            std::snprintf(line, sizeof line, "Found the last Stamp in sector %lld", static_cast<long long>(n));
            PostStatusTty(line, 4);
            // The text ends at the first byte below 0x10 from index 10 on, or at 80. The block
            // needs no terminator, as the precision bounds the copy, and 80 characters plus the
            // wording fit the 128-byte line.
            size_t end = 80;
            for (size_t i = 10; i < 80; ++i)
                if (block[i] < 0x10) {
                    end = i;
                    break;
                }
            std::snprintf(line, sizeof line, "Stamp is (%.*s)", static_cast<int>(end), reinterpret_cast<char*>(block));
            PostStatusTty(line, 4);
            return 1;
        }
        if (CheckTerminate()) return -1;
    }
    // Reaching the bottom without a match also returns 1; only the missing "Found" line tells the
    // two apart.
    return 1;
}

bool LookDVDPLUSRStampTest::Execute(plat::Window window, int32_t recordNumber) {
    const bool base = DiagnosticTest::Execute(window, recordNumber);
    StorageDevice* d = GetStorageDevice();
    const uint16_t family = d->GetErrorFamily();
    SetTestNumber(kPlusRStampNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    int status = 1;
    if (IsVerifyMediaChecked() && !VerifyMediaType(15000)) {
        status = 0;
        code = kCodeWrongMedia;
    }
    if (status == 1) {
        for (int search = 0; search < 2; ++search) {
            status = Search(&sense, &code);
            if (status != 0) break;
            RefreshMedia(10000);
        }
    }
    RemoveMediaIfAsked();
    ReportBlockResult(status, family, kPlusRStampNumber, code, sense, -1, 0, 0);
    FreeMessageArea();
    return base;
}
