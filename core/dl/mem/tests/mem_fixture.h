// In-process memory tests on the module fixture: a library of the module
// (not initialised: the memory driver is a scripted one) and its memory
// device, a scripted address space and memory status, the machine's tools
// for tests on a simulated machine, and the module state as the device
// hands it to the tests.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mem_device.h"
#include "mem_driver.h"
#include "mem_library.h"
#include "mem_pending.h"
#include "mem_space.h"
#include "mem_test_base.h"
#include "module_fixture.h"
#include "platform/devices.h"
#include "platform/memstatus.h"
#include "platform/modules.h"

namespace memtest {

constexpr uint64_t kKB = 1024;
constexpr uint64_t kMB = 1024 * 1024;

// Regions laid one after another from 0x10000000; the last one reaches the
// top of the 4 GB space. Allocations are real (never touched beyond their
// first page) so that the first word can be written. The pattern tests' workers
// call it at once; its records are read after they end.
class ScriptedSpace : public MemorySpace {
public:
    std::vector<MemoryRegion> regions;
    bool failLock = false;
    uint64_t forcedAddress = 0;  // where the next allocation lands (0: anywhere)
    std::vector<uint64_t> allocations, locks, unlocks, releases;
    uint64_t wsMin = 0x100000, wsMax = 0x200000;
    std::vector<std::pair<uint64_t, uint64_t>> wsSets;

    void lay_out(const std::vector<uint64_t>& sizes, uint64_t base = 0x10000000) {
        regions.clear();
        uint64_t at = base;
        for (uint64_t size : sizes) {
            regions.push_back(MemoryRegion{at, size, kRegionFree, kPageNoAccess, 0, 0});
            at += size;
        }
        regions.push_back(MemoryRegion{at, kAddressSpaceTop - at, kRegionReserve, 0, 0, 0});
    }
    bool Query(uint64_t address, MemoryRegion* region) override {
        std::lock_guard lock(mutex_);
        if (address < regions.front().base) {
            *region = MemoryRegion{0, regions.front().base, kRegionReserve, 0, 0, 0};
            return true;
        }
        for (const MemoryRegion& r : regions)
            if (address >= r.base && address < r.base + r.size) {
                *region = r;
                return true;
            }
        return false;
    }
    uint64_t Allocate(uint64_t address, uint64_t size) override {
        std::lock_guard lock(mutex_);
        if (address != 0) return 0;  // never where asked: the walk takes any place
        int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
        void* hint = nullptr;
        if (forcedAddress) {
            flags |= MAP_FIXED_NOREPLACE;
            hint = reinterpret_cast<void*>(forcedAddress);
        } else {
            flags |= MAP_32BIT;
        }
        void* p = ::mmap(hint, size, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (p == MAP_FAILED) return 0;
        sizes_[reinterpret_cast<uint64_t>(p)] = size;
        allocations.push_back(size);
        return reinterpret_cast<uint64_t>(p);
    }
    bool LockPages(uint64_t, uint64_t size) override {
        std::lock_guard lock(mutex_);
        locks.push_back(size);
        return !failLock;
    }
    bool UnlockPages(uint64_t, uint64_t size) override {
        std::lock_guard lock(mutex_);
        unlocks.push_back(size);
        return true;
    }
    bool Decommit(uint64_t, uint64_t) override { return true; }
    bool Release(uint64_t address) override {
        std::lock_guard lock(mutex_);
        auto it = sizes_.find(address);
        if (it == sizes_.end()) return false;
        ::munmap(reinterpret_cast<void*>(address), it->second);
        sizes_.erase(it);
        releases.push_back(address);
        return true;
    }
    bool splittable = true;
    std::vector<uint64_t> splits;  // the offsets cut at
    bool Split(uint64_t address, uint64_t offset) override {
        auto it = sizes_.find(address);
        if (!splittable || it == sizes_.end() || offset == 0 || offset >= it->second) return false;
        sizes_[address + offset] = it->second - offset;
        it->second = offset;
        splits.push_back(offset);
        return true;
    }
    bool GetWorkingSet(uint64_t* minimum, uint64_t* maximum) override {
        std::lock_guard lock(mutex_);
        *minimum = wsMin;
        *maximum = wsMax;
        return true;
    }
    bool SetWorkingSet(uint64_t minimum, uint64_t maximum) override {
        std::lock_guard lock(mutex_);
        wsSets.push_back({minimum, maximum});
        return true;
    }
    size_t live() const {
        std::lock_guard lock(mutex_);
        return sizes_.size();
    }

private:
    mutable std::mutex mutex_;
    std::map<uint64_t, uint64_t> sizes_;
};

// The memory driver, answering translations with the physical addresses
// scripted in order (the last one repeats), each block one run; or, with
// runs scripted, every allocation made of those runs (a translation at the
// offset of none begins the next allocation).
class ScriptedDriver : public plat::DeviceDriver {
public:
    std::vector<uint64_t> physical;
    std::vector<PhysicalRun> runs;
    size_t translations = 0;
    uint32_t device_control(plat::IoControl& io) override {
        if (io.out_length < 80) return plat::kNtSuccess;
        uint8_t* b = io.buffer;
        if (io.code == MEMDRV_TRANSLATE) {
            uint32_t linear = 0, length = 0;
            std::memcpy(&linear, b, 4);
            std::memcpy(&length, b + 4, 4);
            uint64_t p = physical.empty() ? ~0ull
                         : physical[translations < physical.size() ? translations : physical.size() - 1];
            uint64_t run = length;
            if (!runs.empty()) {
                uint64_t total = 0;
                for (const PhysicalRun& r : runs) total += r.size;
                const PhysicalRun* at = nullptr;
                for (const PhysicalRun& r : runs)
                    if (linear >= base_ && r.offset == linear - base_ && length == total - r.offset) at = &r;
                if (!at) base_ = linear, at = &runs.front();
                p = at->physical;
                run = at->size;
            }
            ++translations;
            std::memset(b, 0, 80);
            const uint32_t tag = kMemDrvTranslateTag;
            std::memcpy(b, &tag, 4);
            std::memcpy(b + 4, &p, 8);
            std::memcpy(b + 12, &run, 8);
            io.information = 80;
        }
        return plat::kNtSuccess;
    }

private:
    uint64_t base_ = 0;
};

class TestProbe : public PendingMemoryTest {
public:
    TestProbe(MemoryDevice* device, uint32_t nameId = 2005) : PendingMemoryTest(nameId, 7005, 0, device) {}
    using MemoryDiagnosticTest::SurveyWalk;
};

class MemoryFixture : public fwtest::ModuleFixture<MemoryDiagnosticLibrary, MemoryDevice> {
protected:
    MemoryFixture() : ModuleFixture("MOD_MEM.DLL") {}

