// The storage module's tests on simulated machines, on the module fixture:
// the operating system and administrator the module's units answer to, the
// mixer check of the libraries a test makes, the devices of one class, the
// disk most block tests run on, and the error items the storage tests post.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "platform/system.h"
#include "scsi_hard_disk_device.h"
#include "scsi_library.h"
#include "sim/sim_machine.h"

namespace scsitest {

// The library as the tests make it: with the mixer check the running test
// put in place, before its identification asks it.
class ScsiTestLibrary : public SCSIDiagnosticLibrary {
public:
    ScsiTestLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                    DLReply* reply)
        : SCSIDiagnosticLibrary(name, entryPoint, instance, request, reply) {
        State().SetMixerCheck(mixer_check);
    }
    // The running test's; the fixture clears it when the test ends.
    static inline std::function<bool()> mixer_check;
};

class ScsiFixture : public fwtest::ModuleFixture<ScsiTestLibrary, StorageDevice> {
protected:
    ScsiFixture() : ModuleFixture(kScsiModuleName) {}

    void SetUp() override {
        ModuleFixture::SetUp();
        plat::set_os_profile(plat::OsProfile::WinXp);
        plat::set_administrator_for_test(true);
    }
    void TearDown() override {
        ModuleFixture::TearDown();
        ScsiTestLibrary::mixer_check = nullptr;
        plat::set_administrator_for_test(std::nullopt);
    }

    // The mixer check of the libraries the test makes from now on; null
    // asks the machine's mixer.
    static void use_mixer_check(std::function<bool()> check) { ScsiTestLibrary::mixer_check = std::move(check); }

    // The lines of a machine without a description of its own.
    static std::string machine(const std::string& lines) { return "name test\nmemory 2M\n" + lines; }
    // A machine of one disk at target 0 with those unit keys.
    static std::string disk_machine(const std::string& keys = "blocks=3000") {
        return machine("scsi-adapter 0\nscsi-unit 0:0:0:0 disk \"VASTEL\" \"VS9100 DISK\" \"1.04\" \"VD1\" " + keys +
                       "\n");
    }
    // The machine of the lines, identified, and its first device as the disk.
    void start_disk(const std::string& lines) {
        use_machine_lines(lines);
        ASSERT_TRUE(identify());
        disk_ = dynamic_cast<HardDiskDevice*>(library_->GetDevice(0));
        if (!disk_) throw std::runtime_error("the disk has no device");
    }

    // The library's devices of class T, in id order.
    template <class T>
    std::vector<T*> devices_of() const {
        std::vector<T*> out;
        for (StorageDevice* d : devices())
            if (auto* t = dynamic_cast<T*>(d)) out.push_back(t);
        return out;
    }

    // The titles of the device's tests, in id order.
    static std::vector<std::string> test_names(const DiagnosticDevice* device) {
        std::vector<std::string> names;
        for (int32_t id = 0; device && id < kDLMaxTests; ++id)
            if (DiagnosticTest* t = device->GetTest(id)) names.push_back(t->GetName());
        return names;
    }

    // An item of an error by its name; 0xDEADBEEF when it has none.
    static uint32_t item(VErrorClass* e, const char* name) {
        const Typeless* t = e->FindItem(name);
        return t ? t->GetUnsigned() : 0xDEADBEEF;
    }
    // The numbers of the errors posted so far, in order.
    std::vector<int32_t> error_numbers() {
        std::vector<int32_t> out;
        for (VErrorClass* e : errors()) out.push_back(e->GetErrorNumber());
        return out;
    }

    HardDiskDevice* disk_ = nullptr;
};

}  // namespace scsitest
