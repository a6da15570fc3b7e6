/*
 * Overwrites both ends of a drive with zeros, one sector at a time. Execute first reads the
 * permission from the settings, then stores the drive's unit and geometry, and then takes the
 * track count. Two passes follow, last tracks first, and the second runs if the first was not
 * stopped. Two variables carry the outcome: result is the return value and the reported verdict,
 * while stopped suppresses that report once an abort has been posted.
 */
#include "disk_destroy_surrogate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/errors.h"

namespace {

enum : uint32_t {
    kStrTracksNotACount = 8151,
    kStrGateRefusesWipe = 8152,
};

constexpr const char* kPermission = "Drive Reverification";
constexpr const char* kParameters = "Drive Reverification Parameters";
constexpr int32_t kDefaultTracks = 100;
constexpr int64_t kProgressEnd = 200;

void ds_save_number(const char* key, int32_t value) {
    // Room for the longest value, "-2147483648", which takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    SaveZVXItemEx(kParameters, key, text);
}

// The number of tracks to wipe at each end: 100 when absent, -1 when the
// item holds no count (a negative or non-numeric value).
int32_t ds_tracks() {
    char value[80] = "";
    if (!GetSavedZVXItemEx(kPermission, "NumberOfTracks", value, sizeof value) || !value[0]) return kDefaultTracks;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an old value would otherwise read as
    // a bad count.
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // The upper bound matters where long has 64 bits: 3000000000 parses without an error but does
    // not fit the return type.
    if (errno || end == value || (end && *end) || n < 0 || n > 0x7FFFFFFF) return -1;
    return static_cast<int32_t>(n);
}

}  // namespace

// "1" permits; "0", "256" and text that is not a number do not, as their low byte is 0.
bool DestroySurrogateTest::Permits(const char* value) { return (std::atol(value) & 0xFF) != 0; }

bool DestroySurrogateTest::CreateTestRecord() {
    const bool base = DiskBaseTest::CreateTestRecord();
    Register(nullptr, {.userLevels = kDiskFactoryLevels, .multiTaskMask = kDiskMultitask});
    return base;
}

bool DestroySurrogateTest::Execute(plat::Window window, int32_t recordNumber) {
    DiskDevice* d = disk_;
    if (d->IsMegaIde()) return true;
    int32_t result = 0;
    if (StartTest(window, recordNumber)) {
        char value[80] = "";
        bool permitted = false;
        if (GetSavedZVXItemEx(kPermission, "DestructiveTesting", value, sizeof value)) {
            value[sizeof value - 1] = 0;
            permitted = Permits(value);
            SaveZVXItemEx(kParameters, nullptr, nullptr);
        }
        // Code 1 with result 0 is what gets reported when permission is missing; a failed write
        // changes the code to 2.
        uint16_t code = 1;
        bool stopped = false;
        if (permitted) {
            ds_save_number("UnitNumber", d->GetDriveNumber());
            SaveZVXItemEx(kParameters, "Drive Type", "IDE");
            ds_save_number("Drive Heads", endHead_);
            ds_save_number("Drive Tracks", endTrack_);
            ds_save_number("Drive Sectors", endSector_);
            const int32_t n = ds_tracks();
            if (n < 0) {
                // A count the settings do not hold: nothing is written.
                PostStatusTtyId(kStrTracksNotACount, kDLAllLevels);
                PostStatusLineId(kStrTracksNotACount, kDLAllLevels, true);
                PostTestAborted();
                stopped = true;
            } else {
                const std::vector<uint8_t> zeros(512, 0);
                // Taken as unsigned so that the subtraction below wraps instead of going negative.
                const uint32_t et = static_cast<uint32_t>(endTrack_), eh = static_cast<uint32_t>(endHead_),
                               es = static_cast<uint32_t>(endSector_), tracks = static_cast<uint32_t>(n);
                int64_t progress = 0;
                bool refused = false, failed = false;
                // One pass over tracks from..to; false when it stopped.
                auto pass = [&](uint32_t from, uint32_t to) {
                    for (uint32_t t = from; t <= to; ++t) {
                        for (uint32_t h = 0; h <= eh; ++h)
                            for (uint32_t s = 1; s <= es; ++s)
                                if (!d->DoWrite(1, static_cast<int32_t>(t), h, s, zeros.data())) {
                                    (plat::last_error() == plat::kErrAccessDenied ? refused : failed) = true;
                                    // Leaves both passes at the first failed write; the flag set
                                    // above tells a denied write from a drive error.
                                    return false;
                                }
                        // Checked once per track, so a stop request takes effect after the current
                        // track is complete.
                        if (CheckTerminate()) {
                            PostTestAborted();
                            stopped = true;
                            return false;
                        }
                        ReportProgress(progress++, 0, kProgressEnd);
                    }
                    return true;
                };
                // Unsigned, as the drive counts: more tracks than the drive
                // has leave the first pass empty; the second stops at the
                // drive's last track.
                result = 1;
                // With last track 999 and a count of 100 this wipes 899 to 999, then 0 to 100.
                // With a count of 2000 the start wraps far above 999, the first pass does nothing
                // and returns true, and the second covers 0 to 999.
                if (pass(et - tracks, et)) pass(0, std::min(tracks, et));
                if (failed) {
                    result = 0;
                    code = 2;
                } else if (refused) {
                    PostStatusTtyId(kStrGateRefusesWipe, kDLAllLevels);
                    PostStatusLineId(kStrGateRefusesWipe, kDLAllLevels, true);
                    PostTestAborted();
                    stopped = true;
                    result = 0;
                }
            }
        }
        // A stopped wipe ends aborted, never passed.
        if (!stopped) ReportPlainError(result, d->GetDeviceType(), kDiskKeyDestructive, code);
    }
    FreeMessageArea();
    // A wipe stopped by the user still returns true, since result was set to 1 before the passes.
    return result != 0;
}
