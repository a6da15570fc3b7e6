// Inventory items, the category buffers and the summary lines.
#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"

using namespace engtest;

namespace {

// A null label or value becomes handle 0 through msg, which stands for no text at all and is laid
// out differently from a label or value that is present. Bit i of the mask puts the item into
// category i.
DataItemRecord data_item(uint32_t mask, const char* label, const char* value, uint32_t indent = 0,
                         uint32_t blank_lines = 0, uint32_t detail_only = 0) {
    DataItemRecord r{};
    r.CategoryMask = mask;
    r.DetailOnly = detail_only;
    r.IndentLevel = indent;
    r.BlankLinesAfter = blank_lines;
    r.Label = msg(label);
    r.Value = msg(value);
    return r;
}

int32_t add_data(const DataItemRecord& r) { return AddDataItemEx(sizeof r, r); }
int32_t add_inspect(const InspectItemRecord& r) { return AddInspectItem(sizeof r, r); }

// Building a std::string from a null pointer is undefined, so a missing buffer is turned into a
// marker that can be compared and that differs from an empty buffer.
std::string buffer(int32_t category, bool detail) {
    const char* text = GetDataBufferEx(category, detail ? 1 : 0);
    return text ? text : "<null>";
}

// The fill of X means that the text only ends correctly if the call writes its own terminator; the
// extra byte is the room for it.
std::string summary(uint32_t mask, int32_t width, int32_t* count = nullptr) {
    std::vector<char> text(ZVX_ENG_SUMMARY_MAX + 1, 'X');
    int32_t n = BuildSummaryBufferEx(text.data(), mask, width);
    if (count) *count = n;
    return text.data();
}

// Counts matches that do not overlap, since the search resumes behind the last one. The part must
// not be empty, or the search would not advance.
size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

using DataItems = EngineTest;

// One expected text serves both the detailed and the short buffer, because none of the cases
// contains a detail-only item.
struct LayoutCase {
    const char* name;
    std::vector<DataItemRecord> items;
    std::string detail;
};

// The expected lines follow one rule: the width is the widest indented label that has a value,
// plus 2, raised to an odd number, and values start 3 columns behind it. "Speed" gives 5 + 2 = 7
// and column 10; "Name" at indent 1 gives 6 + 2 = 8, raised to 9, and column 12. A value without a
// label is moved right by its own indent as well, hence 2 + 12 blanks.
TEST_F(DataItems, LinesAlignValuesBehindDotLeaders) {
    // Each case goes into its own category, so widths do not mix.
    const std::vector<LayoutCase> cases = {
        {"label of 5 gives width 7, value in column 10", {data_item(1, "Speed", "fast")}, "Speed  .  fast\r\n"},
        {"even label and indent", {data_item(1, "Name", "v", 1)}, "  Name . .  v\r\n"},
        {"label only", {data_item(1, "Label", nullptr)}, "Label\r\n"},
        {"blank lines after", {data_item(1, "Ab", "v", 0, 2)}, "Ab . .  v\r\n\r\n\r\n"},
        {"value without label behind width 9",
         {data_item(1, "Name", "v", 1), data_item(1, nullptr, "value", 1)},
         "  Name . .  v\r\n" + std::string(2 + 12, ' ') + "value\r\n"},
        {"a label alone does not widen",
         {data_item(1, "A very long label only", nullptr), data_item(1, "Ab", "v")},
         "A very long label only\r\nAb . .  v\r\n"},
        {"shorter labels align with the widest",
         {data_item(1, "Processor", "486"), data_item(1, "Bus", "PCI")},
         "Processor  .  486\r\nBus  . . . .  PCI\r\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        for (DataItemRecord item : cases[i].items) {
            // Replaces the mask of 1 from the table, on a copy of the item. Seven cases fill
            // categories 0 to 6.
            item.CategoryMask = 1u << i;
            ASSERT_GE(add_data(item), 0);
        }
    }
    // A single build has to serve the whole table, because a second one would not change the
    // buffers.
    BuildBuffersEx();
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(buffer(static_cast<int32_t>(i), true), cases[i].detail) << cases[i].name;
        EXPECT_EQ(buffer(static_cast<int32_t>(i), false), cases[i].detail) << cases[i].name;
    }
}

