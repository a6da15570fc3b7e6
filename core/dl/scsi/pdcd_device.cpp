/*
 * Drives a combined unit that answers as two logical units, a CD-ROM side and a rewritable optical
 * side, behind one device object. Bind creates a command object for each side, and most commands
 * then go through Routed(), which asks the CD side whether a disc is loaded and picks the unit
 * from the answer. Verify, write and write-protect calls use the optical side instead. The factory
 * at the end creates the device, binds it, records its inventory and finally has it identify
 * itself, so Bind must have run before any command is routed.
 */
#include "pdcd_device.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "led_test.h"
#include "random_tests.h"
#include "removable_media_tests.h"
#include "scsi_library.h"
#include "sequential_tests.h"
#include "storage_test.h"
#include "zvx_util.h"

using namespace scsimod;

namespace {

constexpr int kCdBlock = 2048;
constexpr int kPdBlock = 512;

// A unit object that says whether it reached its unit.
template <class T>
class ReachedUnit : public T {
public:
    using T::T;
    bool reached() const { return this->ready_ != 0; }
};

// The flag is read while the full type is still known, because the returned base pointer no longer
// offers reached(). The object is returned even when the unit was not reached.
template <class T>
std::unique_ptr<VslCDROM> make_unit(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t type, bool* reached) {
    auto unit = std::make_unique<ReachedUnit<T>>(adapter, target, lun, type);
    *reached = unit->reached();
    return unit;
}

using PdcdTestMaker = std::function<bool(OpticalDevice&)>;

// Gives a maker that builds a test of type T when it is called, not now, so the test id is taken
// at that moment. Having no free id left counts as success and simply adds no test; false means
// that the test or its record could not be created.
template <class T>
PdcdTestMaker pdcd_test(uint32_t name_id, uint32_t keyword_id) {
    return [name_id, keyword_id](OpticalDevice& d) {
        const int32_t id = d.GetNextTestId();
        if (id < 0) return true;
        d.SetTest(new T(name_id, keyword_id, id, &d), id);
        return d.GetTest(id) && d.CreateTestRecord(id);
    };
}

// For tests whose keyword id lies at a fixed distance from the name id, so only the name is
// passed.
template <class T>
PdcdTestMaker pdcd_media_test(uint32_t name_id) {
    return pdcd_test<T>(name_id, name_id + kRemovableKeywordOffset);
}

}  // namespace

PDCDDevice::~PDCDDevice() = default;

std::unique_ptr<VslCDROM> PDCDDevice::MakeDrive(uint8_t adapter, uint8_t target, uint8_t lun, bool* bound) const {
    return make_unit<VslPDCDROM>(adapter, target, lun, 7, bound);
}

// The optical side sits at the given lun and the CD side one below it: lun 1 gives optical 1 and
// CD 0. At lun 0 both use 0, since the subtraction would wrap to 255.
void PDCDDevice::Bind(uint8_t adapter, uint8_t target, uint8_t lun) {
    SetAddress(adapter, target, lun, 0);
    pd_unit_ = lun;
    cd_unit_ = lun ? static_cast<uint8_t>(lun - 1) : 0;
    bool pd = false, cd = false;
    drive_ = MakeDrive(adapter, target, pd_unit_, &pd);
    cd_ = make_unit<VslCDROM>(adapter, target, cd_unit_, 5, &cd);
    // Both sides must answer. If one does not, the warning nodes are added and the media geometry
    // is left unset, though both command objects stay in place.
    bound_ = pd && cd;
    if (!bound_) {
        AddAccessWarningNodes();
        return;
    }
    VslCDROM* unit = Routed();
    SetMediaGeometry(unit->GetTotalBlocks(nullptr), unit->GetBlockSize(nullptr));
}

// Byte 1 of the mode data is the medium type, and a nonzero value means that a disc is in the CD
// side. A failed command counts as no disc, which routes to the optical side.
bool PDCDDevice::IsCDMediaLoaded() const {
    unsigned char data[255] = {};
    return cd_ && cd_->ModeSense(data, sizeof data, 0, true, 0, nullptr) == ZVX_SCSI_DONE && data[1] != 0;
}

// Sends a mode sense on each call, so a change of disc is noticed at the next command. The query
// has no sense area of its own to return, so the caller's sense data is not touched by the
// routing. Null means that Bind has not created both units.
VslCDROM* PDCDDevice::Routed() const {
    if (!drive_ || !cd_) return nullptr;
    return IsCDMediaLoaded() ? cd_.get() : drive_.get();
}

std::vector<OpticalDevice::TestMaker> PDCDDevice::Tests(bool) const {
    return {
        pdcd_test<TestUnitRdy>(2826, 7068),
        pdcd_test<SeqReadTest>(2802, 7025),
        pdcd_test<RandReadTest>(2803, 7026),
        pdcd_test<SequentialWRCTest>(2809, 7042),
        pdcd_test<RandomWRCTest>(2805, 7031),
        pdcd_test<SequentialRWCTest>(2806, 7040),
        pdcd_test<RandomRWCTest>(2807, 7041),
        pdcd_test<AutoInsertTest>(2811, 7069),
        pdcd_media_test<ManualInsertTest>(kManualInsertName),
        pdcd_test<SCSILEDTest>(2812, 7053),
        pdcd_media_test<WriteProtectTest>(kWriteProtectName),
    };
}

