// The disk module's device classes: DiskDevice, whose operations go through
// the Windows 9x disk driver's control codes (most carry a BIOS INT 13h
// register block), and DiskDeviceNT, which replaces those that have a
// Windows NT path (file transfers, drive controls, SMART, IDE pass-through).
// Each is made with the module's state and the table of tests of its kind.
#pragma once
#include <cstdint>
#include <string>

#include "disk_drive_commands.h"
#include "disk_state.h"
#include "dl_device.h"
#include "platform/system.h"

// Control codes of the Windows 9x disk driver "\\.\vn_disk.VXD".
enum : uint32_t {
    kVnDiskVersion = 0x8001,
    kVnDiskThresholds = 0x8002,
    kVnDiskAttributes = 0x8003,
    kVnDiskIdentify = 0x8004,
    kVnDiskBiosData = 0x8005,
    kVnDiskBios = 0x8007,
    kVnDiskPowerMode = 0x8008,
    kVnDiskStandbyTimer = 0x800B,
    kVnDiskStandbyNow = 0x800C,
    kVnDiskBuffer = 0x800D,
    kVnDiskExtended = 0x800E,
    kVnDiskTaskRegs = 0x800F,
    kVnDiskSelfTest = 0x8010,
    kVnDiskWriteLog = 0x8011,
    kVnDiskReadLog = 0x8012,
};
inline constexpr uint32_t kVnDiskDriverVersion = 104;

#pragma pack(push, 1)
// The BIOS register block of control codes 0x8005 and 0x8007.
struct BiosRegisterBlock {
    uint32_t ebx, edx, ecx, eax, edi, esi, flags;
};
static_assert(sizeof(BiosRegisterBlock) == 28);

// The extended-transfer block of control code 0x800E.
struct ExtendedTransferBlock {
    uint8_t function;  // 0x42 read, 0x43 write, 0x44 verify
    uint8_t drive;
    uint32_t cylinder;
    uint16_t head;
    uint16_t sector;
    uint16_t count;
    uint32_t cylinders;
    uint16_t heads;
    uint16_t sectorsPerTrack;
    uint32_t status;  // on return: the BIOS status in bits 8-15
};
static_assert(sizeof(ExtendedTransferBlock) == 24);

// The INT 13h function 48h result buffer.
struct ExtendedDriveParameters {
    uint16_t size;  // 30
    uint16_t flags;
    uint32_t cylinders;
    uint32_t heads;
    uint32_t sectorsPerTrack;
    uint64_t totalSectors;
    uint16_t bytesPerSector;
    uint32_t edd;
};
static_assert(sizeof(ExtendedDriveParameters) == 30);
#pragma pack(pop)

