// The PD/CD drive: a phase-change PD unit and a CD unit one lun below it,
// one device. Reads, waits, loads and audio go to the CD unit while it
// holds a disc and to the PD unit otherwise, decided again on every call;
// verifies, writes and the write-protect check always go to the PD unit.
#pragma once
#include <memory>

#include "scsi_optical_device.h"

class PDCDDevice : public OpticalDevice {
public:
    using OpticalDevice::OpticalDevice;
    ~PDCDDevice() override;

    // The PD unit at the unit's own lun, the CD unit at the lun below (lun 0
    // for both at lun 0); the geometry of whichever holds the medium. A
    // unit that cannot be reached leaves the device without tests.
    void Bind(uint8_t adapter, uint8_t target, uint8_t lun) override;
    VslPDCDROM* PdUnit() const { return dynamic_cast<VslPDCDROM*>(drive_.get()); }
    VslCDROM* CdUnit() const { return cd_.get(); }
    uint8_t PdUnitNumber() const { return pd_unit_; }
    uint8_t CdUnitNumber() const { return cd_unit_; }
    // The CD unit answers MODE SENSE of page 0 with mode data.
    bool IsCDMediaLoaded() const;

    int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) override;
    int ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span, SENSE_AREA* sense,
                        scsimod::RetryRecord* retry) override;
    int VerifyBlocksRetry(uint32_t lba, unsigned short count, SENSE_AREA* sense, scsimod::RetryRecord* retry) override;
    int WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) override;
    int WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                         scsimod::RetryRecord* retry) override;
    int EjectMedia(SENSE_AREA* sense) override;
    int LoadMedia(SENSE_AREA* sense) override;
    uint32_t GetBlockSize(SENSE_AREA* sense) override;
    int GetSenseValues(SENSE_AREA* sense) override;
    int GetAudioTrackLBA(unsigned char track, uint32_t* lba, SENSE_AREA* sense) override;
    int PlayAudio(uint32_t lba, uint32_t length, SENSE_AREA* sense) override;
    int StopPlay(SENSE_AREA* sense) override;
    int PausePlay(SENSE_AREA* sense) override;
    int ResumePlay(SENSE_AREA* sense) override;
    int IsWriteProtected(bool* protect, SENSE_AREA* sense) override;

protected:
    // The PD unit.
    std::unique_ptr<VslCDROM> MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const override;

private:
    // The unit a routed call goes to; null before binding.
    VslCDROM* Routed() const;

    std::unique_ptr<VslCDROM> cd_;
    uint8_t pd_unit_ = 1;
    uint8_t cd_unit_ = 0;
};
