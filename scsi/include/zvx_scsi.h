// Exports of the SCSI command library zvx_scsi: the storage device classes,
// bus discovery and the platform queries.
//
// Every command returns a status byte (ZVX_SCSI_*) and fills an optional
// SENSE_AREA. Commands travel through ASPI for Win32 on the 9x family and
// through the SCSI port's pass-through controls (or the array miniport) on
// NT; addresses are 8-bit. Buffers whose address goes into a request block
// are copied through the low arena when they lie above it, so callers may
// pass any buffer.
#pragma once
#include <cstdint>

#define ZVX_SCSI_EXPORT __attribute__((visibility("default")))

// Status values of every command.
enum : int {
    ZVX_SCSI_NOT_COMPLETED = 0x00,
    ZVX_SCSI_DONE = 0x01,
    ZVX_SCSI_ERROR = 0x04,  // also a bad argument (ASC 55h)
    ZVX_SCSI_DEVICE_CONTROL_FAILED = 0xE0,
};

// Peripheral type of an address where no unit answers.
constexpr uint8_t kScsiNoUnit = 31;

// Flags of a command control block.
enum : uint8_t {
    kSrbEventNotify = 0x40,
    kSrbDirIn = 0x08,
    kSrbDirOut = 0x10,
    kSrbFlagsIn = kSrbEventNotify | kSrbDirIn,    // also for commands without data
    kSrbFlagsOut = kSrbEventNotify | kSrbDirOut,
};

#pragma pack(push, 1)
// Sense key byte, ASC, ASCQ, sense bytes 15-17, host adapter status.
struct SENSE_AREA {
    uint8_t sense_key;
    uint8_t asc;
    uint8_t ascq;
    uint8_t specific[3];
    uint8_t host_status;
};
static_assert(sizeof(SENSE_AREA) == 7);

// One unit address and its identity. The caller fills adapter, target, lun
// and bus; texts are zero-terminated.
struct DEVICE_DATA {
    uint8_t adapter;
    uint8_t target;
    uint8_t lun;
    uint8_t peripheral_type;  // kScsiNoUnit when no unit answered
    uint8_t removable;
    char vendor[64];
    char product[64];
    char revision[64];
    uint8_t bus;
    uint8_t array_drive;
    uint8_t ciss_address[8];
};
static_assert(sizeof(DEVICE_DATA) == 207);

// The execute-SCSI-command request block of ASPI for Win32, with an 18-byte
// sense length, a 20-byte sense area and the address of an 8-byte array
// LUN address after it. The NT paths read it too and write status and
// sense back into it. Addresses are 32-bit (below 2 GiB).
struct SRB_ExecSCSICmd {
    uint8_t SRB_Cmd;
    uint8_t SRB_Status;
    uint8_t SRB_HaId;
    uint8_t SRB_Flags;
    uint32_t SRB_Hdr_Rsvd;
    uint8_t SRB_Target;
    uint8_t SRB_Lun;
    uint16_t SRB_Rsvd1;
    uint32_t SRB_BufLen;
    uint32_t SRB_BufPointer;
    uint8_t SRB_SenseLen;
    uint8_t SRB_CDBLen;
    uint8_t SRB_HaStat;
    uint8_t SRB_TargStat;
    uint32_t SRB_PostProc;  // an event handle
    uint32_t SRB_Rsvd2;
    uint8_t SRB_Rsvd3[16];
    uint8_t CDBByte[16];
    uint8_t SenseArea[20];
    uint32_t SRB_CissAddress;
};
static_assert(sizeof(SRB_ExecSCSICmd) == 88);

// READ CAPACITY data, converted from big-endian.
struct MEDIA_PARAMETERS {
    uint32_t last_block;
    uint32_t block_length;
};
static_assert(sizeof(MEDIA_PARAMETERS) == 8);
#pragma pack(pop)

// The medium's block count from READ CAPACITY's last block address. The
// address FFFFFFFFh (a medium too large for the 10-byte command) is kept
// as it is rather than wrapped to 0.
constexpr uint32_t MediaBlockCount(uint32_t last_block) {
    return last_block == UINT32_MAX ? last_block : last_block + 1;
}

