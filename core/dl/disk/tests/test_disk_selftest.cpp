// The drive self-test qualification, the log check, the buffer test and the
// selective self-test through the self-test library, on a simulated ATA
// drive with the test clock: each passes on a good drive and fails with
// its error on the matching fault.
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "disk_buffer_cable.h"
#include "disk_dps.h"
#include "disk_dps_log.h"
#include "disk_fixture.h"
#include "disk_ids.h"
#include "disk_qst.h"
#include "disk_variants.h"
#include "zvx_util.h"

namespace {

class SelfTestDrive : public disktest::DiskFixture {
protected:
    // One ATA drive of 40 GB with the keys and fault lines; factory prompts
    // on or off.
    void Drive(const std::string& keys, const std::string& faults, bool factory) {
        disk_ = nullptr;
        prepare_ = [factory] {
            SaveZVXItemEx("Diagnostics", "FactoryPrompts", factory ? "Yes" : "No");
            SaveCfgVerificationItemEx("IDE Hard Drive 1", "Size", "40000");
        };
        ASSERT_NO_FATAL_FAILURE(
            Boot("ata-drive 0:0 \"ZEMU ZT-40 ATA DISK\" \"ZT0040\" \"1.00\" sectors=78125000 " + keys + "\n" + faults));
        const auto disks = devices_of<IdeDiskDeviceNT>();
        ASSERT_FALSE(disks.empty()) << "no hard drive";
        disk_ = disks[0];
    }
    // A test the drive's variant does not make, added to it.
    template <class T>
    T* Add(uint32_t name, uint32_t keyword) {
        return Make<T>(disk_, name, keyword);
    }
    struct Result {
        bool passed = false, aborted = false;
        std::string keys;
        int32_t number = 0;
        VErrorClass* error = nullptr;
    };
    // The outcome and the last error posted.
    Result Run(DiagnosticTest* test, bool terminate = false) {
        const Launched l = Launch(test, terminate);
        Result out;
        out.passed = l.passed;
        out.aborted = l.aborted;
        if (errors_.Count() > 0) {
            out.error = errors_.At(errors_.Count() - 1);
            out.keys = KeysOf(out.error);
            out.number = out.error->GetErrorNumber();
        }
        return out;
    }
    // A failure recorded by an earlier run in a host log sector.
    void RecordFailure(uint8_t address, uint8_t status) {
        uint8_t record[512] = {};
        record[0] = 1;
        record[2] = 'Z';
        record[18] = status;
        ASSERT_EQ(disk_->WriteLogSector(address, record), 1);
    }
    std::vector<uint8_t> DriveLog(uint8_t address) {
        std::vector<uint8_t> v(512);
        EXPECT_EQ(disk_->ReadLogSector(address, v.data()), 1);
        return v;
    }

