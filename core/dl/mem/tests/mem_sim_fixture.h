// Memory tests on a simulated machine: the machine reached through the
// hardware driver and the utility library, the front end's error list, and
// launches of a test on its own thread answered by the collecting front end.
#pragma once
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver_grant.h"
#include "error_event_list.h"
#include "launch_to_front.h"
#include "mem_fixture.h"
#include "platform/hardware.h"
#include "platform/services.h"
#include "platform/system.h"
#include "sim/sim_machine.h"

namespace memtest {

inline std::string source_path(const std::string& relative) {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/" + relative;
}

class SimMemoryFixture : public MemoryFixture {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        MemoryFixture::SetUp();
    }
    void TearDown() override {
        errors_.DestroyRecords();
        MemoryFixture::TearDown();
        sim_ = nullptr;
        plat::install_machine(nullptr);
        plat::set_device_admin_check(nullptr);
    }
    // "sim:<setting>"; extra lines go into a description that includes the
    // reference machine.
    void use_machine(const std::string& setting) {
        std::string error;
        auto machine = plat::make_machine("sim:" + setting, &error);
        ASSERT_TRUE(machine) << error;
        sim_ = dynamic_cast<sim::SimMachine*>(machine.get());
        plat::install_machine(std::move(machine));
        restart_utility_library();
    }
    // The hardware driver and the utility library find the machine's
    // firmware (SMBIOS, the ROM's services) when they start.
    void restart_utility_library() {
        UninitializeZvxUtilityDLL();
        plat::service_stop("Vslzvx");
        fwtest::start_utility_library();  // leaves the real clock
        plat::set_clock(clock_);
    }
    void use_reference_with(const std::string& lines) {
        const std::string description = file("machine");
        std::ofstream(description) << "include " << source_path("../../../../sim/machines/reference") << "\n"
                                   << lines;
        use_machine(description);
    }
    // What Identify does up to the device: the processor identification and
    // the inventory on the module's record.
    void identify_memory() {
        SystemInfoRecord& record = MemoryState().moduleSystemInfo;
        std::memset(&record, 0, sizeof record);
        GetProcessorInfo(&record);
        library_->RunInventory(record);
    }

    struct Outcome {
        std::vector<std::string> tty;
        bool passed = false;
        bool aborted = false;
    };
    // Launches the test on its thread; the front end answers from its script.
    Outcome launch(DiagnosticTest& test, fwtest::FrontEndDouble& front) {
        DLReply reply;
        Outcome out;
        if (!fwtest::launch_to(&test, front, errors_.RequestHandle(), reply)) return out;
        fwtest::finish(front, reply);
        out.tty = texts(front, WM_DL_STATUS_TTY);
        fwtest::read_outcome(front, out);
        return out;
    }
    // Sets the current value of a spin button of a registered test.
    void set_value(const ZVXSpinButton* control, int32_t value) {
        ASSERT_TRUE(control);
        library_->LockTestParameterArea();
        auto* record = reinterpret_cast<SpinButtonParameterRecord*>(library_->GetParameterRecord(control->GetOffset()));
        ASSERT_NE(record, nullptr);
        record->current = value;
        library_->UnlockTestParameterArea();
    }
    // Registers the test's record and parameters as the device does.
    template <class T>
    T* make_test(uint32_t nameId, uint32_t keywordId, int32_t id = 0) {
        auto* test = new T(nameId, keywordId, id, device_);
        device_->SetTest(test, id);
        library_->LockTestParameterArea();
        EXPECT_TRUE(test->CreateTestRecord());
        library_->UnlockTestParameterArea();
        return test;
    }
    std::vector<VErrorClass*> errors() {
        std::vector<VErrorClass*> out;
        for (uint32_t i = 0; i < errors_.Count(); ++i) out.push_back(errors_.At(i));
        return out;
    }
    static std::vector<std::string> error_texts(VErrorClass* error) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < error->GetItemCount(); ++i) {
            const Typeless* item = error->GetItem(i);
            out.push_back(item && item->kind == kTypelessText ? item->text : "");
        }
        return out;
    }

    ZVXErrorEventList errors_;
    sim::SimMachine* sim_ = nullptr;  // the machine use_machine installed
};

}  // namespace memtest