// The first item goes to categories 0 and 4; its bit 25 lies beyond the categories that have
// buffers. Category 5 holds nothing but a detail-only item, so its short buffer is null rather
// than an empty text.
TEST_F(DataItems, DetailOnlyItemsAndSeveralCategories) {
    ASSERT_EQ(add_data(data_item((1u << 0) | (1u << 4) | (1u << 25), "Both", "x")), 0);
    ASSERT_EQ(add_data(data_item(1u << 0, "Detail", "y", 0, 0, 1)), 1);
    ASSERT_EQ(add_data(data_item(1u << 5, "Only detail", "z", 0, 0, 1)), 2);
    BuildBuffersEx();

    EXPECT_EQ(count_of(buffer(0, true), "\r\n"), 2u);
    EXPECT_EQ(count_of(buffer(0, false), "\r\n"), 1u);
    EXPECT_NE(buffer(0, true).find("Detail"), std::string::npos);
    EXPECT_EQ(buffer(0, false).find("Detail"), std::string::npos);
    EXPECT_EQ(buffer(4, true), buffer(4, false));
    EXPECT_NE(buffer(4, false).find("Both"), std::string::npos);
    EXPECT_NE(buffer(5, true).find("Only detail"), std::string::npos);
    EXPECT_EQ(buffer(5, false), "<null>");
}

// Category 14 is the first one past the end, while 1 and 13 are valid but hold no items. Both
// kinds of request give null, as does category 0 until the build has run.
TEST_F(DataItems, BuffersAreNullOutsideTheCategoriesAndBeforeTheBuild) {
    ASSERT_EQ(add_data(data_item(1, "L", "v")), 0);
    EXPECT_EQ(GetDataBufferEx(0, 1), nullptr);
    BuildBuffersEx();
    EXPECT_NE(GetDataBufferEx(0, 1), nullptr);
    for (int32_t category : {14, -1, 1000, 1, 13}) {
        EXPECT_EQ(GetDataBufferEx(category, 0), nullptr) << category;
        EXPECT_EQ(GetDataBufferEx(category, 1), nullptr) << category;
    }
}

// Items added after the build are still stored and get the next indices, but the second build
// leaves category 0 as it was and does not create a buffer for category 1.
TEST_F(DataItems, BuffersAreBuiltOnce) {
    ASSERT_EQ(add_data(data_item(1, "First", "1")), 0);
    BuildBuffersEx();
    const std::string before = buffer(0, true);
    ASSERT_EQ(add_data(data_item(1, "A much longer label", "2")), 1);
    ASSERT_EQ(add_data(data_item(2, "Other", "3")), 2);
    BuildBuffersEx();
    EXPECT_EQ(buffer(0, true), before);
    EXPECT_EQ(GetDataBufferEx(1, 1), nullptr);
}

