// The driver's BIOS32 services, Plug and Play BIOS, descriptor-table
// selectors and 16-bit interrupt calls, on a machine whose ROM the tests
// write.
#include "driver_fixture.h"

using namespace vslzvx;
using vsltest::DriverTest;
using vsltest::Reply;
using vsltest::FakeMachine;

namespace {

// Replies carry Win32 error codes, not kernel statuses: 31 is ERROR_GEN_FAILURE and 87, below, is
// ERROR_INVALID_PARAMETER. The tests rely on the two being distinct to tell a call that could not
// run from a request that was refused.
constexpr uint32_t kGenFailure = 31;          // unsuccessful
constexpr uint32_t kInvalidParameter = 87;

// Packs four characters in memory order, as a BIOS32 service id sits in a register: on a
// little-endian machine "$PCI" becomes 0x49435024. The array reference of size 5 accepts just four
// characters and their terminator, and the terminator is not copied.
uint32_t sig(const char (&id)[5]) {
    uint32_t v;
    std::memcpy(&v, id, 4);
    return v;
}

// Registers not named here start at zero, so a nonzero value found in one after a call was put
// there by the driver or the ROM handler.
BiosCallRegisters regs_with(uint32_t eax, uint32_t edi = 0, uint32_t esi = 0) {
    BiosCallRegisters r{};
    r.eax = eax;
    r.edi = edi;
    r.esi = esi;
    return r;
}

// AH is bits 8 to 15, so an EAX of 0x0001B101 gives 0xB1. The BIOS calls report their status
// there.
uint8_t ah(const BiosCallRegisters& r) { return static_cast<uint8_t>(r.eax >> 8); }

// BIOS32 ------------------------------------------------------------------

constexpr uint32_t kDirectory = 0xFD000;
// Each entry is the service's base plus the offset the directory reports, here 0xFC000 + 0x100 =
// 0xFC100. The handlers are bound to these sums, so a driver that added the two wrongly would find
// no code at the address it calls.
constexpr uint32_t kPciService = 0xFC000, kPciEntry = kPciService + 0x100;
constexpr uint32_t kCruService = 0xFB000, kCruEntry = kCruService + 0x20;
constexpr uint32_t kClmService = 0xFB800, kClmEntry = kClmService + 0x40;

// Puts a BIOS32 service directory and three services into the fake ROM. The tests call
// install_directory before start(), so that the header is in memory when the driver looks for it;
// a test that leaves the call out has a ROM without BIOS32.
class Bios32Test : public DriverTest {
protected:
    // A directory that knows $PCI, $CRU and $CLM, each answering with a
    // recognisable register set.
    void install_directory(uint32_t header_at = 0xFA000) {
        // The header only carries the address of the directory's code. The handler bound to that
        // same address on the next line is what makes the directory answer.
        fake.put_bios32_header(header_at, kDirectory);
        // Follows the BIOS32 directory convention: EAX holds the service id and EBX must be 0 on
        // entry. On success AL is 0, EBX is the physical base, ECX the length and EDX the entry
        // offset from the base.
        fake.calls32[kDirectory] = [](plat::BiosRegs& r) {
            struct Known {
                uint32_t id, base, length, offset;
            };
            // Each offset has to agree with the distance in the matching entry constant above. For
            // $CLM, 0xFB800 + 0x40 = 0xFB840 must be the key its handler is stored under.
            const Known known[] = {{sig("$PCI"), kPciService, 0x1000, 0x100},
                                   {sig("$CRU"), kCruService, 0x800, 0x20},
                                   {sig("$CLM"), kClmService, 0x800, 0x40}};
            for (const Known& k : known)
                if (r.eax == k.id && r.ebx == 0) {
                    r.eax = 0;
                    r.ebx = k.base;
                    r.ecx = k.length;
                    r.edx = k.offset;
                    return;
                }
            // Reached for an unknown id or a nonzero EBX. Only AL changes, so an id of 0x49435024
            // comes back as 0x49435080, and a nonzero AL means the service was not found.
            r.eax = (r.eax & ~0xFFu) | 0x80;
        };
        // $CLM and $CRU write their answer into the data area at EDI.
        for (const auto& call : {std::pair{kClmEntry, "CLM answer"}, std::pair{kCruEntry, "CRU answer"}})
            fake.calls32[call.first] = [text = call.second](plat::BiosRegs& r) {
                // EDI is taken as a 32-bit process address, and 11 bytes are written there, the
                // terminator included. The test finds the text in its request only if the driver
                // pointed EDI at the data area and copied that area back.
                std::strcpy(plat::from_low_addr<char>(r.edi), text);
                r.eax = 0x0000;
                // An arbitrary but recognisable flags value, checked later to show that the flags
                // after the call reach the caller.
                r.eflags = 0x46;
            };
        fake.calls32[kPciEntry] = [this](plat::BiosRegs& r) { pci_call(r); };
    }

