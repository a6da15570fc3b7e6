/*
 * Supplies what the storage devices have in common: refusing defaults for the drive commands, the
 * retry and wait loops, the media geometry, and the text written to the inspect report, the
 * outline tree and the configuration items. Commands that are passed in as callables are repeated
 * by WaitLoop and RetriedTransfer, which leave the actual transfer to the caller. The address set
 * by SetAddress feeds the address lines and the position items, so it has to be in place before
 * they are written. Model and firmware are remembered so that a combined item can be saved once
 * both are known.
 */
#include "scsi_storage_device.h"

#include <cstdio>
#include <cstring>

#include "dl_text.h"
#include "platform/clock.h"
#include "zvx_eng.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr uint32_t kIndent = 2;
constexpr uint8_t kAscNotSupported = 0x22;
constexpr uint32_t kSpinDownSettleMs = 10000;
constexpr uint32_t kSpinDownPollMs = 100;

// String ids of the shared lines and nodes.
enum : uint32_t {
    kSerialNumberText = 2040,
    kFirmwareRevisionText = 2041,
    kAccessWarning1 = 2098,
    kAccessWarning2 = 2099,
    kAccessWarning3 = 2100,
    kDriveErrorText = 2101,
    kAdapterText = 2922,
    kTargetText = 2923,
    kLunText = 2924,
    kAnsiVersionText = 2932,
    kRemovableText = 2933,
    kBytesPerBlockText = 2934,
    kYesText = 2936,
    kNoText = 2937,
    kSupportedText = 2945,
    kNotSupportedText = 2946,
    kBusText = 2968,
};

// Manufacturing test discs: the last block address READ CAPACITY reports
// and their data area.
struct TestDisc {
    uint32_t reported, first, last;
};
// The first column is compared with the block count less one, so the first row applies to a disc
// of 329079 blocks.
constexpr TestDisc kTestDiscs[] = {
    {329078, 30, 325661}, {240661, 43, 221226}, {259839, 43, 221226}, {2201719, 858, 2138969}};

std::string decimal(uint32_t v) { return std::to_string(v); }

// Reads the ready flag of any unit object through a member of the base.
struct ReadyFlag : VslSCSI {
    // Naming the field through the derived struct gives access to it, while the member pointer
    // keeps the base's type, so it works on any VslSCSI without a cast.
    static bool of(const VslSCSI& unit) { return unit.*(&ReadyFlag::ready_) != 0; }
};

}  // namespace

bool scsimod::UnitReady(const VslSCSI& unit) { return ReadyFlag::of(unit); }

StorageDevice::StorageDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                             DiagnosticLibrary* library, int32_t parentRecordIndex, ScsiState& state,
                             DLTestTable tests)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parentRecordIndex),
      state_(state),
      tests_(tests) {
    // Also decides what RetriedTransfer returns: with prompting off, a retry that passes does not
    // hide the first failure unless the record asks for that.
    prompting_allowed_ = GetTestingInterface() ? 0 : 1;
    AddOutlineNode(kStorageCategory);
}

StorageDevice::~StorageDevice() = default;

int StorageDevice::NotSupported(SENSE_AREA* sense) {
    // The sense area is optional. When there is one it is overwritten whole, so nothing from an
    // earlier command is left in it.
    if (sense) *sense = SENSE_AREA{0, kAscNotSupported, 0, {0, 0, 0}, 0};
    return ZVX_SCSI_ERROR;
}

int StorageDevice::WaitLoop(const UnitCommand& ready, uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) {
    const uint64_t start = plat::tick_count64();
    int status;
    do {
        // The command is sent at least once, and the pause follows even a try that passed. With a
        // timeout of 0 and an interval of 500 there is one try and a 500 ms sleep. An interval of
        // 0 polls without a pause.
        status = ready(sense);
        if (interval_ms) plat::sleep_ms(interval_ms);
    } while (status != ZVX_SCSI_DONE && plat::tick_count64() < start + timeout_ms);
    return status;
}

