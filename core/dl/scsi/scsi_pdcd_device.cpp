/*
 * Presents two command objects at neighbouring luns as one storage device. Bind has to run first,
 * since it creates both objects and takes the geometry from the one in use. After that a routed
 * operation asks Routed for its target, which sends the CD unit a MODE SENSE before the
 * operation's own command goes out. Verifies, writes and the write-protect query skip that step
 * and take the PD object straight from drive_. With no target, a call answers NotSupported or
 * falls back on the base class.
 */
#include "scsi_pdcd_device.h"

using namespace scsimod;

namespace {

constexpr int kCdBlock = 2048;
constexpr int kPdBlock = 512;

}  // namespace

PDCDDevice::~PDCDDevice() = default;

std::unique_ptr<VslCDROM> PDCDDevice::MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const {
    return MakeBoundUnit<VslPDCDROM>(adapter, target, lun, 7, bound);
}

void PDCDDevice::Bind(uint8_t adapter, uint8_t target, uint8_t lun) {
    SetAddress(adapter, target, lun, 0);
    pd_unit_ = lun;
    // The guard keeps lun 0 from wrapping round to 255: lun 1 pairs with lun 0, lun 3 with lun 2,
    // and lun 0 with itself.
    cd_unit_ = lun ? static_cast<uint8_t>(lun - 1) : 0;
    bool pd = false, cd = false;
    drive_ = MakeDrive(adapter, target, pd_unit_, &pd);
    cd_ = MakeBoundUnit<VslCDROM>(adapter, target, cd_unit_, 5, &cd);
    // Both units have to be reached. One alone leaves bound_ false and returns before the geometry
    // is set, but Routed looks at the two pointers and not at this flag.
    bound_ = pd && cd;
    if (!bound_) {
        AddAccessWarningNodes();
        return;
    }
    VslCDROM* unit = Routed();
    SetMediaGeometry(unit->GetTotalBlocks(nullptr), unit->GetBlockSize(nullptr));
}

bool PDCDDevice::IsCDMediaLoaded() const {
    // Zeroed so that a nonzero byte 1 can only have come from the unit. A missing CD object or a
    // failed command counts as no disc, which routes the call to the PD unit.
    unsigned char data[255] = {};
    return cd_ && cd_->ModeSense(data, sizeof data, 0, true, 0, nullptr) == ZVX_SCSI_DONE && data[1] != 0;
}

VslCDROM* PDCDDevice::Routed() const {
    if (!drive_ || !cd_) return nullptr;
    return IsCDMediaLoaded() ? cd_.get() : drive_.get();
}

int PDCDDevice::ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span,
                                SENSE_AREA* sense, RetryRecord* retry) {
    VslCDROM* unit = Routed();
    if (!unit) return NotSupported(sense);
    // The length must match the routed unit, 2048 for the CD and 512 for the PD. The lambda holds
    // on to that unit, so retries stay with it even if the disc changes in between.
    const int length = unit == cd_.get() ? kCdBlock : kPdBlock;
    return ReadRule([unit](unsigned char* b, int n, uint32_t l, unsigned short c,
                           SENSE_AREA* s) { return unit->ReadBlocks(b, n, l, c, s); },
                    buffer, length, lba, count, span, sense, retry, 0, true);
}

int PDCDDevice::VerifyBlocksRetry(uint32_t lba, unsigned short count, SENSE_AREA* sense, RetryRecord* retry) {
    VslPDCDROM* pd = PdUnit();
    if (!pd) return NotSupported(sense);
    return RetriedTransfer([&](SENSE_AREA* s) { return pd->VerifyBlocks(lba, count, s); }, sense, retry, false);
}

int PDCDDevice::WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                                 SENSE_AREA* sense, RetryRecord* retry) {
    VslPDCDROM* pd = PdUnit();
    if (!pd) return NotSupported(sense);
    return RetriedTransfer([&](SENSE_AREA* s) { return pd->WriteBlocks(buffer, length, lba, count, s); }, sense, retry,
                           true);
}

int PDCDDevice::WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) {
    // The unit is picked once, before the loop, so the whole wait polls the same one; a disc
    // recognised later takes effect on the next call.
    VslCDROM* unit = Routed();
    if (!unit) return NotSupported(sense);
    return WaitLoop([unit](SENSE_AREA* s) { return unit->TestUnitReady(s); }, timeout_ms, interval_ms, sense);
}

int PDCDDevice::ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->ReadCapacity(media, sense) : StorageDevice::ReadCapacity(media, sense);
}
uint32_t PDCDDevice::GetBlockSize(SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->GetBlockSize(sense) : StorageDevice::GetBlockSize(sense);
}
int PDCDDevice::EjectMedia(SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->EjectMedia(sense) : NotSupported(sense);
}
int PDCDDevice::LoadMedia(SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->LoadMedia(sense) : NotSupported(sense);
}
int PDCDDevice::GetSenseValues(SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->GetSenseValues(sense) : NotSupported(sense);
}
int PDCDDevice::GetAudioTrackLBA(unsigned char track, uint32_t* lba, SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->GetAudioTrackLBA(track, lba, sense) : NotSupported(sense);
}
int PDCDDevice::PlayAudio(uint32_t lba, uint32_t length, SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    // The command object gets a 16-bit length, so callers must keep it at or below 65535; higher
    // bits are dropped.
    return unit ? unit->PlayAudio(lba, static_cast<unsigned short>(length), sense) : NotSupported(sense);
}
int PDCDDevice::StopPlay(SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->StopPlay(sense) : NotSupported(sense);
}
int PDCDDevice::PausePlay(SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->PausePlay(sense) : NotSupported(sense);
}
int PDCDDevice::ResumePlay(SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    return unit ? unit->ResumePlay(sense) : NotSupported(sense);
}
int PDCDDevice::IsWriteProtected(bool* protect, SENSE_AREA* sense) {
    VslPDCDROM* pd = PdUnit();
    return pd ? pd->IsWriteProtected(protect, sense) : NotSupported(sense);
}
