// The Status page: the overall row, the 25 test slots, the text area, the
// Cancel Testing button and, under factory prompts, the run information.
// The run's state lives in the core's Status model; the page shows it.
#pragma once
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "info_panel.h"
#include "plain_windows.h"
#include "tab_item.h"

class ZVXClearanceLogoWindow;

// A one-line label whose text, when wider than the label, is drawn cut with
// an ellipsis; text() and the tooltip keep the whole text.
class ZVXElidedLabel : public QLabel {
public:
    explicit ZVXElidedLabel(QWidget* parent) : QLabel(parent) {}
    // The text as drawn at the label's present width.
    QString Shown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ZVXStatusTabItem : public ZVXTabItem {
public:
    static constexpr int32_t kSlots = 25;
    static constexpr int32_t kCancelTesting = 2012;
    static constexpr int32_t kRunInfoRows = 15;
    // The text area keeps its newest 2,000 lines of at most 1,024
    // characters each.
    static constexpr int32_t kTextLines = 2000;
    static constexpr int32_t kLineChars = 1024;

    // `visibleSlots`: the slots the panel shows at first (the most tests
    // that may run at once); `runInfo`: the run-information panel exists.
    // The page's font follows the front end's language (languageIndex).
    ZVXStatusTabItem(ZVXTabControl* tabControl, int32_t visibleSlots, bool runInfo, int32_t languageIndex);

    struct Slot {
        QLabel* label = nullptr;
        QLabel* description = nullptr;
        QProgressBar* gauge = nullptr;
        QLabel* status = nullptr;
    };

    void BeginRun(int32_t count);
    void SetOverallStatus(const std::string& text);
    void SetOverallGauge(int32_t percent, uint32_t colour);
    void SetRunLine(const std::string& text);
    void AddStatusLine(const std::string& text);
    // Slot 0-24; other slots are ignored.
    void SetSlotDescription(int32_t slot, const std::string& text);
    void SetSlotStatus(int32_t slot, const std::string& text);
    void SetSlotGauge(int32_t slot, int32_t percent, uint32_t colour);
    void SetCancelEnabled(bool enabled);
    // Run information (nothing without the panel).
    void SetRunLabel(const std::string& label);
    void SetElapsedTime(int32_t h, int32_t m, int32_t s);
    void SetRunInTime(int32_t h, int32_t m, int32_t s);
    void SetRemainingTime(int32_t h, int32_t m, int32_t s);
    void SetPassCount(int32_t passes);
    void ShowClearanceLogos();
    // Row 3 from factory.ini.
    void ShowCfgCode();

    // What Cancel Testing does once confirmed; the button asks first.
    void SetCancelHandler(std::function<void()> handler) { cancel_ = std::move(handler); }
    void CmCancelTesting();

    void Activate() override;

    const Slot& SlotRow(int32_t slot) const { return slots_[static_cast<size_t>(slot)]; }
    const Slot& Overall() const { return overall_; }
    ZVXInfoEdit* TextArea() const { return text_; }
    ZVXButton* CancelButton() const { return cancelButton_; }
    QPushButton* DefaultButton() const { return default_; }
    QWidget* Container() const { return container_; }
    QWidget* SlotPanel() const { return panel_; }
    QSplitter* Splitter() const { return splitter_; }
    QFont PageFont() const { return font_; }
    // Value of run-information row 1-15, empty without the panel.
    std::string RunInfoValue(int32_t row) const;
    int32_t RowHeight() const { return rowHeight_; }
    int32_t LabelWidth() const { return labelWidth_; }

private:
    void make_row(Slot& row, const std::string& label, int32_t index);
    // Rows 2-5 from factory.ini and the test profile.
    void ReadRunSources();
    void set_run_info(int32_t row, const std::string& value);
    void set_time_row(int32_t row, int32_t h, int32_t m, int32_t s);

    QFont font_;
    ZVXGrayWindow* container_;
    QSplitter* splitter_;
    QWidget* panel_;
    ZVXInfoEdit* text_;
    QWidget* runInfo_ = nullptr;
    Slot overall_;
    std::array<Slot, kSlots> slots_;
    std::array<QLabel*, kRunInfoRows> runInfoValues_{};
    ZVXButton* cancelButton_;
    QPushButton* default_;
    ZVXClearanceLogoWindow* logos_[2] = {nullptr, nullptr};
    UiRect logoRects_[2];
    int32_t rowHeight_ = 0;
    int32_t labelWidth_ = 0;
    bool confirming_ = false;
    std::function<void()> cancel_;
};

// Gauge colour of a 0x00RRGGBB value.
QColor RunColourOf(uint32_t colour);
// The colour of a gauge's figure over that colour: black on light colours
// (yellow, white, light grey), white on dark ones.
QColor GaugeTextColourOf(uint32_t colour);
// The first 256 bytes of a version marker file, "None" when it cannot be read.
std::string ReadVersionFile(const std::string& path);
