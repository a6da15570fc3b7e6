// NTPCI's register blocks, through a scripted driver and through the
// stand-in on the reference machine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "driver_grant.h"
#include "ntpci.h"
#include "platform/debug.h"
#include "platform/devices.h"
#include "platform/hardware.h"
#include "platform/services.h"

namespace {

// Records every block and answers as told.
class Scripted : public plat::DeviceDriver {
public:
    uint32_t open() override {
        ++opens;
        return plat::kNtSuccess;
    }
    uint32_t close() override {
        ++closes;
        return plat::kNtSuccess;
    }
    int opens = 0, closes = 0;
    uint32_t device_control(plat::IoControl& io) override {
        NtPciRegisters r;
        std::memcpy(&r, io.buffer, sizeof r);
        // Recorded before the fail check, so a refused block can be inspected too.
        sent.push_back(r);
        if (fail) return plat::kNtInvalidParameter;
        answer(r);
        std::memcpy(io.buffer, &r, sizeof r);
        io.information = sizeof r;
        return plat::kNtSuccess;
    }
    std::vector<NtPciRegisters> sent;
    bool fail = false;
    // The default answer passes the installation check, with AH 0 and "PCI " in EDX, and turns
    // down every other function: 0xB102 comes back as 0x8602, so AH reads 0x86.
    std::function<void(NtPciRegisters&)> answer = [](NtPciRegisters& r) {
        if ((r.eax & 0xFFFF) == 0xB101) {
            r.edx = 0x20494350u;
            r.eax = 1;
        } else {
            r.eax = 0x8600 | (r.eax & 0xFF);  // not found
        }
    };
};

// Registers a fresh Scripted under the device's name for each test. The fixture keeps a shared
// pointer to it, so a test can change its answers and read what was sent while NTPCI talks to it.
class NtPciTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears registrations left by an earlier test before adding this one.
        plat::devices_reset();
        driver_ = std::make_shared<Scripted>();
        ASSERT_EQ(plat::device_register_standin("VsldiagDevice", driver_), plat::kNtSuccess);
    }
    void TearDown() override { plat::devices_reset(); }
    std::shared_ptr<Scripted> driver_;
};

TEST_F(NtPciTest, InstallationCheckAndTheFindDeviceRegisters) {
    NTPCI pci;
    ASSERT_TRUE(pci.IsPresent());
    uint8_t bus = 7, dev = 7, fn = 7;
    EXPECT_EQ(pci.FindDevice(0x036E, 0x109E, 2, &bus, &dev, &fn), 0x86);
    EXPECT_EQ(bus, 7);  // untouched when not found
    // back() is the search itself, since the constructor's installation check was recorded first.
    const NtPciRegisters& r = driver_->sent.back();
    EXPECT_EQ(r.eax, 0xB102u);
    EXPECT_EQ(r.ecx, 0x036Eu);  // the device id in ECX, the vendor in EDX
    EXPECT_EQ(r.edx, 0x109Eu);
    EXPECT_EQ(r.esi, 2u);
    EXPECT_EQ(r.segment1 | r.segment2, 0);
}

TEST_F(NtPciTest, ConfigurationRegistersPackBusDeviceAndFunction) {
    NTPCI pci;
    uint16_t word = 0;
    pci.ReadConfigWord(1, 40, 9, 0x2C, &word);  // device 40 and function 9 are masked to 5 and 3 bits
    const NtPciRegisters& r = driver_->sent.back();
    EXPECT_EQ(r.eax, 0xB109u);
    EXPECT_EQ(r.ebx, NTPCI::PackBusDevFn(1, 40, 9));
    // Device 40 & 31 is 8 and function 9 & 7 is 1, so EBX is 0x100 | 0x40 | 1 = 0x141.
    EXPECT_EQ(r.ebx, 0x100u | (8u << 3) | 1u);
    EXPECT_EQ(r.edi, 0x2Cu);
    pci.WriteConfigDword(0, 2, 0, 0x10, 0xE0000000u);
    EXPECT_EQ(driver_->sent.back().eax, 0xB10Du);
    EXPECT_EQ(driver_->sent.back().ecx, 0xE0000000u);
}

