// The front end's own dialogs: the splash shown while modules identify, the
// About dialog, the abort message and the close-other-programs warning.
#pragma once
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <cstdint>
#include <string>

#include "qt_message_loop.h"
#include "ui_metrics.h"

struct FrontEndSettings;

// Dialog templates, sizes in dialog units.
UiSize DialogTemplateSize(int32_t resourceId);

// A dialog of the front end: sized from its template, button-face coloured.
class ZVXDialog : public QDialog {
public:
    ZVXDialog(QWidget* parent, int32_t resourceId, const char* className);
    int32_t ResourceId() const { return resourceId_; }
    // Centres the window on the desktop without resizing it.
    void CentreOnDesktop();

private:
    int32_t resourceId_;
};

// The identify window modules send WM_DL_IDENTIFY_STATUS to; 0 until a
// splash is created.
plat::Window SplashWindow();

class ZVXSplashDialog : public ZVXDialog {
public:
    static constexpr const char* kClassName = "ZVXSplashDialog";
    static constexpr const char* kLoadingText = "Loading.....................";
    // Silent (-s): the object exists, shows nothing and has no controls.
    // The settings (the title) outlive the dialog.
    ZVXSplashDialog(QWidget* parent, const FrontEndSettings& settings, int32_t resourceId = 2000);
    ~ZVXSplashDialog() override;
    // Creates the window (modeless) and its identify handle; stores the
    // handle as the splash window.
    void Create();
    void SetProgress(int32_t percent, uint32_t firstHandle, uint32_t secondHandle);
    // The gauge alone (limited to 0-100).
    void SetPercent(int32_t percent);
    void SetTitleText(const std::string& text);
    void SetStatusText(const std::string& text);
    plat::Window Handle() const { return window_.Handle(); }

    bool Silent() const { return silent_; }
    QLabel* FirstLine() const { return first_; }
    QLabel* SecondLine() const { return second_; }
    QProgressBar* Gauge() const { return gauge_; }
    const QImage& Bitmap() const { return bitmap_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int32_t Receive(const plat::WindowMessage& m);
    const FrontEndSettings& settings_;
    bool silent_;
    QLabel* first_ = nullptr;
    QLabel* second_ = nullptr;
    QProgressBar* gauge_ = nullptr;
    QImage bitmap_;
    BoundWindow window_;
};

class ZVXAboutDialog : public ZVXDialog {
public:
    static constexpr int32_t kOkId = 2011, kTitleId = 2014, kNoticeId = 2015;
    ZVXAboutDialog(QWidget* parent, const FrontEndSettings& settings, int32_t resourceId = 6062);
    // Modal; 2011 after OK.
    int32_t Execute() { return exec(); }
    QLabel* Title() const { return title_; }
    QLabel* Notice() const { return notice_; }
    QPushButton* OkButton() const { return ok_; }

protected:
    void reject() override { done(2); }

private:
    QLabel* title_;
    QLabel* notice_;
    QPushButton* ok_;
};

class ZVXAbortDialog : public ZVXDialog {
public:
    static constexpr const char* kClassName = "ZVXAbortDialog";
    // Templates 2017 (the run's abort) and 2018 (unreleased modules).
    ZVXAbortDialog(QWidget* parent, int32_t resourceId);
    ZVXAbortDialog(QWidget* parent, int32_t resourceId, int32_t x, int32_t y, int32_t width, int32_t height);
    // Shows the window (modeless) and places its text.
    void Create();
    void SetText(const std::string& text);
    QLabel* TextControl() const { return text_; }

private:
    QLabel* text_;
};

class ZVXWarnCloseAllSplash : public ZVXDialog {
public:
    static constexpr const char* kClassName = "ZVXWarnCloseAllSplash";
    explicit ZVXWarnCloseAllSplash(const FrontEndSettings& settings, QWidget* parent = nullptr,
                                   int32_t resourceId = 2019);
    void Create();
    // Null when silent.
    QLabel* TextControl() const { return text_; }

private:
    QLabel* text_ = nullptr;
};