extern "C" {
// 1 the 9x family, 2 NT.
ZVX_SCSI_EXPORT int32_t GetMyWindowsVersion(void);
// True on Windows 9x; on NT true for an administrator (root).
ZVX_SCSI_EXPORT bool IsAdministrator(void);
// Only the low byte is the adapter count (9x: ASPI's support word).
ZVX_SCSI_EXPORT uint32_t GetNumberOfAdapters(void);
// 1 for adapters 8 and above and on Windows 9x; 255 while an NT adapter's
// bus count is not known.
ZVX_SCSI_EXPORT uint8_t GetNumberOfBuses(uint8_t adapter);
ZVX_SCSI_EXPORT void GetDriveInformation(DEVICE_DATA* data);
// A drive behind an array controller; a nonzero reset asks the controller
// for its drives again.
ZVX_SCSI_EXPORT void GetArrayDriveInformation(DEVICE_DATA* data, int reset);
// The peripheral type at the address, 31 when none.
ZVX_SCSI_EXPORT uint8_t GetDriveTypeA(uint8_t adapter, uint8_t target, uint8_t lun);
ZVX_SCSI_EXPORT int GetDriveSerialNumber(uint8_t adapter, uint8_t target, uint8_t lun, char* buffer, int length,
                                         uint8_t bus);
ZVX_SCSI_EXPORT bool IsEmulator(char* vendor, char* product);
ZVX_SCSI_EXPORT uint32_t GetNumberOfScsiDrives(void);
ZVX_SCSI_EXPORT uint32_t GetNumberOfEmulators(void);
ZVX_SCSI_EXPORT uint32_t GetNumberOfBackplanes(void);
ZVX_SCSI_EXPORT void IncrementScsiDrives(void);
ZVX_SCSI_EXPORT void IncrementEmulators(void);
ZVX_SCSI_EXPORT void IncrementBackplanes(void);
}

// The peripheral type of every target and LUN of bus 0 of the adapter, as
// GetDriveTypeA gives them, from one look at the adapter instead of one
// for each address.
ZVX_SCSI_EXPORT void GetDriveTypes(uint8_t adapter, uint8_t types[16][8]);
// Whether the adapter's port lists a unit at the address that gave no
// INQUIRY data: a unit on the bus that does not answer, which
// GetDriveInformation reports as no unit (NT only; from the records it read
// when it has read the bus).
ZVX_SCSI_EXPORT bool IsSilentUnit(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun);
// Vendor and product ("VENDOR PRODUCT"): 1, else 4.
ZVX_SCSI_EXPORT int GetDriveDescription(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, char* buffer,
                                        int length);
ZVX_SCSI_EXPORT int GetDriveDescription(uint8_t adapter, uint8_t target, uint8_t lun, char* buffer, int length);
// The 4-character revision: 1, else 4 and "Not Available".
ZVX_SCSI_EXPORT int GetFirmwareRevision(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun, char* buffer,
                                        int length);
ZVX_SCSI_EXPORT int GetFirmwareRevision(uint8_t adapter, uint8_t target, uint8_t lun, char* buffer, int length);
// Whether the unit is the Fibre Channel tape controller: its identity READ
// BUFFER answers with the controller signature (Windows NT only).
ZVX_SCSI_EXPORT bool IsKORVAttached(uint8_t adapter, uint8_t bus, uint8_t target, uint8_t lun);
ZVX_SCSI_EXPORT bool IsKORVAttached(uint8_t adapter, uint8_t target, uint8_t lun);

