/*
 * Decides which tests each kind of storage device offers. A row joins a keyword and a name to a
 * factory function and, in some rows, to a predicate that looks at the actual device and tells
 * whether the row applies to it. Rows that several kinds need are defined once and copied into the
 * arrays, and the exported tables at the end are built from those arrays. The predicates downcast
 * without a check, so a row with a predicate may stand only in tables used for the device class it
 * casts to.
 */
#include "scsi_roster.h"

#include "scsi_array_device.h"
#include "scsi_audio_cable.h"
#include "scsi_audio_play.h"
#include "scsi_auto_insert.h"
#include "scsi_backplane_led.h"
#include "scsi_blank_media.h"
#include "scsi_changer_move.h"
#include "scsi_check_for_media.h"
#include "scsi_data_speed.h"
#include "scsi_drive_benchmark.h"
#include "scsi_eost.h"
#include "scsi_eost_raid.h"
#include "scsi_force_inventory.h"
#include "scsi_grown_defects.h"
#include "scsi_hard_disk_device.h"
#include "scsi_ids.h"
#include "scsi_korv_upgrade.h"
#include "scsi_led.h"
#include "scsi_ls120_format.h"
#include "scsi_ls120_zone.h"
#include "scsi_manual_insert.h"
#include "scsi_one_third_access.h"
#include "scsi_optical_device.h"
#include "scsi_plusr_stamp.h"
#include "scsi_plusr_wrc.h"
#include "scsi_plux_cable.h"
#include "scsi_rand_read.h"
#include "scsi_rand_verify.h"
#include "scsi_random_rwc.h"
#include "scsi_random_wrc.h"
#include "scsi_read_dvd.h"
#include "scsi_read_nvram.h"
#include "scsi_region.h"
#include "scsi_remove_media_prompt.h"
#include "scsi_seq_read.h"
#include "scsi_seq_verify.h"
#include "scsi_sequential_rwc.h"
#include "scsi_sequential_wrc.h"
#include "scsi_slot_ready.h"
#include "scsi_spindown.h"
#include "scsi_tape_buffer.h"
#include "scsi_tape_device.h"
#include "scsi_tape_upgrade.h"
#include "scsi_tape_wrc.h"
#include "scsi_track_wrc.h"
#include "scsi_unit_ready.h"
#include "scsi_verify_nvram.h"
#include "scsi_write_nvram.h"
#include "scsi_write_protect.h"