int StorageDevice::RetriedTransfer(const UnitCommand& transfer, SENSE_AREA* sense, scsimod::RetryRecord* retry,
                                   bool write) const {
    scsimod::RetryRecord none{};
    scsimod::RetryRecord& r = retry ? *retry : none;
    const int first = transfer(sense);
    int last = first;
    r.made = 0;
    // A write stopped by the gate would be stopped again, so it gets no retries. This can be
    // recognised only when the caller passes a sense area.
    const bool refused = write && first != ZVX_SCSI_DONE && sense && scsimod::RefusedByWriteGate(*sense);
    for (uint8_t left = refused ? 0 : r.allowed; last != ZVX_SCSI_DONE && left > 0; --left) {
        // Retries get no sense area, so the caller keeps the sense of the first failure even when
        // a later try passes.
        last = transfer(nullptr);
        ++r.made;
        r.passed = last == ZVX_SCSI_DONE ? 1 : 0;
    }
    // Take 3 allowed retries, a failing first try and a pass on the second retry: made is 2 and
    // passed is 1. With prompting allowed, or pass_on_retry set, the caller gets the pass;
    // otherwise it gets the first failure.
    return !IsPromptingAllowed() && !r.pass_on_retry ? first : last;
}

bool StorageDevice::KeywordHas(const char* kind) const { return std::strstr(GetKeyword(), kind) != nullptr; }

void StorageDevice::SetAddress(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t bus) {
    adapter_ = adapter;
    target_ = target;
    lun_ = lun;
    bus_ = bus;
}

std::string StorageDevice::ModuleText(uint32_t id) const {
    // Zeroed first, so if the load writes nothing the result is an empty string.
    char text[256] = {};
    GetLibrary()->LoadModuleString(id, text, sizeof text);
    return text;
}

// These defaults write nothing but the sense area. A data buffer keeps its old content, so a
// caller must look at the status before using it.
int StorageDevice::GetConfiguration(unsigned char*, unsigned short, unsigned char, unsigned short, SENSE_AREA* s) {
    return NotSupported(s);
}
int StorageDevice::ReadCapacity(MEDIA_PARAMETERS* media, SENSE_AREA* s) {
    // Cleared so that a caller never sees the capacity of an earlier medium beside the error.
    if (media) *media = MEDIA_PARAMETERS{};
    return NotSupported(s);
}
// The retry record is not touched here, so its counts mean nothing after a refusal.
int StorageDevice::ReadBlocksRetry(unsigned char*, uint32_t, unsigned short, uint32_t, SENSE_AREA* s, RetryRecord*) {
    return NotSupported(s);
}
int StorageDevice::VerifyBlocksRetry(uint32_t, unsigned short, SENSE_AREA* s, RetryRecord*) { return NotSupported(s); }
int StorageDevice::ModeSense(unsigned char*, unsigned short, unsigned char, bool, unsigned char, SENSE_AREA* s) {
    return NotSupported(s);
}
bool StorageDevice::SpinDownForShutdown(DLRequest* request, DLReply* reply, const UnitCommand& ready) {
    DiagnosticDevice::Shutdown(request, reply);
    SENSE_AREA sense{};
    // A unit that refuses the stop is not polled; the caller learns of it from the false.
    if (SpinDown(&sense) != ZVX_SCSI_DONE) return false;
    // The stop is sent without the immediate bit, so most units answer it
    // only once stopped; the pause covers those that answer early. A unit
    // that says "not ready" has stopped.
    for (uint32_t waited = 0; waited < kSpinDownSettleMs; waited += kSpinDownPollMs) {
        // Each round has its own sense area, since a failing probe is the expected end and not an
        // error to pass on. At 100 ms a round there are at most 100 probes, and the time they take
        // themselves comes on top of the 10 seconds.
        SENSE_AREA probe{};
        if (ready(&probe) != ZVX_SCSI_DONE) break;
        plat::sleep_ms(kSpinDownPollMs);
    }
    // Running out of time is no failure: true means that the stop command was accepted, not that
    // the unit was seen to stop.
    return true;
}

