// The Log page: a row per launchable test with its run count, error count
// and total test time from the engine's counters, and the Save button that
// writes the table as a text file.
#pragma once
#include <QTreeWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "log_page_model.h"
#include "plain_windows.h"
#include "tab_item.h"

class ZVXLogTabItem : public ZVXTabItem {
public:
    static constexpr int32_t kMaxRows = fe::kLogPageMaxRows;
    static constexpr int32_t kSave = 9087;

    explicit ZVXLogTabItem(ZVXTabControl* tabControl);

    // Builds the rows from the engine's launchable tests (at most 700; the
    // rest are logged and left out). Once the modules have identified.
    void Fill();
    // Refreshes the row of that engine record; false when it has none.
    bool UpdateTestRow(int32_t engineRecord);
    // Asks for a file (owned by `owner`) and writes the table to it.
    void CmSave(QWidget* owner);
    // Writes the table; lines end CR LF. False when the file cannot be opened.
    bool SaveToFile(const std::string& path) const;

    void Activate() override;

    QTreeWidget* List() const { return list_; }
    ZVXButton* SaveButton() const { return save_; }
    int32_t Rows() const { return static_cast<int32_t>(records_.size()); }
    int32_t RowRecord(int32_t row) const { return records_[static_cast<size_t>(row)]; }

private:
    void set_counters(QTreeWidgetItem* item, int32_t engineRecord);

    ZVXGrayWindow* container_;
    QTreeWidget* list_;
    ZVXButton* save_;
    std::vector<int32_t> records_;
};

