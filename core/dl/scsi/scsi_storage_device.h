// The device base of every unit the module tests: its SCSI address, its
// media geometry, the inventory lines, configuration items and tree nodes
// all kinds share, the module's state and the device's table of tests, and
// the table of storage operations the tests call. A kind overrides the
// operations its unit supports; every other one answers "not supported"
// (status 4, ASC 22h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dl_framework.h"
#include "scsi_state.h"
#include "zvx_scsi.h"

namespace scsimod {

constexpr uint32_t kStorageCategory = 16;
constexpr size_t kStorageText = 80;

// Device type codes of the tests' media checks.
enum : int16_t {
    kDeviceDisk = 0,
    kDeviceTape = 1,
    kDeviceBackplane = 3,
    kDeviceOptical = 5,
    kDevicePdOptical = 7,
    kDeviceChanger = 8,
    kDeviceTapeController = 11,
    kDeviceZip = 12,
    kDeviceJaz = 13,
};

// Passed to the retrying block operations.
struct RetryRecord {
    uint8_t allowed;        // retries allowed
    uint8_t made;           // out: retries made
    uint8_t passed;         // out: the last retry succeeded
    uint8_t pass_on_retry;  // a passing retry passes the transfer
    uint8_t advance;        // a failing retry moves on through the span
};
static_assert(sizeof(RetryRecord) == 5);

// The byte every pattern-writing test (and the slot check) writes unless
// told otherwise.
constexpr uint8_t kDefaultPattern = 0xAA;

// The additional sense code and qualifier as one value, the code in the
// high byte.
inline uint16_t SenseValue(const SENSE_AREA& s) { return static_cast<uint16_t>(s.asc << 8 | s.ascq); }
// The unit answered that it holds no medium.
inline bool NoMedium(const SENSE_AREA& s) { return SenseValue(s) == 0x3A00 || SenseValue(s) == 0xAA00; }

// Whether a command object reached its unit, one made elsewhere among them.
bool UnitReady(const VslSCSI& unit);
// A command object of class T that says whether it reached its unit.
template <class T>
class BoundUnit : public T {
public:
    using T::T;
    bool bound() const { return this->ready_ != 0; }
};
// The command object of class T made with the arguments, held as Held;
// *bound whether it reached its unit.
template <class T, class Held = T, class... Args>
std::unique_ptr<Held> MakeBound(bool* bound, Args... args) {
    auto unit = std::make_unique<BoundUnit<T>>(args...);
    *bound = unit->bound();
    return unit;
}

// Whether a command was refused without reaching the unit because the write
// gate does not let changes through to it.
inline bool RefusedByWriteGate(const SENSE_AREA& s) { return s.sense_key == 0 && s.asc == 0x55 && s.ascq == 0; }

}  // namespace scsimod

