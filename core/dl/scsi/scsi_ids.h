// The storage module's string ids that more than one file uses: the test
// titles and keywords its roster hands to the tests, and the texts and
// parameter controls several tests share (resources/mod_scsi has the texts).
#pragma once
#include <cstdint>

namespace scsimod {

enum : uint32_t {
    // The block tests every kind of unit shares.
    kTestUnitReadyName = 2826,
    kTestUnitReadyKeyword = 7068,
    kSeqReadName = 2802,
    kSeqReadKeyword = 7025,
    kRandReadName = 2803,
    kRandReadKeyword = 7026,
    kSeqVerifyName = 2817,
    kSeqVerifyKeyword = 7057,
    kRandVerifyName = 2818,
    kRandVerifyKeyword = 7058,
    kSeqRwcName = 2806,
    kSeqRwcKeyword = 7040,
    kRandRwcName = 2807,
    kRandRwcKeyword = 7041,
    kRandWrcName = 2805,
    kRandWrcKeyword = 7031,
    kSeqWrcName = 2809,
    kSeqWrcKeyword = 7042,
    kRegionName = 2808,
    kRegionKeyword = 7044,
    kOneThirdAccessName = 2810,
    kOneThirdAccessKeyword = 7043,
    kAutoInsertName = 2811,
    kAutoInsertKeyword = 7069,
    kLedName = 2812,
    kLedKeyword = 7053,
    // The hard drive's own.
    kSpindownName = 2816,
    kSpindownKeyword = 7062,
    kGrownDefectsName = 2821,
    kGrownDefectsKeyword = 7063,
    kSelfTestName = 2831,
    kSelfTestKeyword = 7045,
    kDataSpeedName = 3043,
    kDataSpeedKeyword = 7610,
    kBenchmarkName = 8010,  // its own keyword too
    // The optical drives' audio and recording tests.
    kAudioCableName = 2900,
    kPluxCableName = 2901,
    kAudioPlayName = 2902,
    kAudioCableKeyword = 7700,
    kPluxCableKeyword = 7701,
    kAudioPlayKeyword = 7702,
    kTrackWRCName = 2880,
    kBlankMediaName = 2881,
    kReadDVDName = 2882,
    kPlusRWRCName = 2883,
    kPlusRStampName = 2884,
    kTrackWRCKeyword = 7680,
    kBlankMediaKeyword = 7681,
    kReadDVDKeyword = 7682,
    kPlusRWRCKeyword = 7683,
    kPlusRStampKeyword = 7684,
    // The removable-media prompts; each keyword is its title's id plus 10,
    // and so are the LS-120 tests'.
    kCheckForMediaName = 8200,
    kManualInsertName = 8201,
    kRemoveMediaPromptName = 8202,
    kWriteProtectName = 8203,
    kFormatTestName = 8204,
    kZoneTestName = 8205,
    kRemovableKeywordOffset = 10,
    // Tapes, changers and the tape controller.
    kTapeWRCName = 8107,
    kTapeWRCKeyword = 8108,
    kBufferTestName = 8150,
    kBufferTestKeyword = 8151,
    kForceInventoryName = 8109,
    kForceInventoryKeyword = 8110,
    kChangerMoveName = 8111,
    kChangerMoveKeyword = 8112,
    kKORVUpgradeName = 8113,
    kKORVUpgradeKeyword = 8114,
    kTapeUpgradeName = 8115,
    kTapeUpgradeKeyword = 8116,
    // The backplane's, each its own keyword; the LED test's also names its
    // key-entry window.
    kBackplaneLedName = 8300,
    kReadNvramName = 2768,
    kWriteNvramName = 2769,
    kVerifyNvramName = 2770,
};

// Texts and parameter controls several tests share: a control's title and
// its key in the parameter area.
enum : uint32_t {
    kRemoveAndOkText = 2010,
    kQueryingDriveText = 2011,
    kTestFailedText = 2037,
    kIncrementTitle = 2201,
    kStartBlockTitle = 2202,
    kEndBlockTitle = 2203,
    kRetriesTitle = 2208,
    kPatternTitle = 2223,
    kRandomPatternTitle = 2226,
    kSecondsTitle = 2251,
    kRecoveryTitle = 2256,
    kRetriesKey = 7589,
    kStartBlockKey = 7590,
    kEndBlockKey = 7591,
    kIncrementKey = 7592,
    kRecoveryKey = 7593,
    kSecondsKey = 7595,
    kPatternKey = 7598,
    kVerifyDataKey = 7599,
    kRandomPatternKey = 7600,
    kWriteRefusedText = 3050,
    kWaitingText = 8134,
};

}  // namespace scsimod
