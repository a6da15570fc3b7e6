/*
 * Builds the page on which tests are chosen and started: option boxes and a loop counter on top, a
 * splitter with the test outline and a parameter panel in the middle, a row of buttons below. The
 * choices live in a ZVXTestPageModel; widget signals write into it, and its changed hook calls
 * Sync, which copies its values back to the widgets with syncing_ set so that they do not echo.
 * Selecting a tree row passes its record number through the pane to the parameter panel. Bind must
 * attach a model before the options have any effect, and the destructor cuts all these callbacks
 * because the widgets outlive the page object.
 */
#include "tests_page.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zvx_util.h"

namespace {

constexpr const char* kSource = "VSLDIAG.EXE";
constexpr int kRowRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kRecordRole = Qt::UserRole + 2;  // the engine record of a launchable row, else -1
constexpr int32_t kLoopsChars = 10;  // read of the loops box

constexpr const char* kTypeTitle = "Type of Test";
// The order is the test type itself: Sync uses the model's type 0 to 2 as an index into the
// buttons, and TestTypeClicked takes the index back as the type.
constexpr const char* kTypeCaptions[] = {"Quick Test", "Complete Test", "Custom Test"};
constexpr const char* kModeTitle = "Test Mode";
constexpr const char* kModeCaptions[] = {"Interactive Mode", "Unattended Mode"};  // ids 4014, 4015
constexpr const char* kStopCaption = "Stop on First Error";
constexpr const char* kLoopsCaption = "Number of Loops:";
constexpr const char* kButtonCaptions[] = {"Begin Testing", "Check All", "Uncheck All", "Expand"};
constexpr const char* kCollapse = "Collapse";

// Expand/Collapse: the next press expands.
bool gExpandNext = true;

// Either of the two factory levels is enough. The answer is taken once when the page is built, and
// decides on the fourth button and the tree's keyboard handling.
bool factory_user() { return (GetUserLevelEx(kSource) & (ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG)) != 0; }

// The loops box: -1 (until stopped) to 9999.
class LoopsValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // An empty box and a lone minus must pass as unfinished input, or the user could neither
        // clear the box nor begin typing -1.
        if (input.isEmpty() || input == "-") return Intermediate;
        bool ok = false;
        const int v = input.toInt(&ok);
        // toInt accepts a leading plus and surrounding blanks, so both are refused here by hand.
        if (!ok || input.startsWith('+') || input.contains(' ')) return Invalid;
        // Examples: "-1", "0" and "9999" are acceptable, while "-2" and "12000" are invalid, so
        // the keystroke that would produce them is refused.
        return v >= -1 && v <= 9999 ? Acceptable : Invalid;
    }
};

// The state images: 20 by 16, on a transparent field.
std::array<QPixmap, 5> state_images() {
    // The index of an image is the state value it stands for, since set_state picks
    // images_[state]. A state without a case below keeps a fully transparent image.
    std::array<QPixmap, 5> images;
    for (int i = 0; i < 5; ++i) {
        QPixmap p(20, 16);
        p.fill(Qt::transparent);
        QPainter g(&p);
        switch (i) {
        case TTestTreeViewWindow::kHeading:
            g.fillRect(7, 6, 5, 5, Qt::darkBlue);
            break;
        case TTestTreeViewWindow::kUnticked:
        case TTestTreeViewWindow::kTicked:
        case TTestTreeViewWindow::kUnavailable:
            g.fillRect(3, 1, 13, 13, i == TTestTreeViewWindow::kUnavailable ? QColor(192, 192, 192) : Qt::white);
            g.setPen(Qt::black);
            // drawRect with a one-pixel pen covers one pixel more than its size, so 12 by 12 here
            // outlines exactly the 13 by 13 field filled above.
            g.drawRect(3, 1, 12, 12);
            if (i == TTestTreeViewWindow::kTicked) {
                QPen pen(Qt::black, 2);
                g.setPen(pen);
                g.drawLine(6, 7, 8, 10);
                g.drawLine(8, 10, 13, 4);
            }
            break;
        default:
            break;
        }
        images[static_cast<size_t>(i)] = p;
    }
    return images;
}

}  // namespace

// --- geometry -------------------------------------------------------------------------

