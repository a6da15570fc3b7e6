// The SPD EEPROM test on the simulated reference machine: good EEPROMs pass
// and keep their contents; a stuck cell, an EEPROM that stops keeping writes
// and a wrong checksum byte fail with their codes; a refused write fails with
// code 14; a real module's EEPROM, read from the kernel's files, is never
// written.
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "mem_ids.h"
#include "mem_fixture.h"
#include "mem_spd_eeprom.h"

namespace {

using namespace memtest;
using Bytes = std::vector<uint8_t>;

Bytes read_eeprom(uint8_t device, uint16_t size = 256) {
    Bytes b(size);
    for (uint16_t at = 0; at < size; at += ZVX_SPD_MAX_COUNT) {
        const uint16_t n = static_cast<uint16_t>(std::min<int>(ZVX_SPD_MAX_COUNT, size - at));
        EXPECT_EQ(Zvx_ReadSPDBytes(b.data() + at, device, at, n), 1);
    }
    return b;
}

std::string hex(unsigned v) {
    char text[16];
    std::snprintf(text, sizeof text, "%Xh", v);
    return text;
}

// EEPROMs that read from images and refuse or take writes.
class FakePort : public SpdEepromPort {
public:
    std::map<uint8_t, Bytes> images;
    bool refuseWrites = false;
    int writes = 0;
    bool Read(uint8_t device, uint16_t offset, uint16_t count, uint8_t* buffer) override {
        auto it = images.find(device);
        if (it == images.end() || offset + count > it->second.size()) return false;
        std::memcpy(buffer, it->second.data() + offset, count);
        return true;
    }
    bool Write(uint8_t device, uint16_t offset, uint16_t count, const uint8_t* buffer) override {
        ++writes;
        auto it = images.find(device);
        if (refuseWrites || it == images.end() || offset + count > it->second.size()) return false;
        std::memcpy(it->second.data() + offset, buffer, count);
        return true;
    }
};

class PortedSpdTest : public MemorySpdEepromTest {
public:
    using MemorySpdEepromTest::MemorySpdEepromTest;
    FakePort* port = nullptr;  // the test's; it outlives the run

protected:
    std::unique_ptr<SpdEepromPort> MakePort() override {
        class Borrowed : public SpdEepromPort {
        public:
            explicit Borrowed(FakePort& p) : p_(p) {}
            bool Read(uint8_t d, uint16_t o, uint16_t c, uint8_t* b) override { return p_.Read(d, o, c, b); }
            bool Write(uint8_t d, uint16_t o, uint16_t c, const uint8_t* b) override { return p_.Write(d, o, c, b); }

        private:
            FakePort& p_;
        };
        return std::make_unique<Borrowed>(*port);
    }
};

// The reference machine's family: its memory model lets the SPD test run
// (and has a cache model).
constexpr uint16_t kSpdFamily = 852;

class SpdEeprom : public MemoryFixture {
protected:
    // A machine of another family runs as the reference's.
    void allow_spd_test() { state().moduleSystemInfo.RawSystemId = kSpdFamily; }
    struct Run {
        bool passed = false, aborted = false;
        std::vector<std::string> tty;  // the status window's lines
    };
    Run run(MemorySpdEepromTest& test) {
        fwtest::FrontEndDouble front;
        const Outcome out = launch(test, front);
        return {out.passed, out.aborted, texts(front, WM_DL_STATUS_TTY)};
    }
    void expect_error(uint16_t code, const std::vector<std::string>& texts, const char* action, size_t from = 0) {
        const auto list = errors();
        ASSERT_EQ(list.size(), from + 1);
        VErrorClass* e = list[from];
        EXPECT_EQ(e->GetCodePart1(), kMemErrorFamily);
        EXPECT_EQ(e->GetCodePart2(), kMemUnitSpdEeprom);
        EXPECT_EQ(e->GetCodePart3(), code);
        EXPECT_EQ(e->GetErrorNumber(), 810510);
        EXPECT_STREQ(e->GetDescription(), "I2C EEPROM Failed");
        EXPECT_STREQ(e->GetRecommendedAction(), action);
        EXPECT_EQ(error_texts(e), texts);
    }
    static bool any_contains(const std::vector<std::string>& lines, const std::string& text) {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(SpdEeprom, GoodEepromsPassAndKeepTheirContents) {
    use_machine("reference");
    identify_memory();
    const Bytes before0 = read_eeprom(0), before1 = read_eeprom(1);
    auto* test = registered_test<MemorySpdEepromTest>(IDS_SPD_EEPROM_TEST, IDS_KEY_SPD_EEPROM);
    set_spin(test->Loop(), 2);
    const Run out = run(*test);
    EXPECT_TRUE(out.passed);
    EXPECT_FALSE(out.aborted);
    EXPECT_TRUE(errors().empty());
    EXPECT_FALSE(any_contains(out.tty, "Use Generic"));  // the machine's own model
    EXPECT_TRUE(any_contains(out.tty, "Pass 2 of 2"));
    EXPECT_EQ(read_eeprom(0), before0);
    EXPECT_EQ(read_eeprom(1), before1);
}

TEST_F(SpdEeprom, FaultyEepromsFailWithTheirCodesAndNeverPass) {
    const struct {
        const char* fault;
        std::vector<std::string> texts;
    } cases[] = {
        // A stuck cell of the second module: the pattern byte 90h reads 0.
        {"spd-stuck 1 0x90 00\n",
         {"DIMM 2: SPD EEPROM Memory Mismatch Error", "Failed Address: 90h", "Expected 90h, Actual 0h"}},
        // The pattern is kept, the restore is not: the EEPROM is left
        // holding the pattern, which is a failure, never a pass.
        {"spd-keep-writes 0 2\n",
         {"DIMM 1: SPD EEPROM Memory Mismatch Error", "Failed Address: 80h", "Expected 0h, Actual 80h"}},
    };
    int32_t id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const size_t before = errors_.Count();
        use_reference_with(c.fault);
        identify_memory();
        auto* test = registered_test<MemorySpdEepromTest>(IDS_SPD_EEPROM_TEST, IDS_KEY_SPD_EEPROM, id++);
        const Run out = run(*test);
        EXPECT_FALSE(out.passed);
        expect_error(kMemErrSpdMismatch, c.texts, "Replace the failing DIMM", before);
        EXPECT_EQ(test->ErrorFlags, kMemErrSpdMismatch);
    }
}

TEST_F(SpdEeprom, TheChecksumByteOverTheChosenRange) {
    use_machine("reference");
    identify_memory();
    const Bytes image = read_eeprom(0);
    uint8_t sum = 0;
    for (int i = 0; i <= 0x3E; ++i) sum = static_cast<uint8_t>(sum + image[i]);
    const uint8_t computed = static_cast<uint8_t>(-sum);
    ASSERT_NE(computed, image[0x40]);

    auto* test = registered_test<MemorySpdEepromTest>(IDS_SPD_EEPROM_TEST, IDS_KEY_SPD_EEPROM);
    SpdCheckResult result;
    // Bytes 00h-7Fh that sum to 0: the verify byte is the negated sum of the rest.
    FakePort port;
    port.images[0] = image;
    uint8_t low = 0;
    for (int i = 0; i < 0x7F; ++i) low = static_cast<uint8_t>(low + image[i]);
    port.images[0][0x7F] = static_cast<uint8_t>(-low);
    port.images[1] = port.images[0];
    EXPECT_TRUE(test->CheckSpdEeproms(port, 0, 0x7E, 0x7F, &result));
    // Offsets out of order or zero are no range to check.
    EXPECT_TRUE(test->CheckSpdEeproms(port, 0x3E, 0x10, 0x40, &result));
    EXPECT_TRUE(test->CheckSpdEeproms(port, 0, 0, 0x40, &result));
    EXPECT_EQ(port.images[0][0x80], image[0x80]);  // the pattern was written and taken back

    set_spin(test->ChecksumStart(), 0);
    set_spin(test->ChecksumEnd(), 0x3E);
    set_spin(test->ChecksumVerify(), 0x40);
    const Run out = run(*test);
    EXPECT_FALSE(out.passed);
    expect_error(kMemErrSpdChecksum,
                 {"DIMM 1: SPD EEPROM Memory Checksum Error", "Failed Address: 40h",
                  "Expected " + hex(computed) + ", Actual " + hex(image[0x40])},
                 "Please re-program the specified Checksum byte");
}

TEST_F(SpdEeprom, ARefusedWriteFailsWithCode14AndModulesWithoutSpdAreSkipped) {
    use_machine("reference");
    identify_memory();
    FakePort port;
    port.images[0] = Bytes(256, 0);
    port.images[0][1] = 0xFF;  // no SPD data: skipped without a line
    port.images[1] = read_eeprom(1);
    port.refuseWrites = true;
    auto* test = registered_test<PortedSpdTest>(IDS_SPD_EEPROM_TEST, IDS_KEY_SPD_EEPROM);
    test->port = &port;
    const Run out = run(*test);
    EXPECT_FALSE(out.passed);
    EXPECT_FALSE(any_contains(out.tty, "Testing SPD DIMM  1"));
    expect_error(kMemErrSpdWrite, {"SPD EEPROM BIOS Error", "DIMM 2: Error writing SPD EEPROM data"},
                 "Do not run the SPD EEPROM test on this machine");
    EXPECT_EQ(port.images[1], read_eeprom(1));
}

TEST_F(SpdEeprom, SmallDevicesGetNoPatternAndAFailedReadIsCode13) {
    use_machine("reference");
    identify_memory();
    auto* test = registered_test<MemorySpdEepromTest>(IDS_SPD_EEPROM_TEST, IDS_KEY_SPD_EEPROM);
    FakePort port;
    port.images[0] = read_eeprom(0, 128);
    port.images[0][1] = 7;  // 128 bytes: nothing above byte 127 to write
    port.images[1] = port.images[0];
    SpdCheckResult result;
    EXPECT_TRUE(test->CheckSpdEeproms(port, 0, 0, 0, &result));
    EXPECT_EQ(port.writes, 0);

    port.images.erase(1);
    EXPECT_FALSE(test->CheckSpdEeproms(port, 0, 0, 0, &result));
    EXPECT_EQ(result.code, kMemErrSpdRead);
    EXPECT_EQ(result.moduleNumber, 2);
}

// Without a model that carries the SPD-test flag (board id 0A04h has no
// row; raw system id 916 has one without the flag) the test posts the
// generic model's line and touches no EEPROM; a run that tested nothing is
// not reported as passed.
TEST_F(SpdEeprom, AModelWithoutTheSpdFlagTestsNothing) {
    use_machine("reference");
    int32_t id = 0;
    const struct {
        uint16_t raw, system;
    } families[] = {{0x0A04, 0x0A00}, {916, 0x0380}};
    for (const auto& family : families) {
        SCOPED_TRACE(family.raw);
        identify_memory();
        state().moduleSystemInfo.RawSystemId = family.raw;
        state().moduleSystemInfo.SystemId = family.system;
        FakePort port;
        port.images[0] = read_eeprom(0);
        auto* test = registered_test<PortedSpdTest>(IDS_SPD_EEPROM_TEST, IDS_KEY_SPD_EEPROM, id++);
        test->port = &port;
        const Run out = run(*test);
        EXPECT_FALSE(out.passed);
        EXPECT_TRUE(out.aborted);
        EXPECT_TRUE(any_contains(out.tty, "Use Generic Memory Model"));
        EXPECT_FALSE(any_contains(out.tty, "Testing SPD DIMM"));
        EXPECT_EQ(port.writes, 0);
        EXPECT_TRUE(errors().empty());
    }
}

// The test's EEPROMs as a machine whose kernel exports them under root.
class KernelSpdTest : public MemorySpdEepromTest {
public:
    using MemorySpdEepromTest::MemorySpdEepromTest;
    std::string root;

protected:
    std::unique_ptr<SpdEepromPort> MakePort() override { return MakeSpdEepromPort(root); }
};

// On the host the ROM has no SPD service: the module's bytes come from the
// kernel's EEPROM files, the port refuses to write them, and the test fails
// with code 14 without touching the module.
TEST_F(SpdEeprom, OnRealHardwareTheWriteIsRefusedWithCode14) {
    namespace fs = std::filesystem;
    const fs::path sysfs = fs::path(dir()) / "sys";
    fs::create_directories(sysfs);
    const std::string devMem = file("mem");
    std::ofstream(devMem) << std::string(4096, '\0');
    install(plat::make_host_machine({sysfs.string(), devMem}));
    const fs::path client = fs::path(dir()) / "drivers" / "ee1004" / "0-0050";
    fs::create_directories(client);
    std::string image(256, '\x23');
    image[1] = 0x08;  // 256 bytes
    std::ofstream(client / "eeprom", std::ios::binary) << image;
    auto contents = [&] {
        std::ifstream in(client / "eeprom", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    auto port = MakeSpdEepromPort((fs::path(dir()) / "drivers").string());
    uint8_t bytes[4] = {};
    ASSERT_TRUE(port->Read(0, 0, 4, bytes));
    EXPECT_EQ(bytes[0], 0x23);
    const uint8_t pattern[4] = {1, 2, 3, 4};
    EXPECT_FALSE(port->Write(0, 128, 4, pattern));

    // One module on the system board, as the inventory leaves it.
    MemoryLocationMap& map = state().locationMap;
    map.modules[0].sizeMB = 512;
    map.boards[0] = BoardEntry{2142, nullptr, 0, 1, &map.modules[0]};
    state().moduleSystemInfo.BoardCount = 1;
    allow_spd_test();
    auto* test = registered_test<KernelSpdTest>(IDS_SPD_EEPROM_TEST, IDS_KEY_SPD_EEPROM);
    test->root = (fs::path(dir()) / "drivers").string();
    const Run out = run(*test);
    EXPECT_FALSE(out.passed);
    expect_error(kMemErrSpdWrite, {"SPD EEPROM BIOS Error", "DIMM 1: Error writing SPD EEPROM data"},
                 "Do not run the SPD EEPROM test on this machine");
    EXPECT_EQ(contents(), image);
}

}  // namespace