TEST_F(NtPciTest, AFailedRequestLeavesTheBlockAsSent) {
    NTPCI pci;
    // Set only after construction, so the installation check has passed and the next request is
    // the one refused. The block then keeps 0xB103 in EAX, and AH reads 0xB1.
    driver_->fail = true;
    uint16_t at = 0x1234;
    EXPECT_EQ(pci.FindClassCode(0x030000, 0, &at), kNtPciNotCarriedOut);
    EXPECT_EQ(at, 0x1234);
}

TEST_F(NtPciTest, RoutingTableRefusedByTheCarryFlagEvenWithAhZero) {
    NTPCI pci;
    // AH 0 alone would mean success here; only the carry bit makes the method return null.
    driver_->answer = [](NtPciRegisters& r) {
        r.eax = 0;
        r.flags = 1;
    };
    EXPECT_EQ(pci.GetIrqRoutingOptions(), nullptr);
    EXPECT_EQ(driver_->sent.back().eax, 0xB10Eu);
    EXPECT_EQ(driver_->sent.back().flags, 1u);
    // With carry clear the table is handed over although it is all zeros: its contents are not
    // checked.
    driver_->answer = [](NtPciRegisters& r) {
        r.eax = 0;
        r.flags = 0;
    };
    uint8_t* table = pci.GetIrqRoutingOptions();
    ASSERT_NE(table, nullptr);
    delete[] table;
}

TEST_F(NtPciTest, ADeviceThatFailsTheInstallationCheckIsClosedAllTheSame) {
    // AH 0x81 and no signature in EDX: the open succeeded, so the destructor must close a handle
    // that never became present.
    driver_->answer = [](NtPciRegisters& r) { r.eax = 0x8100; };
    {
        NTPCI pci;
        EXPECT_FALSE(pci.IsPresent());
    }
    EXPECT_EQ(driver_->opens, 1);
    EXPECT_EQ(driver_->closes, 1);
}

TEST(NtPciAbsent, WithoutTheDriverEveryCallSaysB1) {
    // With no driver registered the open fails, and CallBios returns before reaching a device.
    plat::devices_reset();
    NTPCI pci;
    EXPECT_FALSE(pci.IsPresent());
    uint8_t byte = 0x5A;
    EXPECT_EQ(pci.ReadConfigByte(0, 0, 0, 0, &byte), kNtPciNotCarriedOut);
    EXPECT_EQ(byte, 0x5A);
}

TEST(NtPciStandin, FindsTheReferenceMachinesFunctions) {
    plat::devices_reset();
    std::string error;
    auto machine = plat::make_machine("sim:reference", &error);
    ASSERT_TRUE(machine) << error;
    plat::install_machine(std::move(machine));
    plat::ServiceConfig cfg;
    cfg.name = "VsldiagDevice";
    cfg.type = 1;
    cfg.image_path = "system32\\drivers\\VsldiagDevice.sys";
    ASSERT_EQ(plat::service_create(cfg), 0u);
    ASSERT_EQ(plat::service_start("VsldiagDevice"), 0u);
    {
        NTPCI pci;
        ASSERT_TRUE(pci.IsPresent());
        uint16_t at = 0;
        ASSERT_EQ(pci.FindClassCode(0x030000, 0, &at), 0);
        EXPECT_EQ(at, 0x0010);  // 00:02.0
        uint16_t vendor = 0;
        EXPECT_EQ(pci.ReadConfigWord(0, 2, 0, 0, &vendor), 0);
        EXPECT_EQ(vendor, 0x1D5A);
        uint8_t bus = 9, dev = 9, fn = 9;
        EXPECT_EQ(pci.FindDevice(0x0200, 0x1D5A, 0, &bus, &dev, &fn), 0);
        EXPECT_EQ(dev, 2);
        EXPECT_EQ(pci.FindDevice(0x036E, 0x109E, 0, &bus, &dev, &fn), 0x86);
    }
    // The block above has ended, so pci has closed its handle before the service is stopped and
    // deleted.
    plat::service_stop("VsldiagDevice");
    plat::service_delete("VsldiagDevice");
    plat::install_machine(nullptr);
}

}  // namespace
