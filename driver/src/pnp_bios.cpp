// The Plug and Play BIOS and 16-bit calls: descriptor-table selectors for
// the ROM's code and data, the vector table and the BIOS data area, the
// interrupt stub and the return trampoline, and the selectors callers
// allocate for their own buffers.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "driver_internal.h"
#include "platform/hardware.h"
#include "platform/memory.h"

namespace vslzvx {

namespace {

constexpr uint32_t kRomArea = 0xF0000;
// One byte short of 64 KB, so physical FFFFFh is neither mapped nor scanned. CheckPnPHeader takes
// this same number as its bound, so the two have to change together.
constexpr size_t kRomAreaLength = 65535;
constexpr uint32_t kSegmentLength = 0xFFFF;
constexpr uint32_t kBiosDataArea = 0x400;
constexpr size_t kUnexpectedInterruptFlag = 0x6B;  // 40h:6Bh, physical 46Bh
constexpr uint16_t kSelector40 = 0x40;
constexpr uint16_t kSelector48 = 0x48;
constexpr uint16_t kPostPort = 0x84;

// Descriptor access and high-flags bytes.
constexpr uint8_t kCodeAccess = 0x9F;   // present, ring 0, code, conforming, readable, accessed
constexpr uint8_t kCode16Flags = 0x00;  // 16-bit, byte granular
constexpr uint8_t kCode32Flags = 0x40;  // 32-bit, byte granular
constexpr uint8_t kDataAccess = 0x93;   // present, ring 0, data, writable, accessed
constexpr uint8_t kDataFlags = 0x40;    // 32-bit stack, byte granular
constexpr uint8_t kPresent = 0x80;

// At most seven of these are kept. The surplus is taken only to make it likely that two of them
// sit side by side in the table, and BiosInit gives it back before it returns.
constexpr int kSelectorPool = 30;

// The installation header, as the published layout places its fields.
constexpr size_t kPnpHeaderSize = 33;
struct PnpHeader {
    uint32_t signature;
    uint8_t version, length;
    uint16_t control;
    uint8_t checksum;
    uint32_t event_flag;
    uint16_t real_offset, real_segment, prot_offset;
    uint32_t prot_code_base, oem_device_id;
    uint16_t real_data_segment;
    uint32_t prot_data_base;
};

// Decodes byte by byte because the fields are packed in the ROM: event_flag, for one, starts at
// the odd offset 9. The compiler pads PnpHeader, so copying the 33 bytes straight over the struct
// would shift the later fields. The caller must have checked that 33 bytes are readable at p.
PnpHeader parse_header(const uint8_t* p) {
    auto u16 = [p](size_t o) { return static_cast<uint16_t>(p[o] | p[o + 1] << 8); };
    auto u32 = [p](size_t o) {
        return uint32_t(p[o]) | uint32_t(p[o + 1]) << 8 | uint32_t(p[o + 2]) << 16 | uint32_t(p[o + 3]) << 24;
    };
    PnpHeader h;
    h.signature = u32(0);
    h.version = p[4];
    h.length = p[5];
    h.control = u16(6);
    h.checksum = p[8];
    h.event_flag = u32(9);
    h.real_offset = u16(13);
    h.real_segment = u16(15);
    h.prot_offset = u16(17);
    h.prot_code_base = u32(19);
    h.oem_device_id = u32(23);
    h.real_data_segment = u16(27);
    h.prot_data_base = u32(29);
    return h;
}

// A caller's selector and the mapping made for it.
struct Handed {
    // Null together with a zero length when the selector has no mapping to undo.
    uint8_t* mapped = nullptr;
    uint32_t length = 0;
};

// The two locks guard different things. `lock` serializes BIOS calls, which share the stub, the
// trampoline, the unexpected-interrupt flag and descriptors 40h and 48h. `handed_lock` guards only
// the map of callers' selectors. No function here holds both, so there is no lock order to
// respect.
struct PnpState {
    std::mutex lock;  // Plug and Play and 16-bit interrupt calls
    BiosSelector code{}, data{}, vectors{}, f000{}, default_data{}, stub{}, bda{};
    // True when f000 has a selector and mapping of its own. When false, f000 is a plain copy of
    // code, and releasing both would give the same selector and mapping back twice.
    bool f000_own = false;
    uint16_t entry_offset = 0;
    uint32_t entry = 0;  // physical address of the protected-mode entry
    uint8_t* stub_code = nullptr;
    // Descriptors 40h (first 8 bytes) and 48h (last 8) as BiosInit found them.
    // handle_16bit_interrupt writes them back after each call.
    uint8_t saved_gdt[16] = {};