// One storage unit, bound to its address while the object lives. The
// virtual operations keep their slot order: callers index the table.
class ZVX_SCSI_EXPORT VslSCSI {
public:
    VslSCSI(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    VslSCSI(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun, unsigned char type);
    VslSCSI(const VslSCSI&) = delete;
    VslSCSI& operator=(const VslSCSI&) = delete;

    // Binds (again) to the address; a second binding first lets go of the first.
    void Init(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun, unsigned char type);
    void InitializeCommandControlBlock(SRB_ExecSCSICmd* srb, unsigned char flags, unsigned char cdb_length,
                                       unsigned char* buffer, uint32_t length);
    // Buffered pass-through (or the array miniport); the time-out in seconds.
    int SendASPICommand(SRB_ExecSCSICmd* srb, SENSE_AREA* sense, uint32_t timeout_seconds);
    // Direct pass-through on the port handle, never the miniport.
    int SendDirectASPICommand(SRB_ExecSCSICmd* srb, SENSE_AREA* sense, uint32_t timeout_seconds);

    // Slots 0-15.
    virtual ~VslSCSI();
    virtual int TestUnitReady(SENSE_AREA* sense);
    virtual int ReceivePage(unsigned char page, unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    // Slot 255: every slot. Fills the process-wide saved LED table first.
    virtual int SetLED(unsigned char slot, unsigned char value1, unsigned char value2, unsigned char value3,
                       SENSE_AREA* sense);
    virtual int RestoreLED(unsigned char slot, SENSE_AREA* sense);
    virtual int IsAnyLED(SENSE_AREA* sense);
    virtual int WritePage(unsigned char page, unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int ReadI2C(unsigned char address, unsigned char* buffer, int count);
    // data[k] is written at index k + 2; indexes start and start + 1 get 0.
    virtual int WriteI2C(unsigned char address, unsigned char* data, int count, int start);
    virtual char* GetModelString();
    virtual char* GetVendorString();
    virtual char* GetFirmwareString();
    virtual int GetSenseValues(SENSE_AREA* sense);
    virtual int GetANSIVersion(unsigned char* version);
    // *bit = 0x80 for a removable medium, 0 otherwise or when the command failed.
    virtual int GetRemovableMediaBit(unsigned char* bit);
    virtual int ExecuteASPICommand(unsigned char* cdb, unsigned char cdb_length, SENSE_AREA* sense, bool direct,
                                   unsigned char* buffer, uint32_t length, unsigned char flags,
                                   uint32_t timeout_seconds);

protected:
    // One command of this object: a block built, the CDB copied, sent
    // through the buffered path.
    int Command(const unsigned char* cdb, unsigned char cdb_length, unsigned char flags, unsigned char* buffer,
                uint32_t length, SENSE_AREA* sense, uint32_t timeout_seconds = 30);
    // An INQUIRY of 255 bytes into the object's reply area.
    int Inquiry255();
    void Release();

    void* aspi_support_ = nullptr;
    void* aspi_command_ = nullptr;
    int32_t platform_ = 0;
    uint32_t aspi_library_ = 0;
    uint8_t ready_ = 0;
    uint32_t port_handle_;
    SENSE_AREA last_sense_{};
    uint8_t adapter_ = 0;
    uint8_t target_ = 0;
    uint8_t lun_ = 0;
    uint8_t device_type_ = 0;
    uint8_t bus_ = 0;
    uint8_t ciss_ = 0;
    uint8_t* ciss_address_ptr_ = nullptr;
    uint8_t ciss_address_[8] = {};

    // The caller's buffer behind the block last built, which may lie above
    // the low arena.
    SRB_ExecSCSICmd* pending_srb_ = nullptr;
    unsigned char* pending_buffer_ = nullptr;
    unsigned char reply_[256] = {};
    char model_[17] = {};
    char vendor_[9] = {};
    char firmware_[5] = {};
    char serial_[9] = {};

private:
    int Send(SRB_ExecSCSICmd* srb, SENSE_AREA* sense, uint32_t timeout_seconds, bool direct);
    int SendAspi(SRB_ExecSCSICmd* srb, unsigned char* data, uint32_t timeout_seconds);
    int SendBuffered(SRB_ExecSCSICmd* srb, unsigned char* data, uint32_t timeout_seconds);
    int SendDirect(SRB_ExecSCSICmd* srb, unsigned char* data, uint32_t timeout_seconds);
    unsigned char* CallerBuffer(const SRB_ExecSCSICmd* srb) const;
    const uint8_t* CissAddressOf(const SRB_ExecSCSICmd* srb) const;
};

// A direct-access disk; blocks are 512 bytes.
class ZVX_SCSI_EXPORT VslHardDrive : public VslSCSI {
public:
    VslHardDrive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type,
                 unsigned char bus);
    ~VslHardDrive() override;

    // Slots 16-42.
    virtual int GetTransferInfo(unsigned char* flags);
    virtual int Inquiry(unsigned char* buffer, unsigned char length, bool evpd, unsigned char page, SENSE_AREA* sense);
    virtual int GetDisconnectReconnectPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int GetErrorRecoveryPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual bool IsExtOffSelfTestSupported();
    virtual bool IsInformationalLogPageSupported();
    virtual unsigned short GetRotationalRate();
    virtual unsigned char GetNumberOfHeads();
    virtual uint32_t GetNumberOfCylinders();
    virtual uint32_t GetBlockSize(SENSE_AREA* sense);
    // The number of blocks (READ CAPACITY's last address + 1), 0 when it fails.
    virtual uint32_t GetTotalBlocks(SENSE_AREA* sense);
    virtual int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense);
    virtual int ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist,
                               bool glist, SENSE_AREA* sense);
    virtual int SendDiagnostic(unsigned char byte1, SENSE_AREA* sense);
    virtual int RezeroUnit(SENSE_AREA* sense);
    virtual int SpinUp(SENSE_AREA* sense);
    virtual int SpinDown(SENSE_AREA* sense);
    virtual int RequestSense(unsigned char* buffer, unsigned char length);
    virtual int ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd,
                          SENSE_AREA* sense);
    virtual int VerifyBlocks(uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual char* GetSerialNumber();
    virtual int WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                            unsigned char id, SENSE_AREA* sense);
    virtual int ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                           unsigned char id, SENSE_AREA* sense);
    // WRITE(10) of count blocks from the buffer (the length is not compared with the count).
    virtual int WriteBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    // READ(10) of count blocks at lba; length must hold count * 512 bytes.
    virtual int ReadBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int LogSense(unsigned char* buffer, unsigned short length, unsigned char pc, unsigned char page,
                         unsigned short pointer, SENSE_AREA* sense);
    // The identify data of a drive behind an array controller (512 bytes);
    // a failure's sense goes into the sense record, nothing is shown.
    virtual int GetIdentifyPhysicalDriveData(unsigned char* buffer);
    virtual int GetIdentifyPhysicalDriveData(unsigned char* buffer, SENSE_AREA* sense);
};

