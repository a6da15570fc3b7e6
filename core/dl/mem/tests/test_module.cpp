// mod_mem loaded as the front end loads it: its exports, its requests, the
// driver binding and the device with its roster of tests.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "error_event_list.h"
#include "front_end_double.h"
#include "front_end_stub.h"
#include "mem_driver.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "contract/param_area.h"
#include "platform/hardware.h"
#include "platform/memory.h"
#include "platform/memstatus.h"
#include "platform/profile.h"
#include "platform/services.h"
#include "platform/system.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

constexpr const char* kModule = "MOD_MEM.DLL";

// A 9x memory driver that answers its version with the value given.
class VersionDriver : public plat::DeviceDriver {
public:
    explicit VersionDriver(uint32_t version) : version_(version) {}
    uint32_t device_control(plat::IoControl& io) override {
        if (io.code == MEMDRV_VERSION && io.out_length >= 80) {
            std::memset(io.buffer, 0, 80);
            std::memcpy(io.buffer + 8, &version_, 4);
            io.information = 80;
        }
        return plat::kNtSuccess;
    }

private:
    uint32_t version_;
};

class MemoryModule : public FrontEndTest {
protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        // The driver's service as an administrator's earlier run left it, so
        // that the module binds its driver whoever runs the tests.
        plat::ServiceConfig cfg;
        cfg.name = "vn_mem";
        cfg.display_name = "Vastel Memory Diagnostics";
        cfg.image_path = "system32\\drivers\\vn_mem.sys";
        plat::service_create(cfg);
        plat::set_message_box_hook([this](uint32_t, const std::string& text, const std::string& caption, uint32_t) {
            boxes_.push_back(caption + ": " + text);
            return plat::kIdOk;
        });
    }
    void TearDown() override {
        FrontEndTest::TearDown();
        plat::set_message_box_hook(nullptr);
        plat::set_memory_status_source(nullptr);
        plat::reset_os_profile();
        plat::service_stop("vn_mem");
        plat::service_delete("vn_mem");
    }
    std::string remote(const char* key) {
        char text[256] = {};
        plat::profile_get_string("MEMORY1", key, "", text, sizeof text, file("VN_REM.INI").c_str());
        return text;
    }
    std::vector<std::string> boxes_;
};

TEST_F(MemoryModule, ExportsItsEntryFunctionsAndTheProcessorIdentification) {
    Module& m = load(kModule);
    for (const char* name : {"DLEntryPoint", "_DLEntryPoint", "GetPassNumber", "GetPortAvailability", "GetProcessorInfo"})
        EXPECT_NE(plat::module_symbol(m.instance, name), nullptr) << name;
    for (const char* name : {"CreateDiagnosticLibrary", "SeedPatternRandom", "MarkCoverage"})
        EXPECT_EQ(plat::module_symbol(m.instance, name), nullptr) << name;
}

TEST_F(MemoryModule, IdentifiesTheMemoryDeviceAndItsTenTests) {
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);

    // The device node and, on a machine without SPD EEPROM or LED controller,
    // ten tests with ids 0 to 9 in the roster's order.
    EXPECT_EQ(GetParentForTestEx(0), -1);
    const struct {
        const char* keyword;
        const char* name;
        int32_t id;
    } roster[] = {{"W/R/C", "W/R/C Test", 0},  {"NOISE", "Noise Test", 1},      {"RDAP", "Random Data Test", 2},
                  {"RADR", "Random Address Test", 3}, {"WALK", "Walk Test", 4}, {"MARCH", "March Test", 5},
                  {"ADDR", "Address Test", 6}, {"STRESS", "Stress Test", 7},   {"MAT", "MAT Test", 8},
                  {"DRAIN", "Drain Test", 9}};
    for (const auto& r : roster) {
        TestInfoRecord info;
        const int32_t index = GetDeviceTestEx(&info, "MEMORY1", r.keyword, ~0u);
        ASSERT_EQ(index, r.id + 1) << r.keyword;
        EXPECT_EQ(+info.TestId, r.id) << r.keyword;
        EXPECT_EQ(GetParentForTestEx(index), 0) << r.keyword;
        char text[160];
        BuildTestDescriptionEx(index, text, sizeof text);
        EXPECT_NE(std::string(text).find(r.name), std::string::npos) << text;
    }
    EXPECT_EQ(GetParentForTestEx(11), -1);  // nothing more: no SPD or LED tests here
    TestInfoRecord info;
    EXPECT_LT(GetDeviceTestEx(&info, "MEMORY1", "SPD_EEPROM", ~0u), 0);
}

