/*
 * Joins the diagnostic tests to one hard drive through drive_, which Bind creates. Many methods
 * pass a call on to it and answer NotSupported, or the base class's value, while it is null.
 * Around these sit the retry loop shared by read, verify and write, the inspection items built
 * from the drive's pages, and the calls that start, follow, abort and judge the extended
 * self-test. Bind has to come first: it also sets the block count and block size that the capacity
 * texts use.
 */
#include "scsi_hard_disk_device.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"

using namespace scsimod;

namespace {

constexpr uint32_t kIndent = 2;
constexpr uint32_t kExceptionsCategory = 4096;
constexpr uint32_t kDefaultSelfTestMinutes = 50;

enum : uint32_t {
    kHardDriveText = 2002,
    kCylindersText = 2042,
    kCapacityText = 2043,
    kExceptionsStatusText = 2077,
    kExceptionsErrorText = 2078,
    kNormalText = 2079,
    kRotationalSpeedText = 2086,
    kHeadsText = 2935,
    kCreationErrorText = 7506,
};

// Exceptions-log texts by the high and the low nibble of the ASCQ.
const char* exception_status(uint8_t ascq) {
    switch (ascq & 0xF0) {
    case 0x00: return "General Hard Drive Failure";
    case 0x20: return "Controller Impending Failure";
    case 0x30: return "Data Channel Impending Failure";
    case 0x40: return "Servo Impending Failure";
    case 0x50: return "Spindle Impending Failure";
    case 0x60: return "Firmware Impending Failure";
    default: return "Hardware Impending Failure";
    }
}

// The low nibble picks the text. 8, which has a null entry, and 13 to 15, which lie past the
// table, get the controller text. ASCQ 0x42 reads "Servo Impending Failure" from the high nibble
// and "Data Error Rate Exceeding Limits" from the low one.
const char* exception_error(uint8_t ascq) {
    static const char* const kTexts[] = {"General Hard Drive Failure",
                                         "Drive Error Threshold Exceeding Limits",
                                         "Data Error Rate Exceeding Limits",
                                         "Seek Error Rate Exceeding Limits",
                                         "LBA Reassignment Exceeding Limits",
                                         "Access Times Exceeding Limits",
                                         "Start Unit Times Exceeding Limits",
                                         "Channel Parametrics Indicate Impending Failure",
                                         nullptr,
                                         "Throughput Performance",
                                         "Seek Time Performance",
                                         "Spin-up Retry Count",
                                         "Drive Calibration Retry Count"};
    const unsigned n = ascq & 0x0F;
    if (n < sizeof kTexts / sizeof kTexts[0] && kTexts[n]) return kTexts[n];
    return "Controller Detected Impending Failure";
}

}  // namespace

HardDiskDevice::~HardDiskDevice() = default;

// The drive object is kept even when the unit is not ready, so a non-null drive_ does not mean
// that the unit answers. The geometry is read only from a ready unit.
void HardDiskDevice::Bind(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t bus) {
    SetAddress(adapter, target, lun, bus);
    drive_ = std::make_unique<VslHardDrive>(adapter, target, lun, 0, bus);
    if (IsBound()) SetMediaGeometry(drive_->GetTotalBlocks(nullptr), drive_->GetBlockSize(nullptr));
    else AddAccessWarningNodes();
}

// Asked anew on each call and not remembered, so the answer can change between two calls.
bool HardDiskDevice::IsBound() const { return drive_ && UnitReady(*drive_); }

bool HardDiskDevice::Shutdown(DLRequest* request, DLReply* reply) {
    return SpinDownForShutdown(request, reply, [this](SENSE_AREA* s) { return drive_ ? drive_->TestUnitReady(s) : NotSupported(s); });
}

bool HardDiskDevice::Identify() {
    DiagnosticDevice::Identify();
    if (!IsBound()) {
        LogStringResource(kCreationErrorText, -1);
        // An unbound drive still counts as identified, but it gets a log line in place of its
        // tests.
        return true;
    }
    return AddTests(TestTable());
}

// The cast of a null pointer gives null, so the answer is false before Bind.
bool HardDiskDevice::IsArrayDrive() const { return dynamic_cast<const VslCissPhysicalDisk*>(drive_.get()) != nullptr; }

int HardDiskDevice::GetIdentifyData(unsigned char* buffer, SENSE_AREA* sense) {
    return drive_ ? drive_->GetIdentifyPhysicalDriveData(buffer, sense) : NotSupported(sense);
}

