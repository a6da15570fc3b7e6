// The information panel of the category window, and its read-only text box
// (also the running text of other windows).
#pragma once
#include <QButtonGroup>
#include <QGroupBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "plain_windows.h"
#include "ui_metrics.h"

class QMenu;
class ZVXApplication;

class ZVXInfoEdit : public QPlainTextEdit {
public:
    static constexpr const char* kClassName = "EDIT";
    static constexpr int32_t kCmSelectAll = 24347, kCmCopy = 24323;
    static constexpr int32_t kTrimAbove = 10000, kTrimFirst = 2000;
    static constexpr uint32_t kTrimPauseMs = 500;

    // `tabToLevel`: Tab moves the focus to the target the panel names.
    ZVXInfoEdit(QWidget* parent, int32_t id, const std::string& text, const UiRect& rect, bool tabToLevel);

    // Appends at the end; a text grown past 10,000 characters first drops
    // its oldest 2,000 and the partial line after them.
    void AppendText(const std::string& text);
    // The control for Tab when the flag is set.
    void SetTabTarget(std::function<QWidget*()> target) { tabTarget_ = std::move(target); }
    // The right-click menu: "Select All" and "Copy".
    QMenu* MakeContextMenu();
    void ShowContextMenu(const QPoint& pos);
    void Command(int32_t id);

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    bool tabToLevel_;
    std::function<QWidget*()> tabTarget_;
};

// The client of the category window: the category's text, the choice of
// information level, OK and the panel bitmap.
class ZVXInfoPanel : public QWidget {
public:
    static constexpr const char* kClassName = "ZVXInfoPanel";
    static constexpr int32_t kIdOk = 4000, kIdLevelGroup = 4003, kIdLess = 4004, kIdMore = 4005;

    // `app` answers the level and the categories; null leaves them alone.
    ZVXInfoPanel(QWidget* parent, const std::string& title, ZVXApplication* app);
    void SetupWindow();

    void SetText(const std::string& text);
    // The level buttons as the application's level says.
    void ShowLevel();
    // A level button was chosen.
    void EvLevelChanged();
    // The base answer; when closing, the application forgets the window.
    bool CanClose();
    // Closes the window (the MDI child when there is one) when CanClose agrees.
    void CloseIfAllowed();
    // Runs after the panel has been closed.
    void OnClosed(std::function<void()> handler) { closed_ = std::move(handler); }

    ZVXInfoEdit* Text() const { return text_; }
    QGroupBox* LevelGroup() const { return group_; }
    QRadioButton* LessButton() const { return less_; }
    QRadioButton* MoreButton() const { return more_; }
    ZVXButton* OkButton() const { return ok_; }
    const QImage& Bitmap() const { return bitmap_; }
    // Where the bitmap goes: the bottom right corner, 15 pixels in.
    UiRect BitmapRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void layout_children();

    ZVXApplication* app_;
    ZVXInfoEdit* text_;
    QGroupBox* group_;
    QRadioButton* less_;
    QRadioButton* more_;
    QButtonGroup* levels_;
    ZVXButton* ok_;
    QImage bitmap_;
    std::function<void()> closed_;
};