class ZVX_SCSI_EXPORT VslLS120Drive : public VslHardDrive {
public:
    VslLS120Drive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslLS120Drive() override;
    // MODE SENSE(10); the flag is not used.
    int ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd,
                  SENSE_AREA* sense) override;
    // Slots 43-46.
    virtual int ModeSelect(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int FormatUnit(unsigned char head, unsigned char cylinder, bool bit0, bool bit1, bool bit3,
                           unsigned char byte2, SENSE_AREA* sense);
    virtual int IsWriteProtected(bool* protect, SENSE_AREA* sense);
    virtual int EjectMedia(SENSE_AREA* sense);
};

class ZVX_SCSI_EXPORT VslZipDrive : public VslHardDrive {
public:
    VslZipDrive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslZipDrive() override;
    int EjectMedia(SENSE_AREA* sense);
    int IsWriteProtected(bool* protect, SENSE_AREA* sense);
};

class ZVX_SCSI_EXPORT VsljazDrive : public VslHardDrive {
public:
    VsljazDrive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VsljazDrive() override;
    int EjectMedia(SENSE_AREA* sense);
    int IsWriteProtected(bool* protect, SENSE_AREA* sense);
};

// A logical volume of an array controller.
class ZVX_SCSI_EXPORT VslDiskArray : public VslHardDrive {
public:
    VslDiskArray(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun,
                 unsigned char type);
    ~VslDiskArray() override;
};

// A physical drive behind a CISS array controller: every command goes
// through the array miniport, to the address given (or, without one, to
// the address the miniport names for the drive's bus and target).
class ZVX_SCSI_EXPORT VslCissPhysicalDisk : public VslHardDrive {
public:
    VslCissPhysicalDisk(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun,
                        unsigned char type, unsigned char* ciss_address);
    ~VslCissPhysicalDisk() override;
};