geom::TestPageLayout geom::TestPageGeometry(const TestPageMeasures& m) {
    TestPageLayout l;
    // Each box must hold its title with 15 pixels to spare and its widest caption with 50. With a
    // title of 90 and a caption of 100 the width is max(105, 150) = 150.
    const int32_t typeWidth = std::max(m.typeTitleWidth + 15, m.widestTypeCaption + 50);
    const int32_t modeWidth = std::max(m.modeTitleWidth + 15, m.widestModeCaption + 50);
    const int32_t r = m.captionHeight + 3;
    // Four rows are the title line and up to three radio buttons. With a caption height of 17, r
    // is 20 and the box is max(85, 56) = 85 high; the third button ends at 80, leaving 5 below it.
    const int32_t boxHeight = std::max(4 * r + 5, 3 * m.captionHeight + 5);
    l.rowHeight = r;
    l.typeBox = {15, 7, typeWidth, boxHeight};
    l.modeBox = {l.typeBox.right() + 15, 7, modeWidth, boxHeight};
    // These rectangles are relative to the group box, not to the panel, because the radio buttons
    // are children of the box.
    for (int32_t i = 0; i < 3; ++i) l.typeButtons[static_cast<size_t>(i)] = {15, r * (i + 1), typeWidth - 30, r};
    for (int32_t i = 0; i < 2; ++i) l.modeButtons[static_cast<size_t>(i)] = {15, r * (i + 1), modeWidth - 30, r};
    const int32_t editHeight = m.digitsHeight + 6;
    // The header is as high as its tallest column plus 15, so a box of 85 gives 100; the border
    // then starts at 2 and is 98 high.
    l.headerHeight = std::max({boxHeight, 2 * m.labelHeight + 5, 2 * m.digitsHeight + 5}) + 15;
    l.border = {0, 2, m.panelWidth, l.headerHeight - 2};
    const int32_t x = l.modeBox.right() + 15;
    // The check box lines up with the first radio button and the loops label with the third: the
    // box's y plus one or three rows.
    l.stop = {x, l.modeBox.y + r, m.stopWidth + 20, r};
    l.loopsLabel = {x, l.typeBox.y + 3 * r, m.loopsLabelWidth, m.labelHeight};
    // The edit starts 3 pixels above the label and is 6 higher than the digits, so the text of
    // both sits at about the same height.
    l.loops = {l.loopsLabel.right() + 15, l.loopsLabel.y - 3, 7 * m.zeroWidth, editHeight};
    // The 70 leaves room for the gap under the border and for the button row, which starts 50
    // above the panel's bottom. A panel 500 high with a border of 98 gets a pane of 332.
    l.pane = {l.border.x, l.border.bottom() + 5, l.border.width, m.panelHeight - l.border.height - 70};
    const int32_t width = std::max(140, m.widestButtonCaption + 15);
    // The row is centred with gaps of 20. Four buttons of 140 take 620, so in a panel 800 wide
    // they start at 90, 250, 410 and 570; three take 460 and start at 170.
    const int32_t total = m.buttons * width + (m.buttons - 1) * 20;
    for (int32_t i = 0; i < m.buttons && i < 4; ++i)
        l.buttons[static_cast<size_t>(i)] = {(m.panelWidth - total) / 2 + i * (width + 20), m.panelHeight - 50, width,
                                             40};
    return l;
}

// --- the tree -------------------------------------------------------------------------

TTestTreeViewWindow::TTestTreeViewWindow(QWidget* parent, bool factoryUser)
    : QTreeWidget(parent), factory_(factoryUser), images_(state_images()) {
    SetControlId(this, kId);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setItemsExpandable(true);
    // Double clicks go through click() like single presses, so Qt must not open or close a node on
    // its own as well.
    setExpandsOnDoubleClick(false);
    setIconSize(QSize(20, 16));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// The state is read back from the item's data, not from the model, so it is what the user sees. A
// null item gives 0, which lets keyPressEvent ask without a current item.
int32_t TTestTreeViewWindow::StateOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kStateRole).toInt() : 0;
}
int32_t TTestTreeViewWindow::RowOf(const QTreeWidgetItem* item) { return item ? item->data(0, kRowRole).toInt() : -1; }

