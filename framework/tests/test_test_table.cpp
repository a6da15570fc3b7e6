// A device's test table: the rows that apply become tests in table order,
// each with its row's run flags; a test that cannot be made fails the call
// without keeping the others out.
#include <memory>

#include "dl_framework.h"
#include "front_end_stub.h"
#include "platform/clock.h"
#include "vsl_testing.h"

namespace {

// Feeds a four-row table to AddTests, once for a narrow and once for a wide device, and compares
// the tests found in the device's slots with the rows that should apply. One row has a condition
// on the device and another has a maker that yields nothing. The engine and the utility library
// must be up before the library is built, and the device needs its own record before its tests are
// added, because theirs name it as parent.
class TableLibrary : public DiagnosticLibrary {
public:
    TableLibrary() : DiagnosticLibrary("MOD_TABLE.DLL", 1, 0, nullptr, nullptr, 1) {}
};

class TableDevice : public DiagnosticDevice {
public:
    TableDevice(DiagnosticLibrary* library, bool wide) : DiagnosticDevice("Table", "Table device", "TABLE", 0, library, -1), wide(wide) {}
    bool wide;
};

class RowTest : public DiagnosticTest {
public:
    RowTest(uint32_t nameId, uint32_t keywordId, int32_t testId, TableDevice* device)
        : DiagnosticTest(nameId, keywordId, testId, device) {}
    bool CreateTestRecord() override { return RegisterRecord({.categoryMask = 1u << 13}); }
};

DiagnosticTest* make_nothing(const DLTestRow&, int32_t, DiagnosticDevice&) { return nullptr; }
// The cast holds only because this table is used with TableDevice objects alone.
bool when_wide(const DiagnosticDevice& d) { return static_cast<const TableDevice&>(d).wide; }

// The second number comes back as the name id, and the two flags as QuickTest and LongTest. A row
// without a condition applies to both devices.
const DLTestRow kRows[] = {
    {1, 11, true, false, MakeTest<RowTest, TableDevice>},
    {2, 12, false, true, MakeTest<RowTest, TableDevice>, when_wide},
    {3, 13, true, true, make_nothing},
    {4, 14, true, true, MakeTest<RowTest, TableDevice>},
};

class TestTable : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        fwtest::start_utility_library();
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        library_ = std::make_unique<TableLibrary>();
    }
    void TearDown() override {
        library_.reset();
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
    }
    std::unique_ptr<TableLibrary> library_;
};

TEST_F(TestTable, RowsThatApplyBecomeTestsWithTheirRunFlags) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        auto* device = new TableDevice(library_.get(), wide);
        library_->SetDevice(device, 0);
        EXPECT_GE(device->AddOutlineNode(1u << 13), 0);
        EXPECT_GE(device->GetRecordIndex(), 0);
        // The row without a test fails the call; the rows after it are still added.
        EXPECT_FALSE(device->AddTests(kRows));
        std::vector<std::pair<uint32_t, std::pair<int, int>>> made;
        for (int32_t id = 0; id < kDLMaxTests; ++id) {
            DiagnosticTest* test = device->GetTest(id);
            if (!test) continue;
            TestItemRecord record;
            test->FillTestItemRecord(&record, sizeof record);
            EXPECT_GE(test->GetRecordIndex(), 0);
            EXPECT_EQ(record.Parent, device->GetRecordIndex());
            made.push_back({test->GetNameId(), {record.QuickTest, record.LongTest}});
        }
        // Narrow gives 11 and 14, wide gives 11, 12 and 14; row 13 is missing from both because
        // its maker returns null.
        std::vector<std::pair<uint32_t, std::pair<int, int>>> want = {{11, {1, 0}}};
        if (wide) want.push_back({12, {0, 1}});
        want.push_back({14, {1, 1}});
        EXPECT_EQ(made, want);
        // The slot is emptied before the delete, since the library outlives this device and the
        // next round uses slot 0 again.
        library_->SetDevice(nullptr, 0);
        delete device;
    }
}

}  // namespace
