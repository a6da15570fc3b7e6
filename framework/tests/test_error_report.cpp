// A test's look-up in its module's error-description table: found, no
// entry, no table and a corrupt table; and reports that have no list.
#include <cstring>
#include <memory>
#include <string>

#include "dl_framework.h"
#include "platform/clock.h"
#include "platform/resources.h"
#include "vsl_testing.h"

namespace {

const ErrorDescriptionEntry kEntries[] = {{4, 4, 5, 41018, 2704, 2800}, {4, 4, 6, 41019, 2705, 0}};
const uint8_t kCorrupt[15] = {4, 0, 4, 0, 5, 0};  // one entry and a stray byte

const plat::ResData kGoodData[] = {
    {0x0409, dlerr::kDescriptionTableId, reinterpret_cast<const uint8_t*>(kEntries), sizeof kEntries}};
const plat::ResData kCorruptData[] = {{0x0409, dlerr::kDescriptionTableId, kCorrupt, sizeof kCorrupt}};
const plat::ResData kOtherIdData[] = {
    {0x0409, dlerr::kDescriptionTableId + 1, reinterpret_cast<const uint8_t*>(kEntries), sizeof kEntries}};

const plat::ResourceTable kTables[] = {
    {"ERR_GOOD.DLL", nullptr, 0, kGoodData, 1},
    {"ERR_CORRUPT.DLL", nullptr, 0, kCorruptData, 1},
    {"ERR_OTHER.DLL", nullptr, 0, kOtherIdData, 1},
    {"ERR_NONE.DLL", nullptr, 0, nullptr, 0},
};

class PlainTest : public DiagnosticTest {
public:
    using DiagnosticTest::DiagnosticTest;
};

// A library, device and test of a module whose resources the test chooses.
class ErrorReport : public vsltest::IsolatedTest {
protected:
    void TearDown() override { Drop(); }

    // The image of the test program holds one module's table at a time.
    DiagnosticTest* Make(const plat::ResourceTable& table) {
        Drop();
        table_ = &table;
        plat::register_resources(table_);
        const char* module = table.module;
        plat::set_clock(std::make_shared<plat::ManualClock>());
        library_ = new DiagnosticLibrary(module, 0, plat::module_find(module), nullptr, nullptr, 1);
        plat::set_clock(nullptr);
        auto* device = new DiagnosticDevice("Port", "A port", "PORT", 0, library_, -1);
        library_->SetDevice(device, 0);
        auto* test = new PlainTest(0, 0, 0, device);
        device->SetTest(test, 0);
        return test;
    }

    void Drop() {
        delete library_;  // destroys the device and its test
        library_ = nullptr;
        if (table_) plat::unregister_resources(table_);
        table_ = nullptr;
    }

    vsltest::ScopedEnv locks_{"VSLDIAG_LOCK_DIR", dir()};
    DiagnosticLibrary* library_ = nullptr;
    const plat::ResourceTable* table_ = nullptr;
};

}  // namespace

TEST_F(ErrorReport, FindErrorDescription) {
    struct Case {
        const plat::ResourceTable& table;
        uint16_t key3;
        uint16_t result;
    } const cases[] = {
        {kTables[0], 5, 0}, {kTables[0], 7, 1}, {kTables[1], 5, 2}, {kTables[2], 5, 2}, {kTables[3], 5, 2},
    };
    for (const Case& c : cases) {
        DiagnosticTest* test = Make(c.table);
        ErrorDescriptionEntry entry{};
        EXPECT_EQ(test->FindErrorDescription(&entry, 4, 4, c.key3), c.result) << c.table.module << " " << c.key3;
        if (c.result == 0) {
            EXPECT_EQ(+entry.errorNumber, 41018);
            EXPECT_EQ(+entry.descriptionId, 2704);
            EXPECT_EQ(+entry.actionId, 2800);
        }
    }
}

TEST_F(ErrorReport, WithoutAListNothingIsReported) {
    DiagnosticTest* test = Make(kTables[0]);
    EXPECT_EQ(test->GetErrorEventList(), nullptr);
    EXPECT_EQ(test->ReportResult(0, 4, 4, 5), 0);
    EXPECT_EQ(test->ReportResultWithValues(0, 4, 4, 5, 1, 2, 1), 0);
    EXPECT_EQ(test->ReportResultWithText(0, 4, 4, 5, 1003), 0);
    EXPECT_EQ(test->PostError(nullptr), 0);
    EXPECT_EQ(test->PostWarning(nullptr), 0);
    EXPECT_EQ(test->PostErrorObject(nullptr), 0);
    // Without window and message area the object is completed but not sent.
    ErrorObject object(4, 4, 6);
    EXPECT_EQ(test->PostErrorObject(&object), 0);
    EXPECT_EQ(object.GetErrorNumber(), 41019);
}

TEST_F(ErrorReport, PostErrorObjectCompletesTheObjectFromTheTable) {
    // No window: each object is completed, then not sent.
    struct Case {
        const plat::ResourceTable& table;
        uint16_t key1, key2, key3;
        int32_t number;
        const char* description;
    } const cases[] = {
        {kTables[0], 4, 4, 6, 41019, ""},  // found; the table's strings are missing here
        {kTables[0], 4, 99, 99, 920003, "No Entry in Description Resource Table for error 4,99,99"},
        {kTables[3], 4, 4, 5, 920002, "Description Resource Table not Found for error 4,4,5"},
        {kTables[1], 4, 4, 5, 920002, "Description Resource Table not Found for error 4,4,5"},
        // A warning the table does not know carries zeroed fields, not stale ones.
        {kTables[0], dlerr::kWarningFamily, 1, 1, 0, ""},
        {kTables[3], dlerr::kWarningFamily, 1, 1, 0, ""},
    };
    for (const Case& c : cases) {
        DiagnosticTest* test = Make(c.table);
        ErrorObject object(c.key1, c.key2, c.key3);
        object.SetErrorNumber(77);
        object.SetDescription("stale");
        object.SetRecommendedAction("stale");
        EXPECT_EQ(test->PostErrorObject(&object), 0);
        const std::string what = std::string(c.table.module) + " " + std::to_string(c.key1) + "," +
                                 std::to_string(c.key2) + "," + std::to_string(c.key3);
        EXPECT_EQ(object.GetErrorNumber(), c.number) << what;
        EXPECT_STREQ(object.GetDescription(), c.description) << what;
        EXPECT_STREQ(object.GetRecommendedAction(), "") << what;
        EXPECT_EQ(object.GetKey1(), c.key1) << what;
    }
}
