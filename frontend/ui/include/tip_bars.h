// The tooltip window, the tool bar and status bar that drive it, and the
// clock gadget of the status bar. A command hint is a string of the front
// end whose id is the command id: the status text, a line feed and the
// tooltip text.
#pragma once
#include <QImage>
#include <QStatusBar>
#include <QToolBar>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui_metrics.h"

class QButtonGroup;
class QToolButton;

// A small yellow window near the pointer, shown a while after its text is
// set. Its delay runs on the platform's timers (and so on its clock).
class TToolTip : public QWidget {
public:
    static constexpr const char* kClassName = "VSLDiag:Tooltip";
    static constexpr uint32_t kShowDelayMs = 400;
    static constexpr int32_t kPaintedChars = 49;

    TToolTip();
    ~TToolTip() override;
    TToolTip(const TToolTip&) = delete;
    TToolTip& operator=(const TToolTip&) = delete;

    // Null or empty: cancels a pending show and hides. Otherwise measures
    // the text, hides, and shows it after the delay.
    void SetText(const char* text);
    const std::string& Text() const { return text_; }
    bool Pending() const { return timer_ != 0; }
    // The size of the next display.
    UiSize TipSize() const { return {width_, height_}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void Timer();
    void Cancel();

    std::string text_;
    uint32_t timer_ = 0;
    int32_t width_ = 0, height_ = 0;
};

// Set only while the tool bar hands a mouse move on: the hint the status
// bar then gets comes from a gadget under the pointer.
bool TipMouseMoveFlag();

// The status bar: the hint's first part as its text, the part after the
// line feed to the tooltip when the hint came from a mouse move.
class TTipStatusBar : public QStatusBar {
public:
    static constexpr size_t kHintBuffer = 128;  // 127 characters and the zero
    TTipStatusBar(TToolTip* tooltip, QWidget* parent);

    void SetHintText(const char* text);
    // The hint of a command: its string, none for -1.
    void SetHintCommand(int32_t command);
    // The one hint buffer of all status bars.
    static const char* HintBuffer();

private:
    TToolTip* tooltip_;
};

// The tool bar of gadgets: buttons by command id and separators. Hints
// appear when the pointer enters a gadget.
class TTipControlBar : public QToolBar {
public:
    static constexpr int32_t kHintModeEnter = 2;
    static constexpr int32_t kSeparatorWidth = 10;
    TTipControlBar(TToolTip* tooltip, QWidget* parent);

    // A gadget under the pointer changed: its command, -1 for none.
    void SetHintHandler(std::function<void(int32_t command)> handler) { hint_ = std::move(handler); }
    // A button was pressed.
    void SetCommandHandler(std::function<void(uint32_t command)> handler) { command_ = std::move(handler); }

    void RemoveGadgets();
    // An exclusive button stays down once pressed until another goes down.
    QToolButton* AddButton(uint32_t command, const QImage& bitmap, bool exclusive);
    // That command's button down and the other exclusive ones up; 0: all up.
    void SetPressed(uint32_t command);
    void AddSeparator();
    // The button of a command, or null.
    QToolButton* Button(uint32_t command) const;
    // The gadget at a point of the bar, or null.
    QToolButton* GadgetAt(const QPoint& pos) const;
    int32_t HintMode() const { return kHintModeEnter; }

    // The bar's mouse handling, at a point of the bar.
    void MouseMove(const QPoint& pos);
    void LeftButtonDown();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    bool captured() const;

    TToolTip* tooltip_;
    QButtonGroup* exclusive_;
    std::vector<QToolButton*> buttons_;
    QToolButton* hintGadget_ = nullptr;
    std::function<void(int32_t)> hint_;
    std::function<void(uint32_t)> command_;
};

class TTimeGadget;

// Never shown: repaints its gadget every 20 seconds on a platform timer.
class TTimerWindow {
public:
    static constexpr const char* kClassName = "TimerClass";
    static constexpr uint32_t kPeriodMs = 20000;
    explicit TTimerWindow(TTimeGadget* gadget);
    ~TTimerWindow();
    TTimerWindow(const TTimerWindow&) = delete;
    TTimerWindow& operator=(const TTimerWindow&) = delete;

private:
    TTimeGadget* gadget_;
    uint32_t timer_ = 0;
    QObject* nudge_ = nullptr;
};

// The clock of the status bar: local time (hours and minutes) and date.
class TTimeGadget : public QWidget {
public:
    static constexpr int32_t kWidth = 220, kHeight = 18;  // times the thin border metric
    TTimeGadget(int32_t id, int32_t borderStyle, QWidget* parent);
    ~TTimeGadget() override;

    int32_t Id() const { return id_; }
    int32_t BorderStyle() const { return borderStyle_; }
    // "%s %s" of the local time and the short date.
    static std::string FormattedTime();
    // The text of the last paint.
    const std::string& PaintedText() const { return painted_; }
    // Asks for a repaint, erasing the background.
    void Invalidate();
    uint32_t Invalidations() const { return invalidations_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int32_t id_;
    int32_t borderStyle_;
    std::string painted_;
    uint32_t invalidations_ = 0;
    TTimerWindow* timerWindow_;
};

// The bitmap of a control-bar button: the caption's first letters, or an
// arrow for previous and next.
QImage ControlBarBitmap(int32_t bitmap, const std::string& caption);