// Without a drive this falls back on the base class, as GetBlockSize does, not on NotSupported.
int HardDiskDevice::ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadCapacity(media, sense) : StorageDevice::ReadCapacity(media, sense);
}

int HardDiskDevice::Read(unsigned char* buffer, int, uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    // One 512-byte block a call: the engine reads block by block.
    return drive_->ReadBlocks(buffer, 512, lba, count, sense);
}
// Buffer and length are unused, but the signature must match Read and Write so that Retried can
// call any of the three through one member pointer. None of them tests drive_; Retried does that
// before the call.
int HardDiskDevice::Verify(unsigned char*, int, uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    return drive_->VerifyBlocks(lba, count, sense);
}
int HardDiskDevice::Write(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense) {
    return drive_->WriteBlocks(buffer, length, lba, count, sense);
}

// Makes one attempt, then up to r.allowed retries until one is done. A null retry stands for a
// zeroed record, which means a single attempt. made is reset here, but passed is written only by a
// retry, so it says nothing while made is 0.
int HardDiskDevice::Retried(Transfer transfer, unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                            uint32_t span, bool advance, SENSE_AREA* sense, RetryRecord* retry) {
    if (!drive_) return NotSupported(sense);
    RetryRecord none{};
    RetryRecord& r = retry ? *retry : none;
    const int first = (this->*transfer)(buffer, length, lba, count, sense);
    int last = first;
    r.made = 0;
    // Retries keep the sense of the first attempt.
    for (uint8_t left = r.allowed; last != ZVX_SCSI_DONE && left > 0; --left) {
        // Sense is null here so that a retry cannot overwrite the sense of the first failure.
        last = (this->*transfer)(buffer, length, lba, count, nullptr);
        ++r.made;
        r.passed = last == ZVX_SCSI_DONE ? 1 : 0;
        // The first retry repeats the failing address; a move can only affect those after it. It
        // needs the caller's advance, which only the read passes as true, as well as the record's
        // own advance and pass_on_retry.
        if (last != ZVX_SCSI_DONE && advance && r.advance && r.pass_on_retry && r.allowed)
            lba += span / r.allowed * r.made;
    }
    // Where prompting is not allowed and the record does not let a retry count as a pass, the
    // first status stands even if a retry succeeded.
    if (!IsPromptingAllowed() && !r.pass_on_retry) return first;
    return last;
}

int HardDiskDevice::ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span,
                                    SENSE_AREA* sense, RetryRecord* retry) {
    return Retried(&HardDiskDevice::Read, buffer, 512, lba, count, span, true, sense, retry);
}

int HardDiskDevice::VerifyBlocksRetry(uint32_t lba, unsigned short count, SENSE_AREA* sense, RetryRecord* retry) {
    return Retried(&HardDiskDevice::Verify, nullptr, 0, lba, count, 0, false, sense, retry);
}

int HardDiskDevice::WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                                     SENSE_AREA* sense, RetryRecord* retry) {
    return Retried(&HardDiskDevice::Write, buffer, length, lba, count, 0, false, sense, retry);
}

int HardDiskDevice::WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) {
    if (!drive_) return NotSupported(sense);
    const uint64_t start = plat::tick_count64();
    int status;
    do {
        status = drive_->TestUnitReady(sense);
        // The pause follows a successful try too, so success comes back one interval late. The
        // unit is tested at least once, and the whole wait can run past the timeout by an interval
        // and a command. Sense is from the last try.
        if (interval_ms) plat::sleep_ms(interval_ms);
    } while (status != ZVX_SCSI_DONE && plat::tick_count64() <= start + timeout_ms);
    return status;
}

int HardDiskDevice::SpinUp(SENSE_AREA* sense) { return drive_ ? drive_->SpinUp(sense) : NotSupported(sense); }
int HardDiskDevice::SpinDown(SENSE_AREA* sense) { return drive_ ? drive_->SpinDown(sense) : NotSupported(sense); }
int HardDiskDevice::WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                                unsigned char id, SENSE_AREA* sense) {
    return drive_ ? drive_->WriteBuffer(buffer, length, mode, offset, id, sense) : NotSupported(sense);
}
int HardDiskDevice::ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                               unsigned char id, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadBuffer(buffer, length, mode, offset, id, sense) : NotSupported(sense);
}
uint32_t HardDiskDevice::GetBlockSize(SENSE_AREA* sense) {
    return drive_ ? drive_->GetBlockSize(sense) : StorageDevice::GetBlockSize(sense);
}
int HardDiskDevice::GetSenseValues(SENSE_AREA* sense) {
    return drive_ ? drive_->GetSenseValues(sense) : NotSupported(sense);
}
int HardDiskDevice::ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist,
                                   bool glist, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadDefectData(buffer, length, format, plist, glist, sense) : NotSupported(sense);
}