    void SetUp() override {
        ModuleFixture::SetUp();
        plat::set_memory_status_source([this](plat::MemoryStatus* s) {
            *s = status_;
            return true;
        });
        status_.total_physical = 512 * kMB;
        status_.available_physical = 300 * kMB;
        space_ = std::make_shared<ScriptedSpace>();
        InstallMemorySpace(space_);
        driverObject_ = std::make_shared<ScriptedDriver>();
        ASSERT_EQ(plat::device_register_standin("MemTest", driverObject_), plat::kNtSuccess);
        driver_ = plat::device_open("\\\\.\\MemTest", 0, 0, 3, 0);
        ASSERT_NE(driver_, plat::kInvalidHandle);
        library_ = new MemoryDiagnosticLibrary("MOD_MEM.DLL", 1, plat::module_find("MOD_MEM.DLL"), nullptr, nullptr);
        library_->State().windowsPlatformId = 2;
        device_ = new MemoryDevice("Memory", "512MB", "MEMORY1", 0, library_, -1, library_->State(), {});
        library_->SetDevice(device_, 0);
    }
    void TearDown() override {
        // Never initialised, the library goes without request 1, whose
        // release would free bitmaps a test lent the state.
        delete library_;
        library_ = nullptr;
        plat::device_close(driver_);
        plat::device_delete("\\Device\\MemTest");
        InstallMemorySpace(nullptr);
        plat::set_memory_status_source(nullptr);
        ModuleFixture::TearDown();
    }

    // The module state, as the device hands it to its tests.
    MemoryModuleState& state() { return device_->State(); }
    // A test object whose posts reach the collecting front end.
    std::unique_ptr<TestProbe> probe(uint32_t nameId = 2005) { return std::make_unique<TestProbe>(device_, nameId); }
    std::vector<std::string> texts(fwtest::FrontEndDouble& front, uint32_t message) {
        plat::pump_messages();
        std::vector<std::string> out;
        for (const auto& r : front.of(message)) out.push_back(r.text);
        return out;
    }

    // The machine of "sim:<setting>" (a name of sim/machines or a description file).
    void use_machine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine("sim:" + setting, &error);
        ASSERT_TRUE(machine) << error;
        install(std::move(machine));
    }
    // What Identify does up to the device: the processor identification and
    // the inventory on the module's record.
    void identify_memory() {
        SystemInfoRecord& record = state().moduleSystemInfo;
        std::memset(&record, 0, sizeof record);
        GetProcessorInfo(&record);
        library_->RunInventory(record);
    }
    // The test made on the device with its record and parameters, as the
    // device adds a test of its table.
    template <class T>
    T* registered_test(uint32_t nameId, uint32_t keywordId, int32_t id = 0) {
        auto* test = new T(nameId, keywordId, id, device_);
        device_->SetTest(test, id);
        library_->LockTestParameterArea();
        EXPECT_TRUE(test->CreateTestRecord());
        library_->UnlockTestParameterArea();
        return test;
    }
    // The text items of an error, in order.
    static std::vector<std::string> error_texts(VErrorClass* error) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < error->GetItemCount(); ++i) {
            const Typeless* item = error->GetItem(i);
            out.push_back(item && item->kind == kTypelessText ? item->text : "");
        }
        return out;
    }

    plat::MemoryStatus status_;
    std::shared_ptr<ScriptedSpace> space_;
    std::shared_ptr<ScriptedDriver> driverObject_;
    plat::Handle driver_ = plat::kInvalidHandle;
    MemoryDevice* device_ = nullptr;
};

}  // namespace memtest