    // Plays the PCI BIOS for two functions chosen by AX, installation check (B101h) and IRQ
    // routing options (B10Eh). Any other function returns with the registers unchanged.
    void pci_call(plat::BiosRegs& r) {
        if ((r.eax & 0xFFFF) == 0xB101) {
            // The answer of a present PCI BIOS: AH 0 for success, AL bit 0 for configuration
            // mechanism 1, BX 0210h for version 2.10 in BCD, CL 3 for the last bus number, and the
            // "PCI " signature in EDX.
            r.eax = 0x0001;
            r.ebx = 0x0210;
            r.ecx = 0x0003;
            r.edx = sig("PCI ");
            // Clear flags include a clear carry, which is how the PCI BIOS signals success.
            r.eflags = 0;
            return;
        }
        if ((r.eax & 0xFFFF) == 0xB10E) {
            // The routing header: size, then a 32-bit pointer to the table.
            auto* header = plat::from_low_addr<uint8_t>(r.edi);
            // The header is packed, which puts the 32-bit pointer at offset 2, off its natural
            // alignment. Both fields are therefore copied out instead of being read through typed
            // pointers.
            uint16_t size;
            uint32_t table;
            std::memcpy(&size, header, 2);
            std::memcpy(&table, header + 2, 4);
            // The table has to follow its 6-byte header (2 for the size, 4 for the pointer)
            // directly: with EDI at 0x5000 the pointer must be 0x5006. ESI must hold the same
            // address as EDI.
            routing_header_ok = r.esi == r.edi && table == r.edi + 6;
            // Fills exactly as many bytes as the header claims, as a ROM would. The size in the
            // header is thus the only limit on this write, and the driver has to bring it down to
            // the table area before the call.
            std::memset(plat::from_low_addr<uint8_t>(table), 0xAB, size);
            r.eax = 0;
            // BX is a bit map of the interrupts reserved for PCI; 0E00h has bits 9, 10 and 11 set.
            r.ebx = 0x0E00;
            r.eflags = 0;
        }
    }
    // Stays false until a routing call reaches the ROM, so a true value proves both that the
    // handler ran and that the header was laid out as it expects.
    bool routing_header_ok = false;
};

// An absent service is not a failed request. The I/O control succeeds, the status goes into AH,
// and the remaining registers checked here come back as they were sent.
TEST_F(Bios32Test, WithoutADirectoryEveryServiceAnswersAbsent) {
    start();
    for (uint32_t code : {IOCTL_VSLZVX_BIOS32_CLM, IOCTL_VSLZVX_BIOS32_CRU, IOCTL_VSLZVX_BIOS32_PCI}) {
        PCI_INT15_REG req{};
        // A different value in each register makes a swapped or overwritten one show up. The fifth
        // and sixth values are EDI and ESI.
        req.regs = {0xB101, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xEEEE};
        // Only the 32-byte register block at the start of the request is sent, for all three
        // codes. The buffer and table fields behind it play no part.
        Reply r = io(code, &req, 32, 32);
        ASSERT_TRUE(r.ok) << std::hex << code;
        EXPECT_EQ(r.returned, 32u);
        EXPECT_EQ(ah(req.regs), kBios32ServiceAbsent);
        // The mask leaves AH out: 0xB101 must come back with AL still 01h and the upper half still
        // zero, whatever status replaced B1h.
        EXPECT_EQ(req.regs.eax & 0xFFFF00FFu, 0x01u);
        EXPECT_EQ(req.regs.ebx, 0x11u);
        EXPECT_EQ(req.regs.ecx, 0x22u);
        EXPECT_EQ(req.regs.edx, 0x33u);
        EXPECT_EQ(req.regs.eflags, 0xEEEEu) << "flags not written";
        // EDI and ESI are compared for the PCI code alone, because the other two codes use them to
        // point at their data area.
        if (code == IOCTL_VSLZVX_BIOS32_PCI) {
            EXPECT_EQ(req.regs.edi, 0x44u);
            EXPECT_EQ(req.regs.esi, 0x55u);
        }
    }
}

// The scan examines F0010h to FFFF0h: a header at F0000h is not found.
TEST_F(Bios32Test, AHeaderAtF0000hOnlyIsNotFound) {
    // The header itself is valid and the directory would answer, so the address alone decides the
    // outcome.
    install_directory(0xF0000);
    start();
    BiosCallRegisters regs = regs_with(0xB101);
    ASSERT_TRUE(io(IOCTL_VSLZVX_BIOS32_PCI, regs).ok);
    EXPECT_EQ(ah(regs), kBios32ServiceAbsent);
    // No trace line at all means the scan passed the header by, unlike the next test, where it is
    // found and then rejected.
    EXPECT_FALSE(traced("Found BIOS32 Descriptor"));
}

TEST_F(Bios32Test, AHeaderWithABadChecksumCountsAsAbsent) {
    install_directory();
    // Overwrites the good header at the same address with one whose 16 bytes add up to 1 instead
    // of 0. The directory handler stays bound, so the checksum is the only reason left for the
    // service to be absent.
    fake.put_bios32_header(0xFA000, kDirectory, false);
    start();
    BiosCallRegisters regs = regs_with(0xB101);
    ASSERT_TRUE(io(IOCTL_VSLZVX_BIOS32_PCI, regs).ok);
    EXPECT_EQ(ah(regs), kBios32ServiceAbsent);
    EXPECT_TRUE(traced("Found BIOS32 Descriptor at physical address fa000"));
}

// Both services go through the same steps: the driver supplies the data area, the ROM writes its
// text there, and the area returns to the caller behind the registers.
TEST_F(Bios32Test, ClmAndCruCallsGetEdiAndEsiAtTheirDataArea) {
    install_directory();
    start();
    for (auto [code, text] : {std::pair{IOCTL_VSLZVX_BIOS32_CLM, "CLM answer"},
                              std::pair{IOCTL_VSLZVX_BIOS32_CRU, "CRU answer"}}) {
        BiosServiceRequest req{};
        req.regs.eax = 0xE800;
        req.regs.edi = 0;
        Reply r = io(code, req);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.returned, sizeof req);
        EXPECT_STREQ(reinterpret_cast<const char*>(req.data), text);
        EXPECT_EQ(req.regs.eflags, 0x46u);
        EXPECT_EQ(req.regs.edi, req.regs.esi);
    }
    // A bare register block still gives the ROM a whole data area to write;
    // the caller gets back its 32 bytes.
    BiosCallRegisters bare = regs_with(0xE800);
    Reply r = io(IOCTL_VSLZVX_BIOS32_CLM, bare);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 32u);
    EXPECT_EQ(ah(bare), 0);
}

