// The USB module's tests on simulated machines, each passing on what it
// needs and reporting its error without it.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/gdi.h"
#include "platform/paths.h"
#include "usb_bt_detect.h"
#include "usb_bt_local.h"
#include "usb_connect.h"
#include "usb_descriptor.h"
#include "usb_fixture.h"
#include "usb_mouse_desc.h"
#include "usb_node_dialog.h"
#include "usb_node_enumeration.h"
#include "usb_pen_drive_desc.h"
#include "usb_root_hub.h"
#include "usb_speed.h"

namespace usbtest {
namespace {

// The answer launch() gives to a test's question. A case that passes an empty list instead expects
// the test to end aborted.
constexpr int32_t kYes = 11;

class UsbTestsTest : public UsbFixture {};

TEST_F(UsbTestsTest, RootHubNeedsTheFirstControllerByName) {
    use_machine(kEhci);
    identify();
    auto* test = find_test<RootHubDetectTest>();
    ASSERT_TRUE(test);
    EXPECT_TRUE(launch(*test).passed);
    // The same test where the machine has lost its controllers.
    use_machine("");
    // There is no second identify() on purpose: the test still belongs to the device found
    // earlier, so it has to look at the machine again when it runs.
    EXPECT_EQ(launch(*test).error, 115026);
}

TEST_F(UsbTestsTest, DescriptorTestChecksTheTestBoards) {
    // Expected and actual depend on the error: a number of boards for 115024, a vendor id for
    // 115017, a product id for 115023. The expected ids are not those of the passing row: 0x04B4
    // with 0x0100 passes, yet the failures report 0x1D5B and 0x1211.
    struct Case {
        const char* boards;
        int32_t error;
        uint32_t expected, actual;
    } cases[] = {
        {"usb-device 0:1 \"Board\" vendor=0x04B4 product=0x0100 interfaces=board\n", 0, 0, 0},
        {"", 115024, 1, 0},  // too few test devices
        {"usb-device 0:1 \"Board\" vendor=0x1234 product=0x0100 interfaces=board\n", 115017, 0x1D5B, 0x1234},
        {"usb-device 0:1 \"Board\" vendor=0x04B4 product=0x0200 interfaces=board\n", 115023, 0x1211, 0x0200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boards);
        ASSERT_NO_FATAL_FAILURE(use_machine(std::string(kEhci) + c.boards));
        ASSERT_NO_FATAL_FAILURE(identify());
        auto* test = find_test<USBDescriptorTest>();
        ASSERT_TRUE(test);
        const Outcome r = launch(*test);
        EXPECT_EQ(r.passed, c.error == 0);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.expected, c.expected);
        EXPECT_EQ(r.actual, c.actual);
    }
}

// A board driver of the test's own, by name on Windows 98/Me: its open and
// its two requests fail with the statuses given, else answer a good board.
class ScriptedBoard : public plat::DeviceDriver {
public:
    // Each status is fixed for the board's life, so one object plays one case: kNtSuccess lets its
    // step through, and another value stops the test at that step.
    ScriptedBoard(uint32_t open, uint32_t device, uint32_t configuration)
        : open_(open), device_(device), configuration_(configuration) {}
    uint32_t open() override { return open_; }
    uint32_t device_control(plat::IoControl& io) override {
        // Two requests are told apart by this one code; any other code is answered as the
        // configuration request.
        const bool isDevice = io.code == 0x222004;
        // Success is zero, so only a failure status returns here, before the buffer or the byte
        // count is touched.
        if (const uint32_t status = isDevice ? device_ : configuration_) return status;
        // The whole reply is cleared first, so the bytes after the descriptor read as zero. The
        // copies below have fixed sizes, so the caller's buffer must hold 18 bytes for the device
        // and 9 for the configuration.
        std::memset(io.buffer, 0, io.out_length);
        // Words are stored low byte first: 0xB4, 0x04 is vendor 0x04B4, 0x00, 0x01 is product
        // 0x0100, and 0x10, 0x01 is USB release 0x0110. The debugger text checked below prints
        // these values, so the two must change together.
        const uint8_t device[18] = {18, 1, 0x10, 0x01, 0, 0, 0, 64, 0xB4, 0x04, 0x00, 0x01, 0x00, 0x01, 1, 2, 0, 1};
        // The total length of 18 (0x12) counts more than the 9 bytes sent here, and the final 50
        // appears as MaxPower 0x32 in the debugger text.
        const uint8_t configuration[9] = {9, 2, 18, 0, 1, 1, 0, 0x80, 50};
        if (isDevice) std::memcpy(io.buffer, device, sizeof device);
        else std::memcpy(io.buffer, configuration, sizeof configuration);
        // The count covers the full buffer, not just the descriptor, so the request looks
        // completely answered.
        io.information = io.out_length;
        return plat::kNtSuccess;
    }

private:
    uint32_t open_, device_, configuration_;
};

// A board that does not open, or a request that fails, reports the system's
// error as its actual value; each descriptor read goes to the debugger
// output field by field.
TEST_F(UsbTestsTest, DescriptorFailuresCarryTheSystemsError) {
    setenv("VSLDIAG_OS", "98", 1);
    plat::reset_os_profile();
    std::string debug;
    // The capture holds a reference to the local string, so it is taken off again at the end,
    // before the string goes away.
    plat::set_debug_capture([&debug](const std::string& line) { debug += line; });
    // The driver fails with an NT status, but the test reports the system error it maps to; the
    // actual column therefore holds converted values, such as kErrAccessDenied for
    // kNtAccessDenied.
    struct Case {
        uint32_t open, device, configuration;
        int32_t error;
        uint32_t actual;
    } cases[] = {
        {plat::kNtSuccess, plat::kNtSuccess, plat::kNtSuccess, 0, 0},
        {plat::kNtAccessDenied, plat::kNtSuccess, plat::kNtSuccess, 115018, plat::kErrAccessDenied},
        {plat::kNtSuccess, plat::kNtIoDeviceError, plat::kNtSuccess, 115020, plat::ntstatus_to_error(plat::kNtIoDeviceError)},
        {plat::kNtSuccess, plat::kNtSuccess, plat::kNtDeviceDoesNotExist, 115021,
         plat::ntstatus_to_error(plat::kNtDeviceDoesNotExist)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_NO_FATAL_FAILURE(use_machine(kEhci));
        ASSERT_NO_FATAL_FAILURE(identify());
        // The board is registered after identify(), so the scripted failures are met by the
        // launched test and not by the identification.
        ASSERT_EQ(plat::device_register_standin("VSTLUSB001", std::make_shared<ScriptedBoard>(c.open, c.device, c.configuration)),
                  plat::kNtSuccess);
        auto* test = find_test<USBDescriptorTest>();
        ASSERT_TRUE(test);
        // Whatever the identification wrote is dropped, so the searches below see the output of
        // this launch alone.
        debug.clear();
        const Outcome r = launch(*test);
        // Registration takes the bare name, deletion the full device path. Removing it here leaves
        // each case with only its own board under that name.
        plat::device_delete("\\Device\\VSTLUSB001");
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.actual, c.actual);
        const bool read = c.open == plat::kNtSuccess && c.device == plat::kNtSuccess;
        // Comparing two booleans checks both ways: the text must be there when the read succeeded
        // and absent when it failed. The fields are in the test's printing order, with the vendor
        // before bcdUSB, not in the descriptor's byte order.
        EXPECT_EQ(debug.find("\nDevice Descriptor\n----------------------------\nbLength = 0x12\n"
                             "bDescriptorType = 0x1\nidVendor = 0x4b4\nidProduct = 0x100\nbcdDevice = 0x100\n"
                             "iManufacturer = 0x1\niProduct = 0x2\nbcdUSB = 0x110\nbDeviceClass = 0x0\n"
                             "bDeviceSubClass = 0x0\nbDeviceProtocol = 0x0\nbMaxPacketSize0 = 0x40\n"
                             "iSerialNumber = 0x0\nbNumConfigurations = 0x1\n") != std::string::npos,
                  read);
        // This text needs all three steps. In the last case the device descriptor is printed and
        // this one is not, because the configuration request fails after the first read.
        EXPECT_EQ(debug.find("\nConfiguration Descriptor\n--------------------------------------\nbLength = 0x9\n"
                             "bDescriptorType = 0x2\nwTotalLength = 0x12\nbNumInterfaces = 0x1\n"
                             "bConfigurationValue = 0x1\niConfiguration = 0x0\nbmAttributes = 0x80\nMaxPower = 0x32\n") !=
                      std::string::npos,
                  read && c.configuration == plat::kNtSuccess);
    }
    plat::set_debug_capture(nullptr);
    // The variable goes first and the reset follows, as at the start, so later tests do not run as
    // Windows 98.
    unsetenv("VSLDIAG_OS");
    plat::reset_os_profile();
}

// A board below a hub at port 3.4 of the first controller: through the
// driver's interface its path holds "134&0", left out by port F82Dh (all ones
// here) while two boards or fewer are wanted; by name it always counts.
TEST_F(UsbTestsTest, BoardsByInterfaceOrByName) {
    // With one board wanted on xp, the board behind the hub is left out and 0 are found. With
    // three wanted it counts, but 1 is still too few. On 98 the same board is opened by name and
    // is enough.
    struct Case {
        const char* os;
        int32_t ports, error;
        uint32_t expected, actual;
    } cases[] = {
        {"xp", 1, 115024, 1, 0},
        {"xp", 3, 115024, 3, 1},
        {"98", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.os) + " " + std::to_string(c.ports));
        setenv("VSLDIAG_OS", c.os, 1);
        plat::reset_os_profile();
        ASSERT_NO_FATAL_FAILURE(use_machine(std::string(kEhci) +
                                            "usb-device 0:3 \"Generic USB Hub\" interfaces=hub hub-ports=4\n"
                                            "usb-device 0:3.4 \"Board\" vendor=0x04B4 product=0x0100 interfaces=board\n"));
        ASSERT_NO_FATAL_FAILURE(identify());
        auto* test = find_test<USBDescriptorTest>();
        ASSERT_TRUE(test);
        // The wanted number is read from the test's own control, so it has to be set between
        // finding the test and launching it.
        ASSERT_NO_FATAL_FAILURE(set_spin(test->GetPortsControl(), c.ports));
        const Outcome r = launch(*test);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.expected, c.expected);
        EXPECT_EQ(r.actual, c.actual);
    }
    unsetenv("VSLDIAG_OS");
    plat::reset_os_profile();
}

