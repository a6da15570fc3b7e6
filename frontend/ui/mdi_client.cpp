/*
 * Builds the tab pages of the client area, shows the selected one and hands messages in the test
 * range to a callback. SetupWindow creates the tab control if it is not there yet, then the pages,
 * and ends in ShowSelectedTab, which also runs on each later change of tab. A separate button
 * window turns clicks into a posted command or a call of its handler.
 */
#include "mdi_client.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleOptionFrame>

#include "ui_messages.h"
#include "zvx_util.h"

namespace {
constexpr uint32_t kUserFactory = ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG;

// Tab captions: string-table ids where the string table has the caption.
struct PageCaptionRow {
    uint32_t stringId;
    const char* text;
};
// PageCaption indexes this table with the ZVXPage value, so the rows must keep the order of that
// enumeration.
constexpr PageCaptionRow kCaptions[] = {
    {20249, "Overview"}, {0, "Test"}, {0, "Status"}, {0, "Log"}, {20236, "Error"}, {0, "Chart"},
};
}  // namespace

ZVXTestTabMessageWindow::ZVXTestTabMessageWindow(QWidget* parent, const UiRect& rect, plat::Window mainWindow)
    : ZVXGrayWindow(parent, rect.x, rect.y, rect.width, rect.height, ""), main_(mainWindow) {}

void ZVXTestTabMessageWindow::SetBorderRect(const UiRect& rect) {
    border_ = rect;
    update();
}

void ZVXTestTabMessageWindow::Bind(QAbstractButton* button) {
    // The id is read when the button is clicked, not when it is bound, so it may be assigned after
    // Bind.
    QObject::connect(button, &QAbstractButton::clicked, this, [this, button] { ControlCommand(ControlId(button)); });
}

void ZVXTestTabMessageWindow::ControlCommand(int32_t id) {
    switch (id) {
    case kBeginTesting:
        plat::post_message(main_, ui::kWmCommand, kCmBeginTesting, 0);
        break;
    case 4007: case 4008: case 4019: case 4009: case 4013:
        if (handler_) handler_(id);
        break;
    default:
        break;
    }
}

void ZVXTestTabMessageWindow::paintEvent(QPaintEvent*) {
    if (border_.width <= 0 || border_.height <= 0) return;
    QPainter p(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.rect = QRect(border_.x, border_.y, border_.width, border_.height);
    frame.lineWidth = 2;
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &frame, &p, this);
}

std::string ZVXMDIClient::PageCaption(ZVXPage page) {
    const PageCaptionRow& row = kCaptions[static_cast<size_t>(page)];
    return row.stringId ? GetFEResourceString(row.stringId) : row.text;
}

ZVXMDIClient::ZVXMDIClient() {
    setObjectName(kClassName);
    setBackground(FaceColour());
    window_.Create([this](const plat::WindowMessage& m) { return Receive(m); });
}

ZVXMDIClient::~ZVXMDIClient() {
    window_.Reset();
    // The pages go here, while the tab control they were made on still exists; the base class
    // destroys that later with its viewport.
    for (auto& p : pages_) p.reset();
}

int32_t ZVXMDIClient::Receive(const plat::WindowMessage& m) {
    // Both ends of the range are included, and such a message counts as handled (1) even when no
    // callback is set.
    if (m.message >= ui::kFirstTestMessage && m.message <= ui::kLastTestMessage) {
        if (testMessages_) testMessages_(m);
        return 1;
    }
    return 0;
}

void ZVXMDIClient::CreateTabControl(int32_t statusBarHeight) {
    // A second call keeps the existing control, so the status bar height of the first call stays
    // in force.
    if (tabControl_) return;
    tabControl_ = new ZVXTabControl(viewport(), geom::TabControlRect(Metrics(), statusBarHeight));
    tabControl_->OnSelChange([this] { ShowSelectedTab(); });
    tabControl_->show();
}

std::unique_ptr<ZVXTabItem> ZVXMDIClient::make_page(ZVXPage page) {
    // A factory may return null for a page it does not supply; that page then becomes a plain tab
    // item with the standard caption.
    if (factory_)
        if (auto made = factory_(page, tabControl_)) return made;
    return std::make_unique<ZVXTabItem>(PageCaption(page), tabControl_);
}

void ZVXMDIClient::SetupWindow() {
    if (!tabControl_) CreateTabControl(0);
    for (ZVXPage p : {ZVXPage::Overview, ZVXPage::Test, ZVXPage::Status, ZVXPage::Log, ZVXPage::Error})
        pages_[static_cast<size_t>(p)] = make_page(p);
    // Without charting, slot 5 stays null, which is why the loops over pages_ test each pointer.
    if (chartingAvailable_ && chartingAvailable_()) {
        pages_[5] = make_page(ZVXPage::Chart);
        chartWindow_.Create([](const plat::WindowMessage&) { return 0; });
        if (initializeChart_) initializeChart_(chartWindow_.Handle());
    }
    if (GetUserLevelEx("VSLDIAG.EXE") & kUserFactory) tabControl_->SetSel(GetTestTab()->GetTabIndex());
    ShowSelectedTab();
}

void ZVXMDIClient::ShowSelectedTab() {
    if (!tabControl_) return;
    const int32_t selected = tabControl_->GetSel();
    ZVXTabItem* shown = nullptr;
    // Pages are matched by their tab index, not by their slot in pages_. If none matches, the
    // visible page is left as it is.
    for (auto& p : pages_)
        if (p && p->GetTabIndex() == selected) {
            shown = p.get();
            break;
        }
    if (!shown) return;
    for (auto& p : pages_) {
        if (!p) continue;
        p->PageWindow()->setVisible(p.get() == shown);
    }
    shown->Activate();
}
