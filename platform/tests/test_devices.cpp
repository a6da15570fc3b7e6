/*
 * Exercises device names, open handles, control requests and service-driven driver loading through
 * the public calls of the platform layer. Most tests share a fixture that registers one scripted
 * driver under a device name and a link; a request travels from a handle into the driver's buffer
 * and back to the caller's output, and both ends are checked. Creation and query calls return
 * their status directly, while open, control and close signal failure by their result and leave
 * the code in last_error, which must be read before another call. Device and service state lives
 * outside the test objects, so the fixture resets both on destruction, and the service tests
 * outside it reset the services themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/devices.h"
#include "platform/services.h"
#include "vsl_testing.h"

namespace {

// Read access (0x80000000) and write access (0x40000000) combined.
constexpr uint32_t kGenericRw = 0xC0000000u;
constexpr uint32_t kOpenExisting = 3;

// A driver that answers each code with a status and a byte count chosen
// by the test, and keeps what it saw.
class Scripted : public plat::DeviceDriver {
public:
    // Status and byte count are set independently, so a test can pair a failing status with a
    // non-zero count and see which one decides what the caller gets.
    uint32_t status = plat::kNtSuccess;
    uint32_t information = 0;
    uint32_t open_status = plat::kNtSuccess;
    // Copy of the buffer as it arrived, taken before the answer overwrites it.
    std::vector<uint8_t> seen;
    uint32_t seen_in = 0, seen_out = 0;
    // Kept as an integer because the tests only compare the address; the pointer itself is not
    // used once the request is over.
    uintptr_t seen_buffer = 0;
    int opens = 0, closes = 0;
    std::atomic<bool>* destroyed = nullptr;

    ~Scripted() override {
        if (destroyed) *destroyed = true;
    }
    // Counts before answering, so a refused open is counted as well.
    uint32_t open() override {
        ++opens;
        return open_status;
    }
    uint32_t close() override {
        ++closes;
        return plat::kNtSuccess;
    }
    // Records the request first and answers second, since input and answer share io.buffer. The
    // buffer must hold the larger of the two lengths; when both are 0, nothing is copied or
    // written.
    uint32_t device_control(plat::IoControl& io) override {
        seen_in = io.in_length;
        seen_out = io.out_length;
        seen_buffer = reinterpret_cast<uintptr_t>(io.buffer);
        size_t size = std::max(io.in_length, io.out_length);
        seen.assign(io.buffer, io.buffer + size);
        // Byte i becomes 0xA0 + i, so a position can be told from its value: index 3 holds 0xA3
        // and index 15 holds 0xAF.
        for (size_t i = 0; i < size; ++i) io.buffer[i] = static_cast<uint8_t>(0xA0 + i);  // answer over the input
        io.information = information;
        return status;
    }
};

// Gives each test one registered device with one link. The driver is shared with the device layer,
// so a test can change its answers and read its records after registration.
struct DevicesTest : vsltest::IsolatedTest {
    DevicesTest() : driver(std::make_shared<Scripted>()) {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(plat::device_create("\\Device\\Vslzvx0", driver), plat::kNtSuccess);
        EXPECT_EQ(plat::symlink_create("\\DosDevices\\Vslzvx", "\\Device\\Vslzvx0"), plat::kNtSuccess);
    }
    // The body runs before the driver member is destroyed, so the resets happen while the fixture
    // still holds its own reference.
    ~DevicesTest() override {
        plat::devices_reset();
        plat::services_reset();
    }
    // Unescaped, the default path is \\.\Vslzvx: the device prefix followed by the link name, not
    // the name under \Device.
    plat::Handle open(const char* name = "\\\\.\\Vslzvx") {
        return plat::device_open(name, kGenericRw, 1, kOpenExisting, 0);
    }
    std::shared_ptr<Scripted> driver;
};

// Covers the rules for names: lookups and collisions ignore case, a link needs a known prefix and
// an existing target, and a device needs a non-empty name and a driver.
TEST_F(DevicesTest, NamesLinksAndQueries) {
    std::string target;
    EXPECT_EQ(plat::query_dos_device("VSLZVX", &target), plat::kErrSuccess);
    EXPECT_EQ(target, "\\Device\\Vslzvx0");
    EXPECT_EQ(plat::query_dos_device("Other", &target), plat::kErrFileNotFound);
    EXPECT_EQ(plat::device_create("\\device\\VSLZVX0", driver), plat::kNtObjectNameCollision);
    EXPECT_EQ(plat::device_create("", driver), plat::kNtInvalidParameter);
    EXPECT_EQ(plat::device_create("\\Device\\X", nullptr), plat::kNtInvalidParameter);
    EXPECT_EQ(plat::symlink_create("\\??\\vslzvx", "\\Device\\Vslzvx0"), plat::kNtObjectNameCollision);
    EXPECT_EQ(plat::symlink_create("\\DosDevices\\Ghost", "\\Device\\Nobody"), plat::kNtObjectNameNotFound);
    // A link name without one of the two prefixes is invalid, even though the target exists.
    EXPECT_EQ(plat::symlink_create("Vslzvx2", "\\Device\\Vslzvx0"), plat::kNtInvalidParameter);
    EXPECT_EQ(plat::symlink_create("\\??\\Second", "\\Device\\Vslzvx0"), plat::kNtSuccess);
    EXPECT_EQ(plat::query_dos_device("second", &target), plat::kErrSuccess);
    EXPECT_EQ(plat::symlink_delete("\\DosDevices\\Second"), plat::kNtSuccess);
    // The second delete reports a missing name instead of succeeding quietly.
    EXPECT_EQ(plat::symlink_delete("\\DosDevices\\Second"), plat::kNtObjectNameNotFound);
    EXPECT_EQ(plat::query_dos_device("second", &target), plat::kErrFileNotFound);
    // Deleting the device takes its links along.
    EXPECT_EQ(plat::device_delete("\\Device\\Vslzvx0"), plat::kNtSuccess);
    EXPECT_EQ(plat::query_dos_device("Vslzvx", &target), plat::kErrFileNotFound);
    EXPECT_EQ(plat::device_delete("\\Device\\Vslzvx0"), plat::kNtObjectNameNotFound);
}

// Follows one handle through open, close and reuse after close, then the ways an open can fail.
TEST_F(DevicesTest, OpenAndCloseReachTheDriverAndHandlesAreNeverReused) {
    plat::Handle a = open();
    ASSERT_NE(a, plat::kInvalidHandle);
    EXPECT_TRUE(plat::is_device_handle(a));
    EXPECT_EQ(driver->opens, 1);
    EXPECT_TRUE(plat::device_close(a));
    EXPECT_EQ(driver->closes, 1);
    EXPECT_FALSE(plat::device_close(a));
    EXPECT_EQ(plat::last_error(), plat::kErrInvalidHandle);
    plat::Handle b = open("\\\\.\\VSLZVX");
    EXPECT_NE(b, a);
    uint32_t got = 0;
    // Handle b is open on the same device at this point, so a recycled value would let the stale
    // handle reach the driver.
    EXPECT_FALSE(plat::device_control(a, 0x220000, nullptr, 0, &got, 4, nullptr));
    EXPECT_EQ(plat::last_error(), plat::kErrInvalidHandle);

    // In turn: an unknown link, a missing prefix, a prefix with no name, an empty path and an
    // ordinary file path.
    for (const char* bad : {"\\\\.\\Nothing", "Vslzvx", "\\\\.\\", "", "C:\\Vslzvx"}) {
        // Cleared each time, so the code checked below must come from this open and not from the
        // previous round.
        plat::set_last_error(0);
        EXPECT_EQ(open(bad), plat::kInvalidHandle) << bad;
        EXPECT_EQ(plat::last_error(), plat::kErrFileNotFound) << bad;
    }
    EXPECT_EQ(plat::device_open(nullptr, 0, 0, 0, 0), plat::kInvalidHandle);
    // The driver's own refusal must reach the caller as an error code, with no handle given out.
    driver->open_status = plat::kNtAccessDenied;
    EXPECT_EQ(open(), plat::kInvalidHandle);
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);
}

// Checks the buffer contract for unequal lengths, shared memory and empty buffers.
TEST_F(DevicesTest, ControlUsesOneSystemBufferAndCopiesBackWhatTheDriverReturns) {
    plat::Handle h = open();
    ASSERT_NE(h, plat::kInvalidHandle);
    uint8_t in[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    uint8_t out[16];
    // The fill value shows which output bytes were left alone.
    std::memset(out, 0xEE, sizeof out);
    uint32_t returned = 99;
    // The driver claims 6 bytes but the caller offers 4: returned becomes 4, out[3] is written and
    // out[4] keeps 0xEE.
    driver->information = 6;
    ASSERT_TRUE(plat::device_control(h, 0x220004, in, sizeof in, out, 4, &returned));
    EXPECT_EQ(driver->seen_in, 12u);
    EXPECT_EQ(driver->seen_out, 4u);
    ASSERT_EQ(driver->seen.size(), 12u);  // max(in, out), the input at its start
    EXPECT_EQ(std::memcmp(driver->seen.data(), in, 12), 0);
    EXPECT_LT(driver->seen_buffer, 0x80000000u);  // addresses in it fit 32-bit registers
    EXPECT_EQ(returned, 4u);  // never more than the caller's buffer
    EXPECT_EQ(out[0], 0xA0);
    EXPECT_EQ(out[3], 0xA3);
    EXPECT_EQ(out[4], 0xEE);

    // A larger output than input: the rest of the buffer starts zeroed.
    driver->information = 2;
    ASSERT_TRUE(plat::device_control(h, 0x220000, in, 2, out, 16, &returned));
    ASSERT_EQ(driver->seen.size(), 16u);
    // Two input bytes in a 16-byte buffer: index 1 is the last input byte and index 2 the first
    // one that must be zero.
    EXPECT_EQ(driver->seen[1], 2);
    EXPECT_EQ(driver->seen[2], 0);
    EXPECT_EQ(returned, 2u);

    // Input and output may be one block, as the utility library sends them.
    uint8_t block[16] = {7};
    driver->information = 16;
    // The driver must see the 7 before the answer replaces it, so the input has to be taken in
    // before anything is copied out to the same memory.
    ASSERT_TRUE(plat::device_control(h, 0x22003C, block, 16, block, 16, &returned));
    EXPECT_EQ(driver->seen[0], 7);
    EXPECT_EQ(block[15], 0xAF);

    // Null pointers are accepted when their lengths are 0. The driver still claims 16 bytes, yet
    // the count is limited to the empty output.
    ASSERT_TRUE(plat::device_control(h, 0x220010, nullptr, 0, nullptr, 0, &returned));
    EXPECT_EQ(returned, 0u);
    // A null input with a length of 4 is rejected.
    EXPECT_FALSE(plat::device_control(h, 0x220010, nullptr, 4, nullptr, 0, &returned));
    EXPECT_EQ(plat::last_error(), plat::kErrInvalidParameter);
}

// Checks the status table first, then how the severity of a status decides whether output is
// copied.
TEST_F(DevicesTest, StatusesBecomeErrorCodes) {
    struct Case {
        uint32_t status, error;
    } cases[] = {
        {0xC0000001, 31}, {0xC0000002, 1},   {0xC0000005, 998}, {0xC0000008, 6},   {0xC000000D, 87},
        {0xC0000010, 1},  {0xC0000017, 8},   {0xC0000022, 5},   {0xC0000023, 122}, {0xC0000034, 2},
        {0xC0000035, 183}, {0xC000009A, 1450}, {0xC00000BB, 50}, {0x80000005, 234}, {0x8000001A, 259},
        {0xC0001234, 317},
    };
    // The last row, 0xC0001234, stands for a status without an entry of its own and must give the
    // fallback 317.
    for (const Case& c : cases) EXPECT_EQ(plat::ntstatus_to_error(c.status), c.error) << std::hex << c.status;
    EXPECT_EQ(plat::ntstatus_to_error(0), 0u);

    plat::Handle h = open();
    uint8_t out[8] = {};
    uint32_t returned = 0;
    // An error copies nothing back and reports no bytes.
    driver->status = plat::kNtInvalidParameter;
    // The claimed count fits the output exactly, so the 0 bytes reported below can only come from
    // the error status.
    driver->information = 8;
    EXPECT_FALSE(plat::device_control(h, 0x22002C, nullptr, 0, out, 8, &returned));
    EXPECT_EQ(plat::last_error(), plat::kErrInvalidParameter);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out[0], 0);
    // A warning still hands the answer over, and fails.
    driver->status = plat::kNtNoMoreEntries;
    // Severity sits in the top two bits: 0xC... is an error, 0x8... a warning. Both make the call
    // fail, but only the warning delivers its 8 bytes.
    EXPECT_FALSE(plat::device_control(h, 0x80002154, nullptr, 0, out, 8, &returned));
    EXPECT_EQ(plat::last_error(), plat::kErrNoMoreItems);
    EXPECT_EQ(returned, 8u);
    EXPECT_EQ(out[0], 0xA0);
}

// Plain functions for the administrator check, so a test can switch the answer without depending
// on the account it runs under.
bool never_admin() { return false; }
bool always_admin() { return true; }

// Access is decided at open time: the same registered device refuses or admits a caller as the
// check or the open handles change.
TEST_F(DevicesTest, AdministratorOnlyAndExclusiveDevices) {
    plat::DeviceOptions admin;
    admin.admin_only = true;
    ASSERT_EQ(plat::device_register_standin("Guarded", std::make_shared<Scripted>(), admin), plat::kNtSuccess);
    std::string target;
    // One registration call creates both the device and its link, so the bare name resolves at
    // once.
    EXPECT_EQ(plat::query_dos_device("Guarded", &target), plat::kErrSuccess);
    EXPECT_EQ(target, "\\Device\\Guarded");
    plat::set_device_admin_check(never_admin);
    EXPECT_EQ(open("\\\\.\\Guarded"), plat::kInvalidHandle);
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);
    EXPECT_NE(open(), plat::kInvalidHandle);  // the plain device stays open to everyone
    plat::set_device_admin_check(always_admin);
    EXPECT_NE(open("\\\\.\\Guarded"), plat::kInvalidHandle);

    plat::DeviceOptions one;
    one.exclusive = true;
    ASSERT_EQ(plat::device_register_standin("vsldiag.vxd", std::make_shared<Scripted>(), one), plat::kNtSuccess);
    plat::Handle first = open("\\\\.\\VSLDIAG.VXD");
    ASSERT_NE(first, plat::kInvalidHandle);
    // The first handle is still open, so a second open is refused; closing the first makes the
    // device available again.
    EXPECT_EQ(open("\\\\.\\vsldiag.vxd"), plat::kInvalidHandle);
    EXPECT_EQ(plat::last_error(), plat::kErrAccessDenied);
    EXPECT_TRUE(plat::device_close(first));
    EXPECT_NE(open("\\\\.\\vsldiag.vxd"), plat::kInvalidHandle);
    EXPECT_EQ(plat::device_register_standin("vsldiag.vxd", std::make_shared<Scripted>()), plat::kNtObjectNameCollision);
}

// Deleting a device waits for the request inside the driver, then lets the
// driver go; the handle fails from then on.
TEST_F(DevicesTest, DeleteWaitsForRequestsAndReleasesTheDriver) {
    // Holds a request inside the driver until the test sets release. The destroyed pointer must be
    // set before the last reference goes, because the destructor writes through it
    // unconditionally.
    class Blocking : public plat::DeviceDriver {
    public:
        std::mutex mu;
        std::condition_variable cv;
        bool entered = false, release = false;
        std::atomic<bool>* destroyed = nullptr;
        ~Blocking() override { *destroyed = true; }
        uint32_t device_control(plat::IoControl&) override {
            std::unique_lock g(mu);
            entered = true;
            cv.notify_all();
            // The predicate keeps the request waiting through spurious wakeups and lets it pass at
            // once if release is already set.
            cv.wait(g, [&] { return release; });
            return plat::kNtSuccess;
        }
    };
    std::atomic<bool> destroyed{false};
    auto blocking = std::make_shared<Blocking>();
    blocking->destroyed = &destroyed;
    // The move below gives away the test's only owning reference, so destruction depends on the
    // device layer alone. The raw pointer may be used only until the request is released.
    Blocking* raw = blocking.get();
    ASSERT_EQ(plat::device_register_standin("Slow", std::move(blocking)), plat::kNtSuccess);
    plat::Handle h = open("\\\\.\\Slow");
    ASSERT_NE(h, plat::kInvalidHandle);

    std::thread caller([&] { plat::device_control(h, 1, nullptr, 0, nullptr, 0, nullptr); });
    {
        // Waits until the request is really inside the driver; otherwise the delete could win the
        // race and there would be nothing to wait for.
        std::unique_lock g(raw->mu);
        raw->cv.wait(g, [&] { return raw->entered; });
    }
    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        plat::device_delete("\\Device\\Slow");
        deleted = true;
    });
    EXPECT_FALSE(destroyed);  // the request still runs in it
    {
        // Notifying under the lock matters: the request cannot return, and the driver cannot be
        // destroyed, before notify_all has finished with the condition variable.
        std::lock_guard g(raw->mu);
        raw->release = true;
        raw->cv.notify_all();
    }
    caller.join();
    deleter.join();
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(destroyed);
    // The handle outlives its device: requests on it fail, but it stays valid for closing, which
    // still succeeds.
    EXPECT_FALSE(plat::device_control(h, 1, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(plat::last_error(), plat::kErrInvalidHandle);
    EXPECT_TRUE(plat::device_close(h));
}

// The module name is the last path component without .sys, in upper case. The extension is matched
// without regard to case; another extension or an empty stem gives an empty name.
TEST(DriverLibraries, ModuleNameComesFromTheImage) {
    EXPECT_EQ(plat::driver_module_for_image("system32\\drivers\\Vslzvx.sys"), "VSLZVX");
    EXPECT_EQ(plat::driver_module_for_image("\\SystemRoot\\System32\\DRIVERS\\vslhlth.SYS"), "VSLHLTH");
    EXPECT_EQ(plat::driver_module_for_image("Vslzvx.sys"), "VSLZVX");
    EXPECT_EQ(plat::driver_module_for_image("system32\\zvx.dll"), "");
    EXPECT_EQ(plat::driver_module_for_image(".sys"), "");
}

// Starting a kernel-driver service loads its library, whose entry makes the
// device; stopping it unloads the library and the device goes.
TEST(DriverLibraries, ServiceStartLoadsTheDriver) {
    plat::ServiceConfig cfg{"FixDrv", "Fixture driver", "system32\\drivers\\FixDrv.sys", 1, 3};
    ASSERT_EQ(plat::service_create(cfg), plat::kErrSuccess);
    ASSERT_EQ(plat::service_start("FixDrv"), plat::kErrSuccess);
    std::string target;
    ASSERT_EQ(plat::query_dos_device("FixDrv", &target), plat::kErrSuccess);
    EXPECT_EQ(target, "\\Device\\FixDrv0");
    plat::Handle h = plat::device_open("\\\\.\\FixDrv", kGenericRw, 0, kOpenExisting, 0);
    ASSERT_NE(h, plat::kInvalidHandle);
    uint8_t block[4] = {1, 2, 3, 4}, back[4] = {};
    uint32_t returned = 0;
    // The fixture driver hands the input back, which shows that the request reached the loaded
    // library.
    ASSERT_TRUE(plat::device_control(h, 0x220000, block, 4, back, 4, &returned));
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(back[3], 4);
    EXPECT_TRUE(plat::device_close(h));
    ASSERT_EQ(plat::service_stop("FixDrv"), plat::kErrSuccess);
    EXPECT_EQ(plat::query_dos_device("FixDrv", &target), plat::kErrFileNotFound);
    // Started again, the library is loaded again.
    ASSERT_EQ(plat::service_start("FixDrv"), plat::kErrSuccess);
    EXPECT_EQ(plat::query_dos_device("FixDrv", &target), plat::kErrSuccess);
    ASSERT_EQ(plat::service_stop("FixDrv"), plat::kErrSuccess);
    plat::services_reset();
}

TEST(DriverLibraries, AFailingEntryFailsTheStart) {
    // Set before the start because the library's entry runs inside service_start.
    vsltest::ScopedEnv fail("FIXDRV_FAIL", "1");
    plat::ServiceConfig cfg{"FixDrv", "Fixture driver", "system32\\drivers\\FixDrv.sys", 1, 3};
    ASSERT_EQ(plat::service_create(cfg), plat::kErrSuccess);
    EXPECT_EQ(plat::service_start("FixDrv"), plat::kErrNoSystemResources);
    uint32_t state = 0;
    // After a failed start the service is still registered and can be queried, but it is stopped
    // and has left no link behind.
    ASSERT_EQ(plat::service_query("FixDrv", &state), plat::kErrSuccess);
    EXPECT_EQ(state, plat::kServiceStopped);
    EXPECT_EQ(plat::query_dos_device("FixDrv", nullptr), plat::kErrFileNotFound);
    plat::services_reset();
}

TEST(DriverLibraries, AnImageWithoutALibraryStartsAsABareService) {
    plat::ServiceConfig cfg{"Nodrv", "No driver", "system32\\drivers\\Nodrv.sys", 1, 3};
    ASSERT_EQ(plat::service_create(cfg), plat::kErrSuccess);
    // A missing library is not an error, unlike an entry that fails: the service starts and stops
    // without a device.
    EXPECT_EQ(plat::service_start("Nodrv"), plat::kErrSuccess);
    EXPECT_EQ(plat::service_stop("Nodrv"), plat::kErrSuccess);
    plat::services_reset();
}

}  // namespace
