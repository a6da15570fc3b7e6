// The engine records the Test page tests work on: a device with a quick
// test, a long one and an interactive quick one, and the parameter area a
// test may give.
#pragma once
#include <cstdint>

#include "platform/memory.h"
#include "zvx_eng.h"
#include "zvx_util.h"

class TestPageRecords {
protected:
    // Registers the device and its three tests; the engine is initialised.
    void AddRecords() {
        TestItemRecord device = Record(-1, "Port");
        device.DLEntryPoint = 0;
        device_ = AddTestItemEx(sizeof device, device);
        quick_ = Add("Quick", 1, 1, 0);
        long_ = Add("Long", 0, 1, 0);
        asks_ = Add("Asks", 1, 1, 1);
    }
    void FreeArea() {
        if (area_) plat::mem_free(area_);
    }

    static TestItemRecord Record(int32_t parent, const char* name) {
        TestItemRecord r{};
        r.Reserved = 1;
        r.CategoryMask = 1;
        r.UserLevelMask = ZVX_UL_ALL;
        r.ItemPrefix = AddMsgEx(name);
        r.Parent = parent;
        r.MultiThreadTest = 1;
        r.DLName = LowText("MOD_TEST.DLL");
        r.DLEntryPoint = 0x4000;
        r.DLModuleHandle = 0x77;
        r.DeviceKeyword = LowText("DEV");
        r.TestKeyword = LowText(name);
        return r;
    }
    // A test of the device, its parameters at `offset` of `area`.
    int32_t Add(const char* name, uint8_t quick, uint8_t longTest, uint8_t interactive, uint32_t area = 0,
                uint32_t offset = 0) {
        TestItemRecord r = Record(device_, name);
        r.QuickTest = quick;
        r.LongTest = longTest;
        r.InteractiveTest = interactive;
        r.TestParameterHandle = area;
        r.TestParameterOffset = offset;
        return AddTestItemEx(sizeof r, r);
    }

    int32_t device_ = -1, quick_ = -1, long_ = -1, asks_ = -1;
    plat::MemHandle area_ = 0;

private:
    // A text whose address fits a 32-bit field, as modules hand them in.
    static uint32_t LowText(const char* text) { return plat::low_addr(plat::low_strdup(text)); }
};