// Keeps the stored state and the icon in step; changing one alone would make ToggleNode act on
// something other than what is drawn. The state must be a valid index into images_.
void TTestTreeViewWindow::set_state(QTreeWidgetItem* item, int32_t state) {
    item->setData(0, kStateRole, state);
    item->setIcon(0, QIcon(images_[static_cast<size_t>(state)]));
}

void TTestTreeViewWindow::SetOutline(ZVXTestPageModel* model, std::function<ZVXTestPageModel*()> live) {
    model_ = model;
    live_ = std::move(live);
    clear();
    // Without a model the tree simply stays empty.
    if (!model_) return;
    // parents[d] takes the rows of depth d; the root takes the headings.
    std::vector<QTreeWidgetItem*> parents{invisibleRootItem()};
    const int32_t count = model_->RowCount();
    for (int32_t i = 0; i < count; ++i) {
        const TestOutlineRow& row = model_->Row(i);
        int32_t depth = std::max(row.Depth, 0);
        // A row may be at most one level deeper than the row before it. If a depth 0 row is
        // followed by one of depth 2, parents has two entries, so the second row is logged and
        // placed at depth 1.
        if (depth >= static_cast<int32_t>(parents.size())) {
            const int32_t placed = static_cast<int32_t>(parents.size()) - 1;
            char line[96];
            std::snprintf(line, sizeof line, "Test tree: row %d of depth %d placed at depth %d", i, row.Depth, placed);
            LogMessageEx(line, kSource, -1);
            depth = placed;
        }
        auto* item = new QTreeWidgetItem(parents[static_cast<size_t>(depth)]);
        // The text is measured within its array, so a text that fills the array without a
        // terminator is not read past its end.
        item->setText(0, QString::fromUtf8(row.Text, static_cast<qsizetype>(strnlen(row.Text, sizeof row.Text))));
        // The row number is the only link from an item to the model; the other methods look the
        // row up again and check it against the current row count.
        item->setData(0, kRowRole, i);
        item->setData(0, kRecordRole, row.Launchable && row.RecordIndex >= 0 ? row.RecordIndex : -1);
        // Availability is not looked at yet; RefreshStates greys the unavailable rows, and Bind
        // gets there through Sync right after the outline is built.
        set_state(item, !row.Launchable ? kHeading : row.Ticked ? kTicked : kUnticked);
        // Forgets the parents of the branch just left, so after rows of depth 0, 1, 2 a new row of
        // depth 1 cannot leave the old depth 1 item as parent of what follows.
        parents.resize(static_cast<size_t>(depth) + 1);
        // Rows on the last level are not entered as parents, which keeps the tree at kLevels
        // levels; deeper rows fall into the correction above.
        if (depth + 1 < kLevels) parents.push_back(item);
    }
    viewport()->update();
}

// Searches the whole tree in order, collapsed branches included, and gives null for a row that has
// no item. The cast is needed because the iterator takes a non-const widget.
QTreeWidgetItem* TTestTreeViewWindow::ItemOfRow(int32_t row) const {
    QTreeWidgetItemIterator it(const_cast<TTestTreeViewWindow*>(this));
    for (; *it; ++it)
        if (RowOf(*it) == row) return *it;
    return nullptr;
}

// Visits children before their parent and the start item last; the invisible root is never handed
// to the callback. A child with an empty text is skipped together with everything under it.
void TTestTreeViewWindow::walk(QTreeWidgetItem* start, const std::function<void(QTreeWidgetItem*)>& apply) {
    for (int i = 0; i < start->childCount(); ++i) {
        QTreeWidgetItem* child = start->child(i);
        if (child->text(0).isEmpty()) continue;
        walk(child, apply);
    }
    if (start != invisibleRootItem()) apply(start);
}

void TTestTreeViewWindow::SetChanged() {
    // The flag makes the next paintEvent ask for one more paint after it.
    repaint_ = true;
    viewport()->update();
}

void TTestTreeViewWindow::RefreshStates() {
    ZVXTestPageModel* m = model();
    if (!m) return;
    walk(invisibleRootItem(), [this, m](QTreeWidgetItem* item) {
        const int32_t r = RowOf(item);
        if (r < 0 || r >= m->RowCount()) return;
        const TestOutlineRow& row = m->Row(r);
        // Headings keep the image SetOutline gave them, as they have no tick to show.
        if (!row.Launchable) return;
        // Being unavailable wins over the tick, so a ticked row that becomes unavailable is shown
        // grey, and its tick reappears when it is available again.
        set_state(item, !row.Available ? kUnavailable : row.Ticked ? kTicked : kUnticked);
    });
    viewport()->update();
}

