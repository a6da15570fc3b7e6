// The identification record's layout, the processor tables and the host's
// identification.
#include <gtest/gtest.h>

#include <cpuid.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "driver_grant.h"
#include "platform/clock.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/system.h"
#include "system_info.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

// The last cases show when the second argument matters: 0x0660 gives 24 with 0 and 26 with 128,
// but 0x0665 with 128 stays 24. A signature without a type code, here 0x0F29, gives 0.
TEST(ProcessorTables, SignaturesGiveTheirTypeCodes) {
    const struct {
        uint16_t signature;
        uint16_t second;
        uint32_t code;
    } cases[] = {
        {0x0500, 0, 21}, {0x0513, 0, 13}, {0x0501, 0, 21}, {0x052C, 0, 16}, {0x0543, 0, 19}, {0x0633, 0, 22},
        {0x0652, 0, 24}, {0x0660, 0, 24}, {0x0660, 128, 26}, {0x0665, 128, 24}, {0x0683, 0, 27}, {0x0F29, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpuTypeFromSignature(c.signature, c.second), c.code) << std::hex << c.signature;
}

// The full signature is shown only if its low 16 bits equal the step. 0x00B00F21 ends in 0F21 and
// so stands for step 0x0F21, while 0x00A00F11 ends in 0F11 and is refused. On a mismatch or a zero
// signature the step itself comes back.
TEST(ProcessorTables, TheCpuIdIsTheWholeSignatureOfItsProcessor) {
    const struct {
        uint16_t step;
        uint32_t signature;
        uint32_t shown;
    } cases[] = {
        {0x0F21, 0x00B00F21, 0x00B00F21},  // family 1Ah: extended family Bh
        {0x0F12, 0x00800F12, 0x00800F12},  // family 17h, model 1, stepping 2
        {0x06A5, 0x000106A5, 0x000106A5},  // family 6, model 1Ah: the extended model
        {0x0F29, 0x00000F29, 0x0F29},      // family 0Fh without an extension
        {0x0683, 0x00000683, 0x0683},      // below 0Fh the family stands alone
        {0x1633, 0x00001633, 0x1633},      // the type bits are the word's
        {0x0F21, 0x00A00F11, 0x0F21},      // a signature of another processor
        {0x0F21, 0, 0x0F21},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProcessorSignature(c.step, c.signature), c.shown) << std::hex << c.signature;
}

// The feature flag outranks the thread count: the first case has two threads per core and still
// reads NotSupported. With eight logical processors and one thread each, `possible` alone decides
// between Disable and NotSupported.
TEST(ProcessorTables, HyperthreadingFollowsTheThreadsPerCore) {
    const struct {
        bool htt;
        uint32_t logical;
        uint32_t threads;
        bool possible;
        const char* text;
    } cases[] = {
        {false, 2, 2, true, "NotSupported"},
        {true, 16, 2, true, "Enable"},
        {true, 8, 1, true, "Disable"},         // switched off
        {true, 8, 1, false, "NotSupported"},   // several cores, one thread each
        {true, 8, 0, false, "NotSupported"},   // nothing known of the cores
        {true, 1, 1, false, "Disable"},        // capable, one logical processor
    };
    for (const auto& c : cases)
        EXPECT_STREQ(HyperthreadingText(c.htt, c.logical, c.threads, c.possible), c.text)
            << c.htt << " " << c.logical << " " << c.threads << " " << c.possible;
}

// An index without a name gives a null pointer, not an empty text, so a caller has to test the
// result before using it. Type code 27 is the one the first table gives for 0x0683.
TEST(ProcessorTables, BrandNamesExistOnlyForNamedIndexes) {
    EXPECT_STREQ(IntelBrandName(8), "Intel(R) Pentium(R) 4");
    EXPECT_STREQ(IntelBrandName(22), "Intel(R) Pentium(R) M");
    EXPECT_EQ(IntelBrandName(5), nullptr);
    EXPECT_EQ(IntelBrandName(23), nullptr);
    EXPECT_EQ(IntelBrandName(24), nullptr);
    EXPECT_STREQ(kCpuTypeNames[27], "Pentium III(R)");
}

// From the GHz range on, the speed is written with three decimals, so 2400 becomes 2.400; 866
// stays a whole number of MHz. The joining text brings its own blanks, since the formatter is
// given " at " and not "at".
TEST(ProcessorTables, SpeedFormats) {
    char out[kSysTextSize];
    FormatProcessorSpeed(out, sizeof out, "Intel(R) Xeon(TM)", 2400, " at ", "MHz", "GHz");
    EXPECT_STREQ(out, "Intel(R) Xeon(TM) at 2.400GHz");
    FormatProcessorSpeed(out, sizeof out, "Pentium III 800", 866, " at ", "MHz", "GHz");
    EXPECT_STREQ(out, "Pentium III at 866MHz");  // the run of three digits and the blank before it go
    FormatProcessorSpeed(out, sizeof out, "486", 33, " at ", "MHz", "GHz");
    EXPECT_STREQ(out, "486 at 33MHz");  // a run from the first character stays
}

// Runs the identification on whatever machine executes the tests, so its tests compare results
// with each other or with CPUID and expect few fixed values. The manual clock is in place before
// the library starts and is removed only after the library has shut down.
class HostIdentification : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        plat::set_clock(std::make_shared<plat::ManualClock>());
        InitializeZvxUtilityDLL(2, 0);
    }
    void TearDown() override {
        UninitializeZvxUtilityDLL();
        plat::set_clock(nullptr);
    }
};

