// Reading and switching the caches by the mechanisms a model names, the
// cache options of a run, and the chipset's PCI accessors.
#include <cstdio>
#include <cstring>

#include "memory_model.h"

namespace memmodel {

namespace {

constexpr uint16_t kPort87A = 0x87A;
constexpr uint16_t kPortC78 = 0xC78;
constexpr uint16_t kPortC6A = 0xC6A;
constexpr uint16_t kPortCD8 = 0xCD8;
constexpr uint16_t kPort301 = 0x301;
constexpr uint16_t kDelayPort = 0x84;
constexpr uint16_t kConfigPort = 0x22;
constexpr uint16_t kConfigArmPort = 0x23;
constexpr uint32_t kMappedCacheByte = 0x80C00002;
// Reading and switching off use CD alone; switching on clears CD and NW together.
constexpr uint32_t kCr0CacheDisable = 0x40000000;
constexpr uint32_t kCr0CacheBits = 0x60000000;  // CD and NW

// Order of reading and switching on.
constexpr uint32_t kOnOrder[] = {kCachePortsC78, kCachePort87A, kCacheMappedByte, kCachePortC6A,
                                 kCacheChipset,  kCacheCr0,     kCachePortCD8Both, kCachePortCD8, kCachePort301};

// Packs the bus into the high byte and the device into bits 3 to 7, with function 0 below: bus 0,
// device 20 gives 00A0h. A device above 31 would spill into the bus bits.
uint16_t Location(uint8_t b, uint8_t d) { return static_cast<uint16_t>(b << 8 | d << 3); }

// Mechanism 7 is used only when mechanism 6 is not named.
bool Named(uint32_t mechanism, const MemoryModel& m) {
    if (!(m.CacheControl & mechanism)) return false;
    return mechanism != kCachePortCD8 || !(m.CacheControl & kCachePortCD8Both);
}

}  // namespace

// --- chipset PCI accessors -------------------------------------------------------

uint8_t MemoryModelControl::ChipsetPciReadByte(uint8_t b, uint8_t d, uint8_t r, const MemoryModel& model) {
    // With the access gate closed the PCI reads return 0 and the writes are dropped, so callers
    // see clear status bits and get no separate failure signal.
    return ChipsetAccessGate(model) ? hw_.PciReadByte(Location(b, d), r) : 0;
}

uint16_t MemoryModelControl::ChipsetPciReadWord(uint8_t b, uint8_t d, uint8_t r, const MemoryModel& model) {
    return ChipsetAccessGate(model) ? hw_.PciReadWord(Location(b, d), r) : 0;
}

// A double word at a register that is not a multiple of 4 (47h of kind L)
// is no configuration cycle of its own: it is read and written as the four
// bytes from the register up, which the bus answers one by one.
uint32_t MemoryModelControl::ChipsetPciReadLong(uint8_t b, uint8_t d, uint8_t r, const MemoryModel& model) {
    if (!ChipsetAccessGate(model)) return 0;
    if (!(r & 3)) return hw_.PciReadLong(Location(b, d), r);
    uint32_t v = 0;
    // Register 47h yields bytes 47h to 4Ah, with 47h lowest. Past FFh the loop stops and the
    // remaining high bytes stay 0.
    for (unsigned i = 0; i < 4 && r + i <= 0xFF; ++i)
        v |= uint32_t(hw_.PciReadByte(Location(b, d), static_cast<uint8_t>(r + i))) << (8 * i);
    return v;
}

void MemoryModelControl::ChipsetPciWriteByte(uint8_t b, uint8_t d, uint8_t r, uint8_t value,
                                             const MemoryModel& model) {
    if (ChipsetAccessGate(model)) hw_.PciWriteByte(Location(b, d), r, value);
}

void MemoryModelControl::ChipsetPciWriteLong(uint8_t b, uint8_t d, uint8_t r, uint32_t value,
                                             const MemoryModel& model) {
    if (!ChipsetAccessGate(model)) return;
    if (!(r & 3)) return hw_.PciWriteLong(Location(b, d), r, value);
    // Goes out lowest byte first, so a long written at 47h also changes 48h to 4Ah.
    for (unsigned i = 0; i < 4 && r + i <= 0xFF; ++i)
        hw_.PciWriteByte(Location(b, d), static_cast<uint8_t>(r + i), static_cast<uint8_t>(value >> (8 * i)));
}

// --- the configuration window of mechanism 5 -----------------------------------

int MemoryModelControl::IsConfigModeOff() { return (hw_.InWord(kConfigPort) & 1) ? 0 : 1; }

// Returns 0 when bit 0 of the word at port 22h confirms the change, and -1 otherwise. Leaving must
// read it clear, entering must read it set. The word spans ports 22h and 23h, so 0100h is bit 0 of
// port 23h.
int MemoryModelControl::SwitchConfigMode(bool leave) {
    if (leave) {
        hw_.OutWord(kConfigPort, static_cast<uint16_t>(hw_.InWord(kConfigPort) | 0x0100));
        return (hw_.InWord(kConfigPort) & 1) == 0 ? 0 : -1;
    }
    // The arming byte at 23h goes out first, then the byte at 22h; the word write then repeats
    // both values in a single access.
    hw_.OutByte(kConfigArmPort, 0x00);
    hw_.OutByte(kConfigPort, 0x80);
    hw_.OutWord(kConfigPort, 0x0080);
    return (hw_.InWord(kConfigPort) & 1) ? 0 : -1;
}

// Port 301h is used between an opening and a closing call of this method. Either call enters
// configuration mode if it is off and leaves it at the end, so a failure to leave returns -1 even
// though the window bits are already written.
int MemoryModelControl::SetCacheRegisterWindow(bool open) {
    if (IsConfigModeOff() && SwitchConfigMode(false) != 0) return -1;
    const uint16_t v = hw_.InWord(kConfigPort);
    // Opening clears bit 2 and sets bits 1 and 3; closing clears bit 1 alone. A reading of 0085h
    // opens as 008Bh, and 008Bh closes as 0089h. Both masks also zero the high byte.
    hw_.OutWord(kConfigPort, open ? static_cast<uint16_t>((v & 0x00F3) | 0x000A) : static_cast<uint16_t>(v & 0x00FD));
    return SwitchConfigMode(true) == 0 ? 0 : -1;
}

// --- the mechanisms ---------------------------------------------------------------

bool MemoryModelControl::IsOn(uint32_t mechanism, const MemoryModel& model) {
    // Reads one mechanism without changing the cache setting. For port 301h the caller must have
    // opened the register window first.
    switch (mechanism) {
    case kCachePortsC78: {
        const uint8_t c78 = hw_.InByte(kPortC78);
        // With bit 7 set, bit 3 alone decides: 88h reads as on whatever port 87Ah holds. With bit
        // 7 clear, 08h counts as on only if port 87Ah has bit 6 set too.
        if (c78 & 0x80) return (c78 & 0x08) != 0;
        return (hw_.InByte(kPort87A) & 0x40) && (c78 & 0x08);
    }
    case kCachePort87A: return (hw_.InByte(kPort87A) & 0x40) != 0;
    case kCacheMappedByte: return (hw_.PhysRead(kMappedCacheByte, 1) & 0x40) != 0;
    case kCachePortC6A: return (hw_.InByte(kPortC6A) & 0x04) != 0;
    case kCacheChipset:
        // Either register bit is enough to read as on, so both must be clear for the chipset
        // mechanism to read as off.
        return (ChipsetPciReadByte(0, 0, 0x50, model) & 0x04) || (ChipsetPciReadByte(0, 0, 0x52, model) & 0x01);
    case kCacheCr0: return (driver_.ReadCr0() & kCr0CacheDisable) == 0;
    case kCachePortCD8Both: return (hw_.InByte(kPortCD8) & 0x03) == 0x03;
    case kCachePortCD8: return (hw_.InByte(kPortCD8) & 0x01) != 0;
    case kCachePort301: return (hw_.InByte(kPort301) & 0x80) != 0;
    default: return false;
    }
}

void MemoryModelControl::SwitchOn(uint32_t mechanism, const MemoryModel& model) {
    switch (mechanism) {
    case kCachePortsC78:
        // Bit 6 of C78h is set before port 87Ah is switched, and bit 3 comes last together with
        // clearing bit 7. From then on IsOn also needs bit 6 of port 87Ah.
        hw_.OutByte(kPortC78, static_cast<uint8_t>(hw_.InByte(kPortC78) | 0x40));
        hw_.OutByte(kPort87A, static_cast<uint8_t>(hw_.InByte(kPort87A) | 0x40));
        hw_.OutByte(kPortC78, static_cast<uint8_t>((hw_.InByte(kPortC78) | 0x08) & 0x7F));
        break;
    case kCachePort87A:
        hw_.OutByte(kPort87A, 0x40);
        // The value read is dropped; the access serves as a short delay after the switch.
        hw_.InByte(kDelayPort);
        break;
    case kCacheMappedByte:
        hw_.PhysWrite(kMappedCacheByte, 1, hw_.PhysRead(kMappedCacheByte, 1) | 0x40);
        break;
    case kCachePortC6A: hw_.OutByte(kPortC6A, static_cast<uint8_t>(hw_.InByte(kPortC6A) | 0x04)); break;
    case kCacheChipset:
        // These two chipset kinds go through CR0 and register 52h. The others set bit 2 of 50h,
        // and touch 52h only when the model gives a size for LevelSizeKB[1].
        if (model.ChipsetFlags2 & (kChip2Cr0Cache | kChip2ErrorKindE)) {
            EnableCacheThroughCr0(model);
        } else {
            ChipsetPciWriteByte(0, 0, 0x50, static_cast<uint8_t>(ChipsetPciReadByte(0, 0, 0x50, model) | 0x04), model);
            if (model.LevelSizeKB[1])
                ChipsetPciWriteByte(0, 0, 0x52, static_cast<uint8_t>(ChipsetPciReadByte(0, 0, 0x52, model) | 0x01),
                                    model);
        }
        break;
    // CD and NW must go together: the processor rejects CD clear with NW set and raises a general
    // protection fault.
    case kCacheCr0: driver_.WriteCr0(driver_.ReadCr0() & ~kCr0CacheBits); break;
    case kCachePortCD8Both: hw_.OutByte(kPortCD8, static_cast<uint8_t>(hw_.InByte(kPortCD8) | 0x03)); break;
    case kCachePortCD8: hw_.OutByte(kPortCD8, static_cast<uint8_t>(hw_.InByte(kPortCD8) | 0x01)); break;
    case kCachePort301: hw_.OutByte(kPort301, static_cast<uint8_t>(hw_.InByte(kPort301) | 0x80)); break;
    default: break;
    }
}

void MemoryModelControl::SwitchOff(uint32_t mechanism, const MemoryModel& model) {
    switch (mechanism) {
    case kCachePortsC78:
        // Clearing bit 7 of C78h makes IsOn consult port 87Ah, whose bit 6 was just cleared, so
        // the pair reads as off even while bit 3 stays set.
        hw_.OutByte(kPort87A, static_cast<uint8_t>(hw_.InByte(kPort87A) & 0xBF));
        hw_.OutByte(kPortC78, static_cast<uint8_t>(hw_.InByte(kPortC78) & 0x7F));
        break;
    case kCachePort87A:
        hw_.OutByte(kPort87A, static_cast<uint8_t>(hw_.InByte(kPort87A) & 0xBF));
        hw_.InByte(kDelayPort);
        break;
    case kCacheMappedByte:
        hw_.PhysWrite(kMappedCacheByte, 1, hw_.PhysRead(kMappedCacheByte, 1) & ~0x40u);
        break;
    // Bit 4 is set in the same write that clears bit 2; IsOn looks at bit 2 alone.
    case kCachePortC6A: hw_.OutByte(kPortC6A, static_cast<uint8_t>((hw_.InByte(kPortC6A) | 0x10) & 0xFB)); break;
    case kCacheChipset: {
        // The first matching flag picks the driver command, so the order decides when a model
        // carries several. With no match the code stays 0 and nothing is sent, but DisableCache
        // still counts the mechanism as switched.
        uint32_t code = 0;
        if (model.ChipsetFlags & kChipSizeS1a) code = kCacheOffCommand28;
        else if (model.ChipsetFlags & kChipSizeS1b) code = kCacheOffCommand2C;
        else if (model.ChipsetFlags & kChipSizeS2) code = kCacheOffCommand30;
        else if (model.ChipsetFlags & (kChipRegister40 | kChipDevice5)) code = kCacheOffCommand24;
        else if (model.ChipsetFlags & kChipErrorKindC) code = kCacheOffCommand20;
        else if (model.ChipsetFlags2 & (kChip2Cr0Cache | kChip2ErrorKindE)) code = kCacheOffCommand34;
        if (code) driver_.DriverCommand(code);
        break;
    }
    case kCacheCr0: driver_.WriteCr0(driver_.ReadCr0() | kCr0CacheDisable); break;
    case kCachePortCD8Both:
    // Bit 1 stays as it was. The two-bit form still reads as off, because IsOn wants both bits set
    // there.
    case kCachePortCD8: hw_.OutByte(kPortCD8, static_cast<uint8_t>(hw_.InByte(kPortCD8) & 0xFE)); break;
    case kCachePort301: hw_.OutByte(kPort301, static_cast<uint8_t>(hw_.InByte(kPort301) & 0x7F)); break;
    default: break;
    }
}

// Returns 1 only if at least one mechanism is named and all the named ones read as on. A model
// naming none, or a register window that does not open or close, gives 0 as well.
uint16_t MemoryModelControl::IsCacheEnabled(const MemoryModel& model) {
    bool any = false;
    for (uint32_t mechanism : kOnOrder) {
        if (!Named(mechanism, model)) continue;
        any = true;
        if (mechanism == kCachePort301) {
            if (SetCacheRegisterWindow(true) != 0) return 0;
            // The reading is kept until the window is closed, so the close runs whether the cache
            // is on or off.
            const bool on = IsOn(mechanism, model);
            if (SetCacheRegisterWindow(false) != 0 || !on) return 0;
        } else if (!IsOn(mechanism, model)) {
            return 0;
        }
    }
    return any ? 1 : 0;
}

// Switches on all named mechanisms in kOnOrder and returns a fresh reading, so 1 means the
// hardware confirms the change. Port 301h comes last in that order, so a window failure there
// leaves the earlier ones already switched on.
uint16_t MemoryModelControl::EnableCache(const MemoryModel& model) {
    for (uint32_t mechanism : kOnOrder) {
        if (!Named(mechanism, model)) continue;
        if (mechanism == kCachePort301) {
            if (SetCacheRegisterWindow(true) != 0) return 0;
            SwitchOn(mechanism, model);
            if (SetCacheRegisterWindow(false) != 0) return 0;
        } else {
            SwitchOn(mechanism, model);
        }
    }
    return IsCacheEnabled(model);
}

// Switches off whichever of the first five mechanisms are named, then falls back to a single last
// resort. False means nothing was named, the window failed, or the cache still reads as on. A
// window failure returns before the chipset mechanism is reached.
bool MemoryModelControl::DisableCache(const MemoryModel& model) {
    bool switched = false;
    for (uint32_t mechanism : {kCachePortsC78, kCachePort87A, kCacheMappedByte, kCachePort301, kCacheChipset}) {
        if (!Named(mechanism, model)) continue;
        if (mechanism == kCachePort301) {
            if (SetCacheRegisterWindow(true) != 0) return false;
            SwitchOff(mechanism, model);
            if (SetCacheRegisterWindow(false) != 0) return false;
        } else {
            SwitchOff(mechanism, model);
        }
        switched = true;
    }
    // The last resorts, each only when nothing before it was switched: port
    // C6Ah, then port CD8h, then CR0.
    for (uint32_t mechanism : {kCachePortC6A, kCachePortCD8Both, kCachePortCD8, kCacheCr0}) {
        // A model naming just port C6Ah and CR0 has C6Ah switched and CR0 left alone.
        if (switched) break;
        if (!Named(mechanism, model)) continue;
        SwitchOff(mechanism, model);
        switched = true;
    }
    if (!switched) return false;
    return IsCacheEnabled(model) == 0;
}

bool MemoryModelControl::TurnCacheOff(const MemoryModel& model) {
    // The result is ignored on purpose: DisableCache returns false for a model with no mechanism,
    // while such a model reads as off and counts as success here.
    DisableCache(model);
    return IsCacheEnabled(model) == 0;
}

bool MemoryModelControl::ShouldRetryWithCacheOff(const MemoryModel& model) {
    // The hardware is read on each call, even when the processor type or the cache sizes rule the
    // retry out.
    const bool on = IsCacheEnabled(model) == 1;
    return f_.CpuType != 18 && f_.CpuType != 22 && f_.L2CacheInstalled && f_.CacheSizeKB && on;
}

void MemoryModelControl::EnableCacheThroughCr0(const MemoryModel& model) {
    driver_.WriteCr0(driver_.ReadCr0() & ~kCr0CacheBits);
    // A set bit 0 leaves register 52h alone, bit 1 included. Otherwise bit 0 is set and bit 1
    // cleared: 02h becomes 01h, while 03h stays.
    const uint8_t v = ChipsetPciReadByte(0, 0, 0x52, model);
    if (!(v & 0x01)) ChipsetPciWriteByte(0, 0, 0x52, static_cast<uint8_t>((v | 0x01) & ~0x02), model);
}

// --- the cache options of a run ----------------------------------------------------

void MemoryModelControl::PostStateLine(uint16_t headId, bool on) {
    const std::string line = reporter_.LoadString(headId) + reporter_.LoadString(on ? kTextCacheOn : kTextCacheOff);
    reporter_.PostStatusTty(line.c_str(), kMaskAll);
}

void MemoryModelControl::StartPassCacheOptions(const MemoryModel& model, CacheRunState& run, uint8_t& toggleState) {
    if (!run.CacheOwner || !model.HasCacheModel() || !(run.CacheToggle || run.ForceCache)) return;
    const bool on = IsCacheEnabled(model) != 0;
    // The starting state must be recorded before forcing changes the cache, because both restore
    // methods compare against it.
    run.StartState = run.RecordedState = on ? 1 : 0;
    // The toggle state starts opposite to the reading so that the first block already acts: a
    // cache found on gives recorded 1 and toggle 0, which is the case where ToggleCacheForBlock
    // switches on.
    if (run.CacheToggle) toggleState = on ? 0 : 1;
    if (run.ForceCache) SetCacheState(run.ForceCacheState, run.RecordedState, model);
}

void MemoryModelControl::SetCacheState(bool on, uint8_t& recordedState, const MemoryModel& model) {
    PostStateLine(kTextCurrentState, recordedState == 1);
    if (on) EnableCache(model);
    else DisableCache(model);
    // The new state comes from ReadingToState, not from the request, so the second line shows a
    // switch that did not take.
    recordedState = static_cast<uint8_t>(ReadingToState(model));
    PostStateLine(kTextNewState, recordedState == 1);
}

// recordedState is the state wanted for the block and toggleState the last one confirmed. Nothing
// is switched when they agree. A block below the threshold also skips switching on, which leaves
// the pair unequal and so keeps FlipCacheToggleState from moving on.
void MemoryModelControl::ToggleCacheForBlock(uint8_t recordedState, uint32_t blockSize, uint32_t threshold,
                                             const MemoryModel& model, uint8_t& toggleState, char* text,
                                             size_t textSize, bool cacheOwner) {
    if (!cacheOwner) return;
    // Emptied first, so a call that switches nothing leaves no text from an earlier block.
    if (text && textSize) text[0] = 0;
    const auto put = [&](uint16_t id) {
        if (!text || !textSize) return;
        std::snprintf(text, textSize, "%s", reporter_.LoadString(id).c_str());
    };
    if (recordedState == 1) {
        if (toggleState == 0 && blockSize >= threshold) {
            EnableCache(model);
            // toggleState moves only after the hardware confirms, so a switch that fails is tried
            // again on the next call.
            if (IsCacheEnabled(model)) {
                put(kTextCacheOn);
                toggleState = 1;
            }
        }
    } else if (toggleState == 1) {
        DisableCache(model);
        if (IsCacheEnabled(model) == 0) {
            put(kTextCacheOff);
            toggleState = 0;
        }
    }
}

void MemoryModelControl::FlipCacheToggleState(bool hasCacheModel, bool cacheToggle, bool cacheOwner,
                                              uint8_t toggleState, uint8_t& recordedState) {
    // Picks the opposite state once the wanted one is reached. Starting from recorded 1 and toggle
    // 0, a switch on gives 1 and 1, the flip 0 and 1, a switch off 0 and 0, and the next flip 1
    // and 0 again.
    if (!hasCacheModel || !cacheToggle || !cacheOwner) return;
    if (recordedState == 1 && toggleState == 1) recordedState = 0;
    else if (recordedState == 0 && toggleState == 0) recordedState = 1;
}

void MemoryModelControl::RestoreCacheState(const MemoryModel& model, CacheRunState& run) {
    // Applies between sub-blocks of a toggling run and posts nothing, unlike
    // RestorePreviousCacheState.
    if (!run.CacheOwner || !model.HasCacheModel() || !(run.SubBlock && run.CacheToggle)) return;
    run.RecordedState = static_cast<uint8_t>(ReadingToState(model));
    if (run.RecordedState == run.StartState) return;
    if (run.StartState == 1) EnableCache(model);
    else DisableCache(model);
    run.RecordedState = run.StartState;
}

void MemoryModelControl::RestorePreviousCacheState(const MemoryModel& model, CacheRunState& run) {
    if (!run.CacheOwner || !model.HasCacheModel() || !(run.CacheToggle || run.ForceCache)) return;
    run.RecordedState = static_cast<uint8_t>(ReadingToState(model));
    // A cache already back in its starting state is neither switched nor reported.
    if (run.RecordedState == run.StartState) return;
    if (run.StartState == 1) EnableCache(model);
    else DisableCache(model);
    PostStateLine(kTextRestoreState, run.StartState == 1);
}

}  // namespace memmodel
