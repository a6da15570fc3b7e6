// mod_insp loaded as the front end loads it: the requests it takes, the
// status texts of its steps in their order and the items they register.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dl_message_area.h"
#include "driver_grant.h"
#include "front_end_stub.h"
#include "platform/machine.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using namespace fwtest;

// Tests the inspection module from outside, through its entry point and through the whole program.
// The first fixture installs the reference machine, loads the module and sends it requests; status
// texts come back as window messages, while the items go to the utility library's buffers. Those
// buffers are read by category, and only after BuildBuffersEx. The last test starts the diagnostic
// program as a separate process on a machine description of its own and searches the report and
// verification files it leaves behind.
constexpr const char* kModule = "MOD_INSP.DLL";
constexpr int32_t kMiscellaneousCategory = 13, kArchitectureCategory = 10;

class InspModule : public FrontEndTest {
protected:
    // The machine goes in before the utility library is started, and the library is uninitialized
    // first, so that it starts with the simulated machine and keeps nothing from an earlier start.
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
        std::string error;
        auto machine = plat::make_machine("sim:reference", &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        start_utility_library();
    }
    // The base class is torn down while the machine is still installed; the machine goes last.
    void TearDown() override {
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
    }
    // Collects the text of each identify status message in the order received, so a test can
    // compare both wording and sequence.
    std::vector<std::string> statuses() const {
        std::vector<std::string> out;
        for (const auto& m : messages_of(WM_DL_IDENTIFY_STATUS)) out.push_back(message_text(m.lparam));
        return out;
    }
};

TEST_F(InspModule, TakesOnlyCreateDestroyIdentifyAndShutDown) {
    Module& m = load(kModule);
    expect_exports(m, {}, {});
    // The name the front end binds is the module's own entry point.
    EXPECT_EQ(plat::module_symbol(m.instance, "_DLEntryPoint"), plat::module_symbol(m.instance, "DLEntryPoint"));
    ASSERT_EQ(create(m), kDLSucceeded);
    // The library exists at this point, so the refusal is about the request type itself, and the
    // reply text has to name the type that was sent.
    for (int32_t type : {3, 4, 5, 7, 8, 9}) {
        DLReply reply;
        EXPECT_EQ(send(m, type, 0, 0, &reply), kDLUnsupported) << type;
        EXPECT_EQ(message_text(reply.message), "DiagnosticLibrary command (" + std::to_string(type) + ") not supported for DiagnosticLibrary:") << type;
    }
    EXPECT_EQ(send(m, DL_SHUTDOWN), kDLSucceeded);
    EXPECT_EQ(send(m, DL_DESTROY), kDLSucceeded);
    DLReply reply;
    // After the destroy request the module is still loaded but has no library, so a request it
    // otherwise takes fails with its own status and not as unsupported.
    EXPECT_EQ(send(m, DL_IDENTIFY, 0, 0, &reply), kDLFailed);
    EXPECT_EQ(reply.status, DL_STATUS_NO_LIBRARY);
}

TEST_F(InspModule, IdentifiesInItsFixedOrderAndRegistersTheItems) {
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    ASSERT_EQ(send(m, DL_IDENTIFY), kDLSucceeded);
    // Comparing the whole list fixes the order and the number of steps at once. A step announces
    // itself even when it adds no item: the temperature text is sent although the reference
    // machine has no temperature to show.
    const std::vector<std::string> expected = {
        "Inspecting Date/Time Information", "Inspecting System ID",
        "Inspecting System Board",          "Inspecting Chassis Serial Number",
        "Inspecting System Temperature",    "Gathering Storage Information",
        "Gathering Resource Information",   "Inspecting Windows Version",
        "Inspecting Windows Directories",   "Inspecting Preinstall Information",
        "Gathering CMOS Information",       "Gathering SMBIOS Information",
        "Gathering SIT Information",        "Gathering KLG Information",
        "Gathering PCI Information"};
    EXPECT_EQ(statuses(), expected);
    // The registered items become readable text only here; the category buffers are fetched
    // afterwards.
    BuildBuffersEx();
    const char* misc = GetDataBufferEx(kMiscellaneousCategory, 1);
    ASSERT_NE(misc, nullptr);
    const std::string detail = misc;
    for (const char* text : {"CMOS", "Bios Information Record", "Is System Information Table supported",
                             "Kalder Log (KLG)", "Install the health driver."})
        EXPECT_NE(detail.find(text), std::string::npos) << text;
    const char* arch = GetDataBufferEx(kArchitectureCategory, 0);
    ASSERT_NE(arch, nullptr);
    EXPECT_NE(std::string(arch).find("PCI Devices Information"), std::string::npos);
}

