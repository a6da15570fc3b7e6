// The chipset error kinds A to L on the reference machine with the chipset
// of each kind: an injected error state is found, its flags, syndrome and
// address (or module number) read, its status cleared as the chipset
// expects, and reported with its texts.
#include <functional>

#include "model_rig.h"

namespace {

using namespace modeltest;

// The chipset's other functions: the error registers of device 16, the
// second bridge at 17 and the memory controller at 20.
constexpr const char* kChipsetFunctions =
    "pci 00:10.0 vendor=0x1D5A device=0x1000 class=0x088000\n"
    "pci 00:11.0 vendor=0x1166 device=0x0010 class=0x060000\n"
    "pci 00:14.0 vendor=0x1D5A device=0x1400 class=0x050000\n";

// Each test binds a machine of its own through bind_kind, because the kind of chipset under test
// changes from case to case. The injected registers belong to the bound machine, so injection has
// to come after the bind.
class ChipsetErrors : public ModelRig {
public:
    // For 'H' the description begins with "chipset H" on a line of its own, followed by the three
    // function lines. Their device numbers are hexadecimal there: 10, 11 and 14 are the devices
    // 16, 17 and 20 that the cases address.
    bool bind_kind(char kind) { return bind(std::string("chipset ") + kind + "\n" + kChipsetFunctions); }
    // Replaces the whole of fields_ before the lookup, so identifiers left by an earlier case
    // cannot select a model. Anything else a test needs in fields_, such as its boards, must be
    // set after this call. A lookup that answers 0xFFFF is recorded as a failure, but the model is
    // still returned.
    MemoryModel model(uint16_t raw, uint16_t sys, uint16_t eisa = 0, uint16_t cpu = 0) {
        fields_ = MemoryModelFields{};
        fields_.RawSystemId = raw;
        fields_.SystemId = sys;
        fields_.EisaCpuId = eisa;
        fields_.CpuType = cpu;
        MemoryModel m;
        EXPECT_NE(control_.LookupMemoryModel(m), 0xFFFF) << raw << "/" << sys;
        return m;
    }
    void set(uint8_t dev, uint8_t reg, unsigned width, uint32_t v) { errors().set(dev, reg, width, v); }
    // Stores the word low byte first, whatever the byte order of the host: 0x2000 becomes the
    // bytes 00h, 20h. The reading overload below puts them together the same way.
    void block_word(uint32_t phys, uint16_t v) {
        uint8_t* p = block(phys, 2);
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
    }
    uint16_t block_word(uint32_t phys) {
        const uint8_t* p = block(phys, 2);
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
};

// One row of the table: kind picks the simulated chipset and the four identifiers pick the memory
// model. The two must agree, or the check would look at registers that the injection did not
// touch.
struct Case {
    const char* what;
    char kind;
    uint16_t raw, sys, eisa, cpu;
    std::function<void(ChipsetErrors&)> inject;
    // The value CheckChipsetErrors must return; 0 means that nothing is found and the report steps
    // are skipped.
    uint16_t flags;
    int syndrome;  // -1: not written
    // Either a physical address or a small module number, depending on the system. Both come back
    // through the same output parameter.
    uint32_t address;
    bool eccMark;
    const char* detail;  // the second status line, "" for none
    // Looks at the registers straight after the first check, before the report and the second
    // check. It may be null.
    std::function<void(ChipsetErrors&)> after;
};

// The address handed to the check. A case that expects this same value back shows that the chipset
// supplied no address of its own.
constexpr uint32_t kAddressIn = 0x00400000;

TEST_F(ChipsetErrors, EachKindFindsLocatesAndClearsItsErrors) {
    using T = ChipsetErrors;
    const Case cases[] = {
        {"A: status bit 13, syndrome word", 'A', 5385, 5376, 85, 16,
         [](T& t) { t.block_word(0x80C00020, 0x2000), t.block_word(0x80C00024, 0x00AB); }, 0x0002, 0xAB, kAddressIn,
         true, "EDC NCERR Bank A Memory Fault",
         [](T& t) { EXPECT_EQ(t.block_word(0x80C00020), 0x2000); }},  // nothing cleared
        {"B: status bits 0 and 1 give bank A correctable", 'B', 2049, 0, 148, 0,
         [](T& t) { t.errors().raise_bank(0x00000003, 0x0A000500); }, 0x0001, 0xA5, kAddressIn, true,
         "EDC CERR Bank A Memory Fault", [](T& t) { EXPECT_EQ(t.errors().bank_control(), 0x00030003u); }},
        {"B: status bit 17", 'B', 2049, 0, 148, 0, [](T& t) { t.errors().raise_bank(0x00020000, 0); }, 0x0008, 0,
         kAddressIn, true, "EDC NCERR Bank B Memory Fault", nullptr},
        {"B without a gate bit finds nothing", 'B', 1736, 0, 0, 0, [](T& t) { t.errors().raise_bank(0x00000001, 0); },
         0, -1, kAddressIn, false, "", nullptr},
        {"C: both status bits: uncorrectable, address from 74h", 'C', 0, 740, 0, 0,
         [](T& t) {
             // C0h holds bits 16 and 17 together, and the single expected flag 0020h shows that
             // the uncorrectable error wins. The address must come back exactly as 74h holds it,
             // low bits included.
             t.errors().raise(20, 0xC0, 4, 0x00030000);
             t.set(20, 0x74, 4, 0x00100006);
             t.set(20, 0xA8, 4, 0x0020000A);
         },
         0x0020, 5, 0x00100006, true, "OMC Uncorrectable Memory Error",
         [](T& t) { EXPECT_EQ(t.pci(20, 0xC0, 4) & 0x00030000, 0u); }},
        {"C: correctable with a data bus error: no text", 'C', 0, 740, 0, 0,
         [](T& t) {
             // Two separate status registers contribute, so the expected 0050h is two flags in one
             // value, 0010h and 0040h. That combination has no text, which leaves "ECC Fault" as
             // the one reported line.
             t.errors().raise(20, 0xC0, 4, 0x00020000);
             t.errors().raise(20, 0xC4, 4, 0x00040000);
             t.set(20, 0x74, 4, 0x00200008);
         },
         0x0050, 4, 0x00200008, true, "", [](T& t) { EXPECT_EQ(t.pci(20, 0xC4, 4) & 0x00060000, 0u); }},
        {"D on 1401: row 5 is module 3, register left set", 'D', 1401, 0, 0, 0,
         [](T& t) { t.errors().raise(0, 0x90, 4, 0x1000 | 5 << 13); }, 0x0200, -1, 3, false,
         "Multi-Bit ECC Memory Error", [](T& t) { EXPECT_EQ(t.pci(0, 0x90, 4), 0xB000u); }},
        {"D on 1649: the first nonzero row boundary", 'D', 1649, 0, 0, 0,
         [](T& t) {
             // The boundary counts in units of 8 MB here: 4 x 8 MB = 32 MB, and the address
             // reported is the last byte below it, 0x01FFFFFF.
             t.errors().raise(0, 0x90, 4, 0x0100 | 2 << 9);
             t.set(0, 0x64, 1, 4);
         },
         0x0100, -1, 0x01FFFFFF, true, "Single-Bit ECC Memory Error",
         [](T& t) { EXPECT_EQ(t.pci(0, 0x90, 4) & 0x1100, 0u); }},
        {"E: row 1 boundary, syndrome at 92h, SERR bracket", 'E', 772, 0, 0, 0,
         [](T& t) {
             // This four-byte write also covers 92h, so it has to come before the syndrome byte is
             // set there. The boundary 3 counts in 4 MB units: 12 MB less one byte is 0x00BFFFFF.
             t.set(0, 0x90, 4, 0x0100 | 1 << 9);
             t.set(0, 0x50, 4, 0x80);
             t.set(0, 0x62, 1, 3);
             t.set(0, 0x92, 1, 0x5C);
         },
         0x0400, 0x5C, 0x00BFFFFF, true, "Single-Bit ECC Memory Error",
         [](T& t) {
             // The injected 0x0300 loses status bit 8 and keeps the row in bit 9. The PCI command
             // register at 04h must end with bit 8, SERR enable, set.
             EXPECT_EQ(t.pci(0, 0x90, 2), 0x0200u);
             EXPECT_EQ(t.pci(0, 0x04, 2), 0x0106u);
         }},
        {"F: multi-bit in row 3", 'F', 852, 0, 0, 0,
         [](T& t) {
             // 6Fh becomes B0h: bit 7 together with row 3 in the bits from 4 up. The boundary 2 in
             // 4 MB units gives 8 MB less one byte, 0x007FFFFF.
             t.set(0, 0x6E, 1, 0x80);
             t.set(0, 0x6F, 1, 0x80 | 3 << 4);
             t.set(0, 0x5D, 1, 2);
         },
         0x0800, -1, 0x007FFFFF, false, "Multi-Bit ECC Memory Error",
         [](T& t) { EXPECT_TRUE(t.errors().writes().empty()); }},
        {"G on 920: device 0 row 5 with bit 31 is module 11", 'G', 920, 0, 0, 0,
         [](T& t) {
             // The 11 expected is a module number in the address output, not a physical address,
             // which is why this case carries no ECC mark.
             t.errors().raise(0, 0x47, 1, 0x04);
             t.set(0, 0x94, 4, 0x80000000u | 5 << 13);
         },
         0x2000, -1, 11, false, "Multi-Bit ECC Memory Error", [](T& t) { EXPECT_EQ(t.pci(0, 0x47, 1), 0u); }},
        {"G on 964: the second bridge reports, row 0", 'G', 964, 0, 0, 0,
         [](T& t) {
             // Device 0 is left without an error, so the flag can come only from device 17, and
             // the status must be cleared on that device too.
             t.errors().raise(17, 0x47, 1, 0x02);
             t.set(17, 0x94, 4, 0x00000001);
         },
         0x1000, -1, 4, false, "Single-Bit ECC Memory Error", [](T& t) { EXPECT_EQ(t.pci(17, 0x47, 1), 0u); }},
        {"G elsewhere: the row's boundary at 81h + 2 x row", 'G', 1801, 0, 0, 0,
         [](T& t) {
             // Row 2 selects register 81h + 2 x 2 = 85h. Its value 2 counts in 16 MB units: 32 MB
             // less one byte is 0x01FFFFFF.
             t.errors().raise(0, 0x47, 1, 0x02);
             t.set(0, 0x94, 4, 2 << 13);
             t.set(0, 0x85, 1, 2);
         },
         0x1000, -1, 0x01FFFFFF, true, "Single-Bit ECC Memory Error", nullptr},
        {"H on 1068: row 5 is module 2", 'H', 0, 1068, 0, 0,
         [](T& t) {
             // 91h becomes B0h: status bit 4 and row 5 in bits 5 to 7. Register 80h gets a
             // conspicuous value to prove that this system ignores it and answers with the module
             // number.
             t.errors().raise(0, 0x91, 1, 0x10 | 5 << 5);
             t.set(0, 0x80, 4, 0x12345678);
         },
         0x0800, -1, 2, false, "Multi-Bit ECC Memory Error", [](T& t) { EXPECT_EQ(t.pci(0, 0x91, 1) & 0x11, 0u); }},
        {"H elsewhere: the address register", 'H', 1124, 0, 0, 0,
         [](T& t) {
             // Row 3 is present in 91h as well, but the result must be the contents of 80h.
             t.errors().raise(0, 0x91, 1, 0x01 | 3 << 1);
             t.set(0, 0x80, 4, 0x00ABC000);
         },
         0x0400, -1, 0x00ABC000, true, "Single-Bit ECC Memory Error", nullptr},
        {"I: device 16, high status bit with A9h", 'I', 0, 5633, 0, 0,
         [](T& t) {
             // The low half of B0h is the syndrome, 1234h, and the 3 from A9h comes back as the
             // address. The whole of B0h must read 0 afterwards.
             t.set(16, 0xB0, 4, 0x00021234);
             t.set(16, 0xA9, 1, 0x03);
         },
         0x0800, 0x1234, 3, true, "Multi-Bit ECC Memory Error", [](T& t) { EXPECT_EQ(t.pci(16, 0xB0, 4), 0u); }},
        {"J: correctable with its detail register", 'J', 0, 5641, 0, 0,
         [](T& t) {
             // The expected 5 comes from the top byte of 74h. Both the status bits in C0h and the
             // detail register F0h have to be clear after the check.
             t.errors().raise(20, 0xC0, 4, 0x00020000);
             t.set(20, 0x74, 4, 0x05000000);
             t.errors().raise(20, 0xF0, 4, 0x1000);
         },
         0x4000, 1, 5, true, "Correctable ECC Memory Error",
         [](T& t) {
             EXPECT_EQ(t.pci(20, 0xC0, 4) & 0x00030000, 0u);
             EXPECT_EQ(t.pci(20, 0xF0, 4), 0u);
         }},
        {"K: n = 6 with E8h bit 7 is module 4", 'K', 0, 1812, 0, 0,
         [](T& t) {
             // n is the top four bits of 94h, here 6. Bit 7 of E8h takes part in the choice of
             // module and is cleared along with the status.
             t.errors().raise(0, 0x50, 4, 0x01);
             t.set(0, 0x94, 4, 0x60000000);
             t.set(0, 0xE8, 1, 0x80);
         },
         0x1000, -1, 4, false, "Single-Bit ECC Memory Error",
         [](T& t) {
             EXPECT_EQ(t.pci(0, 0x50, 4) & 3, 0u);
             EXPECT_EQ(t.pci(0, 0xE8, 1), 0u);
         }},
        {"L: n = 9 is module 2", 'L', 0, 1669, 0, 0,
         [](T& t) {
             // n is again the top four bits of 94h, here 9.
             t.errors().raise(0, 0x47, 4, 0x04);
             t.set(0, 0x94, 4, 0x90000000);
         },
         0x2000, -1, 2, false, "Multi-Bit ECC Memory Error", [](T& t) { EXPECT_EQ(t.pci(0, 0x47, 1) & 6, 0u); }},
    };
    // The steps depend on their order: bind, look up the model, inject, empty the write log,
    // check, inspect the registers, report, check again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(bind_kind(c.kind));
        const MemoryModel m = model(c.raw, c.sys, c.eisa, c.cpu);
        c.inject(*this);
        // Drops whatever the injection logged, so that a case can test the writes of the check
        // alone.
        errors().clear_writes();

        // A marker that differs from the syndromes in the table, so a check that leaves the output
        // alone can be told from one that writes 0.
        uint16_t syndrome = 0xEEEE;
        uint32_t address = kAddressIn;
        const uint16_t flags = control_.CheckChipsetErrors(m, syndrome, address);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(syndrome, c.syndrome < 0 ? 0xEEEE : c.syndrome);
        EXPECT_EQ(address, c.address);
        if (c.after) c.after(*this);
        if (!flags) continue;

        // The report: error code 4, "ECC Fault" and the kind's text to the
        // auditor and developer levels, the ECC mark where the location
        // carries ECC detail.
        uint16_t code = 0, errorFlags = 0, text = 0, detail = 0;
        uint8_t mark = 0;
        // Starts at 1 so that the 0 expected below proves that the report stored it.
        int32_t result = 1;
        reporter_.lines.clear();
        reporter_.masks.clear();
        control_.ReportChipsetError(flags, code, mark, errorFlags, result, text, detail);
        EXPECT_EQ(code, kErrorEcc);
        EXPECT_EQ(result, 0);
        // The mark and the error flag have to agree: both are set for a location with ECC detail
        // and both stay 0 for a plain module number.
        EXPECT_EQ(mark, c.eccMark ? 1 : 0);
        EXPECT_EQ(errorFlags, c.eccMark ? kErrorFlagEcc : 0);
        std::vector<std::string> lines{"ECC Fault"};
        if (*c.detail) lines.push_back(c.detail);
        EXPECT_EQ(reporter_.lines, lines);
        EXPECT_EQ(reporter_.masks, std::vector<uint32_t>(lines.size(), kMaskAuditor));

        // Found once: the status is clear for the next check (A, F and D on
        // 1401 keep it: nothing writes them back).
        if (c.kind != 'A' && c.kind != 'F' && c.raw != 1401) {
            // The first check may have replaced the address, so the second starts from the same
            // input.
            address = kAddressIn;
            EXPECT_EQ(control_.CheckChipsetErrors(m, syndrome, address), 0);
        }
    }
}

TEST_F(ChipsetErrors, MaskAndUnmask) {
    // Kind B: the bank register's control values.
    ASSERT_TRUE(bind_kind('B'));
    MemoryModel m = model(2049, 0, 148);
    // The mask call fills this image and the unmask call works from it, so both must be given the
    // same buffer.
    uint8_t image[8] = {};
    control_.MaskChipsetErrors(m, 0xA0, image, 1);
    // The low and high halves carry the same value. For this kind the arguments 0xA0 and 0x5F0 do
    // not appear in the register.
    EXPECT_EQ(errors().bank_control(), 0x00130013u);
    control_.UnmaskChipsetErrors(m, 0x5F0, image);
    EXPECT_EQ(errors().bank_control(), 0x00040004u);

    // Kind A: the status word of the block, through the image.
    ASSERT_TRUE(bind_kind('A'));
    m = model(5385, 5376, 85, 16);
    block_word(0x80C00020, 0x00F0);
    block_word(0x80C00024, 0x1234);
    // The mask argument names the bits to clear: 0x00F0 without 0x00A0 leaves 0x0050. The image
    // starts at the status word, so its byte 4 is the low byte of the word at offset 24h, 34h.
    control_.MaskChipsetErrors(m, 0xA0, image, 1);
    EXPECT_EQ(block_word(0x80C00020), 0x0050);
    EXPECT_EQ(image[0], 0x50);
    EXPECT_EQ(image[4], 0x34);
    // The argument is now the bits to set: 0x0050 with 0x05F0 gives 0x05F0. The neighbouring word
    // must pass through unchanged.
    control_.UnmaskChipsetErrors(m, 0x5F0, image);
    EXPECT_EQ(block_word(0x80C00020), 0x05F0);
    EXPECT_EQ(block_word(0x80C00024), 0x1234);

    // Kind C: register C0h keeps its low half, bits 0 and 1 cleared on
    // 5472-5474 while a test runs; the unmask sets the three low bits again.
    ASSERT_TRUE(bind_kind('C'));
    m = model(5473, 5472, 0, 18);
    set(20, 0xC0, 4, 0xABC8CD07);  // status bits 16 and 17 clear
    set(20, 0xC4, 4, 0x00000008);
    // From 0xABC8CD07 the high half goes to 0, and 07h becomes 04h because bit 2 is kept. C4h is
    // cleared completely.
    control_.MaskChipsetErrors(m, 0xA0, image, 1);
    EXPECT_EQ(pci(20, 0xC0, 4), 0x0000CD04u);
    EXPECT_EQ(pci(20, 0xC4, 4), 0u);
    control_.UnmaskChipsetErrors(m, 0x5F0, image);
    EXPECT_EQ(pci(20, 0xC0, 4), 0x0000CD07u);
    // C4h gets a fixed value, not the 8 it held before the mask.
    EXPECT_EQ(pci(20, 0xC4, 4), 0x00000380u);
}

TEST_F(ChipsetErrors, ErrorAddressAndCommandByte) {
    ASSERT_TRUE(bind_kind('H'));
    MemoryModel m = model(0, 1068);
    // A listed system takes the chipset's value as the current address.
    uint32_t current = 0x00800000;
    // The flags are nonzero and the value 2 is a module number, so the current address becomes 2
    // although that is no plausible test address.
    control_.UseChipsetErrorAddress(0x0400, 2, current);
    EXPECT_EQ(current, 2u);
    // The decision follows fields_.SystemId, not the model, so changing this one field is enough
    // to make the system an unlisted one.
    fields_.SystemId = 0x7777;
    current = 0x00800000;
    control_.UseChipsetErrorAddress(0x0400, 2, current);
    EXPECT_EQ(current, 0x00800000u);
    fields_.SystemId = 1068;

    set(0, 0x90, 1, 0x1F);
    // -1 stands for "nothing saved"; a saved command byte lies between 0 and 255, so the two
    // cannot be confused.
    int32_t saved = -1;
    control_.SaveChipsetErrorCommand(m, saved);
    EXPECT_EQ(saved, 0x1F);
    // Saving also clears the two low bits: 1Fh becomes 1Ch until the restore writes the saved byte
    // back.
    EXPECT_EQ(pci(0, 0x90, 1), 0x1Cu);
    control_.RestoreChipsetErrorCommand(m, static_cast<uint8_t>(saved));
    EXPECT_EQ(pci(0, 0x90, 1), 0x1Fu);

    // Elsewhere nothing is saved.
    m = model(1124, 0);
    saved = -1;
    control_.SaveChipsetErrorCommand(m, saved);
    EXPECT_EQ(saved, -1);
}

// Ties the steps together through fields_: the module number found by the check is stored in
// FailAddress and later serves as the index of the failing module.
TEST_F(ChipsetErrors, ReportedModuleNumberNamesTheModule) {
    // The block protocol of a run with "Error Correction" on systems whose
    // chipset reports a module number: check, take the chipset's value as
    // the current address, report, then locate it on the first board.
    struct Case {
        char kind;
        uint16_t sys;
        std::function<void(ChipsetErrors&)> inject;
        const char* line;
    } cases[] = {
        {'H', 1068, [](ChipsetErrors& t) { t.errors().raise(0, 0x91, 1, 0x01 | 5 << 1); },
         "Error on System Board, Bank 3"},
        {'K', 1812,
         [](ChipsetErrors& t) {
             t.errors().raise(0, 0x50, 4, 0x02);
             t.set(0, 0x94, 4, 0x70000000);
         },
         "Error on System Board, Bank 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(bind_kind(c.kind));
        const MemoryModel m = model(0, c.sys);
        // Eight contiguous 16 MB modules. Starts 256 apart for 16 MB make one unit 64 KB, so the
        // module at index 2 runs from 512 to 752. The numbers count from 1, while the chipset's
        // module numbers count from 0.
        ModuleEntry modules[8] = {};
        for (int i = 0; i < 8; ++i) {
            modules[i].flags = kModuleBankRecord | kModuleNumberedBankKind;
            modules[i].number = static_cast<uint16_t>(i + 1);
            modules[i].letter = static_cast<uint8_t>(i + 1);
            modules[i].sizeMB = 16;
            modules[i].start = static_cast<uint16_t>(i * 256);
            modules[i].end = static_cast<uint16_t>(i * 256 + 240);
        }
        BoardEntry boards[kMaxBoards] = {};
        boards[0] = BoardEntry{3001, nullptr, 0, 8, modules};
        fields_.Boards = boards;
        fields_.BoardCount = 1;
        fields_.BiosSignatureKind = 1;
        c.inject(*this);

        uint8_t image[8] = {};
        // Masking and unmasking come before the check, as around a block, and must not lose the
        // error injected just above.
        control_.MaskChipsetErrors(m, 0xA0, image, 1);
        control_.UnmaskChipsetErrors(m, 0x5F0, image);
        fields_.FailAddress = 0;
        const uint16_t flags = control_.CheckChipsetErrors(m, fields_.ChipsetErrorStatus, fields_.FailAddress);
        ASSERT_NE(flags, 0);
        uint32_t current = 0x00800000;
        control_.UseChipsetErrorAddress(flags, fields_.FailAddress, current);
        // Both systems are listed ones, so the start value 0x00800000 must be replaced by the
        // module number.
        EXPECT_EQ(current, fields_.FailAddress);
        uint16_t code = 0;
        int32_t result = 1;
        control_.ReportChipsetError(flags, code, fields_.EccErrorMark, fields_.ErrorFlags, result, fields_.ErrorTextId,
                                    fields_.ErrorDetailTextId);
        EXPECT_EQ(fields_.EccErrorMark, 0);  // these systems carry no ECC detail

        char text[MemoryModelControl::kLocationTextSize];
        control_.FormatErrorLocation(fields_.FailAddress, text);
        // For kind H, row 5 gives module 2, which is the third entry and reads "Bank 3". For kind
        // K, n = 7 without bit 7 of E8h gives module 7 and so "Bank 8".
        EXPECT_STREQ(text, c.line);
        EXPECT_EQ(fields_.FailingModule, &modules[fields_.FailAddress]);
        // The board and module arrays are local to this pass of the loop, so the pointer must not
        // outlive them.
        fields_.Boards = nullptr;
    }
}

TEST_F(ChipsetErrors, HostAnswersNotAvailable) {
    // On the host PCI configuration space is read-only, and without the
    // memory driver CR0 reads as "on" and cannot be switched: the cache
    // cannot be turned off, so a failed block is not repeated.
    ASSERT_TRUE(bind_machine(plat::make_host_machine()));
    // Filled in by hand rather than looked up, so the test does not depend on the identifiers of
    // the host it runs on.
    MemoryModel m;
    m.ChipsetFlags2 = kChip2ErrorKindH;
    m.CacheControl = kCacheCr0;
    const uint8_t before = control_.ChipsetPciReadByte(0, 0, 0x91, m);
    // Writing the complement changes all eight bits, so a write that got through would show
    // whatever the register held before.
    control_.ChipsetPciWriteByte(0, 0, 0x91, static_cast<uint8_t>(~before), m);
    EXPECT_EQ(control_.ChipsetPciReadByte(0, 0, 0x91, m), before);

    ClosedMemoryDriver closed;
    MemoryModelControl host(fields_, hw_, closed, reporter_);
    // These two fields meet the size and presence conditions for a repeat, which leaves the failed
    // switch-off as the reason for the refusal.
    fields_.L2CacheInstalled = 1;
    fields_.CacheSizeKB = 512;
    EXPECT_EQ(host.IsCacheEnabled(m), 1);
    EXPECT_FALSE(host.TurnCacheOff(m));
    uint16_t code = 3;
    // The repeat would pass if it were run, and a passing repeat replaces the code. The unchanged
    // 3 therefore shows that the original error stands.
    EXPECT_FALSE(host.RetryWithCacheOff(m, code, [](uint16_t&) { return true; }));
    EXPECT_EQ(code, 3);
}

}  // namespace
