// SCSI hard drives, drive emulators and card readers.
#pragma once
#include <memory>
#include <string>

#include "scsi_storage_device.h"

namespace scsimod {
// The self-test result when the drive's log cannot be read.
constexpr uint32_t kSelfTestResultUnreadable = 99;
}  // namespace scsimod

class HardDiskDevice : public StorageDevice {
public:
    using StorageDevice::StorageDevice;
    ~HardDiskDevice() override;

    // The drive spun down (SpinDownForShutdown).
    bool Shutdown(DLRequest* request, DLReply* reply) override;
    bool Identify() override;
    int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) override;
    int ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span, SENSE_AREA* sense,
                        scsimod::RetryRecord* retry) override;
    int VerifyBlocksRetry(uint32_t lba, unsigned short count, SENSE_AREA* sense, scsimod::RetryRecord* retry) override;
    int WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) override;
    int WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense,
                         scsimod::RetryRecord* retry) override;
    int SpinUp(SENSE_AREA* sense) override;
    int SpinDown(SENSE_AREA* sense) override;
    int WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset, unsigned char id,
                    SENSE_AREA* sense) override;
    int ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset, unsigned char id,
                   SENSE_AREA* sense) override;
    uint32_t GetBlockSize(SENSE_AREA* sense) override;
    int GetSenseValues(SENSE_AREA* sense) override;
    int ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist, bool glist,
                       SENSE_AREA* sense) override;

    // Binds the device to its unit; a unit that cannot be reached keeps a
    // zero geometry and gets the access-warning nodes.
    void Bind(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t bus);
    bool IsBound() const;
    // Binds to a drive object made elsewhere, a test's stand-in among them.
    void AdoptDrive(std::unique_ptr<VslHardDrive> drive) { drive_ = std::move(drive); }
    VslHardDrive* Drive() const { return drive_.get(); }
    // A drive behind an array controller: its command object goes through
    // the controller's miniport.
    bool IsArrayDrive() const;
    // The controller's identify data of the physical drive (512 bytes).
    int GetIdentifyData(unsigned char* buffer, SENSE_AREA* sense);

    // "1.000 GB", "1023 MB"; empty below one megabyte.
    static std::string CapacityText(uint32_t total_blocks);
    void AddCapacityInspectItem(uint32_t mask);
    void AddCapacityNode();
    void SaveSize(const char* section);
    void SaveDiskRpm(const char* section);
    void AddDriveInspectItems(uint32_t mask, bool detail);
    void AddExceptionsLogItems(uint32_t mask, bool detail);
    // The same lines in the exceptions category under a heading of their own.
    void AddExceptionsLogBlock(const char* description);
    // ASC and ASCQ of the informational exceptions log page.
    int ReadExceptionsLog(unsigned char record[3]);

    // The extended self-test: the drive's time for it (seconds) and the
    // minutes a test allows it, start and abort in the background, the
    // percent done from the sense data, the result nibble of the newest log
    // entry (99 when the log cannot be read).
    int GetSelfTestTime(uint32_t* seconds, uint32_t* minutes);
    int StartSelfTest(SENSE_AREA* sense);
    int AbortSelfTest(SENSE_AREA* sense);
    int GetSelfTestProgress(uint32_t* percent);
    uint32_t GetSelfTestResult();

private:
    using Transfer = int (HardDiskDevice::*)(unsigned char*, int, uint32_t, unsigned short, SENSE_AREA*);
    int Retried(Transfer transfer, unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                uint32_t span, bool advance, SENSE_AREA* sense, scsimod::RetryRecord* retry);
    int Read(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    int Verify(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    int Write(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);

    std::unique_ptr<VslHardDrive> drive_;
};