// The unit is chosen once and captured, so every retry goes to the same side with the same block
// length: 2048 bytes for the CD side and 512 for the optical side. The buffer must be sized for
// the larger one if either disc may be loaded.
int PDCDDevice::ReadBlocksRetry(unsigned char* buffer, uint32_t lba, unsigned short count, uint32_t span,
                                SENSE_AREA* sense, RetryRecord* retry) {
    VslCDROM* unit = Routed();
    if (!unit) return NotSupported(sense);
    const int length = unit == cd_.get() ? kCdBlock : kPdBlock;
    return ReadRule([unit](unsigned char* b, int n, uint32_t l, unsigned short c,
                           SENSE_AREA* s) { return unit->ReadBlocks(b, n, l, c, s); },
                    buffer, length, lba, count, span, sense, retry, 0, true);
}

// Does not use Routed(), so a loaded CD does not redirect the verify to the CD side.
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

// The side is picked before the loop starts, and the loop polls that unit to the end.
int PDCDDevice::WaitUntilReady(uint32_t timeout_ms, uint32_t interval_ms, SENSE_AREA* sense) {
    VslCDROM* unit = Routed();
    if (!unit) return NotSupported(sense);
    return WaitLoop([unit](SENSE_AREA* s) { return unit->TestUnitReady(s); }, timeout_ms, interval_ms, sense);
}

// Without units this falls back to the base class, as GetBlockSize does, while the other routed
// commands report not supported.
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

// --- the factory ---------------------------------------------------------------

namespace {

constexpr size_t kPdcdKeywordLength = 79;
constexpr uint32_t kPdcdKeyword = 7003;
constexpr uint32_t kPdcdTitle = 2001;
constexpr uint32_t kPdcdQueryingText = 2005;
constexpr uint32_t kPdcdMask = 144;
constexpr uint16_t kPdcdFamily = 66;

std::string pdcd_text(const DiagnosticLibrary& lib, uint32_t id) {
    char text[256] = {};
    lib.LoadModuleString(id, text, sizeof text);
    return text;
}

}  // namespace

// Entry must be a valid index into units_.units. False means that no device id was free, that the
// device could not be stored, or that Identify failed.
bool SCSIDiagnosticLibrary::CreatePDCDDevice(int entry, int number) {
    const DEVICE_DATA& unit = units_.units[entry];
    // The number follows the keyword directly, while the title below puts a space before it. Both
    // are cut to 79 characters.
    const std::string keyword = (pdcd_text(*this, kPdcdKeyword) + std::to_string(number)).substr(0, kPdcdKeywordLength);
    // Must come before the device is constructed, which takes root_index_ as its parent.
    EnsureRootNode();
    const int32_t id = GetNextDeviceId();
    if (id < 0) return false;
    const std::string title =
        (pdcd_text(*this, kPdcdTitle) + " " + std::to_string(number)).substr(0, kPdcdKeywordLength);
    char description[80];
    GetUnitDescription(unit, description, sizeof description);
    SendStatusMessage((pdcd_text(*this, kPdcdQueryingText) + description).substr(0, 255).c_str(), -1);

    SetDevice(new PDCDDevice(title.c_str(), description, keyword.c_str(), id, this, root_index_), id);
    // Fetched back by id, so a device that was not stored is caught here before it is used.
    auto* device = dynamic_cast<PDCDDevice*>(GetDevice(id));
    if (!device) return false;
    char address[48];
    std::snprintf(address, sizeof address, "%d,%d,%d", unit.adapter, unit.target, unit.lun);
    SaveZVXItemEx("Super LED Test", "PDCDROM", address);
    device->SetErrorFamily(kPdcdFamily);
    device->SetDeviceTypeCode(kDevicePdOptical);
    device->Bind(unit.adapter, unit.target, unit.lun);

    // The inquiry fields have a fixed width and no terminator, so each is copied into a zeroed
    // buffer one byte longer.
    char revision[sizeof unit.revision + 1] = {}, product[sizeof unit.product + 1] = {};
    std::memcpy(revision, unit.revision, sizeof unit.revision);
    std::memcpy(product, unit.product, sizeof unit.product);
    device->AddModelHeading(kPdcdTitle, kPdcdMask, description);
    device->AddFirmwareInspectItem(kPdcdMask, revision);
    device->AddAddressInspectItems(kPdcdMask, false);
    AddInspectBlankLines(kPdcdMask, false, 1);

    // One section for the drive, without a number.
    const char* section = "CD-ROM / Power Drive";
    device->SaveModel(section, product);
    device->SaveFirmware(section, revision);
    device->SaveType(section, kPdcdTitle);
    device->SaveControllerPosition(section);

    device->AddFirmwareNode(revision);
    device->AddAddressNodes();
    return device->Identify();
}