// An MMC optical drive: configuration, mode pages, capacity, table of
// contents, load and eject, audio play, 2,048-byte block reads, speed,
// disc information and event status. Slots 16-40 follow the base's.
class ZVX_SCSI_EXPORT VslCDROM : public VslSCSI {
public:
    VslCDROM(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslCDROM() override;

    virtual int GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request,
                                 unsigned short feature, SENSE_AREA* sense);
    virtual int Inquiry(unsigned char* buffer, unsigned char length, bool evpd, unsigned char page, SENSE_AREA* sense);
    virtual int GetCapabilitiesPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int ModeSelect(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual uint32_t GetBlockSize(SENSE_AREA* sense);
    // The number of blocks (READ CAPACITY's last address + 1), 0 when it fails.
    virtual uint32_t GetTotalBlocks(SENSE_AREA* sense);
    virtual int ReadTableOfContents(unsigned char* buffer, unsigned short length, unsigned char format,
                                    unsigned char number, SENSE_AREA* sense);
    virtual int RequestSense(unsigned char* buffer, unsigned char length, SENSE_AREA* sense);
    virtual int Erase10(uint32_t lba, unsigned short count, unsigned char byte1, SENSE_AREA* sense);
    // MODE SENSE(10); pc 0 current, 1 changeable, 2 default, 3 saved.
    virtual int ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd,
                          unsigned char pc, SENSE_AREA* sense);
    virtual int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense);
    virtual int EjectMedia(SENSE_AREA* sense);
    virtual int LoadMedia(SENSE_AREA* sense);
    virtual int SpinUp(SENSE_AREA* sense);
    virtual int SpinDown(SENSE_AREA* sense);
    virtual int StopPlay(SENSE_AREA* sense);
    virtual int PausePlay(SENSE_AREA* sense);
    virtual int ResumePlay(SENSE_AREA* sense);
    virtual int PlayAudio(uint32_t lba, unsigned short count, SENSE_AREA* sense);
    // The start of the track from the table of contents; 0 on failure.
    virtual int GetAudioTrackLBA(unsigned char track, uint32_t* lba, SENSE_AREA* sense);
    // READ(10) of count 2,048-byte blocks; length must hold them.
    virtual int ReadBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int SetCDSpeed(unsigned char* buffer, unsigned short length, unsigned char speed, SENSE_AREA* sense);
    virtual int ReadDVDBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                              SENSE_AREA* sense);
    virtual int ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    // Asynchronous form: the polled bit stays clear.
    virtual int GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                           SENSE_AREA* sense);
};

class ZVX_SCSI_EXPORT VslDVDROM : public VslCDROM {
public:
    VslDVDROM(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslDVDROM() override;
    int ReadDVDStructure(unsigned char* buffer, unsigned short length, unsigned char format, unsigned char layer,
                         SENSE_AREA* sense);
};

// The CD half of a PD/CD drive seen through its optical-memory half.
class ZVX_SCSI_EXPORT VslPDCDROM : public VslCDROM {
public:
    VslPDCDROM(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslPDCDROM() override;
    // READ(10) of the PD medium's 512-byte blocks; length must hold them.
    int ReadBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense) override;
    int VerifyBlocks(uint32_t lba, unsigned short count, SENSE_AREA* sense);
    int WriteBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    int IsWriteProtected(bool* protect, SENSE_AREA* sense);
};

// Disc and last-session status of READ DISC INFORMATION byte 2.
enum DiscStatus : int32_t { kDiscEmpty = 0, kDiscIncomplete = 1, kDiscComplete = 2, kDiscOther = 3 };
enum SessionStatus : int32_t { kSessionEmpty = 0, kSessionIncomplete = 1, kSessionReserved = 2, kSessionComplete = 3 };

// The recorders. Each keeps its own slot order after slot 40; the getters
// leave their failure value (0, all ones, 2 or 3) unless the command
// completes.
class ZVX_SCSI_EXPORT VslCDRWM : public VslCDROM {
public:
    VslCDRWM(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslCDRWM() override;
    int ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) override;
    int GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                   SENSE_AREA* sense) override;
    // Slots 41-52.
    virtual int WriteBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int Blank(unsigned char byte1, uint32_t address, SENSE_AREA* sense);
    virtual int IsDiscErasable(bool* erasable, SENSE_AREA* sense);
    virtual int GetLastSessionStatus(SessionStatus* status, SENSE_AREA* sense);
    virtual int GetDiscStatus(DiscStatus* status, SENSE_AREA* sense);
    virtual int GetLastTrackInLastSession(unsigned char* track, SENSE_AREA* sense);
    virtual int GetTracksNextWritableAddress(uint32_t track, uint32_t* address, SENSE_AREA* sense);
    virtual int GetTracksFreeBlocks(uint32_t track, uint32_t* blocks, SENSE_AREA* sense);
    virtual int GetTracksStartAddress(uint32_t track, uint32_t* address, SENSE_AREA* sense);
    virtual int ReadTrackInformation(unsigned char track, unsigned char* buffer, unsigned short length,
                                     SENSE_AREA* sense);
    virtual int GetWriteParametersPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int SynchronizeCache(uint32_t lba, unsigned short count, SENSE_AREA* sense);
};

