// The Test page and its parameter panel: initial choices per user level and
// audit options, the tree's state icons, labels and factory keys, Check All
// and the type and mode choices, the parameter controls of a block with their
// refusals and the exact bytes written back, and a run of the sample module
// that uses the marks and the values made on the page.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "application.h"
#include "dispatcher.h"
#include "error_event_list.h"
#include "log_page.h"
#include "mdi_client.h"
#include "mdi_frame.h"
#include "module_table.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "qt_host.h"
#include "sample_window_test.h"
#include "startup.h"
#include "test_page_records.h"
#include "tests_page.h"
#include "ui_test_support.h"
#include "vsl_testing.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

using Tree = TTestTreeViewWindow;

// Writes records into a byte block, as a module's writers lay them out.
class BlockWriter {
public:
    explicit BlockWriter(size_t size) : bytes_(size, 0xEE) { at_ = sizeof(ParameterBlockHeader); }
    template <class T> void put(const T& record) {
        std::memcpy(bytes_.data() + at_, &record, sizeof record);
        at_ += sizeof record;
        ++records_;
    }
    void put_raw(const void* data, size_t n, bool counts) {
        std::memcpy(bytes_.data() + at_, data, n);
        at_ += n;
        records_ += counts ? 1 : 0;
    }
    std::vector<uint8_t> finish() {
        const ParameterBlockHeader h{7, 12, records_};
        std::memcpy(bytes_.data(), &h, sizeof h);
        return bytes_;
    }
    size_t at() const { return at_; }

private:
    std::vector<uint8_t> bytes_;
    size_t at_;
    int32_t records_ = 0;
};

ParameterRecordHeader header(ParameterRecordKind kind, size_t length, uint32_t mask = ZVX_UL_ALL) {
    ParameterRecordHeader h{};
    h.kind = static_cast<uint8_t>(kind);
    h.length = static_cast<int32_t>(length);
    h.displayMask = static_cast<int32_t>(mask);
    return h;
}

SelectionParameterRecord selection(ParameterRecordKind kind, int32_t title, uint8_t current, uint8_t quick,
                                   uint8_t longTest, uint32_t mask = ZVX_UL_ALL) {
    SelectionParameterRecord r{};
    r.header = header(kind, sizeof r, mask);
    r.titleId = title;
    r.current = current;
    r.quick = quick;
    r.longTest = longTest;
    return r;
}

SpinButtonParameterRecord spin(int32_t title, int32_t minimum, int32_t maximum, int32_t current, int32_t longTest,
                               int32_t base) {
    SpinButtonParameterRecord r{};
    r.header = header(ParameterRecordKind::SpinButton, sizeof r);
    r.titleId = title;
    r.minimum = minimum;
    r.maximum = maximum;
    r.current = r.quick = current;
    r.longTest = longTest;
    r.base = base;
    return r;
}

ContainerParameterRecord container(ParameterRecordKind kind, int32_t title, int32_t children,
                                   uint32_t mask = ZVX_UL_ALL) {
    ContainerParameterRecord r{};
    r.header = header(kind, sizeof r, mask);
    r.childCount = children;
    r.titleId = title;
    return r;
}

// A page of its own over engine records made here.
class TestPage : public vsltest::IsolatedTest, protected TestPageRecords {
protected:
    void SetUp() override {
        InitializeZvxUtilityDLL(2, 0);
        ASSERT_EQ(InitializeEngineDLL(2, 0), 0);
        SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_AUDITOR);
        AddRecords();
    }
    void TearDown() override {
        page_.reset();
        model_.reset();
        delete tabs_;
        UninitializeEngineDLL();
        UninitializeZvxUtilityDLL();
        FreeArea();
    }
    // The block at `offset` of a new area `size` bytes long; the rest 0xEE.
    void MakeArea(const std::vector<uint8_t>& block, uint32_t offset, size_t size) {
        area_ = plat::mem_alloc(plat::kMemMoveable | plat::kMemShare, size);
        ASSERT_NE(area_, 0u);
        auto* b = static_cast<uint8_t*>(plat::mem_lock(area_));
        std::memset(b, 0xEE, size);
        std::memcpy(b + offset, block.data(), block.size());
        plat::mem_unlock(area_);
    }
    std::vector<uint8_t> AreaBytes() const {
        auto* b = static_cast<uint8_t*>(plat::mem_lock(area_));
        std::vector<uint8_t> out(b, b + plat::mem_size(area_));
        plat::mem_unlock(area_);
        return out;
    }
    void Open(AuditSettings audit = {}) {
        page_.reset();
        model_ = std::make_unique<ZVXTestPageModel>(audit);
        if (!tabs_) {
            tabs_ = new ZVXTabControl(nullptr, {0, 0, 780, 520});
            tabs_->show();
        }
        page_ = std::make_unique<ZVXTestTabItem>(tabs_, 0, false);
        page_->PageWindow()->show();
        page_->Bind([this] { return model_.get(); });
        page_->GetTreeView()->ExpandAll(true);
    }
    QTreeWidgetItem* Item(int32_t record) const {
        for (int32_t r = 0; r < model_->RowCount(); ++r)
            if (model_->Row(r).RecordIndex == record && model_->Row(r).Launchable)
                return page_->GetTreeView()->ItemOfRow(r);
        return nullptr;
    }
    void ClickIcon(QTreeWidgetItem* item) {
        Tree* tree = page_->GetTreeView();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateIconRect(item).center());
    }
    void ClickLabel(QTreeWidgetItem* item) {
        Tree* tree = page_->GetTreeView();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->LabelRect(item).center());
    }
    int32_t State(int32_t record) const { return Tree::StateOf(Item(record)); }
    static std::string Marked() {
        std::string marked;
        TestInfoRecord info{};
        for (int32_t i = -1; (i = GetNextTestEx(&info, i, ZVX_SELECT_ANY)) != -1;) marked += std::to_string(i);
        return marked;
    }
    ParameterWindow* Shown() const { return page_->GetParameterScroller()->Shown(); }

    ZVXTabControl* tabs_ = nullptr;
    std::unique_ptr<ZVXTestPageModel> model_;
    std::unique_ptr<ZVXTestTabItem> page_;
};

