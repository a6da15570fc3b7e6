/*
 * Lights the LED by reading random tracks for a short time, then leaves the drive alone for the
 * wait, which makes one blink. Blink repeats this and depends on ReadBurst for the reading and for
 * the stop check. The derived test must fill tracks_ first, or the bursts return without a read.
 */
#include "disk_led_blink.h"

#include <cstdio>
#include <vector>

#include "block_random.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kBlinkMs = 600;
// The BIOS data area's diskette motor time-out count.
constexpr uint16_t kBiosDataSegment = 0x0040, kMotorCountOffset = 0x0040;

}  // namespace

blockiter::Iterator* LEDTest::RandomTracks() const {
    // Passes ownership to the caller, which stores it in tracks_ after deleting the old one.
    return new blockiter::RandomIterator(GetEndTrack(), static_cast<uint32_t>(GetEndTrack()), 100.0f, GetStartTrack());
}

bool LEDTest::ReadBurst(uint32_t milliseconds, uint32_t sectors) {
    if (!tracks_) return true;
    std::vector<uint8_t> buffer(512 * (sectors > kDiskMegaIdeSectors ? sectors : kDiskMegaIdeSectors));
    const uint32_t deadline = plat::tick_count() + milliseconds;
    uint32_t track = tracks_->First();
    uint32_t now = plat::tick_count();
    // Subtracting first and testing the sign survives a wrap of the tick count, which comparing
    // the two values directly would not.
    while (static_cast<int32_t>(now - deadline) < 0 && tracks_->HasMore()) {
        if (disk_->IsMegaIde()) {
            // Takes no track, so a MegaIDE drive gets the same request each time; the buffer's
            // minimum size is there for this call.
            MegaIdeReadBlocks(0, buffer.data());
        } else {
            disk_->DoRead(sectors, static_cast<int32_t>(track), 0, 1, buffer.data());
        }
        track = tracks_->Next();
        now = plat::tick_count();
        if (CheckTerminate()) {
            PostTestAborted();
            return false;
        }
    }
    return true;
}

int32_t LEDTest::Blink(bool* aborted) {
    *aborted = false;
    blockiter::SeedRandomFromClock();
    // A random 5 with a maximum of 3 gives 5 % 3 + 1 = 3 blinks.
    const int32_t blinks =
        GetTestingInterface() && maxBlinks_ > 0 ? blockiter::Random15() % maxBlinks_ + 1 : 1;
    AcquireTestWindowWrap();
    for (int32_t i = 0; i < blinks; ++i) {
        if (!ReadBurst(kBlinkMs, 1)) {
            *aborted = true;
            // No notice here, as ReadBurst posted it.
            break;
        }
        char line[64];
        std::snprintf(line, sizeof line, "Word Diskette Value before pokeb: %04x",
                      Zvx_PeekWord(kBiosDataSegment, kMotorCountOffset));
        PostStatusTty(line, kDiskDetail);
        std::snprintf(line, sizeof line, "Diskette Value before pokeb: %d", Zvx_PeekByte(kBiosDataSegment, kMotorCountOffset));
        PostStatusTty(line, kDiskDetail);
        Zvx_PokeByte(kBiosDataSegment, kMotorCountOffset, 1);
        std::snprintf(line, sizeof line, "Word Diskette Value after pokeb: %04x",
                      Zvx_PeekWord(kBiosDataSegment, kMotorCountOffset));
        PostStatusTty(line, kDiskDetail);
        std::snprintf(line, sizeof line, "Diskette Value after pokeb: %d", Zvx_PeekByte(kBiosDataSegment, kMotorCountOffset));
        PostStatusTty(line, kDiskDetail);
        // Second by second, so that a stop request ends the wait.
        for (int32_t s = 0; s < waitSeconds_ && !*aborted; ++s) *aborted = Sleep(1000) != 0;
        if (*aborted) {
            PostTestAborted();
            break;
        }
    }
    ReleaseTestWindowWrap();
    // After an abort this is still the planned number, so it means something only while aborted is
    // false.
    return blinks;
}