class ZVX_SCSI_EXPORT VslCombo : public VslCDRWM {
public:
    VslCombo(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslCombo() override;
    int SetCDSpeed(unsigned char* buffer, unsigned short length, unsigned char speed, SENSE_AREA* sense) override;
    int ReadDVDStructure(unsigned char* buffer, unsigned short length, unsigned char format, unsigned char layer,
                         SENSE_AREA* sense);
};

class ZVX_SCSI_EXPORT VslDVDRWM : public VslDVDROM {
public:
    VslDVDRWM(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslDVDRWM() override;
    int ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd, unsigned char pc,
                  SENSE_AREA* sense) override;
    int ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) override;
    int GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                   SENSE_AREA* sense) override;
    // Slots 41-52. Writes wait up to 30 minutes.
    virtual int WriteBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int Blank(unsigned char byte1, uint32_t address, SENSE_AREA* sense);
    virtual int IsDiscErasable(bool* erasable, SENSE_AREA* sense);
    virtual int GetLastSessionStatus(SessionStatus* status, SENSE_AREA* sense);
    virtual int GetDiscStatus(DiscStatus* status, SENSE_AREA* sense);
    virtual int GetLastTrackInLastSession(unsigned char* track, SENSE_AREA* sense);
    virtual int GetTracksNextWritableAddress(uint32_t track, uint32_t* address, SENSE_AREA* sense);
    virtual int GetTracksFreeBlocks(uint32_t track, uint32_t* blocks, SENSE_AREA* sense);
    virtual int GetTracksStartAddress(uint32_t track, uint32_t* address, SENSE_AREA* sense);
    virtual int ReadTrackInformation(unsigned char track, unsigned char* buffer, unsigned short length,
                                     SENSE_AREA* sense);
    virtual int GetWriteParametersPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int SynchronizeCache(uint32_t lba, unsigned short count, SENSE_AREA* sense);
};

class ZVX_SCSI_EXPORT VslDVDPLUSR : public VslCDROM {
public:
    VslDVDPLUSR(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslDVDPLUSR() override;
    int GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request, unsigned short feature,
                         SENSE_AREA* sense) override;
    int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense) override;
    int ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) override;
    int GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                   SENSE_AREA* sense) override;
    // Slots 41-54. Writes force unit access.
    virtual int WriteBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int Blank(unsigned char byte1, uint32_t address, SENSE_AREA* sense);
    virtual int IsDiscErasable(bool* erasable, SENSE_AREA* sense);
    virtual int GetLastSessionStatus(SessionStatus* status, SENSE_AREA* sense);
    virtual int GetDiscStatus(DiscStatus* status, SENSE_AREA* sense);
    virtual int GetLastTrackInLastSession(unsigned char* track, SENSE_AREA* sense);
    // The track information itself, len bytes into the buffer; no address.
    virtual int GetTracksNextWritableAddress(unsigned char* buffer, unsigned short length, uint32_t track,
                                             SENSE_AREA* sense);
    virtual int GetTracksFreeBlocks(uint32_t track, uint32_t* blocks, SENSE_AREA* sense);
    virtual int GetTracksStartAddress(uint32_t track, uint32_t* address, SENSE_AREA* sense);
    virtual int ReadTrackInformation(unsigned char track, unsigned char* buffer, unsigned short length,
                                     SENSE_AREA* sense);
    virtual int GetWriteParametersPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int SynchronizeCache(uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int GetFirstAndLastTrackInLastSession(unsigned short* first, unsigned short* last, SENSE_AREA* sense);
    virtual int CloseTrackSession(unsigned char function, unsigned short number, SENSE_AREA* sense);

    int ReadDVDStructure(unsigned char* buffer, unsigned short length, unsigned char format, unsigned char layer,
                         SENSE_AREA* sense);
    // FORMAT UNIT of a DVD+RW disc: one full-format descriptor.
    int FmtUntDVD_PLUS_RW(unsigned char byte1, bool cmplist, bool fmtdata, unsigned short interleave,
                          SENSE_AREA* sense);
    // The background format status (disc information byte 7, bits 0-1).
    int GetMediaBGFormat(unsigned char* status, SENSE_AREA* sense);
};