TEST_F(HostIdentification, FillsTheProcessorPartAndKeepsTheCallersTexts) {
    SystemInfoRecord record;
    // The zeroed record gives the later checks their meaning: a memory field that is still zero
    // was not filled by the processor part.
    std::memset(&record, 0, sizeof record);
    // These three texts are input. They have to be set after the clearing and before the call,
    // which builds the processor names from them.
    std::strcpy(record.AtText, " at ");
    std::strcpy(record.MhzText, "MHz");
    std::strcpy(record.GhzText, "GHz");
    std::strcpy(record.MemoryDescription, "");
    GetProcessorInfo(&record);

    EXPECT_STREQ(record.AtText, " at ");
    EXPECT_STREQ(record.GhzText, "GHz");
    // The unary plus turns the field into a plain integer value, so gtest binds to a temporary and
    // not to the field, and prints a byte-sized field as a number.
    EXPECT_GE(+record.ProcessorCount, 1);
    EXPECT_EQ(record.MemoryDescription[0], '\0');  // the memory part is the memory module's
    EXPECT_EQ(record.DimmsPresent, 0);
    EXPECT_NE(record.ProductName[0], '\0');
    EXPECT_NE(record.SpeedText[0], '\0');

    unsigned a, b, c, d;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    // The time stamp flag is kept as the masked bit, so it is 0 or 0x10 and not 1. The
    // hyperthreading flag beside it is shifted down to 0 or 1.
    EXPECT_EQ(record.Processors[0].TimeStampCounter, d & 0x10);
    EXPECT_EQ(record.Processors[0].HyperThreading, (d >> 28) & 1);

    char text[64] = {};
    // Saved items are texts, so the numeric type code is compared in its decimal form.
    ASSERT_TRUE(GetSavedZVXItemEx("System", "CpuType", text, sizeof text));
    EXPECT_EQ(std::string(text), std::to_string(record.CpuType));
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("Processor 1", "IA32eAvailable", text, sizeof text));
    EXPECT_TRUE(std::string(text) == "Yes" || std::string(text) == "No");
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("Processor 1", "Hyperthreading", text, sizeof text));
    // A kernel that runs one thread per core never hears "Enable".
    std::ifstream siblings("/sys/devices/system/cpu/cpu0/topology/thread_siblings_list");
    std::string list;
    // A list such as "0,4" or "0-1" names several threads, a bare "0" just one. If the file cannot
    // be read, the check is passed over. Both Disable and NotSupported are accepted for a single
    // thread.
    if (std::getline(siblings, list) && list.find_first_of(",-") == std::string::npos) {
        EXPECT_STRNE(text, "Enable") << list;
    }
}

