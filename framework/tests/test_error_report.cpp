// A test's look-up in its module's error-description table: found, no
// entry, no table and a corrupt table; and reports that have no list.
#include <cstring>
#include <memory>

#include "dl_framework.h"
#include "platform/clock.h"
#include "platform/resources.h"
#include "vsl_test.h"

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
