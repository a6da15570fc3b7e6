#include "overview_page.h"

#include "mdi_client.h"

namespace {

QGroupBox* group_box(QWidget* parent, const UiRect& r) {
    auto* g = new QGroupBox(parent);
    g->setGeometry(r.x, r.y, r.width, r.height);
    g->show();
    return g;
}

}  // namespace

const std::array<ZVXOverviewTabItem::BoxRow, ZVXOverviewTabItem::kBoxes>& ZVXOverviewTabItem::BoxTable() {
    static const std::array<BoxRow, kBoxes> table = {{
        {20261, 0x02000000, true, 0},
        {20267, 0x04000000, true, 6},
        {20264, 0x08000000, true, 3},
        {20265, 0x10000000, true, 4},
        {20269, 0x80000000, false, 9},
    }};
    return table;
}

ZVXOverviewTabItem::ZVXOverviewTabItem(ZVXTabControl* tabControl, bool personalEdition)
    : ZVXTabItem(ZVXMDIClient::PageCaption(ZVXPage::Overview), tabControl) {
    const geom::OverviewLayout l = geom::OverviewGroupLayout({PageWindow()->width(), PageWindow()->height()});
    left_ = group_box(PageWindow(), l.left);
    upperRight_ = group_box(PageWindow(), l.upperRight);
    lowerRight_ = group_box(PageWindow(), l.lowerRight);
    logo_ = new ZVXLogoWindow(lowerRight_, 0, 0, l.lowerRight.width, l.lowerRight.height, personalEdition);
    logo_->show();
}

ZVXOverviewTabItem::~ZVXOverviewTabItem() = default;

void ZVXOverviewTabItem::Build() {
    if (Built()) return;
    // The first box of each column starts 10 pixels below its group box's
    // top; each further box of the left column goes under the one above.
    const UiRect first{3, 0, left_->width() - 6, 0};
    UiRect above = first;
    for (size_t i = 0; i < kBoxes; ++i) {
        const BoxRow& row = BoxTable()[i];
        QGroupBox* parent = row.leftColumn ? left_ : upperRight_;
        if (!row.leftColumn) above = first;
        // A box whose summary bit no module sets still shows its category.
        summary_[i] = std::make_unique<ZVXSummaryInfo>(parent, row.titleId, above, row.mask, row.category);
        const QRect box = summary_[i]->Box()->geometry();
        above = {box.x(), box.y(), box.width(), box.height()};
    }
}

void ZVXOverviewTabItem::Activate() { left_->setFocus(); }