TEST_F(TestPage, InitialChoicesPerUserLevelAndAuditOptions) {
    struct Case {
        uint32_t level;
        int32_t type, mode, stop, loops;  // audit options, 4095 not given
        int32_t shownType, shownMode;
        bool stopChecked;
        const char* loopsText;
        bool checkButtons;
        int32_t buttons;
    };
    constexpr int32_t no = kAuditNotGiven;
    const Case cases[] = {
        {ZVX_UL_AUDITOR, no, no, no, 1, kTestTypeQuick, kTestModeUnattended, false, "1", false, 3},
        {ZVX_UL_FACTORY_LINE, no, no, no, 1, kTestTypeCustom, kTestModeInteractive, false, "1", true, 4},
        {ZVX_UL_FACTORY_DEBUG, no, kTestModeInteractive, 1, -1, kTestTypeQuick, kTestModeInteractive, true, "-1",
         false, 4},
        {ZVX_UL_END_USER, kTestTypeComplete, no, 0, 3, kTestTypeComplete, kTestModeUnattended, false, "3", false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SetUserLevelEx("VSLDIAG.EXE", c.level);
        AuditSettings audit;
        audit.testType = c.type;
        audit.testMode = c.mode;
        audit.stopOnFirstError = c.stop;
        audit.loops = c.loops;
        Open(audit);
        EXPECT_TRUE(page_->TypeButton(c.shownType)->isChecked());
        EXPECT_TRUE(page_->ModeButton(c.shownMode == kTestModeInteractive ? 0 : 1)->isChecked());
        EXPECT_EQ(page_->StopOnErrorBox()->isChecked(), c.stopChecked);
        EXPECT_EQ(page_->LoopsEdit()->text().toStdString(), c.loopsText);
        EXPECT_EQ(page_->Button(ZVXTestTabItem::kCheckAll)->isEnabled(), c.checkButtons);
        EXPECT_EQ(page_->Button(ZVXTestTabItem::kUncheckAll)->isEnabled(), c.checkButtons);
        EXPECT_EQ(page_->Button(ZVXTestTabItem::kExpand) != nullptr, c.buttons == 4);
        // The buttons are centred as a group, 20 apart, 50 above the bottom.
        const auto& b = page_->Layout().buttons;
        const int32_t width = page_->Panel()->width();
        EXPECT_NEAR(b[0].x, width - b[static_cast<size_t>(c.buttons - 1)].right(), 1) << "centred";
        EXPECT_EQ(b[1].x - b[0].right(), 20);
        EXPECT_EQ(b[0].y, page_->Panel()->height() - 50);
        EXPECT_EQ(page_->Button(ZVXTestTabItem::kBeginTesting)->geometry().x(), b[0].x);
        // Ticks: quick tests that need no operator unattended, none custom.
        const bool quickTicked = c.shownType != kTestTypeCustom;
        EXPECT_EQ(State(quick_), quickTicked ? Tree::kTicked : Tree::kUnticked);
        EXPECT_EQ(State(long_), c.shownType == kTestTypeComplete ? Tree::kTicked : Tree::kUnticked);
        EXPECT_EQ(State(asks_), c.shownMode == kTestModeUnattended ? Tree::kUnavailable
                                : quickTicked                        ? Tree::kTicked
                                                                     : Tree::kUnticked);
        EXPECT_EQ(Tree::StateOf(page_->GetTreeView()->topLevelItem(0)), Tree::kHeading);
    }
    // The loops box takes -1 to 9999 only; its arrows step between 1 and 9999.
    QLineEdit* loops = page_->LoopsEdit();
    loops->clear();
    QTest::keyClicks(loops, "-12");
    EXPECT_EQ(loops->text().toStdString(), "-1");
    EXPECT_EQ(page_->GetPassCount(), -1);
    EXPECT_EQ(model_->GetPassCount(), -1) << "the run reads the box";
    page_->LoopsUpDown()->Step(-1);
    EXPECT_EQ(loops->text().toStdString(), "1");
    loops->setText("9999");
    page_->LoopsUpDown()->Step(1);
    EXPECT_EQ(loops->text().toStdString(), "9999");
    loops->clear();
    EXPECT_EQ(page_->GetPassCount(), 0);
    QTest::mouseClick(page_->StopOnErrorBox(), Qt::LeftButton);
    EXPECT_EQ(model_->IsStopOnError(), page_->StopOnErrorBox()->isChecked());
}

// State icons toggle, labels select, unavailable rows ignore clicks, headings
// expand and collapse their subtree, and the marks are what the tree shows.
TEST_F(TestPage, ClicksOnStateIconsAndLabelsMarkTheTests) {
    Open();
    Tree* tree = page_->GetTreeView();
    ASSERT_NE(Item(quick_), nullptr);
    EXPECT_EQ(tree->HitTest(tree->StateIconRect(Item(quick_)).center(), nullptr), Tree::Hit::StateIcon);
    EXPECT_EQ(tree->HitTest(tree->LabelRect(Item(quick_)).center(), nullptr), Tree::Hit::Label);
    EXPECT_EQ(tree->HitTest(QPoint(tree->viewport()->width() - 2, tree->LabelRect(Item(quick_)).center().y()), nullptr),
              Tree::Hit::Nowhere);

    ClickIcon(Item(quick_));
    EXPECT_EQ(State(quick_), Tree::kUnticked);
    ClickIcon(Item(long_));
    EXPECT_EQ(State(long_), Tree::kTicked);
    // Unattended: the interactive test is grey; clicks do nothing.
    ClickIcon(Item(asks_));
    ClickLabel(Item(asks_));
    EXPECT_EQ(State(asks_), Tree::kUnavailable);
    EXPECT_NE(tree->currentItem(), Item(asks_));
    // A label click selects; no tick changes.
    ClickLabel(Item(long_));
    EXPECT_EQ(tree->currentItem(), Item(long_));
    EXPECT_EQ(State(long_), Tree::kTicked);
    EXPECT_EQ(page_->GetParameterScroller()->ShownRecord(), long_);

    EXPECT_EQ(page_->MarkSelectedTests(), 1);
    EXPECT_EQ(Marked(), std::to_string(long_));
    // Check All ticks the grey test too, but it is not marked.
    page_->SelectAllTests();
    EXPECT_EQ(State(quick_), Tree::kTicked);
    EXPECT_EQ(State(asks_), Tree::kUnavailable);
    EXPECT_EQ(page_->MarkSelectedTests(), 2);
    EXPECT_EQ(Marked(), std::to_string(quick_) + std::to_string(long_));
    page_->UnselectAllTests();
    EXPECT_EQ(State(long_), Tree::kUnticked);

    // The heading's icon collapses, then expands, its whole subtree.
    QTreeWidgetItem* heading = tree->topLevelItem(0);
    ASSERT_GT(heading->childCount(), 0);
    QTreeWidgetItem* deviceNode = heading->child(0);
    ClickIcon(heading);
    EXPECT_FALSE(heading->isExpanded());
    EXPECT_FALSE(deviceNode->isExpanded());
    ClickIcon(heading);
    EXPECT_TRUE(heading->isExpanded());
    EXPECT_TRUE(deviceNode->isExpanded());

    // Custom, then interactive: Check All and Uncheck All by the type rule,
    // the interactive test available.
    QTest::mouseClick(page_->TypeButton(kTestTypeCustom), Qt::LeftButton);
    EXPECT_EQ(model_->GetTestType(), kTestTypeCustom);
    EXPECT_TRUE(page_->Button(ZVXTestTabItem::kCheckAll)->isEnabled());
    QTest::mouseClick(page_->ModeButton(0), Qt::LeftButton);
    EXPECT_EQ(model_->GetTestMode(), kTestModeInteractive);
    EXPECT_EQ(State(asks_), Tree::kUnticked);
    QTest::mouseClick(page_->Button(ZVXTestTabItem::kCheckAll), Qt::LeftButton);
    EXPECT_EQ(page_->MarkSelectedTests(), 3);
    // While testing the choices are disabled; the tree is not.
    page_->DisableControls();
    EXPECT_FALSE(page_->TypeButton(0)->isEnabled());
    EXPECT_FALSE(page_->Button(ZVXTestTabItem::kCheckAll)->isEnabled());
    EXPECT_FALSE(page_->LoopsEdit()->isEnabled());
    EXPECT_TRUE(tree->isEnabled());
    page_->EnableControls();
    EXPECT_TRUE(page_->Button(ZVXTestTabItem::kBeginTesting)->isEnabled());
    EXPECT_TRUE(page_->Button(ZVXTestTabItem::kCheckAll)->isEnabled());
}

// Factory levels: Space toggles the selected test, Right moves into the
// parameter panel, Expand/Collapse walks the whole tree; Tab from the first
// parameter control goes to Begin Testing.
TEST_F(TestPage, FactoryKeysAndExpandButton) {
    BlockWriter w(256);
    w.put(spin(AddMsgEx("Count"), 1, 9, 3, 9, 10));
    const std::vector<uint8_t> block = w.finish();
    MakeArea(block, 0, 256);
    const int32_t params = Add("Params", 1, 1, 0, area_, 0);
    SetUserLevelEx("VSLDIAG.EXE", ZVX_UL_FACTORY_LINE);
    Open();
    QApplication::setActiveWindow(tabs_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(tabs_));
    Tree* tree = page_->GetTreeView();
    tree->setFocus();
    tree->setCurrentItem(Item(params));
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(State(params), Tree::kUnticked);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(State(params), Tree::kTicked);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(State(params), Tree::kUnticked);
    QTest::keyClick(tree, Qt::Key_Right);
    auto* spinEntry = dynamic_cast<SpinButtonEntry*>(Shown()->Entry(0));
    ASSERT_NE(spinEntry, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), spinEntry->Edit());
    QTest::keyClick(spinEntry->Edit(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page_->Button(ZVXTestTabItem::kBeginTesting));
    // Tab in the scroller itself: its first control.
    page_->GetParameterScroller()->setFocus();
    QTest::keyClick(page_->GetParameterScroller(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), spinEntry->Edit());

    ZVXButton* expand = page_->Button(ZVXTestTabItem::kExpand);
    ASSERT_NE(expand, nullptr);
    tree->ExpandAll(false);
    const bool expands = expand->text() == "Expand";
    QTest::mouseClick(expand, Qt::LeftButton);
    EXPECT_EQ(tree->topLevelItem(0)->isExpanded(), expands);
    EXPECT_EQ(expand->text().toStdString(), expands ? "Collapse" : "Expand");
    QTest::mouseClick(expand, Qt::LeftButton);
    EXPECT_EQ(tree->topLevelItem(0)->isExpanded(), !expands);
    EXPECT_EQ(expand->text().toStdString(), expands ? "Expand" : "Collapse");
}

// A block of every kind: controls, refusals while typing, and after the
// marks exactly the current-value bytes change; a record too short for its
// header ends both the panel's walk and the type reset.
TEST_F(TestPage, ParameterBlockShowsControlsRefusesBadValuesAndWritesBackExactly) {
    BlockWriter w(512);
    w.put(spin(AddMsgEx("Repeats"), 1, 100, 5, 20, 10));
    const size_t spinA = sizeof(ParameterBlockHeader);
    const size_t spinB = w.at();
    w.put(spin(AddMsgEx("Address"), 0, -1, 0x1234ABCD, 0x10, 16));
    w.put(container(ParameterRecordKind::ComboBox, AddMsgEx("Speed"), 3));
    const size_t items = w.at();
    w.put(selection(ParameterRecordKind::ItemText, AddMsgEx("One"), 0, 0, 0));
    w.put(selection(ParameterRecordKind::ItemText, AddMsgEx("Two"), 1, 1, 0));
    w.put(selection(ParameterRecordKind::ItemText, AddMsgEx("Three"), 0, 0, 1));
    const size_t check = w.at();
    w.put(selection(ParameterRecordKind::CheckBox, AddMsgEx("Verify"), 0, 0, 1));
    const size_t edit = w.at();
    EditTextParameterRecord e{};
    e.header = header(ParameterRecordKind::EditText, sizeof e + 5);
    e.titleId = AddMsgEx("Name");
    e.textPointer = 0xDEADBEEF;  // never followed
    e.textLength = 4;
    w.put_raw(&e, sizeof e, true);
    w.put_raw("abcd", 5, false);
    // Hidden from an auditor: the group box and its members.
    w.put(container(ParameterRecordKind::GroupBox, AddMsgEx("Lines"), 2, ZVX_UL_FACTORY_LINE));
    w.put(selection(ParameterRecordKind::RadioButton, AddMsgEx("A"), 1, 1, 1, ZVX_UL_FACTORY_LINE));
    w.put(selection(ParameterRecordKind::RadioButton, AddMsgEx("B"), 0, 0, 0, ZVX_UL_FACTORY_LINE));
    StaticTextParameterRecord st{};
    st.header = header(ParameterRecordKind::StaticText, sizeof st);
    w.put(st);
    w.put(selection(ParameterRecordKind::RadioButton, AddMsgEx("Alone"), 0, 0, 0));
    // Too short for a record header; behind it something that looks like a
    // check box whose long value differs from its current one.
    const ParameterRecordHeader shortRecord = header(ParameterRecordKind::CheckBox, 10);
    w.put_raw(&shortRecord, 10, true);
    const size_t decoy = w.at();
    w.put(selection(ParameterRecordKind::CheckBox, AddMsgEx("Decoy"), 0, 0, 1));
    const std::vector<uint8_t> block = w.finish();
    constexpr uint32_t kOffset = 64;
    MakeArea(block, kOffset, 1024);
    const int32_t params = Add("Params", 1, 1, 0, area_, kOffset);
    const plat::MemHandle gone = plat::mem_alloc(plat::kMemMoveable, 64);
    plat::mem_free(gone);
    ASSERT_EQ(plat::mem_lock(gone), nullptr);
    const int32_t stale = Add("Stale", 1, 1, 0, gone, 0);
    Open();
    const std::vector<uint8_t> before = AreaBytes();

    // A test without parameters, and one whose area cannot be locked: an
    // empty panel.
    for (const int32_t empty : {quick_, stale}) {
        page_->GetTreeView()->setCurrentItem(Item(empty));
        ASSERT_NE(Shown(), nullptr);
        EXPECT_EQ(Shown()->EntryCount(), 0);
        EXPECT_EQ(Shown()->height(), 50);
    }

    page_->GetTreeView()->setCurrentItem(Item(params));
    ParameterWindow* shown = Shown();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->EntryCount(), 8) << "the walk ends at the short record";
    EXPECT_EQ(shown->height(), 50 + 25 * 7) << "the hidden group box takes no room";
    ASSERT_NE(shown->Title(), nullptr);
    EXPECT_EQ(shown->Title()->text(), Item(params)->text(0));
    auto* a = dynamic_cast<SpinButtonEntry*>(shown->Entry(0));
    auto* b = dynamic_cast<SpinButtonEntry*>(shown->Entry(1));
    auto* combo = dynamic_cast<ComboBoxEntry*>(shown->Entry(2));
    auto* box = dynamic_cast<CheckBoxEntry*>(shown->Entry(3));
    auto* text = dynamic_cast<EditTextEntry*>(shown->Entry(4));
    ASSERT_TRUE(a && b && combo && box && text);
    EXPECT_EQ(shown->Entry(5)->FocusControl(), nullptr) << "hidden";
    EXPECT_EQ(shown->GetFirstControl(), a->Edit());
    std::vector<std::string> labels;
    for (QLabel* l : shown->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
    const auto has = [&](const char* t) { return std::find(labels.begin(), labels.end(), t) != labels.end(); };
    EXPECT_TRUE(has("Repeats") && has("Address") && has("Speed") && has("Verify") && has("Name"));
    EXPECT_TRUE(has("Parameter Type 0x8 not yet implemented"));
    EXPECT_TRUE(has("Parameter Type 0x4 not yet implemented"));
    EXPECT_FALSE(has("Lines"));

    ASSERT_NE(a->UpDown(), nullptr);
    EXPECT_EQ(a->Edit()->text().toStdString(), "5");
    EXPECT_EQ(b->UpDown(), nullptr);
    EXPECT_EQ(b->Edit()->text().toStdString(), "0x1234ABCD");
    ASSERT_EQ(combo->List()->count(), 3);
    EXPECT_EQ(combo->List()->currentIndex(), 1);
    EXPECT_EQ(combo->List()->itemText(2).toStdString(), "Three");
    EXPECT_FALSE(box->Box()->isChecked());
    EXPECT_EQ(text->Edit()->text().toStdString(), "abcd");

    // Refusals while typing.
    a->Edit()->clear();
    QTest::keyClicks(a->Edit(), "150");
    EXPECT_EQ(a->Edit()->text().toStdString(), "15") << "150 is above 100";
    QTest::keyClicks(a->Edit(), "x");
    EXPECT_EQ(a->Edit()->text().toStdString(), "15");
    a->Edit()->clear();
    QTest::keyClicks(a->Edit(), "0");
    EXPECT_EQ(a->Edit()->text().toStdString(), "0") << "the minimum is applied on write-back";
    b->Edit()->clear();
    QTest::keyClicks(b->Edit(), "0x1fg");
    EXPECT_EQ(b->Edit()->text().toStdString(), "0x1f");
    combo->List()->setCurrentIndex(2);
    QTest::keyClick(box->Box(), Qt::Key_Space);
    text->Edit()->clear();
    QTest::keyClicks(text->Edit(), "wxyzq");
    EXPECT_EQ(text->Edit()->text().toStdString(), "wxyz");

    page_->MarkSelectedTests();
    EXPECT_EQ(a->Edit()->text().toStdString(), "1") << "raised to the minimum and shown";
    EXPECT_EQ(b->Edit()->text().toStdString(), "0x1F");
    std::vector<uint8_t> expected = before;
    auto at = [&](size_t off) { return kOffset + off; };
    const int32_t one = 1, hex = 0x1F;
    std::memcpy(&expected[at(spinA + kSpinCurrentOffset)], &one, 4);
    std::memcpy(&expected[at(spinB + kSpinCurrentOffset)], &hex, 4);
    expected[at(items + kSelectionCurrentOffset)] = 0;
    expected[at(items + 27 + kSelectionCurrentOffset)] = 0;
    expected[at(items + 54 + kSelectionCurrentOffset)] = 1;
    expected[at(check + kSelectionCurrentOffset)] = 1;
    std::memcpy(&expected[at(edit + kEditTextOffset)], "wxyz", 5);  // the whole field, not cut
    const std::vector<uint8_t> after = AreaBytes();
    ASSERT_EQ(after.size(), expected.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], expected[i]) << "byte " << i;

    // The complete type takes the long values; the panel shows them again
    // without writing its controls back; the decoy is never reached.
    QTest::mouseClick(page_->TypeButton(kTestTypeComplete), Qt::LeftButton);
    const std::vector<uint8_t> complete = AreaBytes();
    int32_t value = 0;
    std::memcpy(&value, &complete[at(spinA + kSpinCurrentOffset)], 4);
    EXPECT_EQ(value, 20);
    EXPECT_EQ(complete[at(check + kSelectionCurrentOffset)], 1);
    EXPECT_EQ(complete[at(decoy + kSelectionCurrentOffset)], 0) << "a short record ends the reset";
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(dynamic_cast<SpinButtonEntry*>(Shown()->Entry(0))->Edit()->text().toStdString(), "20");
    // Moving the selection off writes back; nothing outside the block moves.
    page_->GetTreeView()->setCurrentItem(Item(quick_));
    const std::vector<uint8_t> last = AreaBytes();
    for (size_t i = 0; i < last.size(); ++i)
        if (i < kOffset || i >= kOffset + block.size()) {
            EXPECT_EQ(last[i], 0xEE) << "byte " << i;
        }
}