// Takes t as 512-byte blocks: 2^21 of them make a GB and 2^11 an MB. 3145728 gives 1 GB and a
// remainder of 512 MB, which becomes 500 thousandths, so "1.500 GB". Below 2048 blocks the text is
// empty, and the callers then leave the item out.
std::string HardDiskDevice::CapacityText(uint32_t t) {
    char text[32] = {};
    if (t > 2097151) std::snprintf(text, sizeof text, "%u.%03u GB", t >> 21, ((t >> 11) & 0x3FF) * 1000 / 1024);
    else if (t >= 2048) std::snprintf(text, sizeof text, "%u MB", t >> 11);
    return text;
}

void HardDiskDevice::AddCapacityInspectItem(uint32_t mask) {
    const std::string text = CapacityText(total_blocks_);
    if (!text.empty()) GetLibrary()->AddInspectItemIdText(mask, false, kCapacityText, text.c_str(), kIndent);
}

void HardDiskDevice::AddCapacityNode() {
    const std::string text = CapacityText(total_blocks_);
    if (!text.empty()) AddNode(kCapacityText, text.c_str());
}

void HardDiskDevice::SaveSize(const char* section) {
    // Saved in whole MB: 3145728 blocks are stored as 1536.
    SaveCfgVerificationItemEx(section, "Size", std::to_string(total_blocks_ >> 11).c_str());
}

void HardDiskDevice::SaveDiskRpm(const char* section) {
    if (!IsBound()) return;
    const unsigned short rpm = drive_->GetRotationalRate();
    // A rate of 0 is not saved.
    if (rpm) SaveCfgVerificationItemEx(section, "DiskRPM", std::to_string(rpm).c_str());
}

void HardDiskDevice::AddDriveInspectItems(uint32_t mask, bool detail) {
    if (!IsBound()) return;
    DiagnosticLibrary* lib = GetLibrary();
    AddAddressInspectItems(mask, detail);
    const uint32_t cylinders = drive_->GetNumberOfCylinders();
    const unsigned heads = drive_->GetNumberOfHeads();
    // Shown as a pair or not at all, so a drive that gives only one of them shows neither.
    if (cylinders && heads) {
        lib->AddInspectItemIdText(mask, detail, kCylindersText, std::to_string(cylinders).c_str(), kIndent);
        lib->AddInspectItemIdText(mask, detail, kHeadsText, std::to_string(heads).c_str(), kIndent);
    }
    // The status of this call and of the removable bit below is not looked at; the 0 set
    // beforehand is shown if the call leaves it alone. The transfer and error recovery items
    // further down do depend on their status.
    unsigned char version = 0;
    drive_->GetANSIVersion(&version);
    AddAnsiVersionItem(mask, detail, version);
    unsigned char removable = 0;
    drive_->GetRemovableMediaBit(&removable);
    AddRemovableItem(mask, detail, removable);
    if (block_size_) AddBlockSizeItem(mask, detail, block_size_);
    if (const unsigned short rpm = drive_->GetRotationalRate()) {
        char text[24];
        std::snprintf(text, sizeof text, "%d RPM", rpm);
        lib->AddInspectItemIdText(mask, detail, kRotationalSpeedText, text, kIndent);
    }
    AddExceptionsLogItems(mask, detail);
    unsigned char flags = 0;
    if (drive_->GetTransferInfo(&flags) == ZVX_SCSI_DONE) AddTransferInfoItems(mask, detail, flags);
    unsigned char page[255] = {};
    SENSE_AREA sense{};
    if (drive_->GetErrorRecoveryPage(page, sizeof page, &sense) == ZVX_SCSI_DONE) AddErrorRecoveryItems(mask, detail, page);
}

int HardDiskDevice::ReadExceptionsLog(unsigned char record[3]) {
    unsigned char page[255] = {};
    SENSE_AREA sense{};
    const int status = drive_ ? drive_->LogSense(page, sizeof page, 1, 0x2F, 0, &sense) : NotSupported(&sense);
    if (status == ZVX_SCSI_DONE) {
        // The page header and the parameter header take 4 bytes each, so the first parameter's
        // data starts at 8 with the ASC, followed by the ASCQ. record[0] is not written, and a
        // failed read leaves the record as it was.
        record[1] = page[8];
        record[2] = page[9];
    }
    return status;
}

