// The run host of the window: message boxes are modal Qt message boxes that
// keep the platform queue pumping, the splash takes the splash texts, and
// status lines go where the application points them.
#pragma once
#include "surface_windows.h"
#include <QMessageBox>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qt_message_loop.h"
#include "run_host.h"

struct FrontEndSettings;
class ZVXApplication;
class ZVXTestDispatcher;
class ZVXSplashDialog;
class ZVXMDIFrame;
class ZVXMDIClient;
class ZVXStatusTabItem;
class ZVXLogTabItem;
class ZVXTestTabItem;
class ZVXAbortDialog;
class ZVXCommandSink;
class ZVXErrorTabView;
class ZVXPrinter;
class ZVXOverviewTabItem;
class ZVXInfoPanel;
class QMdiSubWindow;
class TToolTip;
class TTipStatusBar;
class TTipControlBar;
class TTimeGadget;
class QTimer;

// Build it on the user-interface thread: a box asked for on another thread
// is sent to the host's window there, so it shows on the user-interface
// thread whether Qt's loop or the run loop's pump is running, and the asking
// thread waits for the answer.
class QtHost : public RunHost {
public:
    // To the host's own window: another start of this session asked for the
    // main window.
    static constexpr uint32_t kRaiseMainMessage = 0x0401;

    QtHost();
    ~QtHost() override;
    void StatusLine(const std::string& text) override;
    void SplashText(const std::string& text) override;
    void SplashProgress(int32_t percent) override;
    uint32_t BeginIdentification(bool silent) override;
    void EndIdentification() override;
    int MessageBox(uint32_t owner, const std::string& text, const std::string& caption, uint32_t flags) override;

    // Boxes are owned by this window when set (and not the desktop's).
    void SetMainWindow(QWidget* window) { main_ = window; }
    // The splash while modules identify; null when there is none.
    void SetSplash(ZVXSplashDialog* splash) { splash_ = splash; }
    // Where status lines go; without one they go to the main window's
    // status bar, if it has one.
    void SetStatusSink(std::function<void(const std::string&)> sink) { status_ = std::move(sink); }

    // --- the main window -------------------------------------------------
    uint32_t CreateMainWindow(MainWindowSink& sink, const std::string& title, bool remote,
                              uint32_t testMessages) override;
    void ShowMainWindow(bool visible) override;
    void ModulesIdentified() override;
    bool SaveLogPage(const std::string& path) override;
    void SelectPage(uint32_t command) override;
    void ShowAbout() override;
    void Repaint() override;
    void SetCategoryButtons(const std::vector<int32_t>& rows) override;
    void PressCategoryButton(int32_t row) override;
    void ShowCategoryWindow(const std::string& caption, const std::string& text) override;
    void CloseCategoryWindow() override;
    // Qt's loop until `finished`; `idle` runs when the loop has nothing else.
    void MessageLoop(const std::function<bool()>& finished, const std::function<bool()>& idle,
                     const std::function<void()>& nothingLeft) override;

    // --- a test run: the Status and Log pages -----------------------------
    void BeginRun(int32_t slotCount) override;
    void SetOverallStatus(const std::string& text) override;
    void SetOverallGauge(int32_t percent, uint32_t colour) override;
    void SetRunLine(const std::string& text) override;
    void AddStatusLine(const std::string& text) override;
    void SetSlotDescription(int32_t slot, const std::string& text) override;
    void SetSlotStatus(int32_t slot, const std::string& text) override;
    void SetSlotGauge(int32_t slot, int32_t percent, uint32_t colour) override;
    void SetCancelEnabled(bool enabled) override;
    void RunEnded(int32_t runResult) override;
    void SetElapsedTime(int32_t hours, int32_t minutes, int32_t seconds) override;
    void SetRemainingTime(int32_t hours, int32_t minutes, int32_t seconds) override;
    void SetRunInTime(int32_t hours, int32_t minutes, int32_t seconds) override;
    void SetPassCount(int32_t passes) override;
    void ShowClearanceLogos() override;
    // The factory mode chooser: 1 for clearance mode.
    int32_t RunClearanceWindow() override;
    void UpdateTestRow(int32_t engineRecord) override;
    void ShowAbortDialog(const std::string& text) override;
    void CloseAbortDialog() override;
    int32_t AnswerTestPrompt(uint32_t message, const std::string& text) override;
    bool OperatorAnswers() const override;
    bool ShowResultPrompt(const std::string& text, uint32_t colour, bool failed) override;
    std::string AnswerInputBox(const std::string& prompt, size_t maxChars) override;

