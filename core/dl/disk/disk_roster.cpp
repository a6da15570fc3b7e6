/*
 * Holds four fixed lists of disk tests from which the tests for a drive can be made. A row joins a
 * key and a title to two flags, a factory function made from the make template and, in some rows,
 * a condition on the device. The conditions ask the drive what it can do, and some on the NT side
 * also ask for the system version, so one list serves drives of differing abilities. The arrays
 * are private here, and the four table objects at the end make them available outside. Inserting
 * or moving a row shifts the ids of the rows after it.
 */
#include "disk_roster.h"

#include "disk_buffer_cable.h"
#include "disk_destroy_surrogate.h"
#include "disk_dfp.h"
#include "disk_diskette_change_line.h"
#include "disk_diskette_density.h"
#include "disk_diskette_fast_led.h"
#include "disk_diskette_format.h"
#include "disk_diskette_led.h"
#include "disk_diskette_random_read.h"
#include "disk_diskette_removed.h"
#include "disk_diskette_reset.h"
#include "disk_diskette_seq_read.h"
#include "disk_diskette_seq_verify.h"
#include "disk_diskette_seq_wrc.h"
#include "disk_diskette_three_mode.h"
#include "disk_diskette_write_protect.h"
#include "disk_dma.h"
#include "disk_dps.h"
#include "disk_dps_log.h"
#include "disk_drive_reset.h"
#include "disk_fwrc.h"
#include "disk_ids.h"
#include "disk_led.h"
#include "disk_led_cable.h"
#include "disk_performance.h"
#include "disk_power_immediate.h"
#include "disk_power_timeout.h"
#include "disk_qst.h"
#include "disk_random_read.h"
#include "disk_random_rwrc.h"
#include "disk_random_wrc.h"
#include "disk_region.h"
#include "disk_sac.h"
#include "disk_seq_read.h"
#include "disk_seq_rwrc.h"
#include "disk_seq_verify.h"
#include "disk_soft_error.h"
#include "disk_udma.h"
#include "platform/system.h"

