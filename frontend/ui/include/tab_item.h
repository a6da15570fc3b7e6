// The tab control of the main window, the base of every tab page and the
// summary information box of the Overview page.
#pragma once
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "plain_windows.h"
#include "ui_metrics.h"

// Tabs along the top; pages are children placed where their owners say, not
// where a tab widget would put them.
class ZVXTabControl : public QWidget {
public:
    static constexpr int32_t kId = 100;
    ZVXTabControl(QWidget* parent, const UiRect& rect);
    // The new tab's index.
    int32_t Add(const std::string& caption);
    int32_t Count() const { return bar_->count(); }
    UiRect TabRect(int32_t index) const;
    int32_t GetSel() const { return bar_->currentIndex(); }
    void SetSel(int32_t index);
    // Runs when the user picks another tab (not for SetSel).
    void OnSelChange(std::function<void()> handler) { onChange_ = std::move(handler); }
    QTabBar* Bar() const { return bar_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QTabBar* bar_;
    std::function<void()> onChange_;
    bool setting_ = false;
};

class ZVXTabItem {
public:
    ZVXTabItem(const std::string& caption, ZVXTabControl* tabControl);
    virtual ~ZVXTabItem();
    ZVXTabItem(const ZVXTabItem&) = delete;
    ZVXTabItem& operator=(const ZVXTabItem&) = delete;

    int32_t GetTabIndex() const { return index_; }
    const std::string& Caption() const { return caption_; }
    ZVXGrayWindow* PageWindow() const { return page_; }
    ZVXTabControl* TabControl() const { return tabControl_; }
    // Where the page takes the focus when it is shown; the page window by
    // default.
    virtual void Activate();

private:
    std::string caption_;
    ZVXTabControl* tabControl_;
    int32_t index_;
    ZVXGrayWindow* page_;
};

class ZVXSummaryInfo {
public:
    static constexpr int32_t kSummaryBuffer = 1001;
    // A title with the front end's string `titleId` under `above` (in the
    // parent's client area) and a box with the engine's summary of the items
    // that match `mask`. When no item carries the mask and a report
    // category is given, the box lists what the report lists under it: its
    // lines that are not indented (one a device), fitted to the box.
    ZVXSummaryInfo(QWidget* parent, uint32_t titleId, const UiRect& above, uint32_t mask, int32_t category = -1);
    ~ZVXSummaryInfo();
    ZVXSummaryInfo(const ZVXSummaryInfo&) = delete;
    ZVXSummaryInfo& operator=(const ZVXSummaryInfo&) = delete;

    QLabel* Title() const { return title_; }
    ZVXGrayWindow* Box() const { return box_; }
    QPlainTextEdit* Text() const { return text_; }
    int32_t Lines() const { return lines_; }

private:
    QLabel* title_;
    ZVXGrayWindow* box_;
    QPlainTextEdit* text_;
    int32_t lines_ = 0;
};

// The report's summary lines of a category that are not indented, each
// fitted to `width` characters (a label and its value with dot leaders
// between them, as the engine's summary draws them), joined by CR LF into
// `buffer`; the number of lines.
int32_t CategorySummaryBuffer(char* buffer, size_t size, int32_t category, int32_t width);

// The extent of a text in a font: the advance of its longest line, and one
// character height per line.
UiSize TextExtent(const QFont& font, const std::string& text);
// Enlarges `size` to hold `text` drawn at `origin` in `font`.
UiSize GrowSizeToText(const QFont& font, UiSize size, UiSize origin, const std::string& text);