class StorageDevice : public DiagnosticDevice {
public:
    // The device's node of the test tree is made here; its tests, from the
    // table, when it is identified.
    StorageDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                  DiagnosticLibrary* library, int32_t parentRecordIndex, scsimod::ScsiState& state,
                  DLTestTable tests);
    ~StorageDevice() override;

    scsimod::ScsiState& State() const { return state_; }

    // Slots 3-34 of the operation table.
    virtual int GetConfiguration(unsigned char* buffer, unsigned short length, unsigned char request,
                                 unsigned short feature, SENSE_AREA* sense);
    virtual int ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* sense);
    virtual int ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span,
                                SENSE_AREA* sense, scsimod::RetryRecord* retry);
    virtual int VerifyBlocksRetry(uint32_t lba, unsigned short count, SENSE_AREA* sense, scsimod::RetryRecord* retry);
    virtual int ModeSense(unsigned char* buffer, unsigned short length, unsigned char page, bool flag,
                          unsigned char page_control, SENSE_AREA* sense);
    virtual int WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense);
    virtual int TestSlotReady(uint32_t wait_ms, SENSE_AREA* sense, plat::Window window);
    virtual int WriteBlocksRetry(unsigned char* buffer, int length, uint32_t lba, unsigned short count,
                                 SENSE_AREA* sense, scsimod::RetryRecord* retry);
    virtual int EjectMedia(SENSE_AREA* sense);
    virtual int LoadMedia(SENSE_AREA* sense);
    virtual int SpinUp(SENSE_AREA* sense);
    virtual int SpinDown(SENSE_AREA* sense);
    virtual int WriteBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                            unsigned char id, SENSE_AREA* sense);
    virtual int ReadBuffer(unsigned char* buffer, uint32_t length, unsigned char mode, uint32_t offset,
                           unsigned char id, SENSE_AREA* sense);
    virtual uint32_t GetBlockSize(SENSE_AREA* sense);
    virtual int GetSenseValues(SENSE_AREA* sense);
    virtual bool IsDVDMediaPresent();
    virtual int GetAudioTrackLBA(unsigned char track, uint32_t* lba, SENSE_AREA* sense);
    virtual int PlayAudio(uint32_t lba, uint32_t length, SENSE_AREA* sense);
    virtual bool IsTapeReady();
    virtual int StopPlay(SENSE_AREA* sense);
    virtual int PausePlay(SENSE_AREA* sense);
    virtual int ResumePlay(SENSE_AREA* sense);
    virtual bool IsCDDiscWritable();
    virtual bool IsDVDDiscWritable();
    virtual int IsWriteProtected(bool* protect, SENSE_AREA* sense);
    virtual int ReadDefectData(unsigned char* buffer, unsigned short length, unsigned char format, bool plist,
                               bool glist, SENSE_AREA* sense);
    virtual int ReadDiscInformation(unsigned char* buffer, unsigned short length, SENSE_AREA* sense);
    virtual int GetEventStatusNotification(unsigned char* buffer, unsigned short length, unsigned char type,
                                           SENSE_AREA* sense);
    virtual int FormatUnit(unsigned char a, unsigned char b, unsigned char c, unsigned char d, unsigned char e,
                           unsigned char f, SENSE_AREA* sense);
    virtual int FormatDVDPlusRW(unsigned char byte1, bool complete_list, bool format_data, unsigned short interleave,
                                SENSE_AREA* sense);
    virtual int Blank(unsigned char type, uint32_t lba, SENSE_AREA* sense);

    // Media geometry from the number of blocks (last address + 1); known
    // manufacturing test discs keep their data area.
    void SetMediaGeometry(uint32_t total, uint32_t block_size);
    uint32_t GetTotalBlocks() const { return total_blocks_; }
    uint32_t GetFirstDataBlock() const { return first_data_block_; }
    uint32_t GetLastDataBlock() const { return last_data_block_; }
    uint32_t GetMediaBlockSize() const { return block_size_; }

    uint8_t GetAdapter() const { return adapter_; }
    uint8_t GetTarget() const { return target_; }
    uint8_t GetLun() const { return lun_; }
    uint8_t GetBus() const { return bus_; }
    int16_t GetDeviceTypeCode() const { return device_type_; }
    void SetDeviceTypeCode(int16_t code) { device_type_ = code; }
    uint16_t GetErrorFamily() const { return error_family_; }
    void SetErrorFamily(uint16_t family) { error_family_ = family; }
    uint8_t NeedsMedia() const { return needs_media_; }
    void SetNeedsMedia(uint8_t v) { needs_media_ = v; }
    uint8_t ChecksMedia() const { return check_media_; }
    void SetCheckMedia(uint8_t v) { check_media_ = v; }
    bool IsPromptingAllowed() const { return prompting_allowed_ != 0; }
    // The keyword names the kind ("LS120", "TAPE").
    bool KeywordHas(const char* kind) const;

    // Configuration-verification items of the device's section.
    void SaveModel(const char* section, const char* model);
    void SaveFirmware(const char* section, const char* firmware);
    void SaveModelFirmware(const char* section);
    void SaveType(const char* section, uint32_t string_id);
    void SaveController(const char* section, uint32_t string_id);
    void SaveControllerPosition(const char* section);
    void SaveScsiDeviceId(const char* section);

    // Inventory lines.
    void AddModelHeading(uint32_t kind_id, uint32_t mask, const char* description);
    void AddFirmwareInspectItem(uint32_t mask, const char* revision);
    void AddSerialInspectItem(uint32_t mask, const char* serial);
    void AddAddressInspectItems(uint32_t mask, bool detail);
    void AddAnsiVersionItem(uint32_t mask, bool detail, unsigned char version);
    void AddRemovableItem(uint32_t mask, bool detail, unsigned char bit);
    void AddBlockSizeItem(uint32_t mask, bool detail, uint32_t size);
    void AddTransferInfoItems(uint32_t mask, bool detail, unsigned char flags);
    void AddErrorRecoveryItems(uint32_t mask, bool detail, const unsigned char* page);

    // Information nodes under the device's node.
    int32_t AddNode(uint32_t name_id, const char* value);
    void AddFirmwareNode(const char* revision);
    void AddSerialNode(const char* serial);
    void AddAddressNodes();
    void AddAccessWarningNodes();

protected:
    DLTestTable TestTable() const { return tests_; }
    // The default of a slot without an override.
    static int NotSupported(SENSE_AREA* sense);
    using UnitCommand = std::function<int(SENSE_AREA*)>;
    // The wait loop: the ready check until it passes or the time-out has
    // run out, sleeping the interval after every try; the last status.
    static int WaitLoop(const UnitCommand& ready, uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense);
    // Request 6 of a drive: the base shut-down, the drive spun down, then a
    // pause of at most 10 s that ends as soon as the ready check says the
    // unit has stopped (no pause after a stop that failed); true when the
    // spin-down succeeded.
    bool SpinDownForShutdown(DLRequest* request, DLReply* reply, const UnitCommand& ready);
    // The retry scheme of transfers: the first attempt with the sense area,
    // the allowed retries without; the first status counts on the factory
    // line without pass-on-retry, the last one otherwise. A write the gate
    // refused reached nothing and is not tried again.
    int RetriedTransfer(const UnitCommand& transfer, SENSE_AREA* sense, scsimod::RetryRecord* retry, bool write) const;
    void SetAddress(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t bus);
    std::string ModuleText(uint32_t id) const;

    uint8_t adapter_ = 0;
    uint8_t target_ = 0;
    uint8_t lun_ = 0;
    int16_t device_type_ = 0;
    uint16_t error_family_ = 0;
    uint8_t needs_media_ = 1;
    uint8_t check_media_ = 1;
    uint32_t total_blocks_ = 0;
    uint32_t first_data_block_ = 0;
    uint32_t last_data_block_ = 0;
    uint32_t block_size_ = 0;
    uint8_t prompting_allowed_ = 0;
    uint8_t bus_ = 0;
    uint8_t model_saved_ = 0;
    uint8_t firmware_saved_ = 0;
    char model_[scsimod::kStorageText] = {};
    char firmware_[scsimod::kStorageText] = {};

private:
    scsimod::ScsiState& state_;
    DLTestTable tests_;
};