void TTestTreeViewWindow::ExpandAll(bool expand) {
    walk(invisibleRootItem(), [expand](QTreeWidgetItem* item) { item->setExpanded(expand); });
}

// Called for a click on the state icon and for the space key. A tick is written straight into the
// model's row and the icon changed here at once; unavailable rows do nothing.
void TTestTreeViewWindow::ToggleNode(QTreeWidgetItem* item) {
    ZVXTestPageModel* m = model();
    if (!item || !m) return;
    const int32_t r = RowOf(item);
    if (r < 0 || r >= m->RowCount()) return;
    switch (StateOf(item)) {
    case kTicked:
        set_state(item, kUnticked);
        m->Row(r).Ticked = 0;
        break;
    case kUnticked:
        set_state(item, kTicked);
        m->Row(r).Ticked = 1;
        break;
    case kHeading: {
        // The whole branch follows the heading: the new direction is fixed before the walk, so
        // subheadings in mixed states all end up the same.
        const bool expand = !item->isExpanded();
        walk(item, [expand](QTreeWidgetItem* node) { node->setExpanded(expand); });
        break;
    }
    default:
        break;
    }
}

// Fills the option much as the view does for drawing, so that the style can tell where it puts the
// icon and the text. Gives false for an item that has no index in this tree.
bool TTestTreeViewWindow::item_option(QTreeWidgetItem* item, QStyleOptionViewItem* option) const {
    const QModelIndex index = indexFromItem(item);
    if (!index.isValid()) return false;
    initViewItemOption(option);
    option->rect = visualRect(index);
    option->index = index;
    // The style only reserves room for an icon and a text when these features are set; without
    // them the rectangles used for hit testing would not match the drawing.
    option->features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    option->icon = item->icon(0);
    option->decorationSize = iconSize();
    option->text = item->text(0);
    return true;
}

QRect TTestTreeViewWindow::StateIconRect(QTreeWidgetItem* item) const {
    QStyleOptionViewItem option;
    if (!item_option(item, &option)) return {};
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

QRect TTestTreeViewWindow::LabelRect(QTreeWidgetItem* item) const {
    QStyleOptionViewItem option;
    if (!item_option(item, &option)) return {};
    QRect text = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The label is as wide as its text.
    text.setWidth(std::min(text.width(), fontMetrics().horizontalAdvance(item->text(0)) + 6));
    return text;
}

// The item is reported even when the answer is Nowhere, as for the expand arrow or the blank space
// right of the label.
TTestTreeViewWindow::Hit TTestTreeViewWindow::HitTest(const QPoint& point, QTreeWidgetItem** item) const {
    QTreeWidgetItem* at = itemAt(point);
    if (item) *item = at;
    if (!at) return Hit::Nowhere;
    if (StateIconRect(at).contains(point)) return Hit::StateIcon;
    if (LabelRect(at).contains(point)) return Hit::Label;
    return Hit::Nowhere;
}

// True means the press is used up and Qt must not see it. False lets Qt go on, which is how a
// press on a label selects the row and one on the arrow opens the branch.
bool TTestTreeViewWindow::click(QMouseEvent* e) {
    ZVXTestPageModel* m = model();
    if (e->button() != Qt::LeftButton || !m) return false;
    QTreeWidgetItem* item = nullptr;
    const Hit hit = HitTest(e->position().toPoint(), &item);
    if (hit == Hit::Nowhere) return false;
    const int32_t r = RowOf(item);
    // A hit on the icon or label of an unavailable row is swallowed, so it can be neither ticked
    // nor selected by mouse.
    if (r >= 0 && r < m->RowCount() && !m->Row(r).Available) return true;
    if (hit == Hit::StateIcon) {
        // The press ends here, so ticking a test does not select it and the parameter panel keeps
        // what it shows.
        ToggleNode(item);
        return true;
    }
    return false;
}

void TTestTreeViewWindow::mousePressEvent(QMouseEvent* e) {
    if (click(e)) return e->accept();
    QTreeWidget::mousePressEvent(e);
}

void TTestTreeViewWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a fast pair arrives as a double click; treating it as a press makes two
    // quick clicks on an icon toggle twice.
    if (click(e)) return e->accept();
    QTreeWidget::mouseDoubleClickEvent(e);
}