TEST_F(DataItems, BuffersGrowForLongAndDeeplyIndentedLines) {
    // A wide column from one item, then many deep lines with long values:
    // every line must arrive whole, however the buffer had to grow.
    const std::string value(3000, 'v');
    // The label of 500 gives width 503, so values start in column 506.
    ASSERT_GE(add_data(data_item(1, std::string(500, 'w').c_str(), "x", 0)), 0);
    // Each of these lines takes 506 characters up to the value, 3,000 for the value and 8 for four
    // line breaks: 3,514, or 52,710 for the 15.
    for (int i = 0; i < 15; ++i) ASSERT_GE(add_data(data_item(1, "L", value.c_str(), 60, 3)), 0);
    ASSERT_GE(add_data(data_item(1, "Absurd", "v", 0xFFFFFFFFu, 0xFFFFFFFFu)), 0);
    BuildBuffersEx();

    const std::string text = buffer(0, true);
    EXPECT_EQ(count_of(text, value), 15u);
    // The deep lines pad out to the column, so their value starts where the wide label's does.
    size_t first = text.find("\r\n") + 2;
    EXPECT_EQ(text.find('x'), text.find('v', first) - first);
    // An absurd indent or blank-line count is bounded, not followed.
    size_t absurd = text.find("Absurd");
    ASSERT_NE(absurd, std::string::npos);
    EXPECT_LT(text.size() - absurd, 2000u);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

// A line takes 1,007 characters: 1,004 up to the value, the value and the line break. 61 lines
// make 61,427, and a 62nd label would end at 62,426, past 62,000. The label "S" still fits, but
// its padded line ends beyond 62,000, which is what the margin of 1,100 allows for.
TEST_F(DataItems, AFullBufferTakesOnlyShortLabels) {
    const std::string label(999, 'L');
    for (int i = 0; i < 70; ++i) ASSERT_GE(add_data(data_item(1, label.c_str(), "v")), 0);
    ASSERT_GE(add_data(data_item(1, "S", "v")), 0);
    BuildBuffersEx();

    const std::string text = buffer(0, true);
    EXPECT_LT(text.size(), 62000u + 1100u);
    EXPECT_EQ(count_of(text, label), 61u);
    // Searching back from size - 3 skips the line break that ends the text, so the match is the
    // one in front of the last line.
    EXPECT_EQ(text.substr(text.rfind("\r\n", text.size() - 3) + 2, 1), "S");
}

struct SummaryCase {
    const char* name;
    DataItemRecord item;
    int32_t width;
    std::string line;
};

// Here the width is the column where the value ends, not where it starts: "Ab . . xyz" is exactly
// 10 long. Dots stand on odd columns counted from 0, so an odd label is followed by two blanks
// before its first dot.
TEST_F(DataItems, SummaryLinesPadToTheWidth) {
    const std::vector<SummaryCase> cases = {
        {"even label", data_item(1, "Ab", "xyz"), 10, "Ab . . xyz"},
        {"odd label", data_item(1, "Abc", "xy"), 10, "Abc  . .xy"},
        {"no label: blanks only", data_item(1, nullptr, "xy"), 6, "    xy"},
        {"too narrow: nothing between", data_item(1, "Labels", "Value"), 4, "LabelsValue"},
        {"negative width", data_item(1, "Labels", "Value"), -50, "LabelsValue"},
        {"too narrow, odd label: the value still starts on an even column", data_item(1, "Label", "Value"), 4,
         "Label Value"},
        {"label only", data_item(1, "Label", nullptr), 20, "Label"},
        {"huge width stays on its line", data_item(1, "L", "v"), 0x7FFFFFFF, ""},
    };
    for (const SummaryCase& c : cases) {
        // A new initialisation empties the store, so each case sees its own item as index 0 and a
        // count of 1.
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        ASSERT_EQ(add_data(c.item), 0);
        int32_t count = 0;
        std::string text = summary(1, c.width, &count);
        EXPECT_EQ(count, 1) << c.name;
        // This case ignores the line in the table: the line is cut at 200 characters instead of
        // following the width.
        if (c.width == 0x7FFFFFFF) {
            EXPECT_EQ(text.size(), 200u) << c.name;
            EXPECT_EQ(text.substr(0, 3), "L  ") << c.name;
        } else {
            EXPECT_EQ(text, c.line) << c.name;
        }
    }
}

// The count covers matching items, not written lines, so it is 60 although only 31 fit: 30 + 30 *
// 32 = 990, and another line would reach 1,022. Bit 25 has no category buffer but still matches
// here.
TEST_F(DataItems, SummaryCountsMatchingItemsAndNeverEndsInALineBreak) {
    const std::string thirty(30, 'a');
    for (int i = 0; i < 60; ++i) ASSERT_GE(add_data(data_item(1u << 25, thirty.c_str(), nullptr)), 0);
    ASSERT_GE(add_data(data_item(1u << 3, "Elsewhere", "x")), 0);

    int32_t count = 0;
    std::string text = summary((1u << 25) | (1u << 7), 0, &count);
    EXPECT_EQ(count, 60);
    EXPECT_EQ(text.size(), 30u + 30 * 32);  // 31 lines fit in 1,000 characters
    EXPECT_NE(text.substr(text.size() - 2), "\r\n");
}

// The count of 7 includes the fourth b-line, which is left out at 1,002 characters, and the last
// item, which has neither label nor value and adds no line.
TEST_F(DataItems, SummaryLeavesOutLinesThatDoNotFitButTakesLaterOnes) {
    ASSERT_EQ(add_data(data_item(1, std::string(198, 'a').c_str(), nullptr)), 0);
    for (int i = 0; i < 4; ++i) ASSERT_GE(add_data(data_item(1, std::string(199, 'b').c_str(), nullptr)), 0);
    ASSERT_GE(add_data(data_item(1, "c", nullptr)), 0);
    ASSERT_GE(add_data(data_item(1, nullptr, nullptr)), 0);

    int32_t count = 0;
    std::string text = summary(1, 0, &count);
    EXPECT_EQ(count, 7);
    // 198 + 3 * (2 + 199) = 801; a fourth b-line would pass 1,000, the c-line fits.
    EXPECT_EQ(count_of(text, std::string(199, 'b')), 3u);
    EXPECT_EQ(text.substr(text.size() - 3), "\r\nc");
    EXPECT_EQ(BuildSummaryBufferEx(nullptr, 1, 10), 0);
}

// A non-zero id is looked up in the module and wins over the text; id 0 falls back to the text.
// Each item gets its own category, so the column of one does not shift another.
TEST_F(DataItems, InspectItemsTakeModuleStringsOrTexts) {
    plat::Instance module = plat::module_load("MOD_ENGFIX.DLL");
    ASSERT_NE(module, 0u);
    auto inspect = [&](uint32_t mask, uint32_t label_id, uint32_t value_id, const char* label_text,
                       const char* value_text) {
        InspectItemRecord r{};
        r.CategoryMask = mask;
        r.ModuleInstance = module;
        r.LabelId = label_id;
        r.ValueId = value_id;
        r.LabelText = label_text ? low_text(label_text) : 0;
        r.ValueText = value_text ? low_text(value_text) : 0;
        return add_inspect(r);
    };
    ASSERT_EQ(inspect(1 << 0, 1005, 1006, "ignored", "ignored"), 0);
    ASSERT_EQ(inspect(1 << 1, 0, 0, "Bus", "PCI"), 1);
    // An id that finds no string gives no label, even with a text present.
    ASSERT_EQ(inspect(1 << 2, 999, 0, "Not used", "lonely"), 2);
    // A text of 300 characters is kept to its first 255.
    ASSERT_EQ(inspect(1 << 3, 0, 0, std::string(300, 'T').c_str(), nullptr), 3);
    ASSERT_EQ(inspect(1 << 4, 0, 0, nullptr, nullptr), 4);
    BuildBuffersEx();

    EXPECT_EQ(buffer(0, true), "Speed  .  2400 MHz\r\n");
    EXPECT_EQ(buffer(1, true), "Bus  .  PCI\r\n");
    EXPECT_EQ(buffer(2, true), std::string(6, ' ') + "lonely\r\n");  // width 3 from a label of length 0
    EXPECT_EQ(buffer(3, true), std::string(255, 'T') + "\r\n");
    // An item without label and value still gives a blank line in the buffer, whereas the summary
    // drops it.
    EXPECT_EQ(buffer(4, true), "\r\n");
}

// The size must match exactly; sizes below and above are both refused.
TEST_F(DataItems, WrongSizesAndAFullStoreAreRefused) {
    DataItemRecord data = data_item(1, "L", "v");
    InspectItemRecord inspect{};
    inspect.CategoryMask = 1;
    EXPECT_EQ(AddDataItemEx(40, data), ZVX_ENG_BAD_SIZE);
    EXPECT_EQ(AddDataItemEx(45, data), ZVX_ENG_BAD_SIZE);
    EXPECT_EQ(AddInspectItem(44, inspect), ZVX_ENG_BAD_SIZE);
    EXPECT_EQ(AddInspectItem(39, inspect), ZVX_ENG_BAD_SIZE);

    for (int i = 0; i < ZVX_ENG_MAX_DATA_ITEMS; ++i)
        ASSERT_EQ(i % 2 ? add_inspect(inspect) : add_data(data), i);
    EXPECT_EQ(add_data(data), ZVX_ENG_STORE_FULL);
    EXPECT_EQ(add_inspect(inspect), ZVX_ENG_STORE_FULL);
    // The full store is reported before the wrong size, the same order of checks as in
    // AddTestItemEx.
    EXPECT_EQ(AddDataItemEx(40, data), ZVX_ENG_STORE_FULL);
    int32_t count = 0;
    summary(1, 0, &count);
    EXPECT_EQ(count, ZVX_ENG_MAX_DATA_ITEMS);
}