class DiskDevice : public DiagnosticDevice {
public:
    DiskDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
               DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state, DLTestTable tests);

    // The rows of the device's table that apply to it, once its discovery
    // has set what the rows ask.
    bool Identify() override;
    bool Shutdown(DLRequest* request, DLReply* reply) override;

    virtual bool DoRead(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, uint8_t* buffer);
    virtual bool DoWrite(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, const uint8_t* buffer);
    virtual bool DoGetDriveParameters(uint8_t driveNumber, int32_t* highestCylinder, uint8_t* highestHead,
                                      uint8_t* sectors);
    virtual bool DoChangeLine();
    virtual bool DetectMediaChange();
    virtual bool DoReset();
    virtual bool DoCheckWriteProtect();
    virtual bool DoVerify(uint32_t count, int32_t cylinder, uint32_t head);
    virtual bool DoCheckRemoved();
    virtual bool DoReadDiskDensity();
    virtual bool DoFormatThreeMode(uint8_t sectorsPerTrack, uint32_t sectorSize, uint8_t track, uint8_t head);
    virtual uint8_t DoCheckPwrMode();
    virtual uint8_t DoStandbyImmediate();
    virtual uint8_t DoStandbyTimer(uint8_t timer);
    virtual bool DoReadThresholdBuffer(uint8_t* buffer);
    virtual bool DoReadAttributeBuffer(uint8_t* buffer);
    virtual bool DoExtendedGetDriveParameters(int32_t* highestCylinder, uint8_t* highestHead, uint8_t* sectors);
    virtual bool DoExtendedGetDriveFlags(uint16_t* flags);
    virtual bool CheckExtensionsPresent();
    virtual bool ExecuteSelfTest(uint8_t subcommand);
    // The seven task registers of the channel's last command (7 bytes).
    virtual bool DoGetTaskRegs(uint8_t* regs, uint8_t channel);
    virtual bool OpenDrive() { return true; }
    virtual void SetDriveHandle(plat::Handle handle) { driverHandle_ = handle; }
    // A diskette track through INT 13h function 05h.
    virtual bool DoFormat(uint8_t sectorsPerTrack, uint32_t sectorSize, uint8_t track, uint8_t head);
    // WRITE BUFFER with the 512-byte pattern, then READ BUFFER into the
    // result; true when both went through.
    virtual bool DoWriteReadBuffer(const uint8_t* pattern, uint8_t* result);
    // The driver's ID buffer filled by IDENTIFY from the drive of IDE slot
    // `driveIndex` (0-7), which also selects that drive for the buffer
    // commands; then IDENTIFY of the selected drive again (it wakes the
    // drive). True when the drive answered.
    bool DoFillIdBuffer(uint8_t driveIndex);
    bool DoReadIdBuffer();
    // Sectors by block address through the "$XIDE$" command; 0 on success.
    int XideReadSectors(uint8_t driveIndex, uint32_t count, uint32_t lba, uint8_t* buffer);
    // The geometry from IDENTIFY words 3, 6 and 60-61; false (and cylinder
    // 2, one head, one sector) when IDENTIFY fails or gives no geometry.
    bool XideGeometry(int32_t* highestCylinder, uint8_t* heads, uint8_t* sectors);
    // Windows 9x: the drive's host log sectors (80h-83h) through the disk
    // driver's SMART log controls; 1 done, 0 failed.
    virtual int WriteLogSector(uint8_t logAddress, const uint8_t* record);
    virtual int ReadLogSector(uint8_t logAddress, uint8_t* buffer);
    // The test record in the first free log sector; the last read's result
    // plus the write's.
    virtual int LogTestResult(const uint8_t* smartData, uint8_t result);
    // 1 when no logged test failed, else 0 (the outputs are NT's).
    virtual int CheckLogHistory(uint8_t* status, uint8_t* sector);

    static int TranslateSelfTestStatus(uint8_t status);
    // 720 or 1440 (KB) by the medium in the drive.
    int GetDisketteCapacity() const;

    // Identity through the NT paths (the device's flags choose one).
    int ReadIdentifyData(uint8_t* buffer);
    int SmartIdentifyDevice(uint8_t* buffer);
    int XideIdentifyDevice(uint8_t* buffer);
    bool CheckUdmaSpeed(uint32_t minimumMhz);
    // Whether the 9x registry's IDE device of the channel (0 primary) and
    // position (0 master) has DMA in use.
    static bool IsDmaCurrentlyUsed(uint8_t channel, uint8_t position);

    void SetDriveNumber(uint8_t n) { driveNumber_ = n; }
    uint8_t GetDriveNumber() const { return driveNumber_; }
    void SetDeviceType(uint8_t t) { deviceType_ = t; }
    uint8_t GetDeviceType() const { return deviceType_; }
    void SetPhysicalIndex(uint8_t i) { physicalIndex_ = i; }
    uint8_t GetPhysicalIndex() const { return physicalIndex_; }
    uint8_t GetLastStatus() const { return lastStatus_; }
    void SetChannel(uint8_t c) { channel_ = c; }
    uint8_t GetChannel() const { return channel_; }
    void SetPosition(uint8_t p) { position_ = p; }
    uint8_t GetPosition() const { return position_; }
    void SetTotalSectors(uint32_t n) { totalSectors_ = n; }
    uint32_t GetTotalSectors() const { return totalSectors_; }
    void SetHighestLba(uint32_t n) { highestLba_ = n; }
    uint32_t GetHighestLba() const { return highestLba_; }
    void SetPromise(bool on) { promise_ = on; }
    bool IsPromise() const { return promise_ != 0; }
    void SetFastTrak(bool on) { fasttrak_ = on; }
    void SetMegaIde(bool on) { megaIde_ = on; }
    bool IsMegaIde() const { return megaIde_ != 0; }
    // The first track the sequential verify walks while a selective verify
    // runs; 0 at all other times.
    void SetSelectiveStartTrack(int32_t t) { selectiveStartTrack_ = t; }
    int32_t GetSelectiveStartTrack() const { return selectiveStartTrack_; }
    void SetBufferCommands(bool on) { bufferCommands_ = on; }
    bool HasBufferCommands() const { return bufferCommands_ != 0; }
    void SetUdmaCapable(bool on) { udmaCapable_ = on; }
    bool IsUdmaCapable() const { return udmaCapable_ != 0; }
    void SetUdmaMode(uint8_t m) { udmaMode_ = m; }
    uint8_t GetUdmaMode() const { return udmaMode_; }
    void SetSmartValid(bool on) { smartValid_ = on; }
    bool IsSmartValid() const { return smartValid_ != 0; }
    void SetSelfTest(bool on) { selfTest_ = on; }
    bool HasSelfTest() const { return selfTest_ != 0; }
    void SetDriveLetter(char c) { driveLetter_ = c; }
    char GetDriveLetter() const { return driveLetter_; }
    int32_t GetHighestCylinder() const { return highestCylinder_; }
    uint8_t GetHighestHead() const { return highestHead_; }
    uint8_t GetSectorsPerTrack() const { return sectorsPerTrack_; }
    void SetGeometry(int32_t cylinder, uint8_t head, uint8_t sectors) {
        highestCylinder_ = cylinder;
        highestHead_ = head;
        sectorsPerTrack_ = sectors;
    }