int StorageDevice::WaitUntilReady(uint32_t, uint32_t, SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::TestSlotReady(uint32_t, SENSE_AREA* s, plat::Window) { return NotSupported(s); }
int StorageDevice::WriteBlocksRetry(unsigned char*, int, uint32_t, unsigned short, SENSE_AREA* s, RetryRecord*) {
    return NotSupported(s);
}
int StorageDevice::EjectMedia(SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::LoadMedia(SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::SpinUp(SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::SpinDown(SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::WriteBuffer(unsigned char*, uint32_t, unsigned char, uint32_t, unsigned char, SENSE_AREA* s) {
    return NotSupported(s);
}
int StorageDevice::ReadBuffer(unsigned char*, uint32_t, unsigned char, uint32_t, unsigned char, SENSE_AREA* s) {
    return NotSupported(s);
}
// The refusal shows as a size of 0, so a caller must test for it before dividing by the result.
uint32_t StorageDevice::GetBlockSize(SENSE_AREA* s) {
    NotSupported(s);
    return 0;
}
int StorageDevice::GetSenseValues(SENSE_AREA* s) { return NotSupported(s); }
// The yes-or-no queries have no sense area, so false covers both a medium that is absent and a
// device that cannot tell.
bool StorageDevice::IsDVDMediaPresent() { return false; }
int StorageDevice::GetAudioTrackLBA(unsigned char, uint32_t*, SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::PlayAudio(uint32_t, uint32_t, SENSE_AREA* s) { return NotSupported(s); }
bool StorageDevice::IsTapeReady() { return false; }
int StorageDevice::StopPlay(SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::PausePlay(SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::ResumePlay(SENSE_AREA* s) { return NotSupported(s); }
bool StorageDevice::IsCDDiscWritable() { return false; }
bool StorageDevice::IsDVDDiscWritable() { return false; }
int StorageDevice::IsWriteProtected(bool* protect, SENSE_AREA* s) {
    // Set along with an error status, so this false is a default and not a finding about the
    // medium.
    if (protect) *protect = false;
    return NotSupported(s);
}
int StorageDevice::ReadDefectData(unsigned char*, unsigned short, unsigned char, bool, bool, SENSE_AREA* s) {
    return NotSupported(s);
}
int StorageDevice::ReadDiscInformation(unsigned char*, unsigned short, SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::GetEventStatusNotification(unsigned char*, unsigned short, unsigned char, SENSE_AREA* s) {
    return NotSupported(s);
}
int StorageDevice::FormatUnit(unsigned char, unsigned char, unsigned char, unsigned char, unsigned char, unsigned char,
                              SENSE_AREA* s) {
    return NotSupported(s);
}
int StorageDevice::FormatDVDPlusRW(unsigned char, bool, bool, unsigned short, SENSE_AREA* s) { return NotSupported(s); }
int StorageDevice::Blank(unsigned char, uint32_t, SENSE_AREA* s) { return NotSupported(s); }

// Sets the block size and the range of blocks that hold data. Optical units are looked up in the
// test disc table first, PD optical ones only with blocks larger than 512 bytes; everything else
// gets the full range from block 0.
void StorageDevice::SetMediaGeometry(uint32_t total, uint32_t block_size) {
    block_size_ = block_size;
    if (device_type_ == kDeviceOptical || (device_type_ == kDevicePdOptical && block_size > 512)) {
        for (const TestDisc& d : kTestDiscs)
            if (total && d.reported == total - 1) {
                first_data_block_ = d.first;
                last_data_block_ = d.last;
                // Counted from block 0 and not from the first data block: a disc of 329079 blocks
                // gets the range 30 to 325661 and a total of 325662.
                total_blocks_ = d.last + 1;
                return;
            }
    }
    first_data_block_ = 0;
    // With a total of 0 the last block is 0 as well, just as on a medium of one block; only
    // total_blocks_ tells the two apart.
    last_data_block_ = total ? total - 1 : 0;
    total_blocks_ = total;
}

void StorageDevice::SaveModel(const char* section, const char* model) {
    SaveCfgVerificationItemEx(section, "Model", model);
    if (std::strstr(model, "U320")) SaveCfgVerificationItemEx(section, "Speed", "U320");
    dlfw::copy_text(model_, sizeof model_, model);
    model_saved_ = 1;
    // Called from here and from SaveFirmware, so the model and the firmware may arrive in either
    // order and the second one writes the combined item.
    SaveModelFirmware(section);
}

void StorageDevice::SaveFirmware(const char* section, const char* firmware) {
    SaveCfgVerificationItemEx(section, "Firmware", firmware);
    dlfw::copy_text(firmware_, sizeof firmware_, firmware);
    firmware_saved_ = 1;
    SaveModelFirmware(section);
}

void StorageDevice::SaveModelFirmware(const char* section) {
    if (!model_saved_ || !firmware_saved_) return;
    // Room for two texts, the slash and the terminator; snprintf cuts off whatever goes beyond
    // that.
    char both[2 * kStorageText + 2];
    std::snprintf(both, sizeof both, "%s/%s", model_, firmware_);
    SaveCfgVerificationItemEx(section, "ModelFirmware", both);
}

void StorageDevice::SaveType(const char* section, uint32_t string_id) {
    // Cut to one character less than kStorageText, which leaves room for a terminator in a field
    // of that size.
    SaveCfgVerificationItemEx(section, "Type", ModuleText(string_id).substr(0, kStorageText - 1).c_str());
}

void StorageDevice::SaveController(const char* section, uint32_t string_id) {
    SaveCfgVerificationItemEx(section, "Controller", ModuleText(string_id).c_str());
}

void StorageDevice::SaveControllerPosition(const char* section) {
    // Only the lowest bit counts: adapters 0 and 2 both give Primary, and target 3 gives Slave.
    SaveCfgVerificationItemEx(section, "Controller", (adapter_ & 1) ? "Secondary" : "Primary");
    SaveCfgVerificationItemEx(section, "Position", (target_ & 1) ? "Slave" : "Master");
}

void StorageDevice::SaveScsiDeviceId(const char* section) {
    SaveCfgVerificationItemEx(section, "ScsiDeviceId", decimal(target_).c_str());
}

void StorageDevice::AddModelHeading(uint32_t kind_id, uint32_t mask, const char* description) {
    std::string heading = description;
    if (kind_id) heading += " " + ModuleText(kind_id);
    GetLibrary()->AddInspectHeadingText(mask, false, heading.c_str(), 0);
}

void StorageDevice::AddFirmwareInspectItem(uint32_t mask, const char* revision) {
    // A null or empty revision adds no line at all, so the report shows no label without a value.
    if (revision && *revision) GetLibrary()->AddInspectItemIdText(mask, false, kFirmwareRevisionText, revision, kIndent);
}

void StorageDevice::AddSerialInspectItem(uint32_t mask, const char* serial) {
    if (serial && *serial) GetLibrary()->AddInspectItemIdText(mask, false, kSerialNumberText, serial, kIndent);
}

// The bus is left out here, though AddAddressNodes does show it in the outline.
void StorageDevice::AddAddressInspectItems(uint32_t mask, bool detail) {
    GetLibrary()->AddInspectItemIdText(mask, detail, kAdapterText, decimal(adapter_).c_str(), kIndent);
    GetLibrary()->AddInspectItemIdText(mask, detail, kTargetText, decimal(target_).c_str(), kIndent);
    GetLibrary()->AddInspectItemIdText(mask, detail, kLunText, decimal(lun_).c_str(), kIndent);
}

void StorageDevice::AddAnsiVersionItem(uint32_t mask, bool detail, unsigned char version) {
    // A version of 0 is taken as none given and adds no line; 2 is shown as SCSI-2.
    if (!version) return;
    char text[16];
    std::snprintf(text, sizeof text, "SCSI-%d", version);
    GetLibrary()->AddInspectItemIdText(mask, detail, kAnsiVersionText, text, kIndent);
}

void StorageDevice::AddRemovableItem(uint32_t mask, bool detail, unsigned char bit) {
    GetLibrary()->AddInspectItemIds(mask, detail, kRemovableText, bit ? kYesText : kNoText, kIndent);
}

void StorageDevice::AddBlockSizeItem(uint32_t mask, bool detail, uint32_t size) {
    GetLibrary()->AddInspectItemIdText(mask, detail, kBytesPerBlockText, decimal(size).c_str(), kIndent);
}

// Every line is listed whether its bit is set or not. Flags of 0x12 have bits 4 and 1 set, so
// synchronous transfer and command queuing read as supported and the other five as not supported.
// Bit 2 has no line.
void StorageDevice::AddTransferInfoItems(uint32_t mask, bool detail, unsigned char flags) {
    static const struct {
        const char* label;
        int bit;
    } kLines[] = {{"Relative Addressing", 7}, {"32-Bit Data Transfer", 6}, {"16-Bit Data Transfer", 5},
                  {"Synchronous Data Transfer", 4}, {"Linked Commands", 3}, {"Tagged Command Queuing", 1},
                  {"Soft Reset", 0}};
    for (const auto& l : kLines)
        GetLibrary()->AddInspectItemTextId(mask, detail, l.label,
                                           (flags >> l.bit) & 1 ? kSupportedText : kNotSupportedText, kIndent);
}

void StorageDevice::AddErrorRecoveryItems(uint32_t mask, bool detail, const unsigned char* page) {
    // The offset fits a four-byte mode header with no block descriptor after it, and the buffer
    // must hold at least seven bytes. A value of 0xC0 answers yes to both reallocation lines and
    // no to the rest.
    const unsigned char b = page[6];  // past the mode header and the page's own two bytes
    static const struct {
        const char* label;
        int bit;
    } kLines[] = {{"Reallocate On Write Error", 7}, {"Reallocate On Read Error", 6},
                  {"Transfer Unrecoverable Block", 5}, {"Stop After Recovered Error", 1},
                  {"Report Recovered Errors", 2}};
    for (const auto& l : kLines)
        GetLibrary()->AddInspectItemTextId(mask, detail, l.label, (b >> l.bit) & 1 ? kYesText : kNoText, kIndent);
}

int32_t StorageDevice::AddNode(uint32_t name_id, const char* value) {
    const MessageHandle name = GetLibrary()->AddModuleMessage(name_id, nullptr);
    // Without a value the message handle is 0 and the node shows its name alone, as the last two
    // warning lines need.
    return GetLibrary()->AddGroupNode(kStorageCategory, name, GetRecordIndex(), value ? AddMsgEx(value) : 0);
}

void StorageDevice::AddFirmwareNode(const char* revision) {
    if (revision && *revision) AddNode(kFirmwareRevisionText, revision);
}

void StorageDevice::AddSerialNode(const char* serial) {
    if (serial && *serial) AddNode(kSerialNumberText, serial);
}

void StorageDevice::AddAddressNodes() {
    AddNode(kAdapterText, decimal(adapter_).c_str());
    AddNode(kBusText, decimal(bus_).c_str());
    AddNode(kTargetText, decimal(target_).c_str());
    AddNode(kLunText, decimal(lun_).c_str());
}

void StorageDevice::AddAccessWarningNodes() {
    // One warning spread over three nodes: the first text is the value beside the error label, and
    // the other two stand as names of their own.
    AddNode(kDriveErrorText, ModuleText(kAccessWarning1).c_str());
    AddNode(kAccessWarning2, nullptr);
    AddNode(kAccessWarning3, nullptr);
}