    std::mutex handed_lock;
    std::map<uint16_t, Handed> handed;
};

// Kept apart from PnpState because its life is different: AllocateReturnSelector and
// ReleaseReturnSelector bound it, while BiosInit and FreeBiosSelectors leave it alone. When
// descriptor_set is true, code points at the patched bytes and the selector's descriptor covers
// them.
struct Trampoline {
    uint16_t selector = 0;
    bool descriptor_set = false;
    uint8_t* code = nullptr;
};

PnpState& state() {
    static PnpState s;
    return s;
}

Trampoline& trampoline() {
    static Trampoline t;
    return t;
}

// Forgets the records without releasing anything, so whatever they held must already have gone
// through FreeBiosSelectors. The map of handed-out selectors is left as it is.
void reset_records(PnpState& s) {
    s.code = s.data = s.vectors = s.f000 = s.default_data = s.stub = s.bda = BiosSelector{};
    s.f000_own = false;
    s.entry_offset = 0;
    s.entry = 0;
    s.stub_code = nullptr;
    std::memset(s.saved_gdt, 0, sizeof s.saved_gdt);
}

// Packs an x86 segment descriptor, whose base is split over bytes 2 to 4 and byte 7. Base
// 000F0000h with limit FFFFh, access 9Fh and flags 0 gives FF FF 00 00 0F 9F 00 00. Limit bits 16
// to 19 would belong in the low half of byte 6, but only `flags` is written there, so callers must
// keep the limit within 16 bits.
void make_descriptor(uint8_t d[8], uint32_t base, uint32_t limit, uint8_t access, uint8_t flags) {
    d[0] = static_cast<uint8_t>(limit);
    d[1] = static_cast<uint8_t>(limit >> 8);
    d[2] = static_cast<uint8_t>(base);
    d[3] = static_cast<uint8_t>(base >> 8);
    d[4] = static_cast<uint8_t>(base >> 16);
    d[5] = access;
    d[6] = flags;
    d[7] = static_cast<uint8_t>(base >> 24);
}

uint8_t* mapping_of(const BiosSelector& rec) { return plat::from_low_addr<uint8_t>(rec.mapped); }

// Writes the record's descriptor. A physical base is mapped first; when
// that fails the selector is left not present, so nothing reaches memory
// through it.
void SetSelector(BiosSelector& rec, uint8_t access, uint8_t flags) {
    uint32_t base = rec.base;
    if (rec.flags & kSelectorMapPhysical) {
        // A zero length counts as a failed mapping and ends in the not-present descriptor below.
        void* mapped = rec.length ? plat::hw_mem_map(rec.base, rec.length) : nullptr;
        rec.mapped = plat::low_addr(mapped);
        if (!mapped) {
            uint8_t empty[8] = {};
            plat::machine().gdt_set(rec.selector, empty);
            return;
        }
        // The descriptor needs the address the memory was mapped at. The physical address stays in
        // rec.base, and rec.mapped is what release_record later unmaps.
        base = rec.mapped;
    }
    uint8_t d[8];
    make_descriptor(d, base, rec.length & 0xFFFF, access, flags);
    plat::machine().gdt_set(rec.selector, d);
}

// Releases what a record holds: its mapping, then its selector.
void release_record(BiosSelector& rec) {
    // Only mappings made by SetSelector are undone here. The interrupt stub's record has no map
    // flag, so its memory is left for FreeBiosSelectors to free. Clearing the record at the end
    // keeps a second release from giving the selector back again.
    if ((rec.flags & kSelectorMapPhysical) && rec.mapped) plat::hw_mem_unmap(mapping_of(rec), rec.length);
    if (rec.selector) plat::machine().gdt_release(rec.selector);
    rec = BiosSelector{};
}

// Only fills in the record. Nothing is mapped and no descriptor is written until SetSelector is
// called on it.
BiosSelector physical_record(uint32_t base, uint16_t selector) {
    BiosSelector rec{};
    rec.base = base;
    rec.length = kSegmentLength;
    rec.flags = kSelectorMapPhysical;
    rec.selector = selector;
    return rec;
}

// The header's protected-mode entry (code base + entry offset), or 0.
// Reads only inside the ROM area that was mapped.
uint32_t CheckPnPHeader(const uint8_t* rom, size_t offset, PnpHeader* out) {
    // A missing signature is the normal case while scanning and returns without a trace. Only a
    // header that has the signature but fails a later check is reported.
    if (offset + 4 > kRomAreaLength || std::memcmp(rom + offset, "$PnP", 4) != 0) return 0;
    const uint8_t* p = rom + offset;
    size_t length = offset + 5 < kRomAreaLength ? p[5] : 0;
    // Both the length the header claims and the 33 bytes parse_header reads must fit. With 16-byte
    // steps the last offset that can pass is FFD0h, since FFD0h + 33 = FFF1h, while FFE0h + 33 =
    // 10001h goes past the end.
    bool ok = length != 0 && offset + length <= kRomAreaLength && offset + kPnpHeaderSize <= kRomAreaLength;
    if (ok) {
        uint8_t sum = 0;
        // The bytes of a valid header, checksum byte included, add up to 0 modulo 256. The sum
        // runs over the length the header claims, not over the fixed 33.
        for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
        ok = sum == 0;
    }
    if (!ok) {
        trace("NODEKEEP.SYS: [Fail] PnP BIOS CHECKSUM\n");
        return 0;
    }
    PnpHeader h = parse_header(p);
    trace("PnP Bios Header:\n");
    trace("Signature: \t%#08lx\n", static_cast<unsigned long>(h.signature));
    trace("Revision: \t%#02x\n", h.version);
    trace("Length: \t%#02x\n", h.length);
    trace("Control Field: \t%#04x\n", h.control);
    trace("Checksum: \t%#02x\n", h.checksum);
    trace("Event Flag: \t%#08lx\n", static_cast<unsigned long>(h.event_flag));
    trace("Real Offset: \t%#04x\n", h.real_offset);
    trace("Real Segment: \t%#04x\n", h.real_segment);
    trace("Prot Ofs: \t%#04x\n", h.prot_offset);
    trace("Prot Base: \t%#08lx\n", static_cast<unsigned long>(h.prot_code_base));
    trace("OEM Device ID: \t%#08lx\n", static_cast<unsigned long>(h.oem_device_id));
    trace("Real Data Seg: \t%#08lx\n", static_cast<unsigned long>(h.real_data_segment));
    trace("Prot Data Seg: \t%#08lx\n", static_cast<unsigned long>(h.prot_data_base));
    *out = h;
    // A code base of F0000h and an entry offset of A1B2h, for example, give FA1B2h. `out` is
    // written only on this path, so the caller's header stays zeroed until one passes.
    return h.prot_code_base + h.prot_offset;
}

// Builds the frame an interrupt would leave. The flags, the stub's selector and 0Eh are pushed
// first, then the handler's address, which the first retf pops to enter the handler. The handler's
// iret then pops 0Eh, the selector and the flags, landing on the byte at offset 14, the second
// retf, which leaves the call. The handler offset starts as 0 and is filled in before each call.
void build_stub(uint8_t* code, uint16_t stub_selector, uint16_t f000_selector) {
    const uint8_t bytes[15] = {
        0x9C,                                                                     // pushf
        0x68, uint8_t(stub_selector), uint8_t(stub_selector >> 8),                // push own selector
        0x68, 0x0E, 0x00,                                                         // push 0Eh
        0x68, uint8_t(f000_selector), uint8_t(f000_selector >> 8),                // push F000 selector
        0x68, 0x00, 0x00,                                                         // push handler offset
        0xCB,                                                                     // retf into the handler
        0xCB,                                                                     // 0Eh: retf out of the call
    };
    std::memcpy(code, bytes, sizeof bytes);
}
constexpr size_t kStubSize = 15;
// Offset of the last push's operand: one byte of pushf, three pushes of three bytes, then the
// opcode at 10. The low byte of the handler offset goes to 11 and the high byte to 12. Any change
// to the stub's bytes moves this and the 0Eh return offset.
constexpr size_t kStubOffsetPatch = 11;

// The trampoline's code: drop the argument bytes, then a 32-bit far return
// to the landing. The count is patched before every call.
constexpr uint8_t kTrampolineCode[4] = {0x83, 0xC4, 0x00, 0xCB};
constexpr size_t kTrampolineCountPatch = 2;

}  // namespace

// Overwrites the old record without freeing it, so an earlier trampoline must have been released.
// A failed allocation leaves selector 0, which makes CallFar16 refuse every call. The code bytes
// and the descriptor are set up later, on the first call.
void AllocateReturnSelector() {
    Trampoline& t = trampoline();
    t = Trampoline{};
    uint16_t sel = 0;
    if (plat::machine().gdt_allocate(&sel) != kStatusSuccess) sel = 0;
    t.selector = sel;
}

// The selector goes back before the memory its descriptor points at is freed. No Plug and Play
// call may be running at that point.
void ReleaseReturnSelector() {
    Trampoline& t = trampoline();
    if (t.selector) plat::machine().gdt_release(t.selector);
    plat::low_free(t.code);
    t = Trampoline{};
}

// Finds the ROM header first, so that a machine without one fails before any selector is taken.
// Then it reserves selectors, writes their descriptors and saves 40h and 48h. s.entry is set near
// the end, and handle_pnp_call refuses to run while it is 0. Each failure path gives back the
// selectors taken so far.
uint32_t BiosInit() {
    PnpState& s = state();
    trace("NODEKEEP.SYS: BiosInit Entry\n");
    reset_records(s);

    auto* rom = static_cast<uint8_t*>(plat::hw_mem_map(kRomArea, kRomAreaLength));
    PnpHeader header{};
    uint32_t entry = 0;
    if (rom) {
        trace("NODEKEEP.SYS: BiosInit looking at F0000h\n");
        // Headers lie on 16-byte boundaries. The scan stops at the first one that yields a nonzero
        // entry.
        for (size_t off = 0; off < 0xFFFF && !entry; off += 16) entry = CheckPnPHeader(rom, off, &header);
        trace("*************************************************\n");
        plat::hw_mem_unmap(rom, kRomAreaLength);
    }
    if (!entry) {
        trace("no pnp entry point\n");
        return kStatusUnsuccessful;
    }

    uint16_t pool[kSelectorPool];
    for (uint16_t& sel : pool)
        if (plat::machine().gdt_allocate(&sel) != kStatusSuccess) sel = 0;
    // Zeroes each slot it releases, and slots handed out by `take` or as the pair are zero
    // already. What is left in the pool is therefore exactly what is still unused.
    auto release_unused = [&pool] {
        for (uint16_t& sel : pool) {
            if (sel) plat::machine().gdt_release(sel);
            sel = 0;
        }
    };
    trace("sorting selectors\n");
    // Sorting puts neighbours in the table next to each other in the array and moves failed
    // allocations, stored as 0, to the front, where the search skips them. Descriptors are 8
    // bytes, so adjacent selectors differ by 8: 110h and 118h form a pair, with 110h for code and
    // 118h for data.
    std::sort(pool, pool + kSelectorPool);
    trace("looking for consecutive selectors\n");
    int pair = -1;
    // The pair at the last two positions is not examined.
    for (int i = 0; i < kSelectorPool - 2 && pair < 0; ++i)
        if (pool[i] && pool[i] + 8 == pool[i + 1]) pair = i;
    if (pair < 0) {
        trace("NODEKEEP.SYS: [Fail] BiosInit <- Could not allocate consecutive selectors\n");
        release_unused();
        return kStatusUnsuccessful;
    }
    trace("consecutive selectors at %d %d \n", pool[pair], pool[pair + 1]);
    uint16_t code_sel = pool[pair], data_sel = pool[pair + 1];
    pool[pair] = pool[pair + 1] = 0;
    auto take = [&pool]() -> uint16_t {
        for (uint16_t& sel : pool)
            if (sel) {
                uint16_t v = sel;
                sel = 0;
                return v;
            }
        return 0;
    };

    uint16_t vector_sel = take();
    // When the Plug and Play code segment already starts at F0000h, its selector also serves for
    // entering interrupt handlers and one selector fewer is needed.
    bool f000_own = header.prot_code_base != kRomArea;
    uint16_t f000_sel = f000_own ? take() : code_sel;
    if (!f000_own) trace("f000 selector will work\n");
    uint16_t default_sel = take();
    uint16_t stub_sel = take();
    uint16_t bda_sel = take();
    if (!vector_sel || !f000_sel || !default_sel || !stub_sel || !bda_sel) {
        // Too few selectors for the records: give every one back.
        trace("NODEKEEP.SYS: [Fail] BiosInit <- Too few selectors\n");
        // f000_sel is listed only when it is separate. Otherwise it equals code_sel and would be
        // released twice.
        for (uint16_t sel : {code_sel, data_sel, vector_sel, f000_own ? f000_sel : uint16_t(0), default_sel, stub_sel,
                             bda_sel})
            if (sel) plat::machine().gdt_release(sel);
        release_unused();
        return kStatusUnsuccessful;
    }

    // Failing to get the stub's memory does not fail initialization. Plug and Play calls still
    // work, and handle_16bit_interrupt refuses while stub_code is null.
    s.stub_code = static_cast<uint8_t*>(plat::low_alloc(kStubSize));
    if (s.stub_code) {
        trace("phyCallIntHandler ok\n");
        build_stub(s.stub_code, stub_sel, f000_sel);
    }

    s.code = physical_record(header.prot_code_base, code_sel);
    SetSelector(s.code, kCodeAccess, kCode16Flags);
    trace("Prot Code Selector: \t%#08lx\n", static_cast<unsigned long>(code_sel));
    s.data = physical_record(header.prot_data_base, data_sel);
    SetSelector(s.data, kDataAccess, kDataFlags);
    trace("Prot Data Selector: \t%#08lx\n", static_cast<unsigned long>(data_sel));
    // Physical address 0 is where the real-mode interrupt vector table starts, with four bytes per
    // vector.
    s.vectors = physical_record(0, vector_sel);
    SetSelector(s.vectors, kDataAccess, kDataFlags);
    trace("Vector Table Selector: \t%#08lx\n", static_cast<unsigned long>(vector_sel));
    s.f000_own = f000_own;
    if (f000_own) {
        s.f000 = physical_record(kRomArea, f000_sel);
        SetSelector(s.f000, kCodeAccess, kCode16Flags);
    } else {
        s.f000 = s.code;
    }
    trace("F000 Selector: \t%#08lx\n", static_cast<unsigned long>(f000_sel));
    s.default_data = physical_record(kRomArea, default_sel);
    SetSelector(s.default_data, kDataAccess, kDataFlags);
    s.stub.selector = stub_sel;
    // The stub is already in addressable memory, so the record carries no map flag and SetSelector
    // uses this base as it stands.
    s.stub.base = plat::low_addr(s.stub_code);
    s.stub.length = 0x14;
    if (s.stub_code) SetSelector(s.stub, kCodeAccess, kCode16Flags);
    trace("Interrupt Handler Selector: \t%#08lx\n", static_cast<unsigned long>(stub_sel));
    s.bda = physical_record(kBiosDataArea, bda_sel);
    SetSelector(s.bda, kDataAccess, kDataFlags);
    trace("BIOS Data Area Selector: \t%#08lx\n", static_cast<unsigned long>(bda_sel));
    s.entry_offset = header.prot_offset;
    s.entry = entry;

    // Read once, so every interrupt call puts back what these two slots held at this moment.
    plat::machine().gdt_get(kSelector40, s.saved_gdt);
    plat::machine().gdt_get(kSelector48, s.saved_gdt + 8);
    release_unused();
    return kStatusSuccess;
}

// Undoes BiosInit and also takes back the selectors callers still hold. It does not wait on
// s.lock, so no BIOS call may be in progress. Clearing entry and stub_code makes both call
// handlers refuse until BiosInit succeeds again.
void FreeBiosSelectors() {
    PnpState& s = state();
    // Tested before the loop, because a shared f000 is only a copy of code and is dropped below
    // without being released.
    if (s.f000_own) release_record(s.f000);
    for (BiosSelector* rec : {&s.default_data, &s.code, &s.data, &s.vectors, &s.stub, &s.bda}) release_record(*rec);
    s.f000 = BiosSelector{};
    plat::low_free(s.stub_code);
    s.stub_code = nullptr;
    s.entry = 0;
    // Selectors callers did not give back go with the driver: the table
    // outlives it, and a later instance could not free them.
    std::lock_guard hold(s.handed_lock);
    for (auto& [sel, h] : s.handed) {
        if (h.mapped) plat::hw_mem_unmap(h.mapped, h.length);
        plat::machine().gdt_release(sel);
    }
    s.handed.clear();
}

namespace {

// The far call into the Plug and Play BIOS; the ROM returns through the
// trampoline's selector. False when the call cannot be made or faults.
bool CallFar16(PnpState& s, uint8_t* args, size_t n, uint16_t* ax) {
    Trampoline& t = trampoline();
    if (!t.selector) return false;  // no return path
    // Done once, on the first call. If writing the descriptor fails, the memory is freed and
    // descriptor_set stays false, so the next call tries again from the start.
    if (!t.descriptor_set) {
        t.code = static_cast<uint8_t*>(plat::low_alloc(sizeof kTrampolineCode));
        if (!t.code) return false;
        std::memcpy(t.code, kTrampolineCode, sizeof kTrampolineCode);
        uint8_t d[8];
        make_descriptor(d, plat::low_addr(t.code), kSegmentLength, kCodeAccess, kCode32Flags);
        if (plat::machine().gdt_set(t.selector, d) != kStatusSuccess) {
            plat::low_free(t.code);
            t.code = nullptr;
            return false;
        }
        t.descriptor_set = true;
    }
    // With 12 argument bytes the code becomes 83 C4 0C CB: add 12 to the stack pointer, then
    // return far. There is one trampoline for all calls, so the caller must hold s.lock from here
    // until the BIOS has returned.
    t.code[kTrampolineCountPatch] = static_cast<uint8_t>(n);
    plat::hw_port_write(kPostPort, 1, 0);
    return plat::machine().bios_call_pnp(s.entry, args, n, ax);
}

// Does nothing if the BIOS data area could not be mapped. The reader below then reports 0, so an
// unexpected interrupt goes unnoticed in that case.
void set_unexpected_interrupt_flag(const PnpState& s, uint8_t v) {
    if (s.bda.mapped) mapping_of(s.bda)[kUnexpectedInterruptFlag] = v;
}

uint8_t unexpected_interrupt_flag(const PnpState& s) {
    return s.bda.mapped ? mapping_of(s.bda)[kUnexpectedInterruptFlag] : 0;
}

void trace_regs(const char* lead, const plat::BiosRegs& r) {
    trace("%sEax=>%x Ebx=>%x Ecx=>%x Edx=>%x Esi=>%x Edi=>%x\n", lead, r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi);
}

}  // namespace

// The request buffer is the BIOS argument list itself: a 16-bit function number first, the data
// selector last. It is passed to the BIOS in place, so results written there go back to the caller
// in the same buffer.
uint32_t handle_pnp_call(Request& r) {
    PnpState& s = state();
    r.returned = 0;
    if (!s.code.selector || !s.entry) {
        trace("NODEKEEP.SYS: [Error] PnPFunction <- Not initialized\n");
        return kStatusUnsuccessful;
    }
    uint32_t n = r.in_length;
    uint16_t function = static_cast<uint16_t>(r.buffer[0] | r.buffer[1] << 8);
    uint16_t ax = 0;
    bool called;
    trace("NODEKEEP.SYS: Raising IRQ Level\n");
    {
        trace("NODEKEEP.SYS: Aquiring SpinLock\n");
        std::lock_guard hold(s.lock);
        trace("NODEKEEP.SYS: dwInputBufferLength %x\n", n);
        trace("bios selector: %x\n", s.data.selector);
        // The last two bytes are always replaced, whatever the caller put there, because only the
        // driver knows which selector maps the BIOS data segment. Selector 118h is stored as 18
        // 01. This relies on n being at least 2.
        r.buffer[n - 2] = static_cast<uint8_t>(s.data.selector);
        r.buffer[n - 1] = static_cast<uint8_t>(s.data.selector >> 8);
        std::string bytes;
        char hex[4];
        for (uint32_t i = 0; i < n; ++i) {
            snprintf(hex, sizeof hex, "%02x ", r.buffer[i]);
            bytes += hex;
        }
        trace("%s\n", bytes.c_str());
        set_unexpected_interrupt_flag(s, 0);
        trace("NODEKEEP.SYS: Calling BIOS Function %04x\n", function);
        called = CallFar16(s, r.buffer, n, &ax);
        trace("usResult: %x\n", ax);
        trace("NODEKEEP.SYS: Releasing SpinLock\n");
    }
    trace("NODEKEEP.SYS: Restoring IRQ Level\n");
    uint32_t status;
    // A call that could not be made or faulted is told apart from a BIOS error only by `called`.
    // Of the nonzero BIOS results, 80h alone has a status of its own, so that a caller listing
    // entries can see the end of the list.
    if (!called) status = kStatusUnsuccessful;
    else if (ax == 0) status = kStatusSuccess;
    else if (ax == 0x80) status = kStatusNoMoreEntries;
    else status = kStatusUnsuccessful;
    // Set for every BIOS result, errors included. Only the not-initialized return above leaves it
    // 0.
    r.returned = r.out_length;
    trace("NODEKEEP.SYS: [Return] Function result: %02x\n", status);
    return status;
}

// Runs a ROM interrupt handler with the caller's registers. The handler's offset comes from the
// live vector table, is patched into the shared stub, and descriptors 40h and 48h are swapped for
// the duration of the call. Needs both the stub and the mapped vector table from BiosInit.
uint32_t handle_16bit_interrupt(Request& r) {
    PnpState& s = state();
    r.returned = 0;
    trace("Do16BitInterrupt\n");
    if (!s.stub_code || !s.vectors.mapped) return kStatusUnsuccessful;
    trace("inside try\n");
    Int16CallRequest req = r.load<Int16CallRequest>();
    uint32_t vector;
    // Interrupt 1Ah, for example, is read at 1Ah * 4 = 68h. The low word of an entry is the offset
    // and the high word the segment, so a vector of F000FE6Eh gives offset FE6Eh and a handler at
    // physical FFE6Eh.
    std::memcpy(&vector, mapping_of(s.vectors) + size_t(req.interrupt) * 4, 4);
    // Only the offset half is used: the handler is entered through the F000
    // selector whatever segment the vector names.
    uint16_t handler_offset = static_cast<uint16_t>(vector);

    plat::BiosRegs ctx;
    ctx.eax = req.regs.eax;
    ctx.ebx = req.regs.ebx;
    ctx.ecx = req.regs.ecx;
    ctx.edx = req.regs.edx;
    ctx.esi = req.regs.esi;
    ctx.edi = req.regs.edi;
    // A zero segment register means the caller has no buffer selector to pass. It gets the data
    // selector over the ROM area, so the handler starts with a usable segment.
    ctx.ds = req.regs.ds ? req.regs.ds : s.default_data.selector;
    ctx.es = req.regs.es ? req.regs.es : s.default_data.selector;
    ctx.eflags = 0;
    trace_regs("Before: ", ctx);

    bool called, failed;
    {
        std::lock_guard hold(s.lock);
        // The stub is shared: patched under the lock, so that concurrent
        // calls cannot enter each other's handler.
        s.stub_code[kStubOffsetPatch] = static_cast<uint8_t>(handler_offset);
        s.stub_code[kStubOffsetPatch + 1] = static_cast<uint8_t>(handler_offset >> 8);
        // ROM code that addresses segment 40h must reach the BIOS data area.
        uint8_t bda[16];
        plat::machine().gdt_get(s.bda.selector, bda);
        plat::machine().gdt_get(static_cast<uint16_t>(s.bda.selector + 8), bda + 8);
        plat::machine().gdt_set(kSelector40, bda);
        plat::machine().gdt_set(kSelector48, bda + 8);
        set_unexpected_interrupt_flag(s, 0);
        called = plat::machine().bios_call16(kRomArea + handler_offset, ctx);
        // Put back before `called` is looked at, so a call that fails also leaves 40h and 48h as
        // they were.
        plat::machine().gdt_set(kSelector40, s.saved_gdt);
        plat::machine().gdt_set(kSelector48, s.saved_gdt + 8);
        // Must be read before the lock is released, because the next call clears the flag.
        failed = unexpected_interrupt_flag(s) != 0;
    }
    if (!called) return kStatusUnsuccessful;

    // An unexpected interrupt during the call is reported through eax alone. The request still
    // succeeds and the other registers are returned as the handler left them.
    req.regs.eax = failed ? kInt16CallFailed : ctx.eax;
    req.regs.ebx = ctx.ebx;
    req.regs.ecx = ctx.ecx;
    req.regs.edx = ctx.edx;
    req.regs.esi = ctx.esi;
    req.regs.edi = ctx.edi;
    req.regs.eflags = ctx.eflags;
    // The answer is the register block alone, not the whole request with its interrupt number.
    r.store(req.regs);
    plat::BiosRegs shown = ctx;
    shown.eax = req.regs.eax;
    trace_regs("After call: ", shown);
    r.returned = r.out_length;
    return kStatusSuccess;
}

// Gives a caller a selector over memory it describes, mapping it first if the record asks for
// that. The selector is entered in the handed map, which is what handle_free_selector and
// FreeBiosSelectors go by.
uint32_t handle_alloc_selector(Request& r) {
    PnpState& s = state();
    r.returned = 0;
    BiosSelector rec = r.load<BiosSelector>();
    uint16_t sel = 0;
    uint32_t status = plat::machine().gdt_allocate(&sel);
    if (status != kStatusSuccess) return status;
    rec.selector = sel;
    // Drops whatever the caller sent. SetSelector fills this in only for physical records, so a
    // leftover value would be recorded below as a mapping and unmapped later.
    rec.mapped = 0;
    // Only the low five type bits are taken, which keeps the privilege bits at ring 0. Type 12h
    // gives 92h: present, ring 0, writable data.
    uint8_t access = static_cast<uint8_t>(kPresent + (rec.type & 0x1F));
    // Masking bit 7 keeps the limit counted in bytes rather than 4 KB pages. The 32-bit flag, 40h,
    // survives only when size_code is exactly kSelectorSize32.
    uint8_t flags = static_cast<uint8_t>(rec.size_code & 0x7F);
    if (rec.size_code != kSelectorSize32) flags &= static_cast<uint8_t>(~0x40);
    SetSelector(rec, access, flags);
    {
        std::lock_guard hold(s.handed_lock);
        // Recorded even when there is no mapping, since the selector itself still has to be given
        // back.
        s.handed[sel] = Handed{mapping_of(rec), rec.mapped ? rec.length : 0};
    }
    r.store(rec);
    r.returned = r.out_length;
    trace("NODEKEEP.SYS: [Return] Function result: %02x\n", status);
    return kStatusSuccess;
}

uint32_t handle_free_selector(Request& r) {
    PnpState& s = state();
    r.returned = 0;
    BiosSelector rec = r.load<BiosSelector>();
    trace("FreeSelector: \n\tMap Addess:%#04x\n\tVirtualAddress:\t%08lx\n\tSelector:%04x\n",
          rec.flags & kSelectorMapPhysical, static_cast<unsigned long>(rec.mapped), rec.selector);
    // Freeing selector 0 is accepted and does nothing.
    if (!rec.selector) return kStatusSuccess;
    Handed h;
    {
        std::lock_guard hold(s.handed_lock);
        auto it = s.handed.find(rec.selector);
        if (it == s.handed.end()) {
            // Only what this driver handed out is released: the driver's own
            // selectors and the kernel's stay.
            trace("vslzvx: selector %x was not handed out, not released\n", rec.selector);
            return kStatusInvalidParameter;
        }
        h = it->second;
        // Looked up and erased under one lock, so if two requests free the same selector, one gets
        // the entry and the other is refused.
        s.handed.erase(it);
    }
    // The mapping released is the one made for the selector, whatever the
    // record says.
    if (h.mapped) plat::hw_mem_unmap(h.mapped, h.length);
    plat::machine().gdt_release(rec.selector);
    return kStatusSuccess;
}

}  // namespace vslzvx
