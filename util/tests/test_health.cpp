// The health driver: event-log reads and BIOS environment strings, with the
// stand-in driver present, absent and misbehaving.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../hw/pirq_reset_hooks.h"
#include "hw_test_support.h"
#include "outside/health_standin.h"

namespace {

class HealthTest : public hwtest::HwTest {
protected:
    void SetUp() override {
        HwTest::SetUp();
        // Puts the read counter back before each test. Without it, the sequence number sent at
        // offset 12 would depend on which tests ran earlier.
        zvx::hw::reset_klg_sequence_for_test();
        use_fake();
    }
    void TearDown() override {
        HwTest::TearDown();
        outside::remove_health_standin();
    }
    // Installs the stand-in (unless absent) and initialises the library.
    std::shared_ptr<outside::HealthStandin> start(bool present = true) {
        // Stays null when present is false, so such a caller must not use the result.
        std::shared_ptr<outside::HealthStandin> h;
        if (present) h = outside::install_health_standin();
        grant_driver();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
        return h;
    }
    // Reads four bytes in the machine's own byte order. The offset is not checked, so the block
    // must hold at least offset + 4 bytes.
    static uint32_t field(const std::vector<uint8_t>& block, size_t offset) {
        uint32_t v = 0;
        std::memcpy(&v, block.data() + offset, 4);
        return v;
    }
};

TEST_F(HealthTest, WithoutTheDriverEveryCallSaysSo) {
    start(false);
    EXPECT_FALSE(Zvx_IsServerHealthDriverAvailable());
    uint8_t record[ZVX_KLG_RECORD_SIZE] = {};
    // A missing driver gives 2, which callers can tell from 3, a request that failed.
    EXPECT_EQ(Zvx_ReadNextKLGRecord(record), 2);
    EXPECT_EQ(Zvx_ReadFirstKLGRecord(), 0);
    uint8_t block[32] = {}, reply[32] = {};
    EXPECT_FALSE(ServerHealthDriverIoctl(0x721DC, block, reply, nullptr));
    char name[ZVX_EV_NAME_SIZE] = "", value[ZVX_EV_VALUE_SIZE] = "untouched";
    EXPECT_EQ(Zvx_GetEvString("VNHSRV", value), 1u);
    // A failed read must leave the caller's buffer as it was.
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(Zvx_GetEvStringByNumber(0, name, value), 1u);
    EXPECT_EQ(Zvx_SetEvString("VNHSRV", "x", 2), 1u);
}

TEST_F(HealthTest, EventLogReadsNumberTheirRequestsAndMapStatuses) {
    auto h = start();
    ASSERT_TRUE(Zvx_IsServerHealthDriverAvailable());
    h->records = {{0x10, 0x00, 'A', 'B'}, {}};
    // Record, empty record, 88h, another status, no more records.
    h->statuses = {0, 0, 0x88, 0x42};
    // Status 0 with a record gives 0, status 0 with an empty record 4, 88h gives 5 and 42h gives
    // 6. The fifth read finds both lists used up and gives 1.
    const int32_t expected[] = {0, 4, 5, 6, 1};
    uint8_t record[ZVX_KLG_RECORD_SIZE] = {};
    for (int32_t want : expected) EXPECT_EQ(Zvx_ReadNextKLGRecord(record), want);
    // The four later reads brought no record, and they left this byte of the first one in place.
    EXPECT_EQ(record[2], 'A');
    // Fatal, because the loop below indexes five requests.
    ASSERT_EQ(h->event_log_requests.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const auto& block = h->event_log_requests[i];
        EXPECT_EQ(field(block, 0), 0xE801u);
        EXPECT_EQ(field(block, 4), 0u);
        EXPECT_EQ(field(block, 8), uint32_t(ZVX_KLG_RECORD_SIZE));
        EXPECT_EQ(field(block, 12), i + 1) << "the first read sends sequence number 1";
    }
    // Here the request itself fails, which gives 3, unlike a bad status inside a delivered reply
    // (5 or 6 above).
    h->fail_status = plat::kNtUnsuccessful;
    EXPECT_EQ(Zvx_ReadNextKLGRecord(record), 3);
}

TEST_F(HealthTest, DriverLengthsAreCutToTheCallersBuffers) {
    auto h = start();
    // A record and a delivered length far beyond the 1052-byte buffer.
    h->records = {std::vector<uint8_t>(2000, 0x5A)};
    h->delivered_override = 5000;
    // The 64 extra bytes of 0xCC are a guard: the last byte inside the limit must be filled and
    // the first one past it unchanged.
    std::vector<uint8_t> record(ZVX_KLG_RECORD_SIZE + 64, 0xCC);
    EXPECT_EQ(Zvx_ReadNextKLGRecord(record.data()), 0);
    EXPECT_EQ(record[ZVX_KLG_RECORD_SIZE - 1], 0x5A);
    EXPECT_EQ(record[ZVX_KLG_RECORD_SIZE], 0xCC);

    // A value length the reply cannot hold.
    h->variables = {{"VNSBKT", std::string(600, 'v')}};
    // The claimed length of 5000 exceeds even the 600 characters of the value.
    h->length_override = 5000;
    std::vector<char> value(ZVX_EV_VALUE_SIZE + 64, '\xCC');
    EXPECT_EQ(Zvx_GetEvString("VNSBKT", value.data()), 0u);
    // A value cut to size fills the buffer to its last byte, so it has no terminating zero and
    // cannot be read as a C string.
    EXPECT_EQ(value[ZVX_EV_VALUE_SIZE - 1], 'v');
    EXPECT_EQ(value[ZVX_EV_VALUE_SIZE], '\xCC');
    std::vector<char> name(ZVX_EV_NAME_SIZE + 16, '\xCC');
    // Restores the guard bytes, so the second call is checked on its own.
    std::fill(value.begin(), value.end(), '\xCC');
    EXPECT_EQ(Zvx_GetEvStringByNumber(0, name.data(), value.data()), 0u);
    EXPECT_STREQ(name.data(), "VNSBKT");
    EXPECT_EQ(value[ZVX_EV_VALUE_SIZE], '\xCC');
}

TEST_F(HealthTest, AShortReplyIsAFailure) {
    auto h = start();
    h->records = {{1, 2, 3}};
    h->variables = {{"VNHSRV", "server"}};
    // Replies stop after 6 bytes, so reads that have data waiting must still fail: 3 for the event
    // log, 1 for the strings.
    h->reply_bytes = 6;
    uint8_t record[ZVX_KLG_RECORD_SIZE] = {};
    EXPECT_EQ(Zvx_ReadNextKLGRecord(record), 3);
    char value[ZVX_EV_VALUE_SIZE] = "untouched";
    char name[ZVX_EV_NAME_SIZE] = "";
    EXPECT_EQ(Zvx_GetEvString("VNHSRV", value), 1u);
    EXPECT_STREQ(value, "untouched");
    EXPECT_EQ(Zvx_GetEvStringByNumber(0, name, value), 1u);
}

TEST_F(HealthTest, EnvironmentStringsByNameAndByNumber) {
    auto h = start();
    h->variables = {{"VNHSRV", "server one"}, {"VNHLS2", "b"}};
    char value[ZVX_EV_VALUE_SIZE] = "";
    char name[ZVX_EV_NAME_SIZE] = "";
    EXPECT_EQ(Zvx_GetEvString("VNHSRV", value), 0u);
    EXPECT_STREQ(value, "server one");
    // Numbers start at 0, so 1 is the second variable.
    EXPECT_EQ(Zvx_GetEvStringByNumber(1, name, value), 0u);
    EXPECT_STREQ(name, "VNHLS2");
    EXPECT_STREQ(value, "b");

    // The caller gets a plain 1; the driver's own result, 8b in hex, appears only in the debug
    // text.
    EXPECT_EQ(Zvx_GetEvString("MISSING", value), 1u);
    EXPECT_TRUE(debug_has("Zvx_GetEvString error ulResult= 8b\n"));
    // With two variables, 2 is the first number past the end.
    EXPECT_EQ(Zvx_GetEvStringByNumber(2, name, value), 1u);
    EXPECT_TRUE(debug_has("Zvx_GetEvStringByNumber error ulResult= 8b\n"));

    // A total length that ends at the name's zero leaves no value.
    h->length_override = 7;
    // VNHSRV is six letters plus its zero, 7 bytes in all, so a value would have to start exactly
    // where the reply ends.
    EXPECT_EQ(Zvx_GetEvStringByNumber(0, name, value), 1u);
    EXPECT_TRUE(debug_has("Zvx_GetEvStringByNumber buffer overrun in calling nth ev string n=0 name=VNHSRV\n"));
}

TEST_F(HealthTest, SetRequestsCarryTheirLengthNameAndData) {
    auto h = start();
    EXPECT_EQ(Zvx_SetEvString("VNHSRV", "abc", 4), 0u);
    // Null data is accepted when the length is 0.
    EXPECT_EQ(Zvx_SetEvString("EMPTY", nullptr, 0), 0u);
    ASSERT_EQ(h->set_requests.size(), 2u);
    const auto& first = h->set_requests[0];
    // The block holds the length at 0, the name at 4 and the data at 260, which leaves 256 bytes
    // for the name. The 4 counts "abc" and its zero.
    EXPECT_EQ(field(first, 0), 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(first.data() + 4), "VNHSRV");
    EXPECT_STREQ(reinterpret_cast<const char*>(first.data() + 260), "abc");
    const auto& empty = h->set_requests[1];
    EXPECT_EQ(field(empty, 0), 0u);
    EXPECT_TRUE(std::all_of(empty.begin() + 260, empty.end(), [](uint8_t b) { return b == 0; }));

    // Data beyond the 256-byte field is refused before anything is sent.
    std::string big(257, 'x');
    EXPECT_EQ(Zvx_SetEvString("BIG", big.data(), 257), 1u);
    // Still the two earlier requests, so the refused call never reached the driver.
    EXPECT_EQ(h->set_requests.size(), 2u);
    h->variable_result = 0x22;
    EXPECT_EQ(Zvx_SetEvString("VNHSRV", "abc", 4), 1u);
    EXPECT_TRUE(debug_has("Zvx_SetEvString error ulResult= 22\n"));
}

TEST_F(HealthTest, RawCommandsAndTheClearReachTheDriver) {
    auto h = start();
    h->records = {{1, 2, 3}};
    // A record written as the front end writes one: its address in the block.
    char* text = plat::low_strdup("event text");
    uint8_t block[32] = {}, reply[32] = {};
    // The length of 11 is the ten characters plus the zero. The address field has 32 bits, hence
    // the text allocated with low_strdup.
    const uint32_t command = 0xE800, length = 11, address = plat::low_addr(text);
    std::memcpy(block, &command, 4);
    std::memcpy(block + 8, &length, 4);
    std::memcpy(block + 16, &address, 4);
    uint32_t returned = 0;
    EXPECT_TRUE(ServerHealthDriverIoctl(0x721DC, block, reply, &returned));
    EXPECT_EQ(returned, 32u);
    plat::low_free(text);
    ASSERT_EQ(h->written_records.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(h->written_records[0].data()), "event text");

    KLGClear();
    EXPECT_EQ(h->clears, 1);
    EXPECT_TRUE(boxes_.empty());
    uint8_t record[ZVX_KLG_RECORD_SIZE] = {};
    // The record set at the start was never read, so a result of 1 shows that the clear removed
    // it.
    EXPECT_EQ(Zvx_ReadNextKLGRecord(record), 1) << "the cleared log has no record";
}

TEST_F(HealthTest, InitialisationDumpsEveryStringAndTheFailingOne) {
    // The settings file must exist before initialisation, which is when the dump runs.
    std::ofstream(file("VSLDIAG.INI")) << "[Diagnostics]\nDumpAllEvStrings=Yes\n";
    auto h = outside::install_health_standin();
    h->variables = {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", "5"}};
    grant_driver();
    EXPECT_EQ(InitializeZvxUtilityDLL(2, 0), 0);
    // Five variables plus the read of number 5, which fails and ends the dump but is still logged,
    // with empty name and value.
    EXPECT_EQ(debug_count("Ev String #"), 6);
    EXPECT_TRUE(debug_has("Ev String #0:A value:1\n"));
    EXPECT_TRUE(debug_has("Ev String #4:E value:5\n"));
    EXPECT_TRUE(debug_has("Ev String #5: value:\n"));
}

}  // namespace