TEST_F(InspModule, WithoutAnIdentifyWindowStillRegistersEverything) {
    Module& m = load(kModule);
    ASSERT_EQ(create(m), kDLSucceeded);
    // The request is built here and sent as it is, so it names no window for status messages. The
    // empty status list shows that none were sent, and the buffer check below that the items were
    // registered all the same.
    DLRequest request = make_request(DL_IDENTIFY);
    DLReply reply = make_reply();
    ASSERT_EQ(send(m, request, reply), kDLSucceeded);
    EXPECT_TRUE(statuses().empty());
    BuildBuffersEx();
    ASSERT_NE(GetDataBufferEx(kMiscellaneousCategory, 1), nullptr);
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The program's report run on a simulated machine with this module alone:
// every part of the inspection in the report, its items in ACT_CFG.INI.
class InspReport : public vsltest::IsolatedTest {};

TEST_F(InspReport, TheReportHoldsEverySectionAndTheVerificationFileTheItems) {
    const std::string machine = dir() + "/machine";
    // The extra structure's fifth and sixth strings are the two dates, and its bytes 4 to 6 are
    // all set to 1. The dates are expected back at the end as RedundantROM and BootBlockROM.
    std::ofstream(machine) << "include " << VSL_SIM_MACHINES_DIR << "/reference\n"
                           << "structure 193\n  byte 4 1\n  byte 5 1\n  byte 6 1\n"
                           << "  strings \"a\" \"b\" \"c\" \"d\" \"05/01/2026\" \"04/01/2026\"\nend\n";
    std::ofstream ini(dir() + "/VSLDIAG.INI");
    // Turns off the loading of the other modules section by section, so what the report holds of
    // the inspection comes from this module.
    for (const char* section : {"Memory", "SCSI", "Disk", "Serial", "Parallel", "Audio", "CPU", "Input", "Video"})
        ini << "[" << section << "]\nLoadDL=No\n";
    // This stream is a named object and would otherwise stay open, perhaps with unwritten text,
    // while the program runs. The other files are written through temporaries that close at the
    // end of their statement.
    ini.close();
    // The rule matches the reference machine's card by vendor and device, and its section and type
    // should come out in the verification file.
    std::ofstream(dir() + "/MISCPCI.INI") << "[Network Card]\nVendorID=1D5A\nDeviceID=0300\nType=NIC\n";
    // The program runs in the test's folder, where the INI files were written. The display
    // variables are removed so that it cannot depend on a desktop session, and its output goes to
    // a file that is shown if it fails.
    const std::string command = "cd '" + dir() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                "VSLDIAG_MACHINE='sim:" + machine + "' '" + VSL_BIN_DIR +
                                "/vsldiag' -s -f > out.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << vsltest::ReadFile(dir() + "/out.txt");
    // The program writes to its drive C:, which for the simulated machine is the folder drives/c
    // below the test's own.
    const std::string report = vsltest::ReadFile(dir() + "/drives/c/VSLDIAG.OUT");
    for (const char* section :
         {"Date", "Asset Tag", "System serial number", "Logical Drive Information",
          "Physical Drive Information", "- - - - - - - - - -", "Windows Version", "Windows Directory", "CMOS",
          "Is Desktop Management Interface supported", "Bios Information Record", "Other ROM Information Record",
          "Is System Information Table supported", "Kalder Log (KLG)", "PCI Devices Information", "Configuration Space"})
        EXPECT_NE(report.find(section), std::string::npos) << section;
    // Unlike the report, this file is written to the folder the program was started in. It is
    // printed whole when an entry is missing.
    const std::string verification = vsltest::ReadFile(dir() + "/ACT_CFG.INI");
    for (const char* item : {"[System]", "RedundantROM=05/01/2026", "BootBlockROM=04/01/2026", "[Network Card]", "Type=NIC"})
        EXPECT_NE(verification.find(item), std::string::npos) << item << "\n" << verification;
}

}  // namespace
