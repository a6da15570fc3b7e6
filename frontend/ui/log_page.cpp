/*
 * Shows the log page's table of devices and tests with their counters and saves it as a text file.
 * Fill makes one row per log record and keeps the record numbers in records_ in the same order, so
 * that UpdateTestRow can find a row by its record and refresh its counters in place. Saving reads
 * the texts back from the table, not from the engine, and leaves out the rows that were not
 * tested.
 */
#include "log_page.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <cstdio>
#include <memory>

#include "platform/paths.h"
#include "zvx_eng.h"
#include "zvx_util.h"

ZVXLogTabItem::ZVXLogTabItem(ZVXTabControl* tabControl) : ZVXTabItem("Log", tabControl) {
    QWidget* page = PageWindow();
    const int32_t w = page->width(), h = page->height();
    container_ = new ZVXGrayWindow(page, 0, 0, w, h, "");
    list_ = new QTreeWidget(container_);
    list_->setGeometry(0, 0, w, h - 90);
    list_->setRootIsDecorated(false);
    // Sorting stays off because records_ is matched to the rows by position; a reordered list
    // would send counters to the wrong row.
    list_->setSortingEnabled(false);
    list_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    list_->setEditTriggers(QAbstractItemView::EditKeyPressed);
    list_->setHeaderLabels({"Device, Test", "Number of Times Tested", "Number of Errors", "Test Time"});
    list_->header()->setStretchLastSection(false);
    const geom::LogColumns c = geom::LogColumnWidths(w);
    list_->setColumnWidth(0, c.device);
    list_->setColumnWidth(1, c.tested);
    list_->setColumnWidth(2, c.errors);
    list_->setColumnWidth(3, c.time);

    const std::string caption = "Save";
    const UiRect r = geom::PageBottomButton(
        w, h, QFontMetrics(QApplication::font()).horizontalAdvance(QString::fromStdString(caption)));
    save_ = new ZVXButton(container_, kSave, caption, r.x, r.y, r.width, r.height, false);
    QObject::connect(save_, &QPushButton::clicked, container_, [this] { CmSave(container_->window()); });
    container_->show();
}

void ZVXLogTabItem::set_counters(QTreeWidgetItem* item, int32_t engineRecord) {
    std::string tested, errors, time;
    fe::LogPageCounters(engineRecord, &tested, &errors, &time);
    item->setText(1, QString::fromStdString(tested));
    item->setText(2, QString::fromStdString(errors));
    item->setText(3, QString::fromUtf8(time.c_str()));
}

void ZVXLogTabItem::Fill() {
    list_->clear();
    records_.clear();
    for (const fe::LogPageRow& row : fe::LogPageRows()) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromUtf8(row.description.c_str()));
        // The flag covers the whole row, so a text changed with the edit key is also what
        // SaveToFile writes. A later counter update overwrites columns 1 to 3 but not the
        // description.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        set_counters(item, row.record);
        records_.push_back(row.record);
    }
}

bool ZVXLogTabItem::UpdateTestRow(int32_t engineRecord) {
    // Row r of the list belongs to records_[r]. A record without a row gives false and changes
    // nothing.
    for (size_t r = 0; r < records_.size(); ++r)
        if (records_[r] == engineRecord) {
            set_counters(list_->topLevelItem(static_cast<int>(r)), engineRecord);
            return true;
        }
    return false;
}

void ZVXLogTabItem::CmSave(QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("*.txt");
    dialog.setDefaultSuffix("txt");
    dialog.selectFile("log.txt");
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    SaveToFile(dialog.selectedFiles().front().toStdString());
}

bool ZVXLogTabItem::SaveToFile(const std::string& path) const {
    // Binary mode keeps the "\r\n" line ends below as they are on every platform.
    std::FILE* f = std::fopen(plat::map_path(path).c_str(), "wb");
    if (!f) return false;
    std::string out = LogFileLine("Device, Test", "Tests", "Failed", "Test Time") + "\r\n\r\n";
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        if (!fe::WasTested(item->text(1).toStdString())) continue;
        out += LogFileLine(item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString(),
                           item->text(3).toStdString()) +
               "\r\n";
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // The file is closed even after a short write, since fclose stands first in the condition. Its
    // result counts too, because buffered data may only fail to reach the disk at that point.
    return std::fclose(f) == 0 && written;
}

void ZVXLogTabItem::Activate() {
    list_->setFocus();
    QTreeWidgetItem* current = list_->currentItem();
    if (current) {
        list_->scrollToItem(current);
        return;
    }
    // With no current row, the one at the top of the visible part is taken; an empty list has none
    // and stays without a selection.
    if (QTreeWidgetItem* top = list_->itemAt(0, 0)) {
        list_->setCurrentItem(top);
        top->setSelected(true);
    }
}