TEST_F(Bios32Test, PciBiosPassesRegistersAndSetsUpTheRoutingHeader) {
    install_directory();
    start();
    // The installation check takes no buffer, so the values in EDI and ESI must reach the ROM and
    // come back instead of being replaced by a buffer address.
    BiosCallRegisters check = regs_with(0xB101, 0x1111, 0x2222);
    Reply r = io(IOCTL_VSLZVX_BIOS32_PCI, check);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 32u);
    EXPECT_EQ(check.edx, sig("PCI "));
    EXPECT_EQ(check.ebx, 0x0210u);
    EXPECT_EQ(check.edi, 0x1111u) << "other functions keep EDI";

    auto req = std::make_unique<PCI_INT15_REG>();
    std::memset(req.get(), 0, sizeof *req);
    // The low word of this constant has to be B10Eh, since pci_call dispatches on AX and sets
    // routing_header_ok in that branch alone.
    req->regs.eax = kPciGetIrqRoutingOptions;
    req->buffer_size = 0xFFFF;  // larger than the table area
    r = io(IOCTL_VSLZVX_BIOS32_PCI, *req);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, sizeof(PCI_INT15_REG));
    EXPECT_TRUE(routing_header_ok);
    // The 0xFFFF sent in was cut to the 1024 bytes of the table before the ROM was entered, and
    // the reduced size is what the caller reads back.
    EXPECT_EQ(req->buffer_size, 1024) << "the ROM writes no further than the table area";
    EXPECT_EQ(req->table[0], 0xAB);
    // The last element shows that the whole table was filled and copied back, not just its
    // beginning.
    EXPECT_EQ(req->table[1023], 0xAB);
}

