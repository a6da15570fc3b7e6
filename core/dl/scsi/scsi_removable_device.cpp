/*
 * Passes disk requests on to a command object that the concrete class creates in MakeDrive.
 * Binding comes first: it sets the address, creates the object and notes whether the unit was
 * reached, and Identify then adds tests only for a bound unit. The forwarding calls check drive_,
 * not IsBound(), so a unit that was not reached but keeps its object still gets commands. Without
 * an object they give the not-supported answer or the base class's own. Reads have their own retry
 * loop here, while verifies and writes share RetryScheme.
 */
#include "scsi_removable_device.h"

#include "platform/clock.h"
#include "scsi_hard_disk_device.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kIndent = 2;
constexpr int kDiskBlock = 512;

enum : uint32_t {
    kCreationErrorText = 7506,
    kCapacityText = 2043,
};

}  // namespace

DiskUnitDevice::~DiskUnitDevice() = default;

void DiskUnitDevice::BindAt(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun) {
    SetAddress(adapter, target, lun, bus);
    // MakeDrive is virtual and sets bound_ through the pointer, so IsBound() means something only
    // after this line.
    drive_ = MakeDrive(adapter, bus, target, lun, &bound_);
    if (IsBound()) {
        SetMediaGeometry(drive_->GetTotalBlocks(nullptr), drive_->GetBlockSize(nullptr));
        return;
    }
    AddAccessWarningNodes();
    // Dropping the object makes the later drive_ checks fail, so the unit answers "not supported"
    // instead of receiving commands. Of the classes here only LS120Device asks for this.
    if (!KeepsUnboundDrive()) drive_.reset();
}

// An unbound unit still returns true: it stays in the list with a logged message and no tests, and
// only a bound one depends on the result of AddTests.
bool DiskUnitDevice::Identify() {
    DiagnosticDevice::Identify();
    if (!IsBound()) {
        LogStringResource(kCreationErrorText, -1);
        return true;
    }
    return AddTests(TestTable());
}

int DiskUnitDevice::ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadCapacity(media, sense) : StorageDevice::ReadCapacity(media, sense);
}

// Makes one read with the caller's sense area, then up to r.allowed retries until one completes.
// The retry record is both input (allowed, advance, pass_on_retry) and output (made, passed);
// passed is written only when a retry runs.
int DiskUnitDevice::ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span,
                                    SENSE_AREA* sense, RetryRecord* retry) {
    if (!drive_) return NotSupported(sense);
    RetryRecord none{};
    RetryRecord& r = retry ? *retry : none;
    const int first = drive_->ReadBlocks(buffer, kDiskBlock, lba, count, sense);
    int last = first;
    r.made = 0;
    for (uint8_t left = r.allowed; last != ZVX_SCSI_DONE && left > 0; --left) {
        // No sense area is passed here, so the caller's keeps what the first read left in it.
        last = drive_->ReadBlocks(buffer, kDiskBlock, lba, count, nullptr);
        ++r.made;
        r.passed = last == ZVX_SCSI_DONE ? 1 : 0;
        // The address moves only after a failed retry, so the first retry reads the original block
        // again. Advancing needs pass_on_retry as well as advance.
        if (last != ZVX_SCSI_DONE && r.advance && r.pass_on_retry && r.allowed) lba += span / r.allowed * r.made;
    }
    // Without prompting and without pass_on_retry, a retry does not rescue the read: if the first
    // attempt fails and the second completes, made and passed are both 1 but the first attempt's
    // status is returned. Otherwise the last status counts.
    return !IsPromptingAllowed() && !r.pass_on_retry ? first : last;
}

// The drive check has to come before the transfer runs, because the callables from
// VerifyBlocksRetry and WriteBlocksRetry dereference drive_ without testing it.
int DiskUnitDevice::RetryScheme(const Transfer& transfer, SENSE_AREA* sense, RetryRecord* retry) {
    if (!drive_) return NotSupported(sense);
    return RetriedTransfer(transfer, sense, retry, false);
}

int DiskUnitDevice::VerifyBlocksRetry(uint32_t lba, unsigned short count, SENSE_AREA* sense, RetryRecord* retry) {
    return RetryScheme([&](SENSE_AREA* s) { return drive_->VerifyBlocks(lba, count, s); }, sense, retry);
}