void TTestTreeViewWindow::keyPressEvent(QKeyEvent* e) {
    if (factory_) {
        QTreeWidgetItem* item = currentItem();
        if (e->key() == Qt::Key_Space && item) {
            ToggleNode(item);
            return e->accept();
        }
        const int32_t state = StateOf(item);
        // On a test row the right arrow moves on to the parameters; on headings it falls through
        // to Qt, which expands them.
        if (e->key() == Qt::Key_Right && (state == kTicked || state == kUnticked)) {
            if (toParameters_) toParameters_();
            return e->accept();
        }
    }
    QTreeWidget::keyPressEvent(e);
}

void TTestTreeViewWindow::focusOutEvent(QFocusEvent* e) {
    QTreeWidget::focusOutEvent(e);
    viewport()->update();
}

void TTestTreeViewWindow::paintEvent(QPaintEvent* e) {
    if (repaint_) {
        // Cleared before the update is requested, otherwise each paint would ask for the next one
        // without end.
        repaint_ = false;
        viewport()->update();
    }
    QTreeWidget::paintEvent(e);
}

// --- the pane ---------------------------------------------------------------------------

TPaneTreeWindow::TPaneTreeWindow(QWidget* parent, bool factoryUser)
    : QSplitter(Qt::Horizontal, parent), factory_(factoryUser) {
    // At least 5 pixels even if the style reports a width of 0; a style width of 4 gives 20.
    setHandleWidth(5 * std::max(1, handleWidth()));
    setChildrenCollapsible(false);
    // Taken by a click only, so Tab still reaches the tree and the panel.
    setFocusPolicy(Qt::ClickFocus);
}

// The tree is connected before a scroller is set, which is why SelectionChanged has to cope with a
// null scroller_.
void TPaneTreeWindow::SetTreeView(TTestTreeViewWindow* tree) {
    tree_ = tree;
    QObject::connect(tree_, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem* now, QTreeWidgetItem*) { SelectionChanged(now); });
}

void TPaneTreeWindow::SelectionChanged(QTreeWidgetItem* item) {
    if (!scroller_) return;
    // Headings carry record -1 and a missing item gives an invalid value; both lead to the call
    // with -1 below.
    const QVariant record = item ? item->data(0, kRecordRole) : QVariant();
    if (record.isValid() && record.toInt() >= 0)
        return scroller_->ShowParameters(record.toInt(), item->text(0).toStdString());
    scroller_->ShowParameters(-1, "");
}

// The splitter does not keep the focus: a click on it hands it to the tree for factory users, and
// to the Begin Testing button for others.
void TPaneTreeWindow::focusInEvent(QFocusEvent* e) {
    QSplitter::focusInEvent(e);
    if (factory_ && tree_) return tree_->setFocus();
    if (toBegin_) toBegin_();
}

// --- the page ---------------------------------------------------------------------------