// An edit field shows its whole text from the start: the ping test's
// address, blank included, reads as it is, not by its last characters.
TEST_F(TestPage, AnEditFieldShowsItsWholeTextFromTheStart) {
    const std::string address = "127.000.000.001 ";
    BlockWriter w(128);
    EditTextParameterRecord e{};
    e.header = header(ParameterRecordKind::EditText, sizeof e + address.size() + 1);
    e.titleId = AddMsgEx("IP Address");
    e.textLength = static_cast<int32_t>(address.size());
    w.put_raw(&e, sizeof e, true);
    w.put_raw(address.c_str(), address.size() + 1, false);
    MakeArea(w.finish(), 0, 128);
    const int32_t ping = Add("Ping", 1, 1, 0, area_, 0);
    Open();
    page_->GetTreeView()->setCurrentItem(Item(ping));
    ASSERT_NE(Shown(), nullptr);
    auto* text = dynamic_cast<EditTextEntry*>(Shown()->Entry(0));
    ASSERT_NE(text, nullptr);
    QLineEdit* edit = text->Edit();
    EXPECT_EQ(edit->text().toStdString(), address);
    EXPECT_EQ(edit->cursorPosition(), 0);
    // From the first character to the last without scrolling the view.
    const int start = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    edit->end(false);
    EXPECT_GE(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() - start, QFontMetrics(edit->font()).horizontalAdvance(edit->text()) - 1);
}

