// What the input module's devices and tests share: the private input
// driver of the 9x family, opened at initialisation in the factory mode.
// The library owns it; devices get it by their constructor.
#pragma once
#include <cstdint>

#include "dl_library.h"
#include "input_ids.h"
#include "platform/modules.h"

class InputState {
public:
    InputState() = default;
    ~InputState();
    InputState(const InputState&) = delete;
    InputState& operator=(const InputState&) = delete;

    // Loads the driver (a virtual device exists while its file is loaded),
    // opens it and checks its version: false, with the reason in the
    // library's log, when one of them fails.
    bool OpenDriver(const DiagnosticLibrary& library);
    void CloseDriver();

    // kInputNoDriver while none is open.
    int32_t GetDriverHandle() const { return driverHandle_; }
    // Tests put a driver of their own in its place.
    void SetDriverHandle(int32_t handle) { driverHandle_ = handle; }

private:
    int32_t driverHandle_ = kInputNoDriver;
    plat::Instance driverModule_ = 0;
};
