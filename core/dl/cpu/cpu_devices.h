// The processor module's devices: one per processor, and one each for the
// refresh timer, the standard CMOS, the speaker, the non-volatile storage
// and the real-time clock. Each registers its node in the test tree when
// made and creates its tests when identified.
#pragma once
#include <cstdint>

#include "dl_device.h"

class c_CpuDevice : public DiagnosticDevice {
public:
    c_CpuDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                DiagnosticLibrary* library, int32_t parentRecordIndex);
};

// The tests of every processor: the same set on each, decided from the
// module's record and the identifying processor's CPUID.
class c_IntelCpuDevice : public c_CpuDevice {
public:
    using c_CpuDevice::c_CpuDevice;
    bool Identify() override;
};

// The base of the other devices: the node of the test tree, a root.
class c_CpuRootDevice : public DiagnosticDevice {
public:
    c_CpuRootDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                    DiagnosticLibrary* library);
};

class c_TimerDevice : public c_CpuRootDevice {
public:
    using c_CpuRootDevice::c_CpuRootDevice;
};
class c_RefreshTimerDevice : public c_TimerDevice {
public:
    using c_TimerDevice::c_TimerDevice;
    bool Identify() override;
};
class c_IfCmosMemDevice : public c_CpuRootDevice {
public:
    using c_CpuRootDevice::c_CpuRootDevice;
    bool Identify() override;
};
class c_NvsDevice : public c_CpuRootDevice {
public:
    using c_CpuRootDevice::c_CpuRootDevice;
    bool Identify() override;
};
class c_RTCDevice : public c_CpuRootDevice {
public:
    using c_CpuRootDevice::c_CpuRootDevice;
    bool Identify() override;
};
class c_SpkrDevice : public c_CpuRootDevice {
public:
    using c_CpuRootDevice::c_CpuRootDevice;
    bool Identify() override;
};

template <class T>
DiagnosticDevice* MakeCpuDevice(const char* title, const char* description, const char* keyword, int32_t id,
                                DiagnosticLibrary* library) {
    return new T(title, description, keyword, id, library);
}

// The processor conditions of the tests, from the module's record.
bool CpuOffersSpeedTest();
bool CpuOffersMmxTest();
bool CpuOffersMcaTests();