TEST_F(MemoryModule, TheDeviceTitleRoundsTheTotalToWholeMegabytes) {
    // 511.4 MB of memory: the title shows 512MB.
    plat::set_memory_status_source([](plat::MemoryStatus* s) {
        s->total_physical = 536241766;
        s->available_physical = 300u << 20;
        return true;
    });
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    EXPECT_EQ(remote("Title"), "Total System Memory");
    EXPECT_EQ(remote("Description"), "512MB");
    // Nor does the device's name, so a line naming it and a test has no
    // blank before its colon.
    TestInfoRecord info;
    const int32_t noise = GetDeviceTestEx(&info, "MEMORY1", "NOISE", ~0u);
    ASSERT_GE(noise, 0);
    char description[128] = {};
    BuildTestDescriptionEx(noise, description, sizeof description);
    EXPECT_STREQ(description, "Total System Memory: Noise Test");
}

// The inventory runs in the identification: the title is its total.
TEST_F(MemoryModule, OnTheReferenceMachineTheTitleIsTheInventorysTotal) {
    std::string error;
    auto machine = plat::make_machine("sim:reference", &error);
    ASSERT_TRUE(machine) << error;
    plat::install_machine(std::move(machine));
    // The hardware driver and the utility library find the machine's
    // firmware when they start.
    UninitializeZvxUtilityDLL();
    plat::service_stop("Vslzvx");
    start_utility_library();
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    EXPECT_EQ(remote("Title"), "Total Memory");
    EXPECT_EQ(remote("Description"), "256 Megabytes");
    char size[64] = {};
    ASSERT_TRUE(GetSavedCfgVerificationItemEx("Memory", "Size", size, sizeof size));
    EXPECT_STREQ(size, "256 Megabytes");
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    plat::install_machine(nullptr);
}

// What the test-parameter panel shows of a registered test's spin button:
// its title, resolved as the panel resolves it, and its values.
struct ShownSpin {
    std::string title;
    SpinButtonParameterRecord record{};
};

ShownSpin shown_spin(const char* test, const char* key) {
    ShownSpin out;
    TestInfoRecord info;
    const int32_t index = GetDeviceTestEx(&info, "MEMORY1", test, ~0u);
    uint32_t handle = 0, offset = 0;
    if (index < 0 || GetTestParamHandleFromRecordEx(index, &handle, &offset) < 0 || !handle) return out;
    const ParameterAreaView area(plat::mem_lock(handle), plat::mem_size(handle));
    ParameterBlockHeader block;
    if (area.block(offset, &block)) {
        uint64_t at = offset + static_cast<uint32_t>(block.headerLength);
        ParameterRecordHeader h;
        for (int32_t i = 0; i < block.recordCount && area.record(at, &h); ++i, at += static_cast<uint32_t>(h.length)) {
            if (std::strncmp(h.name, key, kParameterNameLength) != 0 ||
                !area.typed(at, ParameterRecordKind::SpinButton, ParameterRecordKind::SpinButton, &out.record))
                continue;
            char title[50] = "";
            AddIdToBuffer(title, out.record.titleId, GetDLModuleHandleForTestEx(index), sizeof title);
            out.title = title;
            break;
        }
    }
    plat::mem_unlock(handle);
    return out;
}

// The End Address a pattern test starts with is the last address of the
// machine's memory, in every member of the family.
TEST_F(MemoryModule, TheEndAddressIsTheLastAddressOfTheMachinesMemory) {
    std::string error;
    auto machine = plat::make_machine("sim:reference", &error);
    ASSERT_TRUE(machine) << error;
    plat::install_machine(std::move(machine));
    UninitializeZvxUtilityDLL();
    plat::service_stop("Vslzvx");
    start_utility_library();
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    for (const char* test : {"NOISE", "ADDR", "MAT"}) {
        const ShownSpin end = shown_spin(test, "END_ADDR");
        EXPECT_EQ(end.title, "End Address") << test;
        EXPECT_EQ(static_cast<uint32_t>(end.record.current), 0x0FFFFFFFu) << test;  // 256 MB
        EXPECT_EQ(end.record.quick, end.record.current) << test;
        EXPECT_EQ(end.record.longTest, end.record.current) << test;
    }
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    plat::install_machine(nullptr);
}

// Memory that ends above what the 32-bit field holds: the field keeps its
// largest value, the end of memory, and the title names the real end.
TEST_F(MemoryModule, AnEndAboveFourGigabytesIsNamedInTheTitle) {
    plat::set_memory_status_source([](plat::MemoryStatus* s) {
        s->total_physical = 24ull << 30;
        s->available_physical = 20ull << 30;
        return true;
    });
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    const ShownSpin end = shown_spin("NOISE", "END_ADDR");
    EXPECT_EQ(static_cast<uint32_t>(end.record.current), 0xFFFFFFFFu);
    const std::string prefix = "End Address (";
    ASSERT_EQ(end.title.compare(0, prefix.size(), prefix), 0) << end.title;
    char* stop = nullptr;
    const uint64_t last = std::strtoull(end.title.c_str() + prefix.size(), &stop, 16);
    EXPECT_STREQ(stop, "h)") << end.title;
    EXPECT_GE(last, (24ull << 30) - 1) << end.title;  // the host's own RAM may reach higher
}