// Plug and Play BIOS and 16-bit calls --------------------------------------

constexpr uint32_t kPnpCode = 0xE0000;
// Added to the code base this gives the ROM's entry point: 0xE0000 + 0x1234 = 0xE1234.
constexpr uint16_t kPnpOffset = 0x1234;
// Physical base of the data segment the header names. The driver has to hand the ROM a selector
// whose descriptor starts there.
constexpr uint32_t kPnpData = 0x500;

// A ROM with a Plug and Play entry point and a 16-bit interrupt handler, each installed on request
// before start(). The handlers run inside the driver's call and record what they see in the
// members below, which the tests inspect once the call has returned.
class PnpTest : public DriverTest {
protected:
    // The header and the handler share one code base, so a test that moves the base moves both.
    // The header address is a parameter so that a test can place a second header before or after
    // this one.
    void install_pnp(uint32_t code_base = kPnpCode, uint32_t header_at = 0xFE100) {
        fake.put_pnp_header(header_at, kPnpOffset, code_base, kPnpData);
        fake.pnp[code_base + kPnpOffset] = [this](const uint8_t* args, size_t len) -> uint16_t {
            // The arguments are copied because the test looks at them after the call has ended.
            seen.assign(args, args + len);
            uint16_t function, offset, selector;
            std::memcpy(&function, args, 2);
            // The list for function 0 is four words: function, offset, selector and the data
            // selector at the end, 8 bytes in all. The length test keeps the shorter all-zero
            // lists of other tests, which are also function 0, from being read as if they held a
            // far pointer.
            if (function == 0 && len >= 8) {  // number of nodes, through a far pointer
                std::memcpy(&offset, args + 2, 2);
                std::memcpy(&selector, args + 4, 2);
                *fake.through(selector, offset) = 0x2A;
            }
            // Read from the member at call time, so a test can change the result between calls
            // without installing the handler again.
            return answer;
        };
    }
    // Interrupt 15h at F000:F859, the usual place.
    void install_int15(uint16_t segment = 0xF000, uint16_t offset = 0xF859) {
        // An interrupt vector has the offset in its low word and the segment in its high word.
        // F000:F859 is therefore stored as 0xF000F859, at 0x15 * 4 = 0x54.
        uint32_t vector = uint32_t(segment) << 16 | offset;
        fake.put(0x15 * 4, &vector, 4);
        // The handler's address uses F0000h whatever segment the vector names, so C000:0100 is
        // still answered at 0xF0100.
        fake.calls16[0xF0000 + offset] = [this](plat::BiosRegs& r) {
            // The descriptors have to be captured while the ROM is running, because the driver
            // puts selector 40h back before the request returns.
            ds_base = FakeMachine::base_of(fake.descriptor(r.ds));
            es_base = FakeMachine::base_of(fake.descriptor(r.es));
            gdt40_during = fake.descriptor(0x40);
            // Byte 6Bh of the BIOS data area at 400h, which the driver looks at to learn whether
            // an unexpected interrupt came in during the call.
            if (set_unexpected) fake.mem()[0x46B] = 1;
            r.eax = 0x00AB;
            r.ebx = 0x1234;
            r.eflags = 0x0202;
        };
    }
    // The driver's data selector is the last word of the argument list. A PnP call must have
    // reached the ROM first: with an empty list the index would wrap around.
    uint16_t data_selector() const {
        uint16_t sel;
        std::memcpy(&sel, &seen[seen.size() - 2], 2);
        return sel;
    }