    IdeDiskDeviceNT* disk_ = nullptr;
};

uint64_t sts_lba(const std::vector<uint8_t>& v, size_t at) {
    uint64_t x = 0;
    for (int b = 7; b >= 0; --b) x = x << 8 | v[at + b];
    return x;
}

// The qualification: short test, extended test, sweep; each failing part
// adds its bit to the error, a self-test that never ends times out as
// failed, and a stop is aborted.
TEST_F(SelfTestDrive, TheQualificationAddsUpTheFailingParts) {
    struct Case {
        const char* what;
        const char* faults;
        bool terminate, passed, aborted;  // terminate: at its first sleep
        const char* keys;
        int32_t number;
    } const cases[] = {
        {"good drive", "", false, true, false, "", 0},
        {"short test fails", "ata-fault 0:0 short-test=5\n", false, false, false, "17,47,11", 174711},
        {"both fail", "ata-fault 0:0 self-test=7\n", false, false, false, "17,47,13", 174713},
        {"never ends", "ata-fault 0:0 self-test=15\n", false, false, false, "17,47,13", 174713},
        {"bad sector in the sweep", "ata-fault 0:0 bad-sector=4000\n", false, false, false, "17,47,14", 174714},
        {"stopped", "", true, false, true, "", 0},
    };
    for (const Case& c : cases) {
        Drive("extended-minutes=6", c.faults, false);
        auto* qst = Add<DiskQSTTest>(kStrQstTest, kStrKeyQstTest);
        // Tracks 0-1 of every head: the sweep is 510 verifies.
        set_spin(qst->Range().control[5], 1);
        set_spin(qst->Range().control[7], 1);
        const Result r = Run(qst, c.terminate);
        EXPECT_EQ(r.passed, c.passed) << c.what;
        EXPECT_EQ(r.aborted, c.aborted) << c.what;
        EXPECT_EQ(r.keys, c.keys) << c.what;
        EXPECT_EQ(r.number, c.number) << c.what;
        if (std::string(c.what) == "short test fails") {
            EXPECT_EQ(r.error->FindItem("DPS Status Bits")->GetUnsigned(), 0u);  // the extended test passed last
        }
    }
    // In the factory a failure already logged stops it before any self-test.
    Drive("", "", true);
    RecordFailure(0x81, 4);
    const Result r = Run(Add<DiskQSTTest>(kStrQstTest, kStrKeyQstTest));
    EXPECT_EQ(r.keys, "17,37,2");
    EXPECT_EQ(DriveLog(0x06)[508], 0);  // the drive's self-test log holds nothing
}

// The log check reads the host log sectors: nothing recorded passes, a
// recorded failure names its status and sector; outside the factory there
// is nothing to check, and that is no pass.
TEST_F(SelfTestDrive, TheLogCheckFindsARecordedFailure) {
    Drive("", "", true);
    auto* log = test_of<DPSLOGTest>(disk_);
    ASSERT_TRUE(log);
    Result r = Run(log);
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.keys, "");
    RecordFailure(0x82, 3);
    r = Run(log);
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.keys, "17,35,2");
    EXPECT_EQ(r.number, 173502);
    EXPECT_EQ(r.error->FindItem("Track")->GetUnsigned(), 3u);
    EXPECT_EQ(r.error->FindItem("Head")->GetUnsigned(), 0x82u);

    Drive("", "", false);
    r = Run(test_of<DPSLOGTest>(disk_));
    EXPECT_FALSE(r.passed);
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.keys, "");
}

// The drive buffer takes the pattern and its inverse back unchanged; a
// changed bit fails with the compare error.
TEST_F(SelfTestDrive, TheBufferTestComparesWhatTheDriveGivesBack) {
    Drive("", "", false);
    auto* buffer = Add<DiskBufferCableTest>(kStrBufferCableTest, kStrKeyBufferCableTest);
    EXPECT_EQ(buffer->PatternControl()->GetValue(), 0xAAAA);
    EXPECT_TRUE(Run(buffer).passed);
    Drive("", "ata-fault 0:0 buffer=bad\n", false);
    const Result r = Run(Add<DiskBufferCableTest>(kStrBufferCableTest, kStrKeyBufferCableTest));
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.keys, "17,0,10");
    EXPECT_EQ(r.number, 170010);
}

// The selective self-test in the factory: the library logs the first and
// last 10 GB in the drive's selective log and the drive tests them; with
// no span chosen nothing is started.
TEST_F(SelfTestDrive, TheSelectiveSelfTestRunsOverTheLibrarysSpans) {
    for (const bool tenG : {true, false}) {
        Drive("", "", true);
        auto* dps = test_of<DiskDPSTest>(disk_);
        ASSERT_TRUE(dps);
        for (int i = 0; i < 4; ++i) set_selected(dps->Item(i), i == 2 ? 1 : 0);
        set_spin(dps->TestSizeControl(), 10);
        set_selected(dps->TenGControl(), tenG ? 1 : 0);
        set_selected(dps->EnableControl(), 1);
        const Result r = Run(dps);
        if (tenG) {
            EXPECT_TRUE(r.passed) << r.keys;
            const std::vector<uint8_t> spans = DriveLog(0x09);
            EXPECT_EQ(sts_lba(spans, 2), 0u);
            EXPECT_EQ(sts_lba(spans, 10), 19'531'249u);
            EXPECT_EQ(sts_lba(spans, 18), 78'125'000u - 19'531'250u);
            EXPECT_EQ(sts_lba(spans, 26), 78'124'999u);
            const std::vector<uint8_t> tests = DriveLog(0x06);
            EXPECT_EQ(tests[508], 1);
            EXPECT_EQ(tests[2], 4);  // a selective self-test
        } else {
            EXPECT_EQ(r.keys, "17,37,7");
            EXPECT_EQ(r.number, 173707);
            EXPECT_EQ(DriveLog(0x06)[508], 0);
        }
    }
}

}  // namespace