// The dialog walks the controller again for its buttons and ends passed on
// Exit (its accelerator key here); where nobody can answer a window the test
// ends aborted.
TEST_F(UsbTestsTest, NodeEnumerationDialog) {
    use_machine(std::string(kEhci) + "usb-device 0:1 \"USB Human Interface Device\" interfaces=mouse speed=low\n");
    identify();
    auto* test = find_test<NodeEnumeration>();
    ASSERT_TRUE(test);
    // launch() does not return while the dialog is open, so the key presses have to come from a
    // second thread started beforehand.
    std::thread person([] {
        plat::Window w = 0;
        // The loop stops at the first sight of the window and gives up after 2000 waits of 5 ms,
        // about ten seconds; w is then still 0.
        for (int i = 0; i < 2000 && !(w = plat::find_window(usbdlg::kDialogClass, nullptr)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The two button commands are posted before the key, because X ends the dialog and nothing
        // after it would be handled.
        plat::post_message(w, 0x0111, usbdlg::kMaximumId, 0);  // WM_COMMAND
        plat::post_message(w, 0x0111, usbdlg::kMinimumId, 0);
        plat::post_message(w, 0x0100, 'X', 0);  // WM_KEYDOWN
    });
    const Outcome r = launch(*test);
    // The thread must be joined before its object is destroyed, or the program would be
    // terminated.
    person.join();
    EXPECT_TRUE(r.passed);
    // No second thread is needed now, since no one can answer. The setting is shared by the whole
    // program, so it is put back right after the launch, ahead of the checks.
    plat::set_operator_present(false);
    const Outcome headless = launch(*test);
    plat::set_operator_present(true);
    EXPECT_TRUE(headless.aborted);
    // An aborted run is not a failure, so it carries no error code.
    EXPECT_EQ(headless.error, 0);
}

TEST_F(UsbTestsTest, MouseTestComparesTheCount) {
    // An expected count of 0 means the control keeps its default; one mouse then passes and none
    // fails. The last row asks for 2 with 1 attached, so it fails although a mouse is there.
    struct Case {
        const char* devices;
        int32_t expected;
        int32_t error;
    } cases[] = {
        {"usb-device 0:1 \"USB Human Interface Device\" interfaces=mouse speed=low\n", 0, 0},
        {"", 0, 115501},
        {"usb-device 0:1 \"USB Human Interface Device\" interfaces=mouse speed=low\n", 2, 115501},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devices);
        ASSERT_NO_FATAL_FAILURE(use_machine(std::string(kEhci) + c.devices));
        ASSERT_NO_FATAL_FAILURE(identify());
        auto* test = find_test<MouseDescTest>();
        ASSERT_TRUE(test);
        if (c.expected) set_spin(test->GetCountControl(), c.expected);
        const Outcome r = launch(*test);
        EXPECT_EQ(r.error, c.error);
        // Only the row that sets the count knows which numbers the failure must carry, here 2
        // wanted and 1 found.
        if (c.expected) EXPECT_EQ(r.expected, 2u);
        if (c.expected) EXPECT_EQ(r.actual, 1u);
    }
}

// Every mouse (pen drive) the test is given answers for itself: one whose
// configuration descriptor is cut short fails with its own error beside the
// reference machine's good mice, and names itself; without it they pass.
TEST_F(UsbTestsTest, EachDeviceOfTheDescriptorTestsMustBeWhole) {
    // Each kind is run twice with a device at port 4, or with nothing added, so the error can come
    // only from the shortened descriptor and not from the reference machine's own devices.
    struct Case {
        bool pen;
        const char* device;
        int32_t error;
    } cases[] = {
        {false, "", 0},
        {false, "usb-device 0:4 \"USB Human Interface Device\" interfaces=mouse short-configuration=yes\n", 115502},
        {true, "usb-device 0:4 \"USB Mass Storage Device\" interfaces=storage speed=high\n", 0},
        {true, "usb-device 0:4 \"USB Mass Storage Device\" interfaces=storage speed=high short-configuration=yes\n", 115602},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_NO_FATAL_FAILURE(use_reference_with(c.device));
        ASSERT_NO_FATAL_FAILURE(identify());
        // The two searches return unrelated pointer types; the casts give both branches the common
        // base that the conditional operator needs.
        DiagnosticTest* test = c.pen ? static_cast<DiagnosticTest*>(find_test<PenDriveDescTest>())
                                     : static_cast<DiagnosticTest*>(find_test<MouseDescTest>());
        ASSERT_TRUE(test);
        const Outcome r = launch(*test);
        EXPECT_EQ(r.passed, c.error == 0);
        EXPECT_EQ(r.error, c.error);
        if (c.error == 0) continue;
        // Only the difference is checked, so the same line serves mice and pen drives, whose
        // descriptors need not be equally long.
        EXPECT_EQ(r.expected, r.actual + 16);  // the bytes it claims, and those it sent
        ASSERT_FALSE(r.lines.empty());
        // The device added at "0:4" is reported as Controller 1 Port 4: the text counts
        // controllers from 1, the machine's line from 0.
        EXPECT_NE(r.lines.back().find(std::string(c.pen ? "USB pen drive" : "USB mouse") +
                                      " on Controller 1 Port 4: configuration descriptor bytes"),
                  std::string::npos)
            << r.lines.back();
    }
}

// A speed file without the USB 2.0 speed is the device's error; no file at
// all is named as missing, whatever is attached.
TEST_F(UsbTestsTest, SpeedTestNeedsTheFileAndAHighSpeedDevice) {
    // Both halves are needed: the 480 Mb/s line in the file and a high-speed device. Either one
    // missing gives 115701, while a missing file gives 115702 even with the right device attached.
    struct Case {
        const char* file;  // null: none
        const char* devices;
        int32_t error;
    } cases[] = {
        {"480 Mb/s: 5", "usb-device 0:3 \"USB Mass Storage Device\" interfaces=storage speed=high\n", 0},
        {"480 Mb/s: 5", "usb-device 0:3 \"USB Mass Storage Device\" interfaces=storage speed=full\n", 115701},
        {"12 Mb/s", "usb-device 0:3 \"USB Mass Storage Device\" interfaces=storage speed=high\n", 115701},
        {nullptr, "usb-device 0:3 \"USB Mass Storage Device\" interfaces=storage speed=high\n", 115702},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // A file left by the case before would answer for the "none" row. Removing a file that is
        // not there is no error, so the first round works too.
        std::filesystem::remove(UsbState::SpeedFile());
        // The stream is a temporary, so the file is closed and written out by the end of this
        // statement, before the test reads it.
        if (c.file) std::ofstream(UsbState::SpeedFile()) << c.file;
        ASSERT_NO_FATAL_FAILURE(use_machine(std::string(kEhci) + c.devices));
        ASSERT_NO_FATAL_FAILURE(identify());
        auto* test = find_test<SpeedTest>();
        ASSERT_TRUE(test);
        const Outcome r = launch(*test);
        EXPECT_EQ(r.passed, c.error == 0);
        EXPECT_EQ(r.error, c.error);
        // Only the missing file has its own description, and the last line then gives the path
        // that was searched.
        if (c.error == 115702) {
            EXPECT_EQ(r.description, "USB speed file USBSpeed.ini missing");
            ASSERT_FALSE(r.lines.empty());
            EXPECT_EQ(r.lines.back(), "USBSpeed.ini not found: " + UsbState::SpeedFile());
        }
    }
}

TEST_F(UsbTestsTest, ConnectTestWritesOnlyAFormattedDiskette) {
    // A 1.44 diskette passes, while a 720 one and a missing drive share one error. The last row
    // has a good diskette but no answer, so it ends aborted with error 0.
    struct Case {
        const char* drives;
        std::vector<int32_t> answers;
        int32_t error;
        bool aborted;
    } cases[] = {
        {"floppy 0 medium=yes size=1.44\n", {kYes}, 0, false},
        {"floppy 0 medium=yes size=720\n", {kYes}, 115100, false},
        {"", {kYes}, 115100, false},
        {"floppy 0 medium=yes size=1.44\n", {}, 0, true},  // No to the diskette question
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drives);
        ASSERT_NO_FATAL_FAILURE(use_machine(std::string(kEhci) + c.drives +
                                            "usb-device 0:1 \"USB Floppy\" vendor=0x0409 product=0x0040 interfaces=floppy\n"));
        ASSERT_NO_FATAL_FAILURE(identify());
        plat::make_directories(plat::drive_root('a'));
        // This stands for a file already on the diskette. It has to survive the launch in each
        // case, including those that never get to writing.
        std::ofstream(plat::drive_root('a') + "/test.txt") << "kept";
        auto* test = find_test<ConnectTest>();
        ASSERT_TRUE(test);
        const Outcome r = launch(*test, c.answers);
        EXPECT_EQ(r.aborted, c.aborted);
        // An aborted run also has error 0, so the error alone would not tell it from a pass.
        EXPECT_EQ(r.passed, !c.aborted && c.error == 0);
        EXPECT_EQ(r.error, c.error);
        // Only its own file was written, and it is gone.
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(plat::drive_root('a'))) files.push_back(e.path().filename());
        // Comparing the whole listing catches both a leftover test file and the loss of the one
        // that was there; it compares names, not contents.
        EXPECT_EQ(files, std::vector<std::string>{"test.txt"});
    }
}