    std::vector<uint8_t> seen;
    uint16_t answer = 0;
    // Zero means that the interrupt handler never ran, since a real call records the nonzero
    // address of the mapped ROM.
    uint32_t ds_base = 0, es_base = 0;
    std::array<uint8_t, 8> gdt40_during{};
    bool set_unexpected = false;
};

// The empty ROM leaves both calls without an entry point, and both must fail as unsuccessful
// instead of entering anything.
TEST_F(PnpTest, WithoutAHeaderTheCallsFailAndNoSelectorsAreKept) {
    start();
    uint8_t list[8] = {};
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 8, 8).error, kGenFailure);
    Int16CallRequest req{};
    req.interrupt = 0x15;
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).error, kGenFailure);
    EXPECT_TRUE(traced("no pnp entry point"));
    EXPECT_EQ(fake.allocated.size(), 1u) << "only the return selector";
}

TEST_F(PnpTest, PnpCallGetsTheDataSelectorAndWritesThroughCallerSelectors) {
    install_pnp();
    start();
    // A selector on a buffer of the caller's, as the utility library makes one.
    auto* buffer = static_cast<uint8_t*>(plat::low_alloc(256));
    std::memset(buffer, 0, 256);
    BiosSelector sel{plat::low_addr(buffer), 256, 0x12, 0, kSelectorSize32, 0, 0, 0};
    ASSERT_TRUE(io(IOCTL_VSLMGMT_ALLOC_SELECTOR, sel).ok);

    // Function 0, then offset 0x0010, with the new selector copied in at byte 4. The last word is
    // sent as 0 for the driver to fill in, and the ROM's answer should land at buffer[0x10].
    uint8_t list[8] = {0x00, 0x00, 0x10, 0x00};
    std::memcpy(list + 4, &sel.selector, 2);
    Reply r = io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 8, 8);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.returned, 8u);
    EXPECT_EQ(buffer[0x10], 0x2A);
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(std::memcmp(list, seen.data(), 8), 0) << "the list comes back as sent";
    // Comparing descriptor bases checks the segment the ROM really got. The selector number itself
    // depends on the order of the free pool.
    EXPECT_EQ(FakeMachine::base_of(fake.descriptor(data_selector())), plat::low_addr(fake.mem() + kPnpData));
    EXPECT_EQ(fake.ports[0x84], 0u);
    plat::low_free(buffer);
}

TEST_F(PnpTest, PnpResultsBecomeStatuses) {
    install_pnp();
    start();
    struct Case {
        uint16_t ax;
        bool ok;
        uint32_t error;
    };
    // Result 0 is success, 80h turns into "no more items" so that a caller can end a loop over
    // entries, and another nonzero result, here 82h, becomes the general failure.
    for (const Case c : {Case{0, true, 0}, Case{0x80, false, plat::kErrNoMoreItems}, Case{0x82, false, kGenFailure}}) {
        answer = c.ax;
        uint8_t list[6] = {0x01, 0x00};
        Reply r = io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 6, 6);
        EXPECT_EQ(r.ok, c.ok) << c.ax;
        EXPECT_EQ(r.error, c.error) << c.ax;
    }
}

TEST_F(PnpTest, AHeaderWithAWrongChecksumIsSkipped) {
    // This header lies below the valid one, so it is met first. Its entry would be 0xE0000 +
    // 0x9999 = 0xE9999, where no handler is bound, and the final call could not succeed if the
    // driver had taken it.
    fake.put_pnp_header(0xF1000, 0x9999, kPnpCode, kPnpData, false);
    install_pnp(kPnpCode, 0xF2000);
    start();
    EXPECT_TRUE(traced("[Fail] PnP BIOS CHECKSUM"));
    uint8_t list[4] = {};
    EXPECT_TRUE(io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 4, 4).ok) << "the second header's entry was taken";
}