TEST_F(HostIdentification, WithoutBiosTablesTheProductIsUnknownAndTheSpeedComesFromLinux) {
    // One BIOS source is enough to supply a product or a speed, so the test runs only where all
    // three are absent.
    if (GetSMBiosVersion() != 0 || GetSITStructPtr(13) || GetSITStructPtr(6)) GTEST_SKIP() << "host has BIOS tables";
    SystemInfoRecord record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.AtText, " at ");
    std::strcpy(record.MhzText, "MHz");
    std::strcpy(record.GhzText, "GHz");
    GetProcessorInfo(&record);
    EXPECT_STREQ(record.ProductName, "Unknown Product");
    EXPECT_EQ(record.BiosSignatureKind, 0);
    // An unknown speed is 0 in the number and "?" in the text; a known one is written as bare
    // digits without a unit.
    if (record.SpeedMHz == 0) {
        EXPECT_STREQ(record.SpeedText, "?");
    } else {
        EXPECT_EQ(std::string(record.SpeedText), std::to_string(record.SpeedMHz));
    }
    // Named by the processor's own brand string.
    char text[kSysTextSize] = {};
    ASSERT_TRUE(GetSavedZVXItemEx("System", "Processor", text, sizeof text));
    EXPECT_NE(std::string(text).find(" at "), std::string::npos) << text;
    // Brand strings can be padded with blanks at the front, which must not reach the saved name.
    EXPECT_NE(text[0], ' ') << text;
    // So is every processor of the machine.
    for (int i = 0; i < record.ProcessorCount && i < kSysMaxProcessors; ++i)
        EXPECT_STREQ(record.Processors[i].Name, text) << i;
    // The step is the processor's whole signature, as CPUID leaf 1 gives it.
    unsigned a, b, c, d;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    char step[16];
    // The format pads to four digits but does not cut longer values: 0x0683 gives "0683",
    // 0x000106A5 gives "106A5".
    std::snprintf(step, sizeof step, "%04X", a);
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("Processor 1", "CPUStep", text, sizeof text));
    EXPECT_STREQ(text, step);
}

}  // namespace

namespace {

// The reference machine: SMBIOS with one populated processor, the system
// information table, the EISA signature and ports.
class ReferenceIdentification : public vsltest::IsolatedTest {
protected:
    // Virtual so that a derived fixture can change the machine and keep the set-up. gtest calls
    // SetUp after construction, so the override is already in effect there.
    virtual std::string machine_name() { return "sim:reference"; }
    void SetUp() override {
        std::string error;
        auto machine = plat::make_machine(machine_name(), &error);
        // A failed assertion here makes gtest leave out the test body and print why the machine
        // could not be built.
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        vsltest::GrantHardwareDriver();
        plat::set_clock(std::make_shared<plat::ManualClock>());
        // Comes last, so that the library starts with the simulated machine, the driver grant and
        // the clock already in place.
        InitializeZvxUtilityDLL(2, 0);
    }
    void TearDown() override {
        UninitializeZvxUtilityDLL();
        plat::set_clock(nullptr);
        plat::install_machine(nullptr);
        plat::set_device_admin_check(nullptr);
    }
};

TEST_F(ReferenceIdentification, ReadsTheMachinesTables) {
    SystemInfoRecord record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.AtText, " at ");
    std::strcpy(record.MhzText, "MHz");
    std::strcpy(record.GhzText, "GHz");
    GetProcessorInfo(&record);
    // The EISA signature: the board id from port C82h, the step from 808h/809h.
    EXPECT_EQ(+record.BiosSignatureKind, 1);
    // The two ids differ, and the EISA text carries the raw one: 0x0354 appears as "VST0354".
    EXPECT_EQ(+record.RawSystemId, 0x0354);
    EXPECT_EQ(+record.SystemId, 0x0340);
    EXPECT_EQ(+record.CpuStep, 0x0633);
    // The code the first table of this file gives for signature 0x0633.
    EXPECT_EQ(+record.CpuType, 22u);
    EXPECT_STREQ(record.EisaIdText, "VST0354");
    // SMBIOS: the product, the processor's speed and its version cut before its number.
    EXPECT_STREQ(record.ProductName, "VS-2400 Workstation");
    EXPECT_EQ(+record.ProcessorCount, 1);
    // The speed text is bare digits in MHz, while the processor's name carries the same speed as
    // 1.000GHz.
    EXPECT_STREQ(record.SpeedText, "1000");
    EXPECT_EQ(record.Processors[0].Family, 0x11);
    EXPECT_STREQ(record.Processors[0].Name, "Vastel VX at 1.000GHz");
    char text[81] = {};
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("CPU Socket 1", "Processor", text, sizeof text));
    EXPECT_STREQ(text, "Installed");
    ASSERT_TRUE(GetSavedZVXItemEx("System", "EisaMachine", text, sizeof text));
    EXPECT_STREQ(text, "1");
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("Processor 1", "ExternalClock", text, sizeof text));
    EXPECT_STREQ(text, "100");
}

}  // namespace

