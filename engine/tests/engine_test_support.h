// Shared fixture of the engine tests: an initialised engine in a private
// folder, and builders for the records a module registers.
#pragma once
#include <string>

#include "platform/memory.h"
#include "platform/modules.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace engtest {

constexpr uint32_t kEntryPoint = 0x4000;
constexpr uint32_t kModule = 0x77;

// A text whose address fits a 32-bit field, as modules hand them in.
inline uint32_t low_text(const std::string& text) { return plat::low_addr(plat::low_strdup(text.c_str())); }

// A stored message, or 0 for none.
inline int32_t msg(const char* text) { return text ? AddMsgEx(text) : 0; }

inline TestItemRecord device_record(uint32_t categories, const char* name, const char* keyword = "DEV",
                                    int32_t parent = -1) {
    TestItemRecord r{};
    r.Reserved = 1;
    r.CategoryMask = categories;
    r.UserLevelMask = ZVX_UL_ALL;
    r.ItemPrefix = msg(name);
    r.Parent = parent;
    r.MultiThreadTest = 1;
    r.DLName = low_text("MOD_TEST.DLL");
    r.DLModuleHandle = kModule;
    r.DeviceKeyword = low_text(keyword);
    return r;
}

inline TestItemRecord test_record(int32_t parent, const char* name, const char* device_keyword = "DEV",
                                  const char* test_keyword = "TEST", uint32_t categories = 1) {
    TestItemRecord r = device_record(categories, name, device_keyword, parent);
    r.DLEntryPoint = kEntryPoint;
    r.TestKeyword = low_text(test_keyword);
    r.QuickTest = 1;
    r.LongTest = 1;
    return r;
}

inline int32_t add(const TestItemRecord& r) { return AddTestItemEx(sizeof r, r); }

class EngineTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override { ASSERT_EQ(InitializeEngineDLL(ZVX_ENG_VERSION, 0), 0); }
    void TearDown() override { UninitializeEngineDLL(); }
};

}  // namespace engtest
