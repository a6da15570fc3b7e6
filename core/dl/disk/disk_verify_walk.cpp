/*
 * Runs a walk over the tracks and heads held in walk_ and has the device check each position.
 * Execute picks one of two walks: whole tracks verified, or single sectors read with some failures
 * tolerated. Both hand the walk one callback for each position, where false stops it, and one for
 * the end of a track, which shows progress. The caller must have filled walk_ first; the outcome
 * is posted as an error or a pass, not returned.
 */
#include "disk_verify_walk.h"

#include <cstdio>
#include <string>
#include <vector>

#include "disk_text.h"

namespace {

enum : uint32_t { kStrVerifyError = 2401 };

}  // namespace

bool VerifyTest::Execute(plat::Window, int32_t) {
    if (!walk_.track || !walk_.head) return true;
    // An allowance without a sector iterator falls back to the whole-track verify.
    return GetAllowedErrors() != 0 && walk_.sector ? ReadSectorsTolerant() : VerifyTracks();
}

bool VerifyTest::VerifyTracks() {
    DiskDevice* d = disk_;
    const uint8_t type = d->GetDeviceType();
    if (!MediaReady(type)) return true;
    const int32_t selective = d->GetSelectiveStartTrack();
    const std::string trackLine = disktext::Text(GetLibrary(), kStrTrack);
    // First() is called even when a selective start replaces its value, since the same iterator is
    // advanced with Next() later.
    uint32_t t = walk_.track->First();
    if (selective) t = static_cast<uint32_t>(selective);
    const bool ended = walk_.Walk(
        t, false,
        [&](uint32_t t, uint32_t h, uint32_t) {
            const bool ok = d->DoVerify(GetVerifySectorCount(), static_cast<int32_t>(t), h);
            if (GetLibrary()->GetUserLevel() & ZVX_UL_AUDITOR) {
                char line[96];
                std::snprintf(line, sizeof line, "DoVerify track %u head %u count %u: %s", t, h,
                              GetVerifySectorCount(), ok ? "done" : "failed");
                PostStatusTty(line, kDLAllLevels);
            }
            if (ok) return true;
            const std::string f = disktext::Format(GetLibrary(), kStrVerifyError, t, h);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            ReportChsBiosError(0, type, kDiskKeyTransfer, 13, static_cast<int32_t>(t), static_cast<int32_t>(h), 0,
                               d->GetLastStatus());
            return false;
        },
        [&](uint32_t done, uint32_t& t) {
            PostStatusLine(disktext::FormatText(trackLine.c_str(), done).c_str(), kDLAllLevels, false);
            // The iterator began at its own first track, so it is drawn past the one just done:
            // after track 5, an iterator counting 0, 1, 2 is advanced until t is 6 or it runs out.
            if (selective)
                while (t <= done && walk_.track->HasMore()) t = walk_.track->Next();
            return TrackDone(*walk_.track);
        });
    if (ended) ReportPassed();
    return true;
}

bool VerifyTest::ReadSectorsTolerant() {
    DiskDevice* d = disk_;
    const uint8_t type = d->GetDeviceType();
    if (!MediaReady(type)) return true;
    const int32_t allowed = GetAllowedErrors();
    std::vector<uint8_t> buffer(kDiskLargestSector);
    const std::string trackLine = disktext::Text(GetLibrary(), kStrTrack);
    int32_t errors = 0;
    const bool ended = walk_.Walk(
        walk_.track->First(), true,
        [&](uint32_t t, uint32_t h, uint32_t s) {
            const bool ok = d->IsMegaIde() ? MegaIdeRead(t, h, s, d->GetDriveNumber())
                                           : d->DoRead(1, static_cast<int32_t>(t), h, s, buffer.data());
            if (ok) return true;
            ++errors;
            const std::string f = disktext::Format(GetLibrary(), kStrVerifyError, t, h);
            PostStatusTty(f.c_str(), kDLAllLevels);
            PostStatusLine(f.c_str(), kDLAllLevels, true);
            // The count runs over the whole walk and is raised before this test: with 2 allowed,
            // the first two failures are only posted as status and the third ends the walk with an
            // error.
            if (errors <= allowed) return true;
            uint8_t regs[7];
            ReportVerifyError(0, type, kDiskKeyTransfer, 13, static_cast<int32_t>(t), static_cast<int32_t>(h),
                              IsDiskette() ? nullptr : TaskRegisters(regs));
            return false;
        },
        [&](uint32_t done, uint32_t&) {
            PostStatusLine(disktext::FormatText(trackLine.c_str(), done).c_str(), kDLAllLevels, false);
            return TrackDone(*walk_.track);
        });
    if (ended) ReportPassed();
    return true;
}
