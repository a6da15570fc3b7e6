#include "disk_variants.h"

#include <cstring>

#include "disk_ids.h"
#include "destroy_surrogate_test.h"
#include "disk_selftest_tests.h"
#include "disk_interface_tests.h"
#include "disk_perf_tests.h"
#include "disk_power_tests.h"
#include "disk_tests.h"
#include "diskette_tests.h"

uint8_t IdeDeviceType(const DiagnosticLibrary* library, const char* keyword) {
    char usb[64] = "";
    library->LoadModuleString(kStrKeyUsbCdDvd, usb, sizeof usb);
    return usb[0] && keyword && std::strstr(keyword, usb) ? kDeviceTypeUsbCdDvd : kDeviceTypeHardDrive;
}

namespace {

// Creates and registers one test; the registration result, or the one
// before when the device holds no free test id.
template <class T>
bool add_test(DiskDevice* d, uint32_t name, uint32_t keyword, bool last) {
    const int32_t id = d->GetNextTestId();
    if (id < 0) return last;
    auto* t = new T(name, keyword, id, d);
    if (!t) return last;
    d->SetTest(t, id);
    return d->CreateTestRecord(id);
}

}  // namespace

DisketteDevice::DisketteDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                               DiagnosticLibrary* library, int32_t parentRecordIndex, plat::Handle driverHandle)
    : DiskDevice(title, description, keyword, deviceId, library, parentRecordIndex, driverHandle) {
    SetDeviceType(kDeviceTypeDiskette);
}

bool DisketteDevice::Identify() {
    bool r = DiskDevice::Identify();
    r = add_test<DisketteResetTest>(this, kStrResetTest, kStrKeyDisketteResetTest, r);
    r = add_test<DisketteLEDTest>(this, kStrDisketteLedTest, kStrKeyDisketteLedTest, r);
    r = add_test<DisketteFastLEDTest>(this, kStrFastLedTest, kStrKeyFastLedTest, r);
    r = add_test<DisketteChangeLineTest>(this, kStrChangeLineTest, kStrKeyChangeLineTest, r);
    r = add_test<DisketteWriteProtectTest>(this, kStrWriteProtectTest, kStrKeyWriteProtectTest, r);
    r = add_test<DisketteDensityTest>(this, kStrDensityTest, kStrKeyDensityTest, r);
    r = add_test<SeqDisketteVerifyTest>(this, kStrSeqVerifyTest, kStrKeySeqVerifyTest, r);
    r = add_test<SeqDisketteReadTest>(this, kStrSeqReadTest, kStrKeySeqReadTest, r);
    r = add_test<RandomDisketteReadTest>(this, kStrRandomReadTest, kStrKeyRandomReadTest, r);
    r = add_test<SequentialDisketteWRCTest>(this, kStrSeqWrcTest, kStrKeySeqWrcTest, r);
    r = add_test<DisketteFormatTest>(this, kStrFormatTest, kStrKeyFormatTest, r);
    r = add_test<DisketteRemovedTest>(this, kStrRemovedTest, kStrKeyRemovedTest, r);
    return add_test<SoftErrorDetectionTest>(this, kStrSoftErrorTest, kStrKeySoftErrorTest, r);
}

IdeDiskDevice::IdeDiskDevice(const char* title, const char* description, const char* keyword, int32_t deviceId,
                             DiagnosticLibrary* library, int32_t parentRecordIndex, plat::Handle driverHandle)
    : DiskDevice(title, description, keyword, deviceId, library, parentRecordIndex, driverHandle) {
    SetDeviceType(IdeDeviceType(library, keyword));
}

bool IdeDiskDevice::Identify() {
    bool r = DiskDevice::Identify();
    if (IsSelfTestSupported()) r = add_test<DiskDPSTest>(this, kStrDpsTest, kStrKeyDpsTest, r);
    r = add_test<DiskLEDCableTest>(this, kStrLedCableTest, kStrKeyLedCableTest, r);
    r = add_test<DiskLEDTest>(this, kStrLedTest, kStrKeyLedTest, r);
    r = add_test<HDRegionTest>(this, kStrRegionTest, kStrKeyRegionTest, r);
    r = add_test<RandomDiskPerformanceTest>(this, kStrPerformanceTest, kStrKeyPerformanceTest, r);
    if (IsUdmaCapable()) r = add_test<HddUDMATest>(this, kStrUdmaTest, kStrKeyUdmaTest, r);
    r = add_test<DiskBufferCableTest>(this, kStrBufferCableTest, kStrKeyBufferCableTest, r);
    r = add_test<DiskPowerModeTimeOutTest>(this, kStrTimeOutPowerTest, kStrKeyTimeOutPowerTest, r);
    r = add_test<DiskPowerModeImmediateTest>(this, kStrImmediatePowerTest, kStrKeyImmediatePowerTest, r);
    r = add_test<DiskResetTest>(this, kStrResetTest, kStrKeyResetTest, r);
    r = add_test<SeqDiskVerifyTest>(this, kStrSeqVerifyTest, kStrKeySeqVerifyTest, r);
    r = add_test<SeqDiskReadTest>(this, kStrSeqReadTest, kStrKeySeqReadTest, r);
    r = add_test<RandomDiskReadTest>(this, kStrRandomReadTest, kStrKeyRandomReadTest, r);
    r = add_test<SequentialDiskRWRCTest>(this, kStrSeqRwrcTest, kStrKeySeqRwrcTest, r);
    r = add_test<RandomDiskRWRCTest>(this, kStrRandomRwrcTest, kStrKeyRandomRwrcTest, r);
    if (IsSmartReadable()) {
        r = add_test<DiskDFPTest>(this, kStrVigilmarkTest, kStrKeyVigilmarkTest, r);
        r = add_test<DiskSACTest>(this, kStrSmartAttributeCheck, kStrKeySmartAttributeCheck, r);
    }
    r = add_test<DiskDMATest>(this, kStrDmaTest, kStrKeyDmaTest, r);
    r = add_test<RandomDiskWRCTest>(this, kStrRandomWrcTest, kStrKeyRandomWrcTest, r);
    r = add_test<DestroySurrogateTest>(this, kStrDestroySurrogateTest, kStrKeyDestroySurrogateTest, r);
    if (IsSelfTestSupported()) r = add_test<DiskQSTTest>(this, kStrQstTest, kStrKeyQstTest, r);
    return r;
}