namespace scsimod {
namespace {

// The factory for tests that need no more than a StorageDevice. Rows whose test works on a
// narrower class, such as TapeDevice or MediaChangerDevice, name that class in MakeTest directly.
template <class T>
constexpr DLMakeTest kMake = MakeTest<T, StorageDevice>;

// Belongs in hard disk tables only, because of the cast. The pointer is tested before the call, so
// a device without a drive object is simply not offered the self-test.
bool self_test_supported(const DiagnosticDevice& d) {
    VslHardDrive* drive = static_cast<const HardDiskDevice&>(d).Drive();
    return drive && drive->IsExtOffSelfTestSupported();
}
bool offers_audio(const DiagnosticDevice& d) { return static_cast<const OpticalDevice&>(d).OffersAudio(); }
// Keeps the sequential read off the tape drives for which IsEcrix() is true; the other rows of the
// tape table do not depend on it.
bool reads_sequentially(const DiagnosticDevice& d) { return !static_cast<const TapeDevice&>(d).IsEcrix(); }
// A transport element of -1 means the changer has none, and then the move test is not offered.
bool has_transport(const DiagnosticDevice& d) {
    return static_cast<const MediaChangerDevice&>(d).TransportElement() != -1;
}
bool is_slot(const DiagnosticDevice& d) {
    return static_cast<const CissPhysicalDevice&>(d).DriveType() == CissPhysicalDevice::kSlotType;
}
// The exact opposite of is_slot, so of the two Test Unit Ready rows in kArrayMember one and only
// one applies to a device. A drive type that is neither 0 nor kSlotType gets TestUnitRdy and no
// self-test.
bool is_not_slot(const DiagnosticDevice& d) { return !is_slot(d); }
bool is_disk(const DiagnosticDevice& d) { return static_cast<const CissPhysicalDevice&>(d).DriveType() == 0; }

// The rows several tables share.
constexpr DLTestRow kUnitReady{kTestUnitReadyKeyword, kTestUnitReadyName, false, false, kMake<TestUnitRdy>};
// A change to a shared row reaches each array that lists it, but not the tape table, which spells
// out its own sequential read row.
constexpr DLTestRow kSeqRead{kSeqReadKeyword, kSeqReadName, true, true, kMake<SeqReadTest>};
constexpr DLTestRow kRandRead{kRandReadKeyword, kRandReadName, false, true, kMake<RandReadTest>};
constexpr DLTestRow kSeqVerify{kSeqVerifyKeyword, kSeqVerifyName, false, true, kMake<SeqVerifyTest>};
constexpr DLTestRow kRandVerify{kRandVerifyKeyword, kRandVerifyName, true, true, kMake<RandVerifyTest>};
constexpr DLTestRow kSeqRwc{kSeqRwcKeyword, kSeqRwcName, false, false, kMake<SequentialRWCTest>};
constexpr DLTestRow kRandRwc{kRandRwcKeyword, kRandRwcName, false, false, kMake<RandomRWCTest>};
constexpr DLTestRow kSeqWrc{kSeqWrcKeyword, kSeqWrcName, false, false, kMake<SequentialWRCTest>};
constexpr DLTestRow kRandWrc{kRandWrcKeyword, kRandWrcName, false, false, kMake<RandomWRCTest>};
constexpr DLTestRow kLed{kLedKeyword, kLedName, false, false, kMake<SCSILEDTest>};
constexpr DLTestRow kAutoInsert{kAutoInsertKeyword, kAutoInsertName, false, false, kMake<AutoInsertTest>};
// This row and the others built with kRemovableKeywordOffset have no keyword constant of their
// own: the keyword is the name's number plus a fixed offset. Renumbering such a name therefore
// moves its keyword too, and the text at the new number has to match.
constexpr DLTestRow kManualInsert{kManualInsertName + kRemovableKeywordOffset, kManualInsertName, false, true,
                                  kMake<ManualInsertTest>};
constexpr DLTestRow kCheckForMedia{kCheckForMediaName + kRemovableKeywordOffset, kCheckForMediaName, false, false,
                                   kMake<CheckForMediaTest>};
constexpr DLTestRow kRemovePrompt{kRemoveMediaPromptName + kRemovableKeywordOffset, kRemoveMediaPromptName, false,
                                  false, kMake<RemoveMediaPrompt>};
constexpr DLTestRow kWriteProtect{kWriteProtectName + kRemovableKeywordOffset, kWriteProtectName, false, false,
                                  kMake<WriteProtectTest>};
constexpr DLTestRow kOneThird{kOneThirdAccessKeyword, kOneThirdAccessName, false, false, kMake<OneThirdAccessTest>};
// One number serves as both keyword and name here, as it does in the backplane rows.
constexpr DLTestRow kBenchmark{kBenchmarkName, kBenchmarkName, false, false, kMake<DriveBenchmark>};
constexpr DLTestRow kTrackWrc{kTrackWRCKeyword, kTrackWRCName, true, true, kMake<TrackWRCTest>};
constexpr DLTestRow kBlank{kBlankMediaKeyword, kBlankMediaName, false, false, kMake<BlankMedia>};
constexpr DLTestRow kReadDvd{kReadDVDKeyword, kReadDVDName, false, false, kMake<ReadDVDTest>};
// The audio tests, on a machine whose mixer has its lines.
constexpr DLTestRow kAudioCable{kAudioCableKeyword, kAudioCableName, false, false, kMake<AudioCableTest>, offers_audio};
constexpr DLTestRow kPluxCable{kPluxCableKeyword, kPluxCableName, false, false, kMake<Plux872AudioCableTest>,
                               offers_audio};
constexpr DLTestRow kAudioPlay{kAudioPlayKeyword, kAudioPlayName, false, false, kMake<AudioPlayTest>, offers_audio};

// The first eight rows match kHardDisk1394, in the same order. The self-test row is the only one
// that depends on the drive itself.
const DLTestRow kHardDisk[] = {
    kUnitReady,
    kSeqVerify,
    kRandVerify,
    kSeqRead,
    kRandRead,
    kSeqRwc,
    kRandRwc,
    kRandWrc,
    {kRegionKeyword, kRegionName, true, true, kMake<RegionTest>},
    {kSpindownKeyword, kSpindownName, false, false, kMake<SpindownTest>},
    {kGrownDefectsKeyword, kGrownDefectsName, false, false, kMake<GrownDefectsTest>},
    kLed,
    {kSelfTestKeyword, kSelfTestName, false, false, kMake<EOSTTest>, self_test_supported},
    {kDataSpeedKeyword, kDataSpeedName, true, false, kMake<DataSpeedTest>},
};

// A slot gets the slot check in place of Test Unit Ready; a plain disk
// behind the controller, the self-test.
const DLTestRow kArrayMember[] = {
    {kTestUnitReadyKeyword, kTestUnitReadyName, false, false, kMake<TestSlotRdy>, is_slot},
    {kTestUnitReadyKeyword, kTestUnitReadyName, false, false, kMake<TestUnitRdy>, is_not_slot},
    {kSelfTestKeyword, kSelfTestName, false, false, kMake<EOSTRAIDTest>, is_disk},
};

const DLTestRow kBackplane[] = {
    {kBackplaneLedName, kBackplaneLedName, false, false, kMake<ScsiBackPlaneLEDTest>},
    {kReadNvramName, kReadNvramName, false, false, kMake<ScsiReadNVRAMTest>},
    {kWriteNvramName, kWriteNvramName, false, false, kMake<ScsiWriteNVRAMTest>},
    {kVerifyNvramName, kVerifyNvramName, false, false, kMake<ScsiVerifyNVRAMTest>},
};

// The three audio rows carry offers_audio, so a machine without the mixer lines shows a shorter
// list than this one.
const DLTestRow kCdRom[] = {
    kUnitReady, kSeqRead, kRandRead,  kAutoInsert, kManualInsert,  kAudioCable,   kPluxCable,
    kAudioPlay, kLed,     kOneThird,  kBenchmark,  kCheckForMedia, kRemovePrompt,
};

// The CD-ROM rows in the same order, with kReadDvd put in after the manual insert test.
const DLTestRow kDvd[] = {
    kUnitReady, kSeqRead,   kRandRead, kAutoInsert, kManualInsert, kReadDvd,       kAudioCable,
    kPluxCable, kAudioPlay, kLed,      kOneThird,   kBenchmark,    kCheckForMedia, kRemovePrompt,
};

// The CD-RW and DVD-R/-RW recorders.
const DLTestRow kRewriter[] = {
    kUnitReady, kSeqRead, kRandRead,  kTrackWrc,  kAutoInsert,    kManualInsert, kAudioCable, kPluxCable,
    kAudioPlay, kLed,     kOneThird,  kBenchmark, kCheckForMedia, kRemovePrompt, kBlank,
};

// The combination and DVD-RAM drives.
const DLTestRow kDvdRecorder[] = {
    kUnitReady, kSeqRead,  kRandRead, kTrackWrc,  kAutoInsert,    kManualInsert, kReadDvd, kAudioCable,
    kPluxCable, kAudioPlay, kLed,      kOneThird, kBenchmark,     kCheckForMedia, kRemovePrompt,
};

// No loopback fixture test on this drive.
const DLTestRow kDvdPlusR[] = {
    kUnitReady,
    kSeqRead,
    kRandRead,
    kAutoInsert,
    kManualInsert,
    kReadDvd,
    kAudioCable,
    kAudioPlay,
    kLed,
    kBenchmark,
    {kPlusRWRCKeyword, kPlusRWRCName, true, true, kMake<TrackDVDPLUSRWRCTest>},
    {kPlusRStampKeyword, kPlusRStampName, false, true, kMake<LookDVDPLUSRStampTest>},
    kCheckForMedia,
    kRemovePrompt,
};

// Takes the write tests of a disk as well as the audio tests of an optical drive. The audio rows
// cast to OpticalDevice, so the device that uses this table must be one.
const DLTestRow kPdCd[] = {
    kUnitReady,    kSeqRead,   kRandRead,  kSeqWrc,    kRandWrc,       kSeqRwc,       kRandRwc,  kAutoInsert,
    kManualInsert, kLed,       kWriteProtect, kAudioCable, kPluxCable, kAudioPlay, kCheckForMedia, kRemovePrompt,
};

// The sequential read is written out because it needs a predicate that kSeqRead lacks; its
// keyword, name, flags and factory are the same and should be kept in step with the shared row.
const DLTestRow kTape[] = {
    kUnitReady,
    {kSeqReadKeyword, kSeqReadName, true, true, kMake<SeqReadTest>, reads_sequentially},
    {kTapeWRCKeyword, kTapeWRCName, true, true, MakeTest<TapeWRCTest, TapeDevice>},
    kLed,
    {kBufferTestKeyword, kBufferTestName, false, false, MakeTest<BufferTest, TapeDevice>},
    {kTapeUpgradeKeyword, kTapeUpgradeName, false, false, MakeTest<TapeFirmwareUpgrade, TapeDevice>},
    kCheckForMedia,
    kRemovePrompt,
};

// The inventory test is offered for any changer that uses this table; only the move depends on
// has_transport.
const DLTestRow kChanger[] = {
    kUnitReady,
    {kForceInventoryKeyword, kForceInventoryName, false, false, MakeTest<ForceInventory, MediaChangerDevice>},
    {kChangerMoveKeyword, kChangerMoveName, false, false, MakeTest<ChangerMoveMedia, MediaChangerDevice>,
     has_transport},
};

// The factory expects a KORVDevice, so this table cannot be given to an ordinary tape drive.
const DLTestRow kTapeController[] = {
    {kKORVUpgradeKeyword, kKORVUpgradeName, false, false, MakeTest<KORVFirmwareUpgrade, KORVDevice>},
};

// Used by the LS-120 table alone, and kept as named rows so that the array below stays a plain
// list.
constexpr DLTestRow kFormat{kFormatTestName + kRemovableKeywordOffset, kFormatTestName, false, false, kMake<FormatTest>};
constexpr DLTestRow kZone{kZoneTestName + kRemovableKeywordOffset, kZoneTestName, false, true, kMake<ZoneTest>};

// Holds the same twelve tests as kJaz. Only the place of kLed differs, first here and eighth
// there, and since devices list their tests in row order the two arrays are not interchangeable.
const DLTestRow kZip[] = {
    kLed,     kUnitReady, kSeqRead,      kRandRead,   kSeqRwc,        kRandRwc,
    kSeqWrc,  kRandWrc,   kManualInsert, kAutoInsert, kCheckForMedia, kRemovePrompt,
};

const DLTestRow kJaz[] = {
    kUnitReady, kSeqRead, kRandRead,     kSeqRwc,     kRandRwc,       kSeqWrc,
    kRandWrc,   kLed,     kManualInsert, kAutoInsert, kCheckForMedia, kRemovePrompt,
};

// Unlike kZip and kJaz, this list has the verify tests, write protection, format and zone, but
// neither of the two insert tests.
const DLTestRow kLs120[] = {
    kUnitReady, kSeqVerify,    kRandVerify, kSeqRead, kRandRead, kSeqWrc,        kRandWrc,      kSeqRwc,
    kRandRwc,   kWriteProtect, kLed,        kFormat,  kZone,     kCheckForMedia, kRemovePrompt,
};

const DLTestRow kHardDisk1394[] = {kUnitReady, kSeqVerify, kRandVerify, kSeqRead, kRandRead, kSeqRwc, kRandRwc, kRandWrc};

// Stops after the read and verify rows: the write tests that follow them in kHardDisk1394 are left
// out for an array.
const DLTestRow kDiskArray[] = {kUnitReady, kSeqVerify, kRandVerify, kSeqRead, kRandRead};

}  // namespace

// A const object at namespace scope has internal linkage unless an earlier declaration says
// extern. The declarations in scsi_roster.h provide that, so a new table needs one there too, or
// other sources cannot link to it.
const DLTestTable kHardDiskTests = kHardDisk;
const DLTestTable kArrayMemberTests = kArrayMember;
const DLTestTable kBackplaneTests = kBackplane;
const DLTestTable kCdRomTests = kCdRom;
const DLTestTable kDvdTests = kDvd;
// Shares its array with kDvdRwTests, so a row added to kRewriter appears for both kinds of drive.
const DLTestTable kCdRwmTests = kRewriter;
// Shares kDvdRecorder with kDvdRamTests in the same way; a test meant for one of them needs a
// separate array.
const DLTestTable kComboTests = kDvdRecorder;
const DLTestTable kDvdRwTests = kRewriter;
const DLTestTable kDvdRamTests = kDvdRecorder;
const DLTestTable kDvdPlusRTests = kDvdPlusR;
const DLTestTable kPdCdTests = kPdCd;
const DLTestTable kTapeTests = kTape;
const DLTestTable kChangerTests = kChanger;
const DLTestTable kTapeControllerTests = kTapeController;
const DLTestTable kZipTests = kZip;
const DLTestTable kJazTests = kJaz;
const DLTestTable kLs120Tests = kLs120;
const DLTestTable kHardDisk1394Tests = kHardDisk1394;
const DLTestTable kDiskArrayTests = kDiskArray;

}  // namespace scsimod