namespace {

// Each T gives a separate function with the same signature, so rows for unrelated test classes can
// sit in one array and hold a plain function pointer. DiskDevice is fixed as the device type, so
// these rows must be used with disk devices.
template <class T>
DiagnosticTest* make(const DLTestRow& row, int32_t testId, DiagnosticDevice& device) {
    return MakeTest<T, DiskDevice>(row, testId, device);
}

// The cast is not checked at run time. The conditions below may therefore be called with a
// DiskDevice only; another kind of DiagnosticDevice would be read as the wrong type.
const DiskDevice& disk(const DiagnosticDevice& d) { return static_cast<const DiskDevice&>(d); }

// This and the next two conditions each ask for one ability of the drive and look neither at the
// system nor at the drive letter. The 9x list uses all three directly; the NT list uses udma as it
// is and reaches self_test through nt_self_test.
bool self_test(const DiagnosticDevice& d) { return disk(d).HasSelfTest(); }
bool udma(const DiagnosticDevice& d) { return disk(d).IsUdmaCapable(); }
bool smart(const DiagnosticDevice& d) { return disk(d).IsSmartValid(); }
// The drive self-tests are left out on NT 4, the log check on a drive
// behind the Promise miniport too.
bool nt_self_test(const DiagnosticDevice& d) { return self_test(d) && plat::os_version().major != 4; }
// Building on nt_self_test means that a drive without self-tests loses the log check as well. On
// major version 5, a self-testing drive behind the Promise miniport gets DiskDPSTest but not
// DPSLOGTest.
bool nt_log(const DiagnosticDevice& d) { return nt_self_test(d) && !disk(d).IsPromise(); }
// A USB CD/DVD drive (its drive letter) is read, never written.
bool hard_drive(const DiagnosticDevice& d) { return !disk(d).GetDriveLetter(); }
// Either ability is enough here, while smart insists on valid SMART data. A hard drive that has a
// self-test but no valid SMART data still gets the DiskDFPTest and DiskSACTest rows on NT.
bool nt_smart(const DiagnosticDevice& d) {
    return hard_drive(d) && (disk(d).IsSmartValid() || disk(d).HasSelfTest());
}
// The power modes through IDE pass-through.
bool nt_power(const DiagnosticDevice& d) {
    // Having no drive letter is not enough: a device of another type than kDeviceTypeHardDrive
    // loses both power tests.
    return hard_drive(d) && disk(d).GetDeviceType() == kDeviceTypeHardDrive;
}

// No row here has a condition, so the list is the same for each diskette drive. The reset, normal
// LED, density, removed and soft error tests are in this list but not in kDisketteNt.
const DLTestRow kDiskette9x[] = {
    {kStrKeyDisketteResetTest, kStrResetTest, true, true, make<DisketteResetTest>},
    {kStrKeyDisketteLedTest, kStrDisketteLedTest, false, true, make<DisketteLEDTest>},
    {kStrKeyFastLedTest, kStrFastLedTest, false, true, make<DisketteFastLEDTest>},
    {kStrKeyChangeLineTest, kStrChangeLineTest, false, false, make<DisketteChangeLineTest>},
    {kStrKeyWriteProtectTest, kStrWriteProtectTest, false, false, make<DisketteWriteProtectTest>},
    {kStrKeyDensityTest, kStrDensityTest, false, false, make<DisketteDensityTest>},
    {kStrKeySeqVerifyTest, kStrSeqVerifyTest, true, true, make<SeqDisketteVerifyTest>},
    {kStrKeySeqReadTest, kStrSeqReadTest, true, true, make<SeqDisketteReadTest>},
    {kStrKeyRandomReadTest, kStrRandomReadTest, false, true, make<RandomDisketteReadTest>},
    {kStrKeySeqWrcTest, kStrSeqWrcTest, false, false, make<SequentialDisketteWRCTest>},
    {kStrKeyFormatTest, kStrFormatTest, false, false, make<DisketteFormatTest>},
    {kStrKeyRemovedTest, kStrRemovedTest, false, false, make<DisketteRemovedTest>},
    {kStrKeySoftErrorTest, kStrSoftErrorTest, false, true, make<SoftErrorDetectionTest>},
};

// A row that ends with its factory sets no condition on the drive. The others ask for a self-test,
// for UDMA or for valid SMART data, so a drive with none of these loses DiskDPSTest, HddUDMATest,
// DiskDFPTest, DiskSACTest and DiskQSTTest and keeps the rest.
const DLTestRow kIdeDisk9x[] = {
    {kStrKeyDpsTest, kStrDpsTest, false, true, make<DiskDPSTest>, self_test},
    {kStrKeyLedCableTest, kStrLedCableTest, false, true, make<DiskLEDCableTest>},
    {kStrKeyLedTest, kStrLedTest, false, true, make<DiskLEDTest>},
    {kStrKeyRegionTest, kStrRegionTest, false, true, make<HDRegionTest>},
    {kStrKeyPerformanceTest, kStrPerformanceTest, true, true, make<RandomDiskPerformanceTest>},
    {kStrKeyUdmaTest, kStrUdmaTest, false, true, make<HddUDMATest>, udma},
    {kStrKeyBufferCableTest, kStrBufferCableTest, true, true, make<DiskBufferCableTest>},
    {kStrKeyTimeOutPowerTest, kStrTimeOutPowerTest, false, true, make<DiskPowerModeTimeOutTest>},
    {kStrKeyImmediatePowerTest, kStrImmediatePowerTest, false, false, make<DiskPowerModeImmediateTest>},
    {kStrKeyResetTest, kStrResetTest, true, true, make<DiskResetTest>},
    {kStrKeySeqVerifyTest, kStrSeqVerifyTest, true, true, make<SeqDiskVerifyTest>},
    {kStrKeySeqReadTest, kStrSeqReadTest, true, true, make<SeqDiskReadTest>},
    {kStrKeyRandomReadTest, kStrRandomReadTest, false, true, make<RandomDiskReadTest>},
    {kStrKeySeqRwrcTest, kStrSeqRwrcTest, false, true, make<SequentialDiskRWRCTest>},
    {kStrKeyRandomRwrcTest, kStrRandomRwrcTest, false, true, make<RandomDiskRWRCTest>},
    {kStrKeyVigilmarkTest, kStrVigilmarkTest, true, true, make<DiskDFPTest>, smart},
    {kStrKeySmartAttributeCheck, kStrSmartAttributeCheck, true, true, make<DiskSACTest>, smart},
    {kStrKeyDmaTest, kStrDmaTest, false, false, make<DiskDMATest>},
    {kStrKeyRandomWrcTest, kStrRandomWrcTest, false, true, make<RandomDiskWRCTest>},
    {kStrKeyDestroySurrogateTest, kStrDestroySurrogateTest, false, false, make<DestroySurrogateTest>},
    {kStrKeyQstTest, kStrQstTest, false, true, make<DiskQSTTest>, self_test},
};

// The same test can stand at another position than in kDiskette9x: DisketteFastLEDTest is the
// first row here and the third there. Diskette3ModeTest and FWRCTest are additions over the 9x
// list.
const DLTestRow kDisketteNt[] = {
    {kStrKeyFastLedTest, kStrFastLedTest, false, true, make<DisketteFastLEDTest>},
    {kStrKeyChangeLineTest, kStrChangeLineTest, false, false, make<DisketteChangeLineTest>},
    {kStrKeyWriteProtectTest, kStrWriteProtectTest, false, false, make<DisketteWriteProtectTest>},
    {kStrKeySeqVerifyTest, kStrSeqVerifyTest, true, true, make<SeqDisketteVerifyTest>},
    {kStrKeySeqReadTest, kStrSeqReadTest, true, true, make<SeqDisketteReadTest>},
    {kStrKeyRandomReadTest, kStrRandomReadTest, false, true, make<RandomDisketteReadTest>},
    {kStrKeySeqWrcTest, kStrSeqWrcTest, false, false, make<SequentialDisketteWRCTest>},
    {kStrKeyFormatTest, kStrFormatTest, false, false, make<DisketteFormatTest>},
    {kStrKeyThreeModeTest, kStrThreeModeTest, false, false, make<Diskette3ModeTest>},
    {kStrKeyFwrcTest, kStrFwrcTest, false, true, make<FWRCTest>},
};

// USB CD/DVD drives use this list too, so the region, RWRC and FWRC rows carry hard_drive.
// Sequential verify, sequential read and random read have no condition and remain for such a
// drive. A new row for a test that writes needs hard_drive or a condition that includes it.
const DLTestRow kIdeDiskNt[] = {
    {kStrKeyDpsTest, kStrDpsTest, false, true, make<DiskDPSTest>, nt_self_test},
    {kStrKeyDpsLogTest, kStrDpsLogTest, false, true, make<DPSLOGTest>, nt_log},
    {kStrKeyLedCableTest, kStrLedCableTest, false, true, make<DiskLEDCableTest>, hard_drive},
    {kStrKeyLedTest, kStrLedTest, false, true, make<DiskLEDTest>, hard_drive},
    {kStrKeyRegionTest, kStrRegionTest, false, true, make<HDRegionTest>, hard_drive},
    {kStrKeyPerformanceTest, kStrPerformanceTest, true, true, make<RandomDiskPerformanceTest>, hard_drive},
    {kStrKeyUdmaTest, kStrUdmaTest, false, true, make<HddUDMATest>, udma},
    {kStrKeySeqVerifyTest, kStrSeqVerifyTest, true, true, make<SeqDiskVerifyTest>},
    {kStrKeySeqReadTest, kStrSeqReadTest, true, true, make<SeqDiskReadTest>},
    {kStrKeyRandomReadTest, kStrRandomReadTest, false, true, make<RandomDiskReadTest>},
    {kStrKeySeqRwrcTest, kStrSeqRwrcTest, false, true, make<SequentialDiskRWRCTest>, hard_drive},
    {kStrKeyRandomRwrcTest, kStrRandomRwrcTest, false, true, make<RandomDiskRWRCTest>, hard_drive},
    {kStrKeyVigilmarkTest, kStrVigilmarkTest, true, true, make<DiskDFPTest>, nt_smart},
    {kStrKeySmartAttributeCheck, kStrSmartAttributeCheck, true, true, make<DiskSACTest>, nt_smart},
    {kStrKeyFwrcTest, kStrFwrcTest, false, true, make<FWRCTest>, hard_drive},
    {kStrKeyTimeOutPowerTest, kStrTimeOutPowerTest, false, true, make<DiskPowerModeTimeOutTest>, nt_power},
    {kStrKeyImmediatePowerTest, kStrImmediatePowerTest, false, false, make<DiskPowerModeImmediateTest>, nt_power},
};

}  // namespace

// A const object at namespace scope is local to its source file unless it was declared extern
// before. These four definitions therefore rely on the declarations in disk_roster.h; without that
// include other code could not link to them.
const DLTestTable kDisketteTests = kDiskette9x;
const DLTestTable kIdeDiskTests = kIdeDisk9x;
const DLTestTable kDisketteNtTests = kDisketteNt;
const DLTestTable kIdeDiskNtTests = kIdeDiskNt;