TEST_F(MemoryModule, RequestsBeforeCreationAndUnknownRequests) {
    Module& m = load(kModule);
    for (int32_t type : {DL_TERMINATE_TEST, DL_VALIDATE_PARAMETERS}) {
        DLReply reply{};
        EXPECT_EQ(send(m, type, 0, 0, &reply), kDLFailed);
        EXPECT_EQ(reply.status, DL_STATUS_NO_LIBRARY);
        EXPECT_EQ(message_text(reply.message), "DiagnosticLibrary command (" + std::to_string(type) +
                                                   ") issued before DiagnoticLibrary class allocated:");
    }
    DLReply reply{};
    EXPECT_EQ(send(m, 9, 0, 0, &reply), kDLUnsupported);
    EXPECT_EQ(reply.status, DL_STATUS_OK);
    EXPECT_EQ(message_text(reply.message), "DiagnosticLibrary command (9) not supported for DiagnosticLibrary:");

    ASSERT_EQ(create(m), kDLSucceeded);
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    EXPECT_EQ(send(m, DL_DESTROY, 0, 0, &reply), kDLFailed);  // the second finds no library
    EXPECT_EQ(reply.status, DL_STATUS_NO_LIBRARY);
}

// A 9x device that refuses every open, as a device whose driver cannot load.
class RefusingDriver : public plat::DeviceDriver {
public:
    uint32_t open() override { return plat::kNtAccessDenied; }
    uint32_t device_control(plat::IoControl&) override { return plat::kNtSuccess; }
};

TEST_F(MemoryModule, A9xMachineLoadsItsVirtualDevice) {
    plat::set_os_profile(plat::OsProfile::Win98);
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    EXPECT_TRUE(boxes_.empty());
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    // Closing the handle let the virtual device go.
    EXPECT_EQ(plat::device_open("\\\\.\\VN_MEM.VXD", 0, 0, 3, 0), plat::kInvalidHandle);
}

TEST_F(MemoryModule, A9xMachineWithoutTheDriverFailsToInitialise) {
    plat::set_os_profile(plat::OsProfile::Win98);
    ASSERT_EQ(plat::device_register_standin("VN_MEM.VXD", std::make_shared<RefusingDriver>()), plat::kNtSuccess);
    Module& m = load(kModule);
    DLReply reply{};
    EXPECT_EQ(create(m, &reply), kDLFailed);
    EXPECT_EQ(reply.status, DL_STATUS_INITIALIZE);
    EXPECT_EQ(message_text(reply.message), "An error occurred initializing DiagnosticLibrary:");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Error: Can Not Load MEM_MOD's VN_MEM device driver");
    plat::device_delete("\\Device\\VN_MEM.VXD");
}

TEST_F(MemoryModule, ADriverOfAnotherVersionIsRefused) {
    plat::set_os_profile(plat::OsProfile::Win98);
    ASSERT_EQ(plat::device_register_standin("VN_MEM.VXD", std::make_shared<VersionDriver>(0x00010005)),
              plat::kNtSuccess);
    Module& m = load(kModule);
    DLReply reply{};
    EXPECT_EQ(create(m, &reply), kDLFailed);
    EXPECT_EQ(reply.status, DL_STATUS_INITIALIZE);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Error: Incorrect MEM_MOD's VxD Version (1.5), Expected 'VN_MEM.VXD' Version 2.0");
    plat::device_delete("\\Device\\VN_MEM.VXD");
}

// A pattern test launched through the entry point runs on this machine's
// memory, bounded to a few MB, and passes.
TEST_F(MemoryModule, APatternTestRunsOnThisMachinesMemoryAndPasses) {
    ASSERT_TRUE(SaveZVXItemEx("Memory", "TestMemoryLimitMB", "4"));
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    FrontEndDouble front;
    DLRequest request = make_request(DL_LAUNCH_TEST, 0, 6);  // the address test
    request.window = front.window();
    request.recordNumber = 7;
    DLReply reply = make_reply();
    ASSERT_EQ(send(m, request, reply), kDLSucceeded);
    front.run_until_ended(read_block(reply.threadData).threadHandle);
    EXPECT_EQ(front.of(9058).size(), 1u);
    EXPECT_TRUE(front.of(9060).empty());
    bool tested = false;
    for (const auto& r : front.of(9051)) {
        const size_t at = r.text.find("Total physical memory tested ");
        if (at != std::string::npos) tested = std::atoi(r.text.c_str() + at + 29) > 0;
    }
    std::string all;
    for (const auto& r : front.of(9051)) all += r.text + "\n";
    EXPECT_TRUE(tested) << all;
    EXPECT_TRUE(boxes_.empty());
    SaveZVXItemEx("Memory", "TestMemoryLimitMB", "");
}