protected:
    // One driver call; false when it fails or the handle is not open.
    bool CallDriver(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize);
    // INT 13h through code 0x8005 or 0x8007; false when the driver call
    // fails or the BIOS returned with carry set.
    bool CallBios(uint32_t code, BiosRegisterBlock& regs);
    bool ChsTransfer(uint32_t code, uint8_t function, uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector,
                     const void* buffer);
    bool ExtendedTransfer(uint8_t function, uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector,
                          uint8_t* buffer);
    // "<name> entered" / "<name> completed".
    void Trace(const char* name, bool entered) const;
    bool ReadSmartPage(uint32_t code, uint8_t* buffer);
    // INT 13h function 48h into *p.
    bool GetExtendedParameters(ExtendedDriveParameters* p);

    uint8_t promise_ = 0, fasttrak_ = 0, megaIde_ = 0;
    uint32_t highestLba_ = 0;
    uint8_t bufferCommands_ = 0, udmaCapable_ = 0, udmaMode_ = 0, smartValid_ = 0, selfTest_ = 0;
    char driveLetter_ = 0;
    plat::Handle driverHandle_;
    uint8_t driveNumber_ = 255;
    uint8_t deviceType_ = 0;
    uint8_t physicalIndex_ = 0;
    uint8_t lastStatus_ = 0;
    uint8_t channel_ = 0, position_ = 0;
    int32_t highestCylinder_ = 0;
    uint8_t highestHead_ = 0, sectorsPerTrack_ = 0;
    uint32_t totalSectors_ = 0;
    int32_t selectiveStartTrack_ = 0;

private:
    DLTestTable tests_;
};

class DiskDeviceNT : public DiskDevice {
public:
    DiskDeviceNT(const char* title, const char* description, const char* keyword, int32_t deviceId,
                 DiagnosticLibrary* library, int32_t parentRecordIndex, const DiskState& state, DLTestTable tests);
    ~DiskDeviceNT() override;

    bool Shutdown(DLRequest* request, DLReply* reply) override;
    bool DoRead(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, uint8_t* buffer) override;
    bool DoWrite(uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, const uint8_t* buffer) override;
    bool DoGetDriveParameters(uint8_t driveNumber, int32_t* highestCylinder, uint8_t* highestHead,
                              uint8_t* sectors) override;
    bool DoChangeLine() override { return true; }
    bool DetectMediaChange() override;
    bool DoCheckWriteProtect() override;
    bool DoVerify(uint32_t count, int32_t cylinder, uint32_t head) override;
    bool DoFormat(uint8_t sectorsPerTrack, uint32_t sectorSize, uint8_t track, uint8_t head) override;
    bool DoFormatThreeMode(uint8_t sectorsPerTrack, uint32_t sectorSize, uint8_t track, uint8_t head) override;
    bool DoWriteReadBuffer(const uint8_t* pattern, uint8_t* result) override;
    bool DoFillIdBuffer(uint8_t* buffer);
    bool DoReadThresholdBuffer(uint8_t* buffer) override;
    bool DoReadAttributeBuffer(uint8_t* buffer) override;
    bool CheckExtensionsPresent() override { return false; }
    // The power modes through IDE pass-through (disk_device_power.cpp):
    // CHECK POWER MODE's sector count (85 when it fails); STANDBY
    // IMMEDIATE and IDLE with the standby timer, 0 done, 85 failed.
    uint8_t DoCheckPwrMode() override;
    uint8_t DoStandbyImmediate() override;
    uint8_t DoStandbyTimer(uint8_t timer) override;
    bool ExecuteSelfTest(uint8_t subcommand) override;
    bool OpenDrive() override;
    void SetDriveHandle(plat::Handle handle) override;
    bool ReadSmartDataPromise(uint8_t* buffer);

    // The drive's host log sectors through the self-test library
    // "DPSDLL.DLL" (on 2000, reading through SMART READ LOG). Writing: 1
    // done (or nothing to do), 0 failed. Reading: 1 done, 20 the library is
    // missing, else failed.
    int WriteLogSector(uint8_t logAddress, const uint8_t* record) override;
    int ReadLogSector(uint8_t logAddress, uint8_t* buffer) override;
    // The factory's test record (date, time, result, self-test status) at
    // log address 80h; 1 when written or not asked for.
    int LogTestResult(const uint8_t* smartData, uint8_t result) override;
    // 0 with the status and log address of the first logged test, 20 when
    // the library is missing, 1 when no sector holds a status.
    int CheckLogHistory(uint8_t* status, uint8_t* sector) override;

    plat::Handle GetDriveHandle() const { return driveHandle_; }
    // "\\.\a:", "\\.\PHYSICALDRIVEn" or "\\.\X:" for the drive; "" for none.
    std::string TargetPath(bool forRead, bool hexadecimal = false) const;
    // N of "\\.\PHYSICALDRIVEN" for a hard drive.
    unsigned PhysicalDriveNumber() const;
    // The byte offset of a cylinder, head and sector with the stored geometry.
    uint64_t ByteOffset(int32_t cylinder, uint32_t head, uint32_t sector) const;

private:
    bool FormatWith(uint32_t mediaType, uint8_t track, uint8_t head);
    bool Transfer(bool write, uint32_t count, int32_t cylinder, uint32_t head, uint32_t sector, uint8_t* buffer);

    plat::Handle driveHandle_ = plat::kInvalidHandle;
    plat::OsVersion version_;
};