// With the code base at F0000h one selector can serve both the PnP entry and the 16-bit calls. Two
// places then hold the same selector, and unloading must give it back a single time.
TEST_F(PnpTest, CodeBaseAtF0000SharesTheF000SelectorAndReleasesItOnce) {
    install_pnp(0xF0000);
    install_int15();
    start();
    EXPECT_TRUE(traced("f000 selector will work"));
    Int16CallRequest req{};
    req.interrupt = 0x15;
    ASSERT_TRUE(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).ok);
    stop();
    // The machine logs each release, even one it refuses, and a set drops duplicates. Equal sizes
    // therefore mean that no selector appears twice in the log.
    std::set<uint16_t> once(fake.released.begin(), fake.released.end());
    EXPECT_EQ(once.size(), fake.released.size()) << "no selector released twice";
    EXPECT_TRUE(fake.allocated.empty());
}

TEST_F(PnpTest, OnlyPairAtTheLastTwoPositionsFailsSetUp) {
    install_pnp();
    // The return selector first, then thirty whose only consecutive pair
    // sorts to positions 28 and 29.
    fake.free_selectors = {0x3F0};
    // These 28 selectors run from 0x100 to 0x2B0 in steps of 16, so no two of them are the 8 apart
    // that makes a consecutive pair.
    for (int i = 0; i < 28; ++i) fake.free_selectors.push_back(static_cast<uint16_t>(0x100 + 16 * i));
    // The pair goes in early and in descending order, so its late position comes from sorting and
    // not from the order of allocation.
    fake.free_selectors.insert(fake.free_selectors.begin() + 5, {0x2C8, 0x2C0});
    start();
    EXPECT_TRUE(traced("Could not allocate consecutive selectors"));
    // All thirty candidates went back to the pool. Only the return selector, handed out before
    // them, is still held.
    EXPECT_EQ(fake.allocated, std::set<uint16_t>{0x3F0});
    uint8_t list[4] = {};
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 4, 4).error, kGenFailure);
}

TEST_F(PnpTest, SixteenBitCallsAreRefusedOnTwoProcessors) {
    install_pnp();
    install_int15();
    // Set before start(), so the driver sees two processors however early it asks for the count.
    fake.processors = 2;
    start();
    Int16CallRequest req{};
    req.interrupt = 0x15;
    Reply r = io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req);
    EXPECT_EQ(r.error, plat::kErrInvalidFunction);
    EXPECT_TRUE(traced("Failing IOCTL_VSLMGMT_DO_16P_INT_CALL because of 2P+ system"));
    uint8_t list[4] = {};
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 4, 4).error, plat::kErrInvalidFunction);
    EXPECT_TRUE(traced("Failing IOCTL_VSLMGMT_DO_PNP_CALL because of 2P+ system"));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(ds_base, 0u) << "the ROM was not entered";
    // Selectors are allowed on any machine.
    BiosSelector sel{0x1000, 16, 0x12, 0, 0, 0, 0, 0};
    EXPECT_TRUE(io(IOCTL_VSLMGMT_ALLOC_SELECTOR, sel).ok);
}

TEST_F(PnpTest, InterruptCallRunsTheVectorWithDefaultSegmentsAndTheBiosDataArea) {
    const uint8_t marker[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Gives selector 40h contents of its own, so the test can tell a restored descriptor from one
    // that was merely cleared.
    fake.gdt_set(0x40, marker);
    install_pnp();
    install_int15();
    start();
    Int16CallRequest req{};
    // The segment registers are left at 0, which asks the driver for its defaults. EDI is 0x77, a
    // value the handler does not touch.
    req.regs = {0xE801, 0, 0, 0, 0x77, 0x88, 0, 0, 0};
    req.interrupt = 0x15;
    Reply r = io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.returned, sizeof req);
    EXPECT_EQ(req.regs.eax, 0xABu);
    EXPECT_EQ(req.regs.ebx, 0x1234u);
    EXPECT_EQ(req.regs.eflags, 0x0202u);
    EXPECT_EQ(req.regs.edi, 0x77u);
    const uint32_t rom = plat::low_addr(fake.mem() + 0xF0000);
    EXPECT_EQ(ds_base, rom);
    EXPECT_EQ(es_base, rom);
    // While the ROM ran, selector 40h covered physical 400h, the BIOS data area that 16-bit code
    // expects to reach through it.
    EXPECT_EQ(FakeMachine::base_of(gdt40_during), plat::low_addr(fake.mem() + 0x400));
    EXPECT_EQ(std::memcmp(fake.descriptor(0x40).data(), marker, 8), 0) << "selector 40h restored";
}

