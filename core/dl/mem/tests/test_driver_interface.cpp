// The module's requests to the memory driver, and the driver stand-in's
// answers on this machine.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "mem_driver.h"
#include "platform/devices.h"
#include "platform/services.h"

namespace {

// Records each request's code and input; answers CR0 reads when told to.
class RecordingDriver : public plat::DeviceDriver {
public:
    struct Seen {
        uint32_t code;
        std::vector<uint8_t> input;
    };
    std::vector<Seen> seen;
    bool answerCr0 = false;
    uint32_t device_control(plat::IoControl& io) override {
        // The input is copied before an answer is written, because request and answer share
        // io.buffer: a later copy would show the CR0 or window answer instead of what was sent.
        seen.push_back({io.code, std::vector<uint8_t>(io.buffer, io.buffer + io.in_length)});
        if (io.code == MEMDRV_READ_CR0 && answerCr0) {
            const uint32_t tag = kMemDrvCr0Tag, cr0 = 0x80050033;
            // The answer carries its tag at +0 and the register's value at +8; io.information
            // reports 80 bytes, though only these two words are written here.
            std::memcpy(io.buffer, &tag, 4);
            std::memcpy(io.buffer + 8, &cr0, 4);
            io.information = 80;
        }
        if (io.code == MEMDRV_SET_WINDOW) {
            const uint32_t answer = 0x1234;
            std::memcpy(io.buffer + 4, &answer, 4);
            io.information = 8;
        }
        return plat::kNtSuccess;
    }
    // The caller must name a request already recorded, with at least offset + 4 bytes of input.
    // memcpy reads the word at any alignment.
    uint32_t word(size_t request, uint32_t offset) const {
        uint32_t v = 0;
        std::memcpy(&v, seen[request].input.data() + offset, 4);
        return v;
    }
};

class DriverInterface : public ::testing::Test {
protected:
    void SetUp() override {
        // The test keeps its own share of the registered driver, so it can change answerCr0 and
        // read seen while the handle is open.
        driver_ = std::make_shared<RecordingDriver>();
        ASSERT_EQ(plat::device_register_standin("MemRecord", driver_), plat::kNtSuccess);
        handle_ = plat::device_open("\\\\.\\MemRecord", 0, 0, 3, 0);
        ASSERT_NE(handle_, plat::kInvalidHandle);
    }
    void TearDown() override {
        // The handle is closed first, then the device is deleted to free its name: the next SetUp
        // registers MemRecord again and requires success.
        plat::device_close(handle_);
        plat::device_delete("\\Device\\MemRecord");
    }
    std::shared_ptr<RecordingDriver> driver_;
    plat::Handle handle_ = plat::kInvalidHandle;
};

TEST_F(DriverInterface, UnansweredRequestsShowNoTag) {
    EXPECT_EQ(ReadCr0(handle_, true), 0u);
    driver_->answerCr0 = true;
    EXPECT_EQ(ReadCr0(handle_, true), 0x80050033u);
    EXPECT_EQ(ReadDriverVersion(handle_, true), 0u);  // reads as 0.0
    // NT sends the version request without an input buffer.
    EXPECT_TRUE(driver_->seen.back().input.empty());
}

TEST_F(DriverInterface, ValuesTravelWhereEachSystemPutsThem) {
    WriteCr0(handle_, 0x60000011, true);
    WriteCr0(handle_, 0x60000011, false);
    // The two writes are requests 0 and 1, which makes the window request below number 2 and the
    // capture request number 3.
    ASSERT_EQ(driver_->seen.size(), 2u);
    EXPECT_EQ(driver_->word(0, 4), 0x60000011u);  // NT: at +4
    EXPECT_EQ(driver_->word(1, 0), 0x60000011u);  // 9x: at +0
    // Value and answer both travel at +4. 0xABCD goes out and 0x1234 comes back, so a mere echo of
    // the request would fail here.
    EXPECT_EQ(DriverCommandValue(handle_, MEMDRV_SET_WINDOW, 0xABCD, true), 0x1234u);
    EXPECT_EQ(driver_->word(2, 4), 0xABCDu);
    EXPECT_EQ(DriverCommandValue(handle_, MEMDRV_READ_CAPTURE, 7, true), 0u);  // the value goes only with SET_WINDOW
    EXPECT_EQ(driver_->word(3, 4), 0u);
    DriverCommand(plat::kInvalidHandle, MEMDRV_ARM_CAPTURE, true);
    EXPECT_EQ(driver_->seen.size(), 4u);  // nothing sent without a driver
}

TEST(MemoryDriverStandin, AnswersVersionPageCountsAndCaptures) {
    plat::ServiceConfig cfg;
    cfg.name = "vn_mem";
    cfg.image_path = "system32\\drivers\\vn_mem.sys";
    plat::service_create(cfg);
    ASSERT_EQ(plat::service_start("vn_mem"), plat::kErrSuccess);
    const plat::Handle h = plat::device_open("\\\\.\\Vn_mem0", 0xC0000000, 1, 3, 0);
    ASSERT_NE(h, plat::kInvalidHandle);
    EXPECT_EQ(ReadDriverVersion(h, true), kMemDrvVersion);
    MemDrvBuffer request, reply;
    MemDriverRequest(h, MEMDRV_PAGE_COUNTS, request, reply, false);
    EXPECT_EQ(reply.word(0), kMemDrvPageCountsTag);
    EXPECT_GT(reply.word(12), 0u);  // physical pages
    EXPECT_EQ(DriverCommandValue(h, MEMDRV_READ_CAPTURE, 0, true), 0u);  // nothing captured
    EXPECT_EQ(ReadCr0(h, true), 0u);  // beyond a user process
    // A 9x-style lock and unlock of one page.
    MemDrvBuffer lock, locked;
    lock.set_word(4, 4096);
    MemDriverRequest(h, MEMDRV_LOCK, lock, locked, false);
    ASSERT_EQ(locked.word(0), kMemDrvLockTag);
    EXPECT_NE(locked.word(20), 0u);
    MemDrvBuffer unlock, unlocked;
    // The lock reply's word at +20 goes back at +0, with the same size of 4096 at +4, to name the
    // block to release.
    unlock.set_word(0, locked.word(20));
    unlock.set_word(4, 4096);
    MemDriverRequest(h, MEMDRV_UNLOCK, unlock, unlocked, false);
    EXPECT_EQ(unlocked.word(0), kMemDrvUnlockTag);
    // The same request again: the first unlock released the block, so this one must go unanswered.
    MemDriverRequest(h, MEMDRV_UNLOCK, unlock, unlocked, false);
    EXPECT_EQ(unlocked.word(0), kMemDrvUnanswered);  // not a block it holds
    plat::device_close(h);
    plat::service_stop("vn_mem");
    plat::service_delete("vn_mem");
}

}  // namespace