ZVXTestTabItem::ZVXTestTabItem(ZVXTabControl* tabControl, plat::Window mainWindow, bool japanese)
    : ZVXTabItem("Test", tabControl), factory_(factory_user()) {
    QWidget* page = PageWindow();
    panel_ = new ZVXTestTabMessageWindow(page, {0, 0, page->width(), page->height()}, mainWindow);

    const QFontMetrics fm(QApplication::font());
    auto width = [&fm](const char* text) { return fm.horizontalAdvance(QString::fromUtf8(text)); };
    geom::TestPageMeasures m;
    // The layout is worked out once, from the panel's size and the application font at this
    // moment; it is not repeated here on a later resize.
    m.panelWidth = panel_->width();
    m.panelHeight = panel_->height();
    m.captionHeight = fm.height();
    m.typeTitleWidth = width(kTypeTitle);
    m.modeTitleWidth = width(kModeTitle);
    for (const char* c : kTypeCaptions) m.widestTypeCaption = std::max(m.widestTypeCaption, width(c));
    for (const char* c : kModeCaptions) m.widestModeCaption = std::max(m.widestModeCaption, width(c));
    m.stopWidth = width(kStopCaption);
    m.loopsLabelWidth = width(kLoopsCaption);
    m.labelHeight = fm.height();
    m.zeroWidth = width("0");
    m.digitsHeight = fm.boundingRect(QStringLiteral("0123456789")).height();
    for (const char* c : kButtonCaptions) m.widestButtonCaption = std::max(m.widestButtonCaption, width(c));
    // The Expand button exists for factory users only.
    m.buttons = factory_ ? 4 : 3;
    layout_ = geom::TestPageGeometry(m);
    const geom::TestPageLayout& l = layout_;
    panel_->SetBorderRect(l.border);

    auto place = [](QWidget* w, const UiRect& r) { w->setGeometry(r.x, r.y, r.width, r.height); };
    // A titled box of radio buttons; choosing one is the box's command.
    auto choices = [&](const char* title, int32_t boxId, const UiRect& box, int32_t firstId, const auto& captions,
                       const auto& rects, auto& buttons) {
        auto* group = new QGroupBox(title, panel_);
        SetControlId(group, boxId);
        place(group, box);
        for (size_t i = 0; i < buttons.size(); ++i) {
            auto* b = new QRadioButton(captions[i], group);
            SetControlId(b, firstId + static_cast<int32_t>(i));
            place(b, rects[i]);
            QObject::connect(b, &QRadioButton::toggled, panel_, [this, boxId](bool on) {
                // A choice toggles two buttons, the old one off and the new one on; only the
                // latter sends the command. Changes made by Sync are not commands at all.
                if (on && !syncing_) panel_->ControlCommand(boxId);
            });
            buttons[i] = b;
        }
        return group;
    };
    typeBox_ = choices(kTypeTitle, kTypeBox, l.typeBox, kQuick, kTypeCaptions, l.typeButtons, typeButtons_);
    modeBox_ = choices(kModeTitle, kModeBox, l.modeBox, kInteractive, kModeCaptions, l.modeButtons, modeButtons_);
    stop_ = new QCheckBox(kStopCaption, panel_);
    SetControlId(stop_, kStopOnError);
    place(stop_, l.stop);
    QObject::connect(stop_, &QCheckBox::toggled, panel_, [this](bool on) {
        if (ZVXTestPageModel* model = Model(); model && !syncing_) model->SetStopOnError(on);
    });
    loopsLabel_ = new QLabel(kLoopsCaption, panel_);
    place(loopsLabel_, l.loopsLabel);
    loops_ = new QLineEdit(panel_);
    SetControlId(loops_, kLoops);
    place(loops_, l.loops);
    loops_->setMaxLength(5);
    loops_->setValidator(new LoopsValidator(loops_));
    // Set before the signal is connected, so this default is not taken for user input.
    loops_->setText("1");
    QObject::connect(loops_, &QLineEdit::textChanged, panel_, [this] {
        if (ZVXTestPageModel* model = Model(); model && !syncing_) model->SetPassCount(GetPassCount());
    });
    const int32_t arrow = panel_->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    loopsUpDown_ = new ZVXUpDown(panel_, loops_, 1, 9999, 10);
    SetControlId(loopsUpDown_, kLoopsUpDown);
    loopsUpDown_->setGeometry(l.loops.right(), l.loops.y, arrow, l.loops.height);

    pane_ = new TPaneTreeWindow(panel_, factory_);
    place(pane_, l.pane);
    tree_ = new TTestTreeViewWindow(pane_, factory_);
    pane_->addWidget(tree_);
    pane_->SetTreeView(tree_);
    scroller_ = new TScrollControlWindow(pane_, japanese);
    pane_->addWidget(scroller_);
    pane_->SetScroller(scroller_);
    // The second half takes the odd pixel: a width of 501 is split into 250 and 251.
    pane_->setSizes({l.pane.width / 2, l.pane.width - l.pane.width / 2});
    scroller_->SetBeginFocus([this] { SetFocus(); });
    pane_->SetBeginFocus([this] { SetFocus(); });
    tree_->SetParameterFocus([this] { scroller_->FocusFirstControl(); });

    // Starts as null pointers, so expand_ stays null when only three buttons are made.
    std::array<ZVXButton*, 4> made{};
    for (int32_t i = 0; i < m.buttons; ++i) {
        const UiRect& r = l.buttons[static_cast<size_t>(i)];
        // The first three ids must be consecutive, in the order of the captions; Expand has an id
        // of its own.
        const int32_t id = i == 3 ? kExpand : kBeginTesting + i;
        made[static_cast<size_t>(i)] =
            new ZVXButton(panel_, id, kButtonCaptions[i], r.x, r.y, r.width, r.height, i == 0);
        panel_->Bind(made[static_cast<size_t>(i)]);
    }
    begin_ = made[0];
    checkAll_ = made[1];
    uncheckAll_ = made[2];
    expand_ = made[3];
    panel_->SetCommandHandler([this](int32_t id) { Command(id); });
    // No model is bound yet, so this leaves the options enabled and both check buttons disabled.
    Sync();
    panel_->show();
}