namespace {

// VSLDIAG_TEST_SOURCE has to name the directory that holds fixtures/ before these tests run. The
// "sim:" prefix is the same one the built-in reference machine uses.
std::string fixture(const char* name) {
    return std::string("sim:") + std::getenv("VSLDIAG_TEST_SOURCE") + "/fixtures/" + name;
}

class TwoSockets : public ReferenceIdentification {
    std::string machine_name() override { return fixture("two-sockets.machine"); }
};
class ProcessorTable : public ReferenceIdentification {
    std::string machine_name() override { return fixture("processor-table.machine"); }
};

// Has to be called from a test body, after SetUp has installed the machine. Anything the test
// wants identified, such as a registry value, must be written before the call.
SystemInfoRecord identify() {
    SystemInfoRecord record;
    std::memset(&record, 0, sizeof record);
    std::strcpy(record.AtText, " at ");
    std::strcpy(record.MhzText, "MHz");
    std::strcpy(record.GhzText, "GHz");
    GetProcessorInfo(&record);
    return record;
}

// The buffer starts zeroed and the result of the lookup is dropped, so a test can express a
// missing item by comparing with an empty string.
std::string cfg(const char* section, const char* key) {
    char text[81] = {};
    GetSavedCfgVerificationItemEx(section, key, text, sizeof text);
    return text;
}
std::string item(const char* key) {
    char text[81] = {};
    GetSavedZVXItemEx("System", key, text, sizeof text);
    return text;
}

TEST_F(TwoSockets, EachPopulatedSocketIsAProcessorWithItsCache) {
    const SystemInfoRecord record = identify();
    EXPECT_EQ(+record.ProcessorCount, 2);
    EXPECT_STREQ(record.ProductName, "VS-4800 Server");
    EXPECT_STREQ(record.Processors[0].Name, "Vastel VX at 2.400GHz");
    EXPECT_STREQ(record.Processors[1].Name, "Vastel VX 2.4GHz");  // a frequency in the version stays as it is
    EXPECT_EQ(+record.Processors[0].L2CacheKB, 512);
    // The second processor has no cache of its own, and the saved L2CacheSize below stays at the
    // first one's 512.
    EXPECT_EQ(+record.Processors[1].L2CacheKB, 0);
    EXPECT_EQ(+record.Processors[1].SpeedMHz, 2400);
    EXPECT_EQ(item("NumProcs"), "2");
    EXPECT_EQ(item("Processor2Speed"), "2400");
    EXPECT_EQ(item("L2CacheSize"), "512");
    EXPECT_EQ(cfg("Cache 1", "Size"), "512");
    EXPECT_EQ(cfg("Processor 2", "ExternalClock"), "133");
    EXPECT_EQ(cfg("CPU Socket 2", "Processor"), "Installed");
}

TEST_F(ProcessorTable, TheTableNamesTheProcessorsAndTheirCaches) {
    // No table gives the step: the registry's processor identifier does.
    plat::HKey key = 0;
    // SetUp has already started the library when this key is made, so the identifier is read
    // during the identification and not at start-up.
    ASSERT_EQ(plat::reg_create_key(plat::kHkeyLocalMachine, "Hardware\\Description\\System\\CentralProcessor\\0",
                                   &key),
              0u);
    const char identifier[] = "x86 Family 6 Model 8 Stepping 3";
    // The size counts the terminating zero, which belongs to the data of a registry string.
    ASSERT_EQ(plat::reg_set_value(key, "Identifier", plat::kRegSz, identifier, sizeof identifier), 0u);
    plat::reg_close_key(key);
    const SystemInfoRecord record = identify();
    // Family 6, model 8 and stepping 3 take one hex digit each: 6, 8, 3 make 0x0683. That
    // signature in turn leads to type code 27 below.
    EXPECT_EQ(+record.CpuStep, 0x0683);
    EXPECT_EQ(cfg("Processor 1", "CPUStep"), "0683");
    EXPECT_NE(+record.SitType13, 0u);
    EXPECT_STREQ(record.Processors[0].Name, "Pentium III(R) at 500MHz");
    EXPECT_EQ(+record.Processors[0].SpeedMHz, 500);
    EXPECT_EQ(+record.Processors[0].L2CacheKB, 512);
    EXPECT_EQ(+record.L2CacheInstalled, 1);
    EXPECT_EQ(+record.CpuType, 27u);
    EXPECT_STREQ(record.SpeedText, "500");
    // The saved item holds the name alone; the record's name has the speed joined to it.
    EXPECT_EQ(item("Processor1"), "Pentium III(R)");
    EXPECT_EQ(item("Processor1Speed"), "500");
    EXPECT_EQ(item("L2CacheInstalled"), "1");
    EXPECT_EQ(cfg("Cache 1", "Size"), "512");
    EXPECT_EQ(cfg("Processor 2", "Speed"), "");  // the mapped-out entry holds no processor
}

}  // namespace
