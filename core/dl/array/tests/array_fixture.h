// The drive-array module's tests on simulated machines: the module fixture
// with the library bound to the build's interface library (or none), the 9x
// family by default, the debugger's lines kept, and slots of the call table
// answered by the test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "array_device.h"
#include "array_library.h"
#include "array_random_read.h"
#include "array_sequential_read.h"
#include "module_fixture.h"
#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/system.h"

namespace arraytest {

inline constexpr const char* kModuleName = "MOD_ARRAY.DLL";

// The library, looking for the interface library in the folder the fixture
// names.
class TestLibrary : public DriveArrayDiagnosticLibrary {
public:
    using DriveArrayDiagnosticLibrary::DriveArrayDiagnosticLibrary;
    static inline std::string folder = VSL_BIN_DIR;

protected:
    std::string InterfaceFolder() const override { return folder; }
};

class ArrayModuleTest : public fwtest::ModuleFixture<TestLibrary, DriveArray> {
protected:
    ArrayModuleTest() : ModuleFixture(kModuleName) {}
    void SetUp() override {
        ModuleFixture::SetUp();
        plat::set_os_profile(plat::OsProfile::Win98);
        plat::set_debug_capture([this](const std::string& line) { debug_ += line; });
    }
    void TearDown() override {
        ModuleFixture::TearDown();
        plat::set_debug_capture(nullptr);
        for (void* cell : cells_) plat::low_free(cell);
        cells_.clear();
    }
    // The machine of the text after "include <machine>", the library bound
    // to the interface library of the folder and identified.
    bool Start(const std::string& extra = "", const std::string& folder = VSL_BIN_DIR,
               const std::string& base = "reference") {
        use_machine_lines("include " + fwtest::sim_machine_path(base) + "\n" + extra);
        if (HasFatalFailure()) return false;
        TestLibrary::folder = folder;
        if (!identify()) {
            ADD_FAILURE() << "the library did not start";
            return false;
        }
        return true;
    }
    DriveArray* Drive(size_t id) const {
        const auto d = devices();
        return id < d.size() ? d[id] : nullptr;
    }
    std::vector<std::string> Titles() const {
        std::vector<std::string> out;
        for (DriveArray* d : devices()) out.push_back(title_of(d));
        return out;
    }
    std::vector<std::string> Keywords() const {
        std::vector<std::string> out;
        for (DriveArray* d : devices()) out.push_back(d->GetKeyword());
        return out;
    }
    // The storage category's detail text of the inspection report.
    static std::string Report() { return inventory(4); }
    template <class T>
    static T* Test(const DiagnosticDevice* device) {
        T* t = test_of<T>(device);
        if (!t) ADD_FAILURE() << "no such test";
        return t;
    }
    // The test run unattended to its end.
    Outcome Unattended(DiagnosticTest* test) {
        if (!test) return {};
        return launch(*test);
    }

    // A slot of the module's table answered by a function of the test.
    template <class F>
    void Replace(uint32_t slot, F* f) {
        auto* cell = static_cast<F**>(plat::low_alloc(sizeof(F*)));
        *cell = f;
        cells_.push_back(cell);
        library_->State().Table().slot[slot] = plat::low_addr(cell);
    }

    std::string debug_;
    std::vector<void*> cells_;
};

}  // namespace arraytest