DisketteDeviceNT::DisketteDeviceNT(const char* title, const char* description, const char* keyword,
                                   int32_t deviceId, DiagnosticLibrary* library, int32_t parentRecordIndex,
                                   plat::Handle driverHandle)
    : DiskDeviceNT(title, description, keyword, deviceId, library, parentRecordIndex, driverHandle) {
    SetDeviceType(kDeviceTypeDiskette);
}

bool DisketteDeviceNT::Identify() {
    bool r = DiskDeviceNT::Identify();
    r = add_test<DisketteFastLEDTest>(this, kStrFastLedTest, kStrKeyFastLedTest, r);
    r = add_test<DisketteChangeLineTest>(this, kStrChangeLineTest, kStrKeyChangeLineTest, r);
    r = add_test<DisketteWriteProtectTest>(this, kStrWriteProtectTest, kStrKeyWriteProtectTest, r);
    r = add_test<SeqDisketteVerifyTest>(this, kStrSeqVerifyTest, kStrKeySeqVerifyTest, r);
    r = add_test<SeqDisketteReadTest>(this, kStrSeqReadTest, kStrKeySeqReadTest, r);
    r = add_test<RandomDisketteReadTest>(this, kStrRandomReadTest, kStrKeyRandomReadTest, r);
    r = add_test<SequentialDisketteWRCTest>(this, kStrSeqWrcTest, kStrKeySeqWrcTest, r);
    r = add_test<DisketteFormatTest>(this, kStrFormatTest, kStrKeyFormatTest, r);
    r = add_test<Diskette3ModeTest>(this, kStrThreeModeTest, kStrKeyThreeModeTest, r);
    return add_test<FWRCTest>(this, kStrFwrcTest, kStrKeyFwrcTest, r);
}

IdeDiskDeviceNT::IdeDiskDeviceNT(const char* title, const char* description, const char* keyword, int32_t deviceId,
                                 DiagnosticLibrary* library, int32_t parentRecordIndex, plat::Handle driverHandle)
    : DiskDeviceNT(title, description, keyword, deviceId, library, parentRecordIndex, driverHandle) {
    SetDeviceType(IdeDeviceType(library, keyword));
}

bool IdeDiskDeviceNT::Identify() {
    bool r = DiskDeviceNT::Identify();
    if (HasSelfTest() && plat::os_version().major != 4) r = add_test<DiskDPSTest>(this, kStrDpsTest, kStrKeyDpsTest, r);
    if (HasSelfTest() && plat::os_version().major != 4 && !IsPromise())
        r = add_test<DPSLOGTest>(this, kStrDpsLogTest, kStrKeyDpsLogTest, r);
    if (!GetDriveLetter()) {
        r = add_test<DiskLEDCableTest>(this, kStrLedCableTest, kStrKeyLedCableTest, r);
        r = add_test<DiskLEDTest>(this, kStrLedTest, kStrKeyLedTest, r);
        r = add_test<HDRegionTest>(this, kStrRegionTest, kStrKeyRegionTest, r);
        r = add_test<RandomDiskPerformanceTest>(this, kStrPerformanceTest, kStrKeyPerformanceTest, r);
    }
    if (IsUdmaCapable()) r = add_test<HddUDMATest>(this, kStrUdmaTest, kStrKeyUdmaTest, r);
    r = add_test<SeqDiskVerifyTest>(this, kStrSeqVerifyTest, kStrKeySeqVerifyTest, r);
    r = add_test<SeqDiskReadTest>(this, kStrSeqReadTest, kStrKeySeqReadTest, r);
    r = add_test<RandomDiskReadTest>(this, kStrRandomReadTest, kStrKeyRandomReadTest, r);
    if (GetDriveLetter()) return r;
    r = add_test<SequentialDiskRWRCTest>(this, kStrSeqRwrcTest, kStrKeySeqRwrcTest, r);
    r = add_test<RandomDiskRWRCTest>(this, kStrRandomRwrcTest, kStrKeyRandomRwrcTest, r);
    // The SMART checks, for a drive that answers SMART commands.
    if (IsSmartValid() || HasSelfTest()) {
        r = add_test<DiskDFPTest>(this, kStrVigilmarkTest, kStrKeyVigilmarkTest, r);
        r = add_test<DiskSACTest>(this, kStrSmartAttributeCheck, kStrKeySmartAttributeCheck, r);
    }
    r = add_test<FWRCTest>(this, kStrFwrcTest, kStrKeyFwrcTest, r);
    // The power modes through IDE pass-through, for a hard drive.
    if (GetDeviceType() == kDeviceTypeHardDrive) {
        r = add_test<DiskPowerModeTimeOutTest>(this, kStrTimeOutPowerTest, kStrKeyTimeOutPowerTest, r);
        r = add_test<DiskPowerModeImmediateTest>(this, kStrImmediatePowerTest, kStrKeyImmediatePowerTest, r);
    }
    return r;
}