TEST_F(PnpTest, InterruptCallEdgeCases) {
    install_pnp();
    install_int15(0xC000, 0x0100);  // a vector outside F000h is still entered at F000h
    start();
    Int16CallRequest req{};
    req.interrupt = 0x15;
    ASSERT_TRUE(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).ok);
    EXPECT_EQ(req.regs.eax, 0xABu);

    set_unexpected = true;  // the ROM records an unexpected interrupt
    // Cleared so that the 0xAB left by the first call cannot be mistaken for this call's result.
    req = {};
    req.interrupt = 0x15;
    ASSERT_TRUE(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).ok);
    // The request itself succeeds; the failure is reported in EAX, in place of the 0xAB the ROM
    // returned.
    EXPECT_EQ(req.regs.eax, kInt16CallFailed);

    req = {};
    // The vector is zero in the cleared memory, which leads to F0000h, where no handler is bound.
    req.interrupt = 0x13;  // no code behind this vector
    EXPECT_EQ(io(IOCTL_VSLMGMT_DO_16P_INT_CALL, req).error, kGenFailure);
}

// Selectors ---------------------------------------------------------------

TEST_F(PnpTest, AllocatedSelectorsGetTheDescriptorAsked) {
    start();
    struct Case {
        uint16_t size_code;
        uint8_t flags_byte;
    };
    // Only the exact code 64 sets the 32-bit flag, 0x40 in byte 6. The value 0xC0 contains the
    // same bit and still gives a 16-bit segment, so the code is compared as a whole and not tested
    // bit by bit.
    for (const Case c : {Case{64, 0x40}, Case{0, 0x00}, Case{0xC0, 0x00}}) {
        BiosSelector sel{0x00123450, 256, 18, 0, c.size_code, 0, 0, 0};
        clear_trace();
        Reply r = io(IOCTL_VSLMGMT_ALLOC_SELECTOR, sel);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.returned, 20u);
        ASSERT_NE(sel.selector, 0);
        auto d = fake.descriptor(sel.selector);
        // The requested type 18 is 12h, writable data, and the driver adds the present bit: 0x12 |
        // 0x80 = 0x92.
        EXPECT_EQ(d[5], 0x92);
        EXPECT_EQ(d[6], c.flags_byte) << c.size_code;
        EXPECT_EQ(d[0] | d[1] << 8, 256) << "the limit is the length itself";
        EXPECT_EQ(FakeMachine::base_of(d), 0x00123450u);
        EXPECT_TRUE(traced("Before IOCTL_VSLMGMT_ALLOC_SELECTOR"));
        EXPECT_TRUE(traced("After IOCTL_VSLMGMT_ALLOC_SELECTOR"));
    }
    // A physical base is mapped, and the mapping goes with the selector.
    BiosSelector phys{0x2000, 0x100, 0x12, 0, 64, kSelectorMapPhysical, 0, 0};
    // The driver may hold mappings of its own, so the test compares against this count and not
    // against zero.
    int maps = fake.live_maps;
    ASSERT_TRUE(io(IOCTL_VSLMGMT_ALLOC_SELECTOR, phys).ok);
    EXPECT_EQ(phys.mapped, plat::low_addr(fake.mem() + 0x2000));
    EXPECT_EQ(FakeMachine::base_of(fake.descriptor(phys.selector)), phys.mapped);
    EXPECT_EQ(fake.live_maps, maps + 1);
    ASSERT_TRUE(io(IOCTL_VSLMGMT_FREE_SELECTOR, phys).ok);
    EXPECT_EQ(fake.live_maps, maps);
    EXPECT_EQ(fake.allocated.count(phys.selector), 0u);
}