// The page's windows go with the tab control, after this object: nothing
// of theirs may call back into it. What the panel shows is written back.
ZVXTestTabItem::~ZVXTestTabItem() {
    // Drops every connection from the tree, the one to the pane included, so that taking its items
    // down later does not reach the parameter panel as a selection.
    QObject::disconnect(tree_, nullptr, nullptr, nullptr);
    QObject::disconnect(stop_, nullptr, panel_, nullptr);
    QObject::disconnect(loops_, nullptr, panel_, nullptr);
    for (QRadioButton* b : typeButtons_) QObject::disconnect(b, nullptr, panel_, nullptr);
    for (QRadioButton* b : modeButtons_) QObject::disconnect(b, nullptr, panel_, nullptr);
    tree_->SetParameterFocus({});
    // Must come before the model is let go below.
    scroller_->CloseParameters();
    scroller_->SetBeginFocus({});
    pane_->SetBeginFocus({});
    panel_->SetCommandHandler({});
    if (ZVXTestPageModel* model = Model()) {
        // Both hooks hold this object's address, and the model may live longer than the page.
        model->changed = nullptr;
        model->writeBackParameters = nullptr;
    }
}

ZVXButton* ZVXTestTabItem::Button(int32_t id) const {
    switch (id) {
    case kBeginTesting: return begin_;
    case kCheckAll: return checkAll_;
    case kUncheckAll: return uncheckAll_;
    case kExpand: return expand_;
    default: return nullptr;
    }
}

// Takes a function, not a pointer, so the page asks for the model anew at each use. The order
// matters: the old model is released while Model() still finds it, and only then is the new one
// put in.
void ZVXTestTabItem::Bind(std::function<ZVXTestPageModel*()> model) {
    if (ZVXTestPageModel* old = Model()) {
        old->changed = nullptr;
        old->writeBackParameters = nullptr;
    }
    // Empties the panel before the switch, as its record number belongs to the old outline.
    scroller_->ShowParameters(-1, "");
    model_ = std::move(model);
    ZVXTestPageModel* m = Model();
    tree_->SetOutline(m, model_);
    // With no model the options go back to the state they had after construction.
    if (!m) return Sync();
    m->writeBackParameters = [this] { scroller_->WriteBackParameters(); };
    m->changed = [this] { Sync(); };
    // Setting the text and the check mark fires their signals, which would write the values just
    // read back into the model.
    syncing_ = true;
    loops_->setText(QString::number(m->GetPassCount()));
    stop_->setChecked(m->IsStopOnError());
    // Cleared before Sync, which sets and clears the same flag itself and therefore does not nest.
    syncing_ = false;
    Sync();
}

void ZVXTestTabItem::Sync() {
    ZVXTestPageModel* m = Model();
    syncing_ = true;
    if (m) {
        // An out-of-range type still selects a button: -3 shows the first and 7 the last.
        typeButtons_[static_cast<size_t>(std::clamp(m->GetTestType(), 0, 2))]->setChecked(true);
        // Any mode other than interactive is shown as unattended.
        modeButtons_[m->GetTestMode() == kTestModeInteractive ? 0 : 1]->setChecked(true);
        tree_->RefreshStates();
    }
    syncing_ = false;
    // The options stay usable without a model, but the two check buttons need one. The tree and
    // the parameter panel are not switched here.
    const bool enabled = !m || m->AreControlsEnabled();
    const std::initializer_list<QWidget*> choices{begin_, typeBox_, modeBox_, stop_, loopsLabel_, loops_, loopsUpDown_};
    for (QWidget* w : choices)
        w->setEnabled(enabled);
    const bool check = m && m->AreCheckButtonsEnabled();
    checkAll_->setEnabled(check);
    uncheckAll_->setEnabled(check);
}

