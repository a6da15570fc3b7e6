// The Test page: test type and mode, the tree of tests with their own state
// images, Check All and Uncheck All, the loops box and stop-on-error, and the
// parameter panel beside the tree. The choices live in the core's Test page
// model, so a run reads the marks made here.
#pragma once
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "mdi_client.h"
#include "param_panel.h"
#include "plain_windows.h"
#include "tab_item.h"
#include "tests_page_model.h"

namespace geom {

// Where the Test page's controls go, from the measured texts of the system
// font. Positions are in the page panel's client area; the radio buttons'
// are in their group box.
struct TestPageMeasures {
    int32_t panelWidth = 0, panelHeight = 0;
    int32_t captionHeight = 0;                     // of the type and mode captions
    int32_t typeTitleWidth = 0, widestTypeCaption = 0;
    int32_t modeTitleWidth = 0, widestModeCaption = 0;
    int32_t stopWidth = 0, loopsLabelWidth = 0, labelHeight = 0;
    int32_t zeroWidth = 0, digitsHeight = 0;
    int32_t widestButtonCaption = 0;
    int32_t buttons = 3;
};
struct TestPageLayout {
    int32_t rowHeight = 0, headerHeight = 0;
    UiRect border, typeBox, modeBox, stop, loopsLabel, loops, pane;
    std::array<UiRect, 3> typeButtons;
    std::array<UiRect, 2> modeButtons;
    std::array<UiRect, 4> buttons;  // Begin Testing, Check All, Uncheck All, Expand
};
TestPageLayout TestPageGeometry(const TestPageMeasures& m);

}  // namespace geom

// The tree of the Test page. The item data of every item is its row in the
// outline; its state image (1 heading or not launchable, 2 not ticked,
// 3 ticked, 4 not available) is kept beside it.
class TTestTreeViewWindow : public QTreeWidget {
public:
    static constexpr int32_t kId = 24348;
    static constexpr int32_t kLevels = 19;  // below the root
    enum State : int32_t { kHeading = 1, kUnticked = 2, kTicked = 3, kUnavailable = 4 };
    enum class Hit { Nowhere, StateIcon, Label };

    TTestTreeViewWindow(QWidget* parent, bool factoryUser);
    // Builds the items from the model's outline. `live` answers the model
    // in use; the tree leaves its rows alone once that is another.
    void SetOutline(ZVXTestPageModel* model, std::function<ZVXTestPageModel*()> live = {});
    void SetChanged();
    void RefreshStates();
    void ExpandAll(bool expand);
    void ToggleNode(QTreeWidgetItem* item);
    // Where the focus goes on Right from a test node.
    void SetParameterFocus(std::function<void()> focus) { toParameters_ = std::move(focus); }

    Hit HitTest(const QPoint& point, QTreeWidgetItem** item) const;
    QRect StateIconRect(QTreeWidgetItem* item) const;
    QRect LabelRect(QTreeWidgetItem* item) const;
    static int32_t StateOf(const QTreeWidgetItem* item);
    static int32_t RowOf(const QTreeWidgetItem* item);
    // The item of an outline row, or null.
    QTreeWidgetItem* ItemOfRow(int32_t row) const;
    const QPixmap& StateImage(int32_t index) const { return images_[static_cast<size_t>(index)]; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Depth first over the subtree below `start`, children before their
    // node; an item without text is passed over with its subtree.
    void walk(QTreeWidgetItem* start, const std::function<void(QTreeWidgetItem*)>& apply);
    void set_state(QTreeWidgetItem* item, int32_t state);
    // False when the click is to be ignored; true when it was handled.
    bool click(QMouseEvent* e);
    // The view's style option of an item's cell, icon and text; false for an
    // item not in the view.
    bool item_option(QTreeWidgetItem* item, QStyleOptionViewItem* option) const;

    ZVXTestPageModel* model() const { return model_ && (!live_ || live_() == model_) ? model_ : nullptr; }

    ZVXTestPageModel* model_ = nullptr;
    std::function<ZVXTestPageModel*()> live_;
    bool factory_;
    bool repaint_ = false;
    std::array<QPixmap, 5> images_;
    std::function<void()> toParameters_;
};

// The splitter holding the tree on the left and the parameter scroller on
// the right.
class TPaneTreeWindow : public QSplitter {
public:
    TPaneTreeWindow(QWidget* parent, bool factoryUser);
    void SetTreeView(TTestTreeViewWindow* tree);
    void SetScroller(TScrollControlWindow* scroller) { scroller_ = scroller; }
    void SetBeginFocus(std::function<void()> focus) { toBegin_ = std::move(focus); }
    // The selection moved to the row's item (null: none).
    void SelectionChanged(QTreeWidgetItem* item);

protected:
    void focusInEvent(QFocusEvent* e) override;

private:
    bool factory_;
    TTestTreeViewWindow* tree_ = nullptr;
    TScrollControlWindow* scroller_ = nullptr;
    std::function<void()> toBegin_;
};

class ZVXTestTabItem : public ZVXTabItem {
public:
    static constexpr int32_t kBeginTesting = 4006, kCheckAll = 4007, kUncheckAll = 4008, kExpand = 4019;
    static constexpr int32_t kTypeBox = 4009, kQuick = 4010, kComplete = 4011, kCustom = 4012;
    static constexpr int32_t kModeBox = 4013, kInteractive = 4014, kUnattended = 4015;
    static constexpr int32_t kLoops = 4016, kStopOnError = 4018, kLoopsUpDown = 4020;