class ZVX_SCSI_EXPORT VslDVDRW : public VslCDROM {
public:
    VslDVDRW(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslDVDRW() override;
    int GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request, unsigned short feature,
                         SENSE_AREA* sense) override;
    int ModeSelect(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) override;
    int ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool dbd, unsigned char pc,
                  SENSE_AREA* sense) override;
    int ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense) override;
    int GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                   SENSE_AREA* sense) override;
    // Slots 41-56.
    virtual int WriteBlocks(unsigned char* buffer, int length, uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int Blank(unsigned char byte1, uint32_t address, SENSE_AREA* sense);
    virtual int IsDiscErasable(bool* erasable, SENSE_AREA* sense);
    virtual int GetLastSessionStatus(SessionStatus* status, SENSE_AREA* sense);
    virtual int GetDiscStatus(DiscStatus* status, SENSE_AREA* sense);
    // Always of track 1, whatever track is named.
    virtual int GetTracksNextWritableAddress(uint32_t track, uint32_t* address, SENSE_AREA* sense);
    virtual int GetTracksFreeBlocks(uint32_t track, uint32_t* blocks, SENSE_AREA* sense);
    virtual int GetTracksStartAddress(uint32_t track, uint32_t* address, SENSE_AREA* sense);
    virtual int ReadTrackInformation(unsigned char track, unsigned char* buffer, unsigned short length,
                                     SENSE_AREA* sense);
    virtual int GetWriteParametersPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int SynchronizeCache(uint32_t lba, unsigned short count, SENSE_AREA* sense);
    virtual int ReserveTrackRZone(uint32_t value, uint32_t* result, SENSE_AREA* sense);
    virtual int CloseTrackSession(unsigned char function, unsigned short number, SENSE_AREA* sense);
    virtual int GetFirstTrackInLastSession(unsigned short* track, SENSE_AREA* sense);
    virtual int GetLastTrackInLastSession(unsigned short* track, SENSE_AREA* sense);
    virtual int GetFirstAndLastTrackInLastSession(unsigned short* first, unsigned short* last, SENSE_AREA* sense);
};

// A CISS array controller, commanded through the array miniport at its own
// address (byte 3 C0h, target in byte 6, bus in byte 7). Each command opens
// the adapter's port and fails (null or false) on a port that is not the
// array miniport's.
class ZVX_SCSI_EXPORT VslArrayController : public VslSCSI {
public:
    VslArrayController(unsigned char adapter, unsigned char target, unsigned char lun);
    ~VslArrayController() override;
    // The first 512 bytes of the cache and battery information, kept in
    // the object; null on failure.
    unsigned char* GetCacheInfo();
    // The first 512 bytes of the identify-controller data, in one area
    // shared by every object (the next call overwrites it); null on failure.
    unsigned char* GetControllerInfo();
    // Blinks (true) or stops the backplane drive LEDs.
    bool BlinkBackPlaneLEDS(bool blink);

private:
    bool ControllerCommand(unsigned char opcode, unsigned char function, bool data_in, unsigned char* data);
    unsigned char cache_info_[512] = {};
};