// A block at the very end of its area whose last record claims more bytes
// than are left: the records inside are shown and written, the cut one is
// neither read nor written, and neither is the type reset.
TEST_F(TestPage, ARecordCutByTheAreaEndIsLeftAlone) {
    BlockWriter w(256);
    w.put(container(ParameterRecordKind::GroupBox, AddMsgEx("Lines"), 2));
    const size_t radios = w.at();
    w.put(selection(ParameterRecordKind::RadioButton, AddMsgEx("A"), 0, 0, 1));
    w.put(selection(ParameterRecordKind::RadioButton, AddMsgEx("B"), 1, 1, 0));
    const size_t cut = w.at();
    w.put(spin(AddMsgEx("Count"), 1, 9, 3, 9, 10));
    std::vector<uint8_t> block = w.finish();
    block.resize(cut + 30);  // the spin button's last 22 bytes are missing
    constexpr uint32_t kOffset = 100;
    MakeArea(block, kOffset, kOffset + block.size());
    const int32_t params = Add("Params", 1, 1, 0, area_, kOffset);
    Open();
    page_->GetTreeView()->setCurrentItem(Item(params));
    ParameterWindow* shown = Shown();
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->EntryCount(), 1);
    EXPECT_EQ(shown->height(), 75);
    auto* group = dynamic_cast<GroupBoxEntry*>(shown->Entry(0));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->List()->count(), 2);
    EXPECT_EQ(group->List()->currentIndex(), 1);
    EXPECT_EQ(group->List()->itemText(0).toStdString(), "A");
    group->List()->setCurrentIndex(0);
    const std::vector<uint8_t> before = AreaBytes();
    page_->MarkSelectedTests();
    std::vector<uint8_t> expected = before;
    expected[kOffset + radios + kSelectionCurrentOffset] = 1;
    expected[kOffset + radios + 27 + kSelectionCurrentOffset] = 0;
    EXPECT_EQ(AreaBytes(), expected);
    // Complete: the radio buttons take their long values; the cut spin
    // button keeps its bytes.
    QTest::mouseClick(page_->TypeButton(kTestTypeComplete), Qt::LeftButton);
    const std::vector<uint8_t> complete = AreaBytes();
    EXPECT_EQ(complete[kOffset + radios + kSelectionCurrentOffset], 1);
    EXPECT_EQ(complete[kOffset + radios + 27 + kSelectionCurrentOffset], 0);
    EXPECT_TRUE(std::equal(complete.begin() + kOffset + cut, complete.end(), before.begin() + kOffset + cut));

    // The scroller's steps, clamped to its range; a heading closes the panel.
    TScrollControlWindow* scroller = page_->GetParameterScroller();
    scroller->ScrollBy(TScrollControlWindow::Scroll::LineDown);
    EXPECT_EQ(scroller->Position(), 10);
    scroller->ScrollBy(TScrollControlWindow::Scroll::PageDown);
    EXPECT_EQ(scroller->Position(), 60);
    EXPECT_EQ(Shown()->y(), -60);
    scroller->ScrollBy(TScrollControlWindow::Scroll::Thumb, 5000);
    EXPECT_EQ(scroller->Position(), Shown()->height());
    scroller->ScrollBy(TScrollControlWindow::Scroll::Top);
    EXPECT_EQ(scroller->Position(), 0);
    page_->GetTreeView()->setCurrentItem(page_->GetTreeView()->topLevelItem(0));
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_EQ(scroller->ShownRecord(), -1);
}