    // `mainWindow` takes Begin Testing's command; `japanese`: the front end
    // runs in Japanese.
    ZVXTestTabItem(ZVXTabControl* tabControl, plat::Window mainWindow, bool japanese);
    ~ZVXTestTabItem() override;

    // The model of the page, once the modules have identified; asked each
    // time, so a model that went away is never reached.
    void Bind(std::function<ZVXTestPageModel*()> model);
    ZVXTestPageModel* Model() const { return model_ ? model_() : nullptr; }

    int32_t GetTestType() const;
    void SetTestType(int32_t type);
    int32_t GetTestMode() const;
    void SetTestMode(int32_t mode);
    bool IsStopOnError() const;
    int32_t GetPassCount() const;
    int32_t MarkSelectedTests();
    void SelectAllTests();
    void UnselectAllTests();
    void DisableControls();
    void EnableControls();
    void SetFocus();
    void Activate() override { SetFocus(); }
    TTestTreeViewWindow* GetTreeView() const { return tree_; }
    TScrollControlWindow* GetParameterScroller() const { return scroller_; }
    void TestTypeClicked();
    void TestModeClicked();
    void ToggleExpandAll();

    ZVXTestTabMessageWindow* Panel() const { return panel_; }
    TPaneTreeWindow* Pane() const { return pane_; }
    QRadioButton* TypeButton(int32_t type) const { return typeButtons_[static_cast<size_t>(type)]; }
    // 0 interactive, 1 unattended, in the order of their ids.
    QRadioButton* ModeButton(int32_t index) const { return modeButtons_[static_cast<size_t>(index)]; }
    QCheckBox* StopOnErrorBox() const { return stop_; }
    QLineEdit* LoopsEdit() const { return loops_; }
    ZVXUpDown* LoopsUpDown() const { return loopsUpDown_; }
    ZVXButton* Button(int32_t id) const;
    const geom::TestPageLayout& Layout() const { return layout_; }

private:
    void Command(int32_t id);
    // Shows the model's choices, ticks and the controls' state.
    void Sync();

    std::function<ZVXTestPageModel*()> model_;
    bool factory_;
    bool syncing_ = false;
    geom::TestPageLayout layout_;
    ZVXTestTabMessageWindow* panel_;
    QGroupBox* typeBox_;
    QGroupBox* modeBox_;
    std::array<QRadioButton*, 3> typeButtons_{};
    std::array<QRadioButton*, 2> modeButtons_{};
    QCheckBox* stop_;
    QLabel* loopsLabel_;
    QLineEdit* loops_;
    ZVXUpDown* loopsUpDown_;
    TPaneTreeWindow* pane_;
    TTestTreeViewWindow* tree_;
    TScrollControlWindow* scroller_;
    ZVXButton* begin_;
    ZVXButton* checkAll_;
    ZVXButton* uncheckAll_;
    ZVXButton* expand_ = nullptr;
};