int DiskUnitDevice::WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                                     SENSE_AREA* sense, RetryRecord* retry) {
    return RetryScheme([&](SENSE_AREA* s) { return drive_->WriteBlocks(buffer, length, lba, count, s); }, sense, retry);
}

int DiskUnitDevice::WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) {
    if (!drive_) return NotSupported(sense);
    VslHardDrive* d = drive_.get();
    return WaitLoop([d](SENSE_AREA* s) { return d->TestUnitReady(s); }, timeout_ms, interval_ms, sense);
}

uint32_t DiskUnitDevice::GetBlockSize(SENSE_AREA* sense) {
    return drive_ ? drive_->GetBlockSize(sense) : StorageDevice::GetBlockSize(sense);
}
int DiskUnitDevice::GetSenseValues(SENSE_AREA* sense) {
    return drive_ ? drive_->GetSenseValues(sense) : NotSupported(sense);
}

// A line is added only when its value could be obtained: a failed command or a block size of 0
// leaves that line out and the rest go on. The error recovery page is requested only for classes
// that override HasErrorRecoveryLines.
void DiskUnitDevice::AddDriveInspectItems(uint32_t mask, bool detail) {
    if (!IsBound()) return;
    AddAddressInspectItems(mask, detail);
    unsigned char version = 0;
    if (drive_->GetANSIVersion(&version) == ZVX_SCSI_DONE) AddAnsiVersionItem(mask, detail, version);
    unsigned char removable = 0;
    if (drive_->GetRemovableMediaBit(&removable) == ZVX_SCSI_DONE) AddRemovableItem(mask, detail, removable);
    if (const uint32_t size = drive_->GetBlockSize(nullptr)) AddBlockSizeItem(mask, detail, size);
    if (!HasErrorRecoveryLines()) return;
    unsigned char page[255] = {};
    if (drive_->GetErrorRecoveryPage(page, sizeof page, nullptr) == ZVX_SCSI_DONE) AddErrorRecoveryItems(mask, detail, page);
}

void DiskUnitDevice::AddCapacityInspectItem(uint32_t mask) {
    // An empty text means there is no capacity to show, and the line is then left out;
    // AddCapacityNode follows the same rule.
    const std::string text = HardDiskDevice::CapacityText(total_blocks_);
    if (!text.empty()) GetLibrary()->AddInspectItemIdText(mask, false, kCapacityText, text.c_str(), kIndent);
}

void DiskUnitDevice::AddCapacityNode() {
    const std::string text = HardDiskDevice::CapacityText(total_blocks_);
    if (!text.empty()) AddNode(kCapacityText, text.c_str());
}

void DiskUnitDevice::SaveSize(const char* section) {
    // The shift divides by 2048, which turns 512-byte blocks into megabytes: 196608 blocks are
    // saved as "96".
    SaveCfgVerificationItemEx(section, "Size", std::to_string(total_blocks_ >> 11).c_str());
}

// --- Zip ------------------------------------------------------------------------

ZipDevice::~ZipDevice() = default;

// The bus number goes unused here; of the classes in this group only DiskArrayDevice hands it to
// its command object.
std::unique_ptr<VslHardDrive> ZipDevice::MakeDrive(uint8_t a, uint8_t, uint8_t t, uint8_t l, bool* bound) const {
    return MakeBound<VslZipDrive, VslHardDrive>(bound, a, t, l, static_cast<unsigned char>(kDeviceZip));
}

int ZipDevice::EjectMedia(SENSE_AREA* sense) {
    // The cast relies on MakeDrive having created a VslZipDrive, so an object given to AdoptDrive
    // must be of that type too. The jaz and LS-120 classes have the same requirement.
    return drive_ ? static_cast<VslZipDrive*>(drive_.get())->EjectMedia(sense) : NotSupported(sense);
}
int ZipDevice::ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist,
                              bool glist, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadDefectData(buffer, length, format, plist, glist, sense) : NotSupported(sense);
}

// --- jaz ------------------------------------------------------------------------

jazDevice::~jazDevice() = default;

std::unique_ptr<VslHardDrive> jazDevice::MakeDrive(uint8_t a, uint8_t, uint8_t t, uint8_t l, bool* bound) const {
    return MakeBound<VsljazDrive, VslHardDrive>(bound, a, t, l, static_cast<unsigned char>(kDeviceJaz));
}