    // --- printing: the frame's commands 6001-6003 ----------------------------
    // True when the command was one of them (it is then done).
    bool PrintCommand(uint32_t id);
    // The application's printer, made on first use.
    ZVXPrinter& Printer();

    ZVXMDIFrame* Frame() const { return frame_; }
    ZVXMDIClient* Client() const { return client_; }
    ZVXStatusTabItem* StatusPage() const { return statusPage_; }
    ZVXLogTabItem* LogPage() const { return logPage_; }
    ZVXErrorTabView* ErrorView() const { return errorView_; }
    ZVXTestTabItem* TestPage() const { return testPage_; }
    ZVXAbortDialog* AbortDialog() const { return abort_; }
    ZVXOverviewTabItem* OverviewPage() const { return overviewPage_; }
    TToolTip* ToolTip() const { return tooltip_.get(); }
    TTipStatusBar* StatusBar() const { return statusBar_; }
    TTipControlBar* ControlBar() const { return controlBar_; }
    TTimeGadget* Clock() const { return clock_; }
    // The panel of the category window; null while there is none.
    ZVXInfoPanel* InfoPanel() const;
    QMdiSubWindow* CategoryWindow() const;
    // The window test messages reach through the client.
    uint32_t TestMessageWindow() const { return testMessages_; }

private:
    // What the windows show of the session: its settings (the defaults
    // outside one), its application and its dispatcher (null while there is
    // none).
    const FrontEndSettings& SessionSettings() const;
    ZVXApplication* Application() const;
    ZVXTestDispatcher* Dispatcher() const;

    struct BoxRequest {
        std::string text, caption;
        uint32_t flags;
    };
    int show_box(const std::string& text, const std::string& caption, uint32_t flags);
    // The prompt window or box of a test's prompt message, and its answer.
    int32_t ShowTestPrompt(uint32_t message, const std::string& text);
    int32_t Receive(const plat::WindowMessage& m);
    // The main window's picture for a test (the printer's test page): taken
    // on this thread, asked for through the host's window from another.
    bool Snapshot(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height);
    bool grab_frame(std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height);
    struct SnapshotRequest {
        std::vector<uint32_t>* pixels;
        uint32_t *width, *height;
    };

    QWidget* main_ = nullptr;
    // Closes every box and dialog open on this thread once a cancel signal
    // has come: nobody answers them while the session ends.
    std::unique_ptr<QTimer> cancelWatch_;
    std::mutex mu_;
    std::map<int32_t, BoxRequest> requests_;
    std::map<int32_t, SnapshotRequest> snapshots_;
    int32_t nextRequest_ = 1;
    BoundWindow window_;
    ZVXSplashDialog* splash_ = nullptr;
    std::unique_ptr<ZVXSplashDialog> ownSplash_;  // while modules identify
    std::function<void(const std::string&)> status_;

    ZVXMDIFrame* frame_ = nullptr;
    std::unique_ptr<SurfaceHost> surfaces_;  // the test threads' windows on screen
    ZVXMDIClient* client_ = nullptr;
    std::unique_ptr<ZVXCommandSink> frameSink_;
    ZVXStatusTabItem* statusPage_ = nullptr;
    ZVXLogTabItem* logPage_ = nullptr;
    ZVXErrorTabView* errorView_ = nullptr;
    std::unique_ptr<ZVXPrinter> printer_;
    ZVXTestTabItem* testPage_ = nullptr;
    ZVXAbortDialog* abort_ = nullptr;
    ZVXOverviewTabItem* overviewPage_ = nullptr;
    std::unique_ptr<TToolTip> tooltip_;  // one for both bars
    TTipStatusBar* statusBar_ = nullptr;
    TTipControlBar* controlBar_ = nullptr;
    TTimeGadget* clock_ = nullptr;
    // The category window and its panel; they go when the window closes.
    QObject* categoryWindow_ = nullptr;
    ZVXInfoPanel* infoPanel_ = nullptr;
    uint32_t testMessages_ = 0;
    // While a run's loop polls its tests, this thread timer keeps Qt's
    // events flowing from the platform pump.
    uint32_t runTimer_ = 0;
};

// The box the host shows: buttons, icon, default and escape as the flags
// say. Escape and the close button act only where the box has a Cancel
// button (or OK alone). A box closed by a cancel signal answers as declined:
// Cancel, No or Abort where it has one, else OK.
class ZVXMessageBox : public QMessageBox {
public:
    ZVXMessageBox(QWidget* parent, const std::string& text, const std::string& caption, uint32_t flags);
    // The plat::kId* answer of the button pressed.
    int Run();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    bool escapes_ = false;
};