void HardDiskDevice::AddExceptionsLogItems(uint32_t mask, bool detail) {
    unsigned char record[3] = {};
    if (!IsBound() || !drive_->IsInformationalLogPageSupported() || ReadExceptionsLog(record) != ZVX_SCSI_DONE) return;
    DiagnosticLibrary* lib = GetLibrary();
    // An ASC of 0 means that the drive reports no exception, so the ASCQ is not decoded.
    if (record[1] == 0) {
        lib->AddInspectItemIds(mask, detail, kExceptionsStatusText, kNormalText, kIndent);
        return;
    }
    lib->AddInspectItemIdText(mask, detail, kExceptionsStatusText, exception_status(record[2]), kIndent);
    lib->AddInspectItemIdText(mask, detail, kExceptionsErrorText, exception_error(record[2]), kIndent);
}

void HardDiskDevice::AddExceptionsLogBlock(const char* description) {
    unsigned char record[3] = {};
    // The log is read here only to learn whether there is something to show, so that no heading
    // stands without items. AddExceptionsLogItems then reads it again.
    if (!IsBound() || !drive_->IsInformationalLogPageSupported() || ReadExceptionsLog(record) != ZVX_SCSI_DONE) return;
    AddModelHeading(kHardDriveText, kExceptionsCategory, description);
    AddExceptionsLogItems(kExceptionsCategory, false);
}

// --- the extended self-test -------------------------------------------------------

int HardDiskDevice::GetSelfTestTime(uint32_t* seconds, uint32_t* minutes) {
    unsigned char page[255] = {};
    SENSE_AREA sense{};
    const int status = drive_ ? drive_->ModeSense(page, sizeof page, 0x0A, true, &sense) : NotSupported(&sense);
    // The control mode page keeps the extended self-test time in its bytes 10 and 11, which lie at
    // 14 and 15 behind a 4-byte header. The limit is that time and a half, in minutes and at least
    // 2: 3600 seconds give 5400 / 60 = 90, and 60 seconds give 1, raised to 2. A time of 0 or a
    // failed read gives 50 minutes, so the status has to be checked as well.
    const uint32_t s = status == ZVX_SCSI_DONE ? uint32_t(page[14]) << 8 | page[15] : 0;
    *seconds = s;
    *minutes = s ? std::max<uint32_t>((s + s / 2) / 60, 2) : kDefaultSelfTestMinutes;
    return status;
}

int HardDiskDevice::StartSelfTest(SENSE_AREA* sense) {
    // The self-test code sits in the top three bits: 0x40 is code 2, the extended test in the
    // background, which lets the command return while the test runs on.
    return drive_ ? drive_->SendDiagnostic(0x40, sense) : NotSupported(sense);
}

int HardDiskDevice::AbortSelfTest(SENSE_AREA* sense) {
    // 0x80 is code 4, which aborts a background self-test.
    return drive_ ? drive_->SendDiagnostic(0x80, sense) : NotSupported(sense);
}

int HardDiskDevice::GetSelfTestProgress(uint32_t* percent) {
    unsigned char sense[200] = {};
    const int status = drive_ ? drive_->RequestSense(sense, sizeof sense) : ZVX_SCSI_ERROR;
    // Sense bytes 16 and 17 hold the progress as a fraction of 65536: 0x8000 gives 50. Values are
    // cut down to a whole percent, except that 99.5 and up shows as 100. A 0 can also mean that
    // the drive reported no progress.
    const uint32_t fraction = uint32_t(sense[16]) << 8 | sense[17];
    const double p = fraction * 100.0 / 65536.0;
    *percent = fraction == 0 ? 0 : p >= 99.5 ? 100 : static_cast<uint32_t>(p);
    return status;
}

uint32_t HardDiskDevice::GetSelfTestResult() {
    if (!drive_) return kSelfTestResultUnreadable;
    unsigned char log[2048] = {};
    SENSE_AREA sense{};
    // The second request differs only in its last argument, for a drive that refuses the first.
    if (drive_->LogSense(log, sizeof log, 1, 0x10, 1, &sense) != ZVX_SCSI_DONE &&
        drive_->LogSense(log, sizeof log, 1, 0x10, 0, &sense) != ZVX_SCSI_DONE)
        return kSelfTestResultUnreadable;
    // The first byte must name the page asked for. Byte 8 follows the two 4-byte headers and opens
    // the newest entry; its low nibble is the result, and the bits above it tell which kind of
    // test ran. 0x47 gives 7, a failure to EOSTTest, while 0x4F gives 15, which keeps it polling.
    return log[0] == 0x10 ? log[8] & 0x0F : kSelfTestResultUnreadable;
}