int jazDevice::EjectMedia(SENSE_AREA* sense) {
    return drive_ ? static_cast<VsljazDrive*>(drive_.get())->EjectMedia(sense) : NotSupported(sense);
}
int jazDevice::ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist,
                              bool glist, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadDefectData(buffer, length, format, plist, glist, sense) : NotSupported(sense);
}

// --- LS-120 -----------------------------------------------------------------------

LS120Device::~LS120Device() = default;

std::unique_ptr<VslHardDrive> LS120Device::MakeDrive(uint8_t a, uint8_t, uint8_t t, uint8_t l, bool* bound) const {
    return MakeBound<VslLS120Drive, VslHardDrive>(bound, a, t, l, static_cast<unsigned char>(kDeviceDisk));
}

// Unit() casts without a check, so it is used only after drive_ has been tested.
int LS120Device::EjectMedia(SENSE_AREA* sense) { return drive_ ? Unit()->EjectMedia(sense) : NotSupported(sense); }
int LS120Device::WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                             unsigned char id, SENSE_AREA* sense) {
    return drive_ ? drive_->WriteBuffer(buffer, length, mode, offset, id, sense) : NotSupported(sense);
}
int LS120Device::ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                            unsigned char id, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadBuffer(buffer, length, mode, offset, id, sense) : NotSupported(sense);
}
int LS120Device::IsWriteProtected(bool* protect, SENSE_AREA* sense) {
    return drive_ ? Unit()->IsWriteProtected(protect, sense) : NotSupported(sense);
}
int LS120Device::ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist,
                                bool glist, SENSE_AREA* sense) {
    return drive_ ? drive_->ReadDefectData(buffer, length, format, plist, glist, sense) : NotSupported(sense);
}
int LS120Device::FormatUnit(unsigned char head, unsigned char cylinder, unsigned char bit0, unsigned char bit1,
                            unsigned char bit3, unsigned char byte2, SENSE_AREA* sense) {
    // The three bit arguments become booleans, so 2 counts as set just as 1 does, while byte2
    // passes through unchanged.
    return drive_ ? Unit()->FormatUnit(head, cylinder, bit0 != 0, bit1 != 0, bit3 != 0, byte2, sense)
                  : NotSupported(sense);
}

void LS120Device::SaveTriModeItem(const char* section) {
    // Both values are fixed texts. SaveSize writes the same "Size" key, so calling both for one
    // section would store two different answers under it.
    SaveCfgVerificationItemEx(section, "TriMode", "Not Implemented");
    SaveCfgVerificationItemEx(section, "Size", "0");
}

// --- 1394 hard drive ----------------------------------------------------------------

HardDisk1394Device::~HardDisk1394Device() = default;

std::unique_ptr<VslHardDrive> HardDisk1394Device::MakeDrive(uint8_t a, uint8_t, uint8_t t, uint8_t l,
                                                            bool* bound) const {
    return MakeBound<VslHardDrive, VslHardDrive>(bound, a, t, l, static_cast<unsigned char>(kDeviceDisk), static_cast<unsigned char>(0));
}

bool HardDisk1394Device::Shutdown(DLRequest* request, DLReply* reply) {
    // The readiness probe makes its own drive check, since the shutdown routine can be entered on
    // a device that has no command object.
    return SpinDownForShutdown(request, reply, [this](SENSE_AREA* s) { return drive_ ? drive_->TestUnitReady(s) : NotSupported(s); });
}

int HardDisk1394Device::SpinUp(SENSE_AREA* sense) { return drive_ ? drive_->SpinUp(sense) : NotSupported(sense); }
int HardDisk1394Device::SpinDown(SENSE_AREA* sense) { return drive_ ? drive_->SpinDown(sense) : NotSupported(sense); }

// --- disk array volume -----------------------------------------------------------------

DiskArrayDevice::~DiskArrayDevice() = default;

std::unique_ptr<VslHardDrive> DiskArrayDevice::MakeDrive(uint8_t a, uint8_t b, uint8_t t, uint8_t l,
                                                         bool* bound) const {
    return MakeBound<VslDiskArray, VslHardDrive>(bound, a, b, t, l, static_cast<unsigned char>(kDeviceDisk));
}

int DiskArrayDevice::WriteBlocksRetry(unsigned char*, int, uint32_t, unsigned short, SENSE_AREA* sense, RetryRecord*) {
    // Neither the command object nor the retry record is touched, so a caller must not read retry
    // counts after this answer.
    return NotSupported(sense);
}