// Rows deeper than the tree's levels (or below a missing parent) hang under
// the deepest parent there is.
TEST_F(TestPage, TheTreeKeepsToItsLevels) {
    Open();
    const int32_t count = model_->RowCount();
    ASSERT_LT(count + 25, ZVX_ENG_OUTLINE_ROWS);
    for (int32_t d = 0; d < 25; ++d) {
        TestOutlineRow& row = model_->Row(count + d);
        std::snprintf(row.Text, sizeof row.Text, "Level %d", d);
        row.Depth = d == 24 ? 40 : d;
    }
    // The engine's count is the model's; grow it for the added rows.
    const_cast<TestOutlineTree&>(model_->Outline()).Count = count + 25;
    page_->GetTreeView()->SetOutline(model_.get());
    int32_t deepest = 0;
    for (QTreeWidgetItemIterator it(page_->GetTreeView()); *it; ++it) {
        int32_t level = 0;
        for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++level;
        deepest = std::max(deepest, level + 1);
    }
    EXPECT_EQ(deepest, Tree::kLevels);
    EXPECT_NE(page_->GetTreeView()->ItemOfRow(count + 24), nullptr);
}

TEST(SpinValues, BoundsParsingAndDisplay) {
    struct Case {
        const char* text;
        int32_t base, minimum, maximum;
        bool parsed;
        int32_t value;
    };
    const Case cases[] = {
        {"0", 10, 1, 100, true, 1},           {"150", 10, 1, 100, true, 100},
        {"-5", 10, -10, 10, true, -5},        {"-50", 10, -10, 10, true, -10},
        {"4000000000", 10, 0, -1, true, static_cast<int32_t>(4000000000u)},
        {"0xFFFFFFFF", 16, 0, -1, true, -1},  {"1f", 16, 0, 0x10, true, 0x10},
        {"", 10, 1, 100, false, 0},           {"0x", 16, 0, -1, false, 0},
        {"12a", 10, 0, 100, false, 0},        {"99999999999", 10, 0, 100, true, 100},
        {"0x10", 8, 0, 100, true, 16},  // every base but 10 is hexadecimal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t v = 0;
        EXPECT_EQ(ParseSpinValue(c.text, c.base, c.minimum, c.maximum, &v), c.parsed);
        if (c.parsed) {
            EXPECT_EQ(v, c.value);
        }
    }
    EXPECT_EQ(SpinText(-5, 10, -10, 10), "-5");
    EXPECT_EQ(SpinText(-1, 10, 0, -1), "4294967295");
    EXPECT_EQ(SpinText(255, 16, 0, -1), "0xFF");
    int pos = 0;
    QString typed = "4294967295";
    EXPECT_EQ(TDecimalValidator(0, -1, false).validate(typed, pos), QValidator::Acceptable);
    typed = "4294967296";
    EXPECT_EQ(TDecimalValidator(0, -1, false).validate(typed, pos), QValidator::Invalid);
    typed = "-3";
    EXPECT_EQ(TDecimalValidator(0, -1, false).validate(typed, pos), QValidator::Invalid);
    EXPECT_EQ(TDecimalValidator(-10, 10, true).validate(typed, pos), QValidator::Acceptable);
    typed = "0X";
    EXPECT_EQ(THexValidator(0, 255, false).validate(typed, pos), QValidator::Intermediate);
    typed = "0x100";
    EXPECT_EQ(THexValidator(0, 255, false).validate(typed, pos), QValidator::Invalid);
}