// A sequential-access (tape) drive. Its commands take the direct path, but
// ReadBlocks, which the tape read test repeats on the buffered one.
class ZVX_SCSI_EXPORT VslTapeDrive : public VslSCSI {
public:
    VslTapeDrive(unsigned char adapter, unsigned char bus, unsigned char target, unsigned char lun,
                 unsigned char type);
    VslTapeDrive(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslTapeDrive() override;

    // READ(6) and WRITE(6) of count fixed-length blocks.
    int ReadFixedBlocks(unsigned char* buffer, int length, unsigned long count, SENSE_AREA* sense);
    int WriteFixedBlocks(unsigned char* buffer, unsigned long length, unsigned long count, SENSE_AREA* sense);
    int ReadBuffer(unsigned char* buffer, unsigned long length, unsigned char mode, unsigned long offset,
                   unsigned char id, SENSE_AREA* sense);
    // Also the tape's firmware download.
    int WriteBuffer(unsigned char* buffer, unsigned long length, unsigned char mode, unsigned long offset,
                    unsigned char id, SENSE_AREA* sense);
    int Rewind(SENSE_AREA* sense);
    int Load(SENSE_AREA* sense);
    int Unload(SENSE_AREA* sense);
    int Locate(unsigned long block, bool change_partition, unsigned char partition, SENSE_AREA* sense);
    // The block length of the mode parameters' block descriptor (0:
    // variable blocks), by MODE SENSE(6) and MODE SELECT(6).
    int GetBlockLength(unsigned long* length, SENSE_AREA* sense);
    int SetBlockLength(unsigned long length, SENSE_AREA* sense);
    // MODE SENSE(10) of the data compression page, block descriptors off.
    int GetCompressionPage(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    // *flags = INQUIRY byte 7, 0 when the command failed.
    int GetTransferInfo(unsigned char* flags);
    // count 512-byte blocks from the current position; length must hold them.
    int ReadBlocks(unsigned char* buffer, int length, unsigned long address, unsigned short count, SENSE_AREA* sense);

private:
    int Direct(const unsigned char* cdb, unsigned char cdb_length, unsigned char flags, unsigned char* buffer,
               uint32_t length, SENSE_AREA* sense, uint32_t timeout_seconds);
};

// A medium changer: element status, initialisation and moves through its
// medium transport.
class ZVX_SCSI_EXPORT VslMediaChanger : public VslSCSI {
public:
    VslMediaChanger(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslMediaChanger() override;

    int InitElementStatus(SENSE_AREA* sense);
    // type: 0 all, 1 transport, 2 storage, 3 import/export, 4 data transfer;
    // dvcid asks for the device identifiers of the data transfer elements.
    int ReadElementStatus(unsigned char* buffer, unsigned long length, unsigned char type, unsigned short start,
                          unsigned short count, bool voltag, SENSE_AREA* sense, bool dvcid = false);
    int MoveMedium(unsigned short source, unsigned short destination, SENSE_AREA* sense);
    unsigned short GetTransportElement() const { return transport_; }
    void SetTransportElement(unsigned short address) { transport_ = address; }

private:
    unsigned short transport_ = 0;
};

// The Fibre Channel tape controller: every READ and WRITE BUFFER carries
// the controller signature, and its identity comes from a vendor READ
// BUFFER rather than INQUIRY.
class ZVX_SCSI_EXPORT VslKORV : public VslSCSI {
public:
    VslKORV(unsigned char adapter, unsigned char target, unsigned char lun, unsigned char type);
    ~VslKORV() override;

    // The identity read; a reply without the signature is status 4.
    int TestUnitReady(SENSE_AREA* sense) override;
    char* GetModelString() override;
    char* GetVendorString() override;
    char* GetFirmwareString() override;

    int ReadBuffer(unsigned char* buffer, unsigned short length, unsigned char mode, unsigned char id,
                   SENSE_AREA* sense);
    // The firmware image download (mode 1).
    int WriteBuffer(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);

private:
    int Identity(unsigned char reply[36], SENSE_AREA* sense);
    char korv_vendor_[8] = {};
    char korv_model_[5] = {};
    char korv_firmware_[7] = {};
};