TEST_F(PnpTest, FreeSelectorFreesOnlyWhatTheDriverHandedOut) {
    install_pnp();
    start();
    uint8_t list[4] = {};
    ASSERT_TRUE(io(IOCTL_VSLMGMT_DO_PNP_CALL, list, 4, 4).ok);
    // Can be read only because the PnP call just before it left its arguments in the fixture.
    const uint16_t own = data_selector();  // one of the driver's own
    // Three selectors a caller was never given: one the driver uses itself, one below the pool,
    // and the last of the pool, which is still free.
    for (uint16_t sel : {own, uint16_t(0x08), uint16_t(0x3F8)}) {
        BiosSelector rec{};
        rec.selector = sel;
        // The record claims a mapping as well, so the refusal has to come from the driver's own
        // knowledge of the selector and not from the fields sent in.
        rec.flags = kSelectorMapPhysical;
        rec.mapped = plat::low_addr(fake.mem());
        Reply r = io(IOCTL_VSLMGMT_FREE_SELECTOR, rec);
        EXPECT_EQ(r.error, kInvalidParameter) << sel;
    }
    EXPECT_EQ(fake.allocated.count(own), 1u);
    EXPECT_TRUE(fake.released.empty() || std::find(fake.released.begin(), fake.released.end(), own) ==
                                             fake.released.end());

    BiosSelector sel{0x1000, 16, 0x12, 0, 0, 0, 0, 0};
    ASSERT_TRUE(io(IOCTL_VSLMGMT_ALLOC_SELECTOR, sel).ok);
    Reply r = io(IOCTL_VSLMGMT_FREE_SELECTOR, sel);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.returned, 0u);
    // The record still looks valid after the first free, so the driver must have dropped the
    // selector from its own list.
    EXPECT_EQ(io(IOCTL_VSLMGMT_FREE_SELECTOR, sel).error, kInvalidParameter) << "not twice";
    BiosSelector none{};
    EXPECT_TRUE(io(IOCTL_VSLMGMT_FREE_SELECTOR, none).ok) << "selector 0 is nothing to free";
}

TEST_F(PnpTest, RefusedAllocationPassesTheKernelStatusOn) {
    start();
    // Emptied after start(), so the driver's own set-up is not affected and the caller's
    // allocation is the first to run out.
    fake.free_selectors.clear();
    BiosSelector sel{0x1000, 16, 0x12, 0, 0, 0, 0, 0};
    Reply r = io(IOCTL_VSLMGMT_ALLOC_SELECTOR, sel);
    EXPECT_EQ(r.error, plat::kErrNotEnoughMemory);
    EXPECT_EQ(r.returned, 0u);
}

TEST_F(PnpTest, UnloadingGivesBackEverySelectorAndMapping) {
    install_pnp();
    install_int15();
    fake.put_bios32_header(0xFA000, kDirectory);
    // Answers success for any service id, with offset 0, so each service the driver asks for is
    // found and leaves it more to clean up.
    fake.calls32[kDirectory] = [](plat::BiosRegs& r) {
        r.eax = 0;
        r.ebx = kPciService;
        r.ecx = 0x1000;
        r.edx = 0;
    };
    start();
    // Allocated and deliberately not freed: unloading has to take back the selector and its
    // physical mapping on the caller's behalf.
    BiosSelector sel{0x3000, 64, 0x12, 0, 64, kSelectorMapPhysical, 0, 0};
    ASSERT_TRUE(io(IOCTL_VSLMGMT_ALLOC_SELECTOR, sel).ok);
    // Without a live mapping at this point, the zero expected after stop() would prove nothing.
    EXPECT_GT(fake.live_maps, 0);
    stop();
    EXPECT_TRUE(fake.allocated.empty());
    EXPECT_EQ(fake.live_maps, 0);
    EXPECT_TRUE(traced("DriverUnload"));
    EXPECT_TRUE(traced("Bios32 Cleanup"));
}

}  // namespace
