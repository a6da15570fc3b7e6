// The Overview page: the summary of the machine's inventory in five titled
// boxes, and the product logo.
#pragma once
#include <QGroupBox>
#include <array>
#include <cstdint>
#include <memory>

#include "plain_windows.h"
#include "tab_item.h"

class ZVXOverviewTabItem : public ZVXTabItem {
public:
    enum Box { System, Memory, Communication, Storage, Windows, kBoxes };
    struct BoxRow {
        uint32_t titleId;
        uint32_t mask;
        bool leftColumn;
        int32_t category;  // the report's category the box stands for
    };
    // In the order of creation.
    static const std::array<BoxRow, kBoxes>& BoxTable();

    // The page with its group boxes and logo; the summary boxes come with
    // Build, once the modules have registered their items.
    // The logo of the personal edition (-i) when personalEdition is set.
    ZVXOverviewTabItem(ZVXTabControl* tabControl, bool personalEdition);
    ~ZVXOverviewTabItem() override;

    // Creates the summary boxes from the engine's items; only the first call
    // does anything, the page is not refreshed afterwards.
    void Build();
    bool Built() const { return summary_[0] != nullptr; }
    void Activate() override;

    QGroupBox* LeftGroup() const { return left_; }
    QGroupBox* UpperRightGroup() const { return upperRight_; }
    QGroupBox* LowerRightGroup() const { return lowerRight_; }
    ZVXSummaryInfo* Summary(Box b) const { return summary_[b].get(); }
    ZVXLogoWindow* Logo() const { return logo_; }

private:
    QGroupBox* left_;
    QGroupBox* upperRight_;
    QGroupBox* lowerRight_;
    std::array<std::unique_ptr<ZVXSummaryInfo>, kBoxes> summary_;
    ZVXLogoWindow* logo_;
};
