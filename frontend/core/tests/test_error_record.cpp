// The front end's error record: its internal errors, typed values, the
// serialised form it shares with the framework, and a module's table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "error_record.h"
#include "platform/modules.h"
#include "vsl_testing.h"
#include "zvx_util.h"

namespace {

// The buffer starts at the largest serial size and is then cut to the byte count Serialize
// returns, so two records can be compared as whole vectors without unused tail bytes.
std::vector<uint8_t> serialized(const ZVXErrorClass& e) {
    std::vector<uint8_t> bytes(ErrorContent::kMaxSerialSize);
    bytes.resize(e.Serialize(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

}  // namespace

TEST(ErrorRecord, InternalErrorsUseTheFrontEndStrings) {
    ZVXErrorClass e(4, 6, 25);
    // Set beforehand so that the empty action checked below proves SetNoResourceEntryError clears
    // an older text.
    e.SetRecommendedAction("stale");
    e.SetNoResourceEntryError();
    EXPECT_EQ(e.GetErrorNumber(), 920003);
    EXPECT_STREQ(e.GetDescription(), "Internal Diag Error No Entry in Resource Table for error 4,6,25");
    EXPECT_STREQ(e.GetRecommendedAction(), "");
    e.SetNoResourceTableError();
    EXPECT_EQ(e.GetErrorNumber(), 920002);
    // The message still quotes 4,6,25, so neither of these two errors may overwrite the code
    // parts; only the dump error below does.
    EXPECT_STREQ(e.GetDescription(), "Internal Diag Error Resource Table not Found for error 4,6,25");

    const uint8_t data[] = {0x01, 0x02, 0xFF};
    // Each byte is printed as 0x, two lower-case hex digits and a space, the last one included.
    // Unlike the two errors above, this one replaces the code parts, with 50, 0 and 1.
    e.SetInternalDumpError(data, sizeof data);
    EXPECT_STREQ(e.GetDescription(), "Internal Diag Error:0x01 0x02 0xff ");
    EXPECT_EQ(e.GetCodePart1(), 50);
    EXPECT_EQ(e.GetCodePart2(), 0);
    EXPECT_EQ(e.GetCodePart3(), 1);
    EXPECT_EQ(e.GetErrorNumber(), 920001);
}

TEST(ErrorRecord, ValuesAndTheirLimits) {
    ZVXErrorClass e;
    EXPECT_EQ(e.GetCodePart1(), 0);
    // A record made without codes already carries a time.
    EXPECT_NE(e.GetTime(), dlerr::kNoTime);
    ASSERT_TRUE(e.AddUnsignedItemById(6000, 1003, 5, 1));
    const Typeless* v = e.GetItem(0);
    // Unary plus passes a promoted copy of the value, so the macro's reference parameters never
    // bind to the record's own field.
    EXPECT_EQ(+v->kind, kTypelessUnsigned);
    EXPECT_STREQ(v->name, "");
    EXPECT_EQ(+v->nameId, 6000);
    EXPECT_EQ(+v->textId, 1003);
    EXPECT_EQ(v->GetUnsigned(), 5u);
    EXPECT_EQ(+v->flag, 1);

    struct Case {
        bool added;
        uint16_t kind;
        int32_t value;
    };
    // A braced list is evaluated from left to right, so the items are added in the order written.
    // Item 0 exists already, which puts case i at item 1 + i.
    const Case cases[] = {
        {e.AddValueItem8("a", 0, -3), kTypelessSigned, -3},
        {e.AddValueItem16ById(7, 0, -300), kTypelessSigned, -300},
        {e.AddUnsignedItem8("c", 0, 0xF0, 0x100), kTypelessUnsigned, 0xF0},
        {e.AddUnsignedItem16ById(8, 0, 0xFFFF, 1), kTypelessUnsigned, 0xFFFF},
        {e.AddTextItemById(1004), kTypelessText, 0},
        {e.AddTextItem("free text"), kTypelessText, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(cases[i].added) << i;
        EXPECT_EQ(+e.GetItem(1 + i)->kind, cases[i].kind) << i;
        if (cases[i].kind != kTypelessText) {
            // Reading through GetSigned shows that the narrow unsigned adders do not sign-extend:
            // 0xF0 from the 8-bit one reads back as 240 and 0xFFFF from the 16-bit one as 65535,
            // not as negative numbers.
            EXPECT_EQ(e.GetItem(1 + i)->GetSigned(), cases[i].value) << i;
        }
    }
    EXPECT_EQ(+e.GetItem(3)->flag, 0);  // the flag's low byte was clear
    EXPECT_TRUE(e.AddFloatItemById(9, 0, 1.5f));
    EXPECT_DOUBLE_EQ(e.GetItem(7)->GetDouble(), 1.5);
    // An array item holds at most 50 bytes. A longer one is cut rather than refused: these 60
    // bytes are accepted and 50 are counted.
    const uint8_t bytes[60] = {7};
    EXPECT_TRUE(e.AddArrayItemById(10, 0, bytes, sizeof bytes));
    EXPECT_EQ(e.GetItem(8)->GetByteCount(), 50u);
    EXPECT_EQ(+e.GetItem(8)->nameId, 10);

    while (e.GetItemCount() < 50) ASSERT_TRUE(e.AddValueItem("Warning", 0, 1));
    // The record is full at 50 items, and a refused add must leave the count as it was.
    EXPECT_FALSE(e.AddDoubleItemById(1, 1, 1.0));
    EXPECT_EQ(e.GetItemCount(), 50);
    // Nine items came before the loop, so items 9 to 49 all bear the name "Warning". FindItem
    // returns the last of them, not the first.
    EXPECT_EQ(e.FindItem("Warning"), e.GetItem(49));
    EXPECT_EQ(e.FindItem("warning"), nullptr);  // case-sensitive
    EXPECT_EQ(e.GetItem(50), nullptr);
    e.DeleteItems();
    EXPECT_EQ(e.GetItemCount(), 0);
}

TEST(ErrorRecord, SerialisedFormRoundTrips) {
    ZVXErrorClass e(4, 4, 5);
    // Longer than the description can be: 255 characters and the terminator are kept, which gives
    // the 256 in the size below.
    e.SetDescription(std::string(300, 'd').c_str());
    e.SetRecommendedAction("Replace the cable");
    e.SetErrorNumber(41018);
    e.AddUnsignedItemById(6000, 1003, 0xAA, 1);
    e.AddDoubleItem("ratio", 0, -0.25);
    e.AddTextItem("text");
    const std::vector<uint8_t> first = serialized(e);
    // 20 fixed bytes, the cut description, the 17-character action with its terminator, and three
    // whole Typeless items.
    ASSERT_EQ(first.size(), 20u + 256 + 18 + 3 * sizeof(Typeless));

    ZVXErrorClass back;
    ASSERT_TRUE(back.ZVXErrorClassFromData(first.data(), static_cast<uint32_t>(first.size())));
    // Comparing the serialised bytes covers every field the form carries, without naming each one.
    EXPECT_EQ(serialized(back), first);
    EXPECT_EQ(back.GetTime(), e.GetTime());
    EXPECT_EQ(back.GetItem(0)->GetUnsigned(), 0xAAu);

    // One byte short is no record.
    EXPECT_FALSE(back.ZVXErrorClassFromData(first.data(), static_cast<uint32_t>(first.size() - 1)));
    // A failed read does not keep the earlier content: the three items loaded above are gone.
    EXPECT_EQ(back.GetItemCount(), 0);
    EXPECT_FALSE(back.ZVXErrorClassFromData(nullptr, 100));
    uint8_t tiny[4] = {};
    // A buffer too small for the record yields 0 bytes, not a partial record.
    EXPECT_EQ(e.Serialize(tiny, sizeof tiny), 0);
}

class ErrorRecordModule : public vsltest::IsolatedTest {
protected:
    void SetUp() override {
        module_ = plat::module_load("MOD_SMPA.DLL");
        // A fatal failure here skips the test body, but TearDown still runs, then with module_ at
        // 0.
        ASSERT_NE(module_, 0u) << plat::module_error();
    }
    void TearDown() override { plat::module_free(module_); }
    plat::Instance module_ = 0;
};

TEST_F(ErrorRecordModule, LoadFromResource) {
    ZVXErrorClass e(4, 4, 5);
    // Added with ids only, for its name and its text. LoadFromResource also looks these up in the
    // module, which is how "Line" and "Line number" get into the item below.
    e.AddValueItemById(2900, 2901, 3);
    EXPECT_EQ(e.LoadFromResource("MOD_SMPA.DLL", dlerr::kDescriptionTableId), 0);
    EXPECT_EQ(e.GetErrorNumber(), 41018);  // the first entry of the keys
    EXPECT_STREQ(e.GetDescription(), "Pattern read back differs from the pattern written");
    EXPECT_STREQ(e.GetRecommendedAction(), "Check the sample port's cable");
    EXPECT_STREQ(e.GetItem(0)->name, "Line");
    EXPECT_STREQ(e.GetItem(0)->text, "Line number");

    ZVXErrorClass noAction(4, 4, 6);
    // The module is found whatever the case of its name and whether it ends in .DLL or .so. The
    // entry for 4,4,6 has no action, so that text stays empty.
    EXPECT_EQ(noAction.LoadFromResource("mod_smpa.so", dlerr::kDescriptionTableId), 0);
    EXPECT_STREQ(noAction.GetRecommendedAction(), "");

    ZVXErrorClass missing(4, 99, 99);
    // The result tells the failures apart: 0 is an entry found, 1 a table without this entry, 2 no
    // table at all. Results 1 and 2 also turn the record into the matching internal error, 920003
    // or 920002.
    EXPECT_EQ(missing.LoadFromResource("MOD_SMPA.DLL", dlerr::kDescriptionTableId), 1);
    EXPECT_EQ(missing.GetErrorNumber(), 920003);
    for (const char* module : {"MOD_NONE.DLL", static_cast<const char*>(nullptr)}) {
        ZVXErrorClass none(4, 4, 5);
        EXPECT_EQ(none.LoadFromResource(module, dlerr::kDescriptionTableId), 2);
        EXPECT_EQ(none.GetErrorNumber(), 920002);
    }
    ZVXErrorClass otherId(4, 4, 5);
    // A module that exists but has no table under the id asked for counts as having no table.
    EXPECT_EQ(otherId.LoadFromResource("MOD_SMPA.DLL", 101), 2);
}
