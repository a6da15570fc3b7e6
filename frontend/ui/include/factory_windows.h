// The factory process's small windows: the chooser of normal or clearance
// mode, and the blinking logo the Status page shows while clearance mode is
// on.
#pragma once
#include <QBasicTimer>
#include <QImage>
#include <QLabel>
#include <QWidget>
#include <cstdint>

#include "prompt_windows.h"
#include "ui_metrics.h"

namespace geom {
// The mode chooser from its caption's extent and the larger button text's.
struct ModeChooserLayout {
    UiRect window, caption, normal, clearance;
};
ModeChooserLayout ModeChooserWindowLayout(const UiMetrics& m, UiSize caption, UiSize buttonText);
}  // namespace geom

class ZVXFPIAModeWindow : public ZVXPromptBase {
public:
    static constexpr int32_t kNormal = 9080, kClearance = 9081;
    static constexpr int32_t kNormalMode = 0, kClearanceMode = 1;
    explicit ZVXFPIAModeWindow(QWidget* parent);
    // Modal; the mode chosen (normal unless clearance was chosen).
    int32_t Execute();
    int32_t Result() const { return result_; }
    QLabel* Caption() const { return caption_; }
    ZVXButton* NormalButton() const { return normal_; }
    ZVXButton* ClearanceButton() const { return clearance_; }

protected:
    bool Key(const QKeyEvent& e) override;

private:
    void choose(int32_t mode);
    QLabel* caption_;
    ZVXButton* normal_;
    ZVXButton* clearance_;
    int32_t result_ = kNormalMode;
};

class ZVXClearanceLogoWindow : public QWidget {
public:
    static constexpr const char* kClassName = "ZVXClearanceLogoWindow";
    static constexpr int32_t kBlinkMs = 500;
    static constexpr int32_t kBitmaps[2] = {5033, 5034};
    ZVXClearanceLogoWindow(QWidget* parent, int32_t x, int32_t y, int32_t width, int32_t height);
    int32_t Shown() const { return shown_; }
    const QImage& Bitmap(int32_t index) const { return bitmaps_[index & 1]; }
    // One tick of the blink timer.
    void Tick();
    bool Blinking() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override { update(); }
    void timerEvent(QTimerEvent* e) override;

private:
    QImage bitmaps_[2];
    int32_t shown_ = 0;
    QBasicTimer timer_;
};

// The two clearance pictures: the same size, colours swapped.
QImage ClearanceBitmap(int32_t id);