TEST(UsbFileCheck, WritesReadsAndRemovesItsOwnFile) {
    // mkdtemp writes the real name over the X characters, so this must be a writable array and not
    // a pointer to a literal.
    char folder[] = "/tmp/usbfileXXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    EXPECT_EQ(ConnectTest::FileCheck(folder), 0);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // The check does not create the folder it is given; a folder that does not exist shows up as a
    // failure to create the file.
    EXPECT_EQ(ConnectTest::FileCheck(std::string(folder) + "/missing"), kErrCreateFile);
    // This removes a directory only when it is empty, which the check above has just established.
    std::filesystem::remove(folder);
}

class BluetoothTest : public UsbFixture {
protected:
    void SetUp() override {
        UsbFixture::SetUp();
        const char* path = std::getenv("VSLDIAG_MODULE_PATH");
        // getenv gives null for an unset variable, and a string must not be built from null.
        saved_ = path ? path : "";
    }
    void TearDown() override {
        // The old path is put back after each test, so the folder added by with_helper() cannot
        // reach the test that expects the helper to be absent.
        setenv("VSLDIAG_MODULE_PATH", saved_.c_str(), 1);
        UsbFixture::TearDown();
    }
    // The helper's folder is added behind the saved path, so the folders already there keep their
    // place. It relies on saved_, so it may be called only after SetUp.
    void with_helper() { setenv("VSLDIAG_MODULE_PATH", (saved_ + ":" + VSL_BLUT_DIR).c_str(), 1); }
    std::string saved_;
};

TEST_F(BluetoothTest, WithoutTheHelperBothTestsReportIt) {
    use_machine(std::string(kEhci) + "usb-device 0:2 \"Generic Radio\" interfaces=bluetooth in-range=2\n");
    identify();
    // A radio is attached and in working order, so the missing library is the only cause; each
    // test reports it under its own code.
    EXPECT_EQ(launch(*find_test<BTDetectTest>()).error, 115200);
    EXPECT_EQ(launch(*find_test<BTLocal>()).error, 115300);
}

TEST_F(BluetoothTest, HelperAnswersOverTheMachinesRadio) {
    with_helper();
    use_machine(std::string(kEhci) + "usb-device 0:2 \"Generic Radio\" interfaces=bluetooth in-range=2\n");
    identify();
    // The helper is loaded inside each launch and released at its end, so the two tests do not
    // depend on each other's order.
    EXPECT_TRUE(launch(*find_test<BTLocal>()).passed);
    EXPECT_TRUE(launch(*find_test<BTDetectTest>()).passed);  // at least one device in range
}

}  // namespace
}  // namespace usbtest