// The application's window with the sample module: the page's ticks and a
// parameter typed in the panel are what the run uses.
class TestPageRun : public uitest::SampleWindowTest {
protected:
    void Start() {
        ASSERT_NO_FATAL_FAILURE(StartWindow());
        ASSERT_NE(host_->TestPage(), nullptr);
    }
    QTreeWidgetItem* Item(const std::string& text) const {
        for (QTreeWidgetItemIterator it(host_->TestPage()->GetTreeView()); *it; ++it)
            if ((*it)->text(0).toStdString().rfind(text, 0) == 0 &&
                Tree::StateOf(*it) != Tree::kHeading)
                return *it;
        return nullptr;
    }
    int32_t Runs(int32_t record) const {
        const ZVXLogTabItem* log = host_->LogPage();
        for (int32_t r = 0; r < log->Rows(); ++r)
            if (log->RowRecord(r) == record) return log->List()->topLevelItem(r)->text(1).toInt();
        return -1;
    }
};

TEST_F(TestPageRun, TheRunUsesTheTicksAndValuesOfThePage) {
    Start();
    ZVXTestTabItem* page = host_->TestPage();
    EXPECT_EQ(host_->Client()->GetTestTab(), page);
    Tree* tree = page->GetTreeView();
    tree->ExpandAll(true);
    host_->SelectPage(fe::CM_TAB_TEST);
    // The sample module's two ports each have a quick check; the first also
    // the estimate test with its repeat count.
    std::vector<QTreeWidgetItem*> quick;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0).startsWith("Quick Check")) quick.push_back(*it);
    ASSERT_EQ(quick.size(), 2u);
    QTreeWidgetItem* estimate = Item("Estimate");
    ASSERT_NE(estimate, nullptr);
    EXPECT_EQ(Tree::StateOf(quick[1]), Tree::kTicked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateIconRect(quick[1]).center());
    EXPECT_EQ(Tree::StateOf(quick[1]), Tree::kUnticked);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->LabelRect(estimate).center());
    ParameterWindow* shown = page->GetParameterScroller()->Shown();
    ASSERT_NE(shown, nullptr);
    auto* repeats = dynamic_cast<SpinButtonEntry*>(shown->Entry(0));
    ASSERT_NE(repeats, nullptr);
    EXPECT_EQ(repeats->Edit()->text().toStdString(), "5");
    repeats->Edit()->clear();
    QTest::keyClicks(repeats->Edit(), "99");
    EXPECT_EQ(repeats->Edit()->text().toStdString(), "9") << "the repeat count is at most 50";
    repeats->Edit()->clear();
    QTest::keyClicks(repeats->Edit(), "7");

    const std::string path = std::string(VSL_UI_PICTURE_DIR) + "/test_page.png";
    EXPECT_TRUE(host_->Frame()->grab().save(QString::fromStdString(path)));
    std::printf("the Test page: %s\n", path.c_str());

    // Begin Testing posts the main window's command; the run is over when
    // the queue has been pumped.
    QTest::mouseClick(page->Button(ZVXTestTabItem::kBeginTesting), Qt::LeftButton);
    PumpWindowMessages();
    ASSERT_NE(session_.dispatcher, nullptr);
    EXPECT_EQ(session_.dispatcher->GetRecordCount(), 2) << "the unticked quick check is not in the run";
    const auto record = [](QTreeWidgetItem* item) { return item->data(0, Qt::UserRole + 2).toInt(); };
    EXPECT_EQ(GetNumberOfTimesTestWasRunEx(record(quick[0])), 1);
    EXPECT_EQ(GetNumberOfTimesTestWasRunEx(record(quick[1])), 0);
    EXPECT_EQ(GetNumberOfTimesTestWasRunEx(record(estimate)), 1);
    EXPECT_EQ(Runs(record(estimate)), 1);
    // The value typed is the estimate test's current value.
    uint32_t handle = 0, offset = 0;
    GetTestParamHandleFromRecordEx(record(estimate), &handle, &offset);
    ASSERT_NE(handle, 0u);
    auto* area = static_cast<uint8_t*>(plat::mem_lock(handle));
    ASSERT_NE(area, nullptr);
    int32_t value = 0;
    std::memcpy(&value, area + offset + sizeof(ParameterBlockHeader) + kSpinCurrentOffset, 4);
    plat::mem_unlock(handle);
    EXPECT_EQ(value, 7);
}

}  // namespace