// The SPD EEPROM test on the simulated reference machine as a run reaches
// it: the module's inventory finds the modules' EEPROMs, its roster lists
// the test, the machine's own memory model lets it run, and the ROM's SPD
// service serves the EEPROMs.
class ReferenceSpdEeprom : public MemoryModule {
protected:
    void TearDown() override {
        errors_.DestroyRecords();
        MemoryModule::TearDown();
        plat::install_machine(nullptr);
    }
    // The machine named as for the program, by VSLDIAG_MACHINE.
    void run_on(const std::string& machine) {
        vsltest::ScopedEnv setting("VSLDIAG_MACHINE", machine);
        plat::install_machine(nullptr);
        ASSERT_EQ(plat::machine().name().substr(0, 4), "sim:") << plat::machine_error();
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        start_utility_library();
        Module& m = load(kModule);
        ASSERT_EQ(create(m), kDLSucceeded);
        ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
        TestInfoRecord info;
        ASSERT_GE(GetDeviceTestEx(&info, "MEMORY1", "SPD_EEPROM", ~0u), 0) << "not in the roster";
        DLRequest request = make_request(DL_LAUNCH_TEST, 0, info.TestId);
        request.window = front_.window();
        request.recordNumber = 7;
        request.errorList = errors_.RequestHandle();
        DLReply reply = make_reply();
        ASSERT_EQ(send(m, request, reply), kDLSucceeded);
        front_.run_until_ended(read_block(reply.threadData).threadHandle);
        for (const auto& r : front_.of(WM_DL_STATUS_TTY)) tty_ += r.text + "\n";
    }
    static std::vector<std::string> texts(VErrorClass* error) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < error->GetItemCount(); ++i) {
            const Typeless* item = error->GetItem(i);
            out.push_back(item && item->kind == kTypelessText ? item->text : "");
        }
        return out;
    }
    std::vector<uint8_t> eeprom(uint8_t device) {
        std::vector<uint8_t> bytes(256);
        for (uint16_t at = 0; at < bytes.size(); at += ZVX_SPD_MAX_COUNT) {
            const uint16_t n = static_cast<uint16_t>(std::min<size_t>(ZVX_SPD_MAX_COUNT, bytes.size() - at));
            EXPECT_EQ(Zvx_ReadSPDBytes(bytes.data() + at, device, at, n), 1);
        }
        return bytes;
    }
    bool passed() const { return !front_.of(WM_DL_TEST_PASSED).empty() && front_.of(WM_DL_TEST_ABORTED).empty(); }

    FrontEndDouble front_;
    ZVXErrorEventList errors_;
    std::string tty_;
};

TEST_F(ReferenceSpdEeprom, GoodEepromsPass) {
    run_on("sim:reference");
    EXPECT_TRUE(passed()) << tty_;
    EXPECT_EQ(errors_.Count(), 0u);
    EXPECT_EQ(tty_.find("Use Generic"), std::string::npos) << tty_;
    // Both EEPROMs hold what they held: DDR, and zeros from byte 128 on.
    for (uint8_t device : {0, 1}) {
        const std::vector<uint8_t> bytes = eeprom(device);
        EXPECT_EQ(bytes[2], 0x07) << +device;
        EXPECT_EQ(std::count(bytes.begin() + 128, bytes.end(), 0), 128) << +device;
    }
}

// A stuck cell of the second module: the pattern byte 90h reads 0.
TEST_F(ReferenceSpdEeprom, AStuckCellFailsWithItsCode) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    const std::string description = file("stuck-spd");
    std::ofstream(description) << "include " << (tests ? tests : ".") << "/../../../../sim/machines/reference\n"
                               << "spd-stuck 1 0x90 00\n";
    run_on("sim:" + description);
    EXPECT_FALSE(passed()) << tty_;
    ASSERT_EQ(errors_.Count(), 1u);
    VErrorClass* e = errors_.At(0);
    EXPECT_EQ(e->GetCodePart1(), 2);
    EXPECT_EQ(e->GetCodePart2(), 39);
    EXPECT_EQ(e->GetCodePart3(), 15);
    EXPECT_STREQ(e->GetRecommendedAction(), "Replace the failing DIMM");
    EXPECT_EQ(texts(e), (std::vector<std::string>{"DIMM 2: SPD EEPROM Memory Mismatch Error", "Failed Address: 90h",
                                                  "Expected 90h, Actual 0h"}));
}

}  // namespace