// Receives button ids and the ids of the two option boxes. Other ids, Begin Testing among them,
// have no effect here.
void ZVXTestTabItem::Command(int32_t id) {
    switch (id) {
    case kCheckAll: return SelectAllTests();
    case kUncheckAll: return UnselectAllTests();
    case kExpand: return ToggleExpandAll();
    case kTypeBox: return TestTypeClicked();
    case kModeBox: return TestModeClicked();
    default: return;
    }
}

int32_t ZVXTestTabItem::GetTestType() const {
    ZVXTestPageModel* m = Model();
    return m ? m->GetTestType() : kTestTypeQuick;
}

void ZVXTestTabItem::SetTestType(int32_t type) {
    if (ZVXTestPageModel* m = Model()) m->SetTestType(type);
}

int32_t ZVXTestTabItem::GetTestMode() const {
    ZVXTestPageModel* m = Model();
    return m ? m->GetTestMode() : kTestModeUnattended;
}

void ZVXTestTabItem::SetTestMode(int32_t mode) {
    if (ZVXTestPageModel* m = Model()) m->SetTestMode(mode);
}

// Without a model the check box itself is the answer.
bool ZVXTestTabItem::IsStopOnError() const {
    ZVXTestPageModel* m = Model();
    return m ? m->IsStopOnError() : stop_->isChecked();
}

// Reads the box, not the model. Digits are read up to the first other character; an empty box or a
// lone minus gives 0, and -1 comes through as it is.
int32_t ZVXTestTabItem::GetPassCount() const {
    const std::string text = loops_->text().left(kLoopsChars).toStdString();
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

int32_t ZVXTestTabItem::MarkSelectedTests() {
    ZVXTestPageModel* m = Model();
    return m ? m->MarkSelectedTests() : 0;
}

void ZVXTestTabItem::SelectAllTests() {
    if (ZVXTestPageModel* m = Model()) m->SelectAllTests();
}

void ZVXTestTabItem::UnselectAllTests() {
    if (ZVXTestPageModel* m = Model()) m->UnselectAllTests();
}

void ZVXTestTabItem::DisableControls() {
    if (ZVXTestPageModel* m = Model()) m->DisableControls();
}

void ZVXTestTabItem::EnableControls() {
    if (ZVXTestPageModel* m = Model()) m->EnableControls();
}

void ZVXTestTabItem::SetFocus() { begin_->setFocus(Qt::OtherFocusReason); }

void ZVXTestTabItem::TestTypeClicked() {
    ZVXTestPageModel* m = Model();
    if (!m) return;
    // Only a type that differs from the model's is applied, so a repeated command for the same
    // choice changes nothing.
    for (int32_t type = 0; type < 3; ++type)
        if (typeButtons_[static_cast<size_t>(type)]->isChecked() && type != m->GetTestType()) {
            // The area's current values change first; the panel then shows
            // them without writing its old controls back.
            m->ChooseTestType(type);
            scroller_->ShowParameters(TScrollControlWindow::kShowAgain, "");
            return;
        }
}

void ZVXTestTabItem::TestModeClicked() {
    ZVXTestPageModel* m = Model();
    if (!m) return;
    // Maps button positions to mode values; the order must match the captions and the 0 and 1 used
    // in Sync.
    const int32_t modes[] = {kTestModeInteractive, kTestModeUnattended};
    for (int32_t i = 0; i < 2; ++i)
        if (modeButtons_[static_cast<size_t>(i)]->isChecked() && modes[i] != m->GetTestMode()) {
            // As with the test type, the model changes first and the panel is shown again
            // afterwards.
            m->ChooseTestMode(modes[i]);
            scroller_->ShowParameters(TScrollControlWindow::kShowAgain, "");
            return;
        }
}

void ZVXTestTabItem::ToggleExpandAll() {
    tree_->ExpandAll(gExpandNext);
    gExpandNext = !gExpandNext;
    // The caption names what the next press will do: after expanding, the flag is false and the
    // button reads Collapse. There is no button to relabel outside the factory levels.
    if (expand_) expand_->setText(gExpandNext ? kButtonCaptions[3] : kCollapse);
}
