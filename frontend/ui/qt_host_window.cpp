// The Qt host's main window: the frame, its client and pages, the run's
// operations shown on the Status and Log pages, the test prompts and the
// message loop.
#include <QApplication>
#include <QToolButton>
#include <QEventLoop>
#include <QFontMetrics>
#include <QTimer>
#include <algorithm>

#include "error_page.h"
#include "error_windows.h"
#include "factory_windows.h"
#include <QMdiSubWindow>

#include "dispatcher.h"
#include "fe_dialogs.h"
#include "fe_text.h"
#include "info_panel.h"
#include "log_page.h"
#include "overview_page.h"
#include "tests_page.h"
#include "tip_bars.h"
#include "ui_fonts.h"
#include "mdi_client.h"
#include "mdi_frame.h"
#include "platform/debug.h"
#include "platform/gdi.h"
#include "printing.h"
#include "prompt_windows.h"
#include "qt_host.h"
#include "status_page.h"
#include "application.h"
#include "front_end_session.h"
#include "session_status.h"
#include "zvx_util.h"

namespace {

// Message numbers of the test prompts. All but the number prompt are also handed to
// ZVXFactoryPromptWindow as its kind, so they must equal the prompt_kind values or no button row
// would match.
constexpr uint32_t kPromptYesNo = 9053, kPromptCancelRetryAbort = 9054, kPromptNumber = 9071, kPromptOk = 9072;
// Command of the first tab; a command minus this number is the page's ZVXPage value.
constexpr uint32_t kTabFirst = 9010;
constexpr uint32_t kRunTimerMs = 20;
constexpr uint32_t kFinishedPollMs = 10;

// The frame's commands go to the application.
class FrameSink : public ZVXCommandSink {
public:
    // Keeps references only, so the application sink and the host must outlive it. The host owns
    // it through frameSink_.
    FrameSink(MainWindowSink& app, QtHost& host) : app_(app), host_(host) {}
    void Command(uint32_t id) override {
        // The host tries its print commands first. What PrintCommand() declines, including Save As
        // in a report-only run, goes on to the application.
        if (!host_.PrintCommand(id)) app_.Command(id);
    }
    bool CategoryHasData(int32_t row) override { return app_.CategoryHasData(row); }
    void CloseRequested() override {
        // Closing the frame is turned into the exit command, so both ways out take the same path,
        // and nothing happens while the application refuses.
        if (app_.CanClose()) app_.Command(cmd::kExit);
    }
    void Quit(uint32_t code) override { app_.Quit(static_cast<int32_t>(code)); }

private:
    MainWindowSink& app_;
    QtHost& host_;
};

}  // namespace

QtHost::~QtHost() {
    // The snapshot callback captures this host, so it is withdrawn before anything it reads is
    // destroyed.
    plat::set_main_window_snapshot(nullptr);
    plat::offer_window_class("", {});
    if (runTimer_) plat::kill_timer(runTimer_);
    // Before the frame: the dialog was created with the frame as parent, and a parent deletes the
    // children it still has.
    delete abort_;
    delete frame_;
    // After the frame, whose status and control bars were given a plain pointer to the tooltip.
    tooltip_.reset();
}

const FrontEndSettings& QtHost::SessionSettings() const { return SettingsOf(Session()); }
// Null without a session. This and Dispatcher() are looked up at each use and not kept, so callers
// must test the result.
ZVXApplication* QtHost::Application() const { return Session() ? Session()->application : nullptr; }
ZVXTestDispatcher* QtHost::Dispatcher() const { return Session() ? Session()->dispatcher : nullptr; }

// Builds the frame, the client with its pages, and the bars, then records the frame as main window
// and returns its handle. It can be called again: the old frame is deleted first. The window is
// not shown here; ShowMainWindow() does that.
uint32_t QtHost::CreateMainWindow(MainWindowSink& sink, const std::string& title, bool /*remote*/,
                                  uint32_t testMessages) {
    SetFontLanguage(SessionSettings().languageIndex);
    delete frame_;
    frame_ = nullptr;
    // These point at widgets inside the frame just deleted. Most methods below treat null as "no
    // such page", so a pointer left standing would be used after its widget is gone.
    statusPage_ = nullptr;
    logPage_ = nullptr;
    errorView_ = nullptr;
    overviewPage_ = nullptr;
    statusBar_ = nullptr;
    controlBar_ = nullptr;
    clock_ = nullptr;
    // Kept when the window is rebuilt, as it does not belong to the frame.
    if (!tooltip_) tooltip_ = std::make_unique<TToolTip>();
    testPage_ = nullptr;
    testMessages_ = testMessages;
    // Replaced only now that the old frame is gone, because that frame held a plain pointer to the
    // previous sink.
    frameSink_ = std::make_unique<FrameSink>(sink, *this);

    client_ = new ZVXMDIClient();
    // The client asks this for a page and owns what it gets; the host keeps a plain pointer beside
    // it for updates. Null means the page is not available.
    client_->SetPageFactory([this](ZVXPage page, ZVXTabControl* tabs) -> std::unique_ptr<ZVXTabItem> {
        if (page == ZVXPage::Status) {
            // Without a dispatcher the page is made for one thread.
            const ZVXTestDispatcher* d = Dispatcher();
            auto made = std::make_unique<ZVXStatusTabItem>(tabs, d ? d->GetMaxThreads() : 1, GetTestingInterface(),
                                                           SessionSettings().languageIndex);
            made->SetCancelHandler([this] {
                // Looked up when the operator cancels, not captured, because the dispatcher may
                // have changed or gone since the page was made.
                if (ZVXTestDispatcher* running = Dispatcher()) running->AbortTesting();
            });
            statusPage_ = made.get();
            return made;
        }
        if (page == ZVXPage::Overview) {
            auto made = std::make_unique<ZVXOverviewTabItem>(tabs, SessionSettings().options.personalEdition);
            overviewPage_ = made.get();
            return made;
        }
        if (page == ZVXPage::Test) {
            // The frame may not exist yet when the page is made; its handle is then passed as 0.
            auto made = std::make_unique<ZVXTestTabItem>(tabs, frame_ ? frame_->Handle() : 0,
                                                         SessionSettings().languageIndex == 11);
            testPage_ = made.get();
            return made;
        }
        if (page == ZVXPage::Log) {
            auto made = std::make_unique<ZVXLogTabItem>(tabs);
            logPage_ = made.get();
            return made;
        }
        // The Error page is a view on the session's own error page, so it is offered only when the
        // session has one.
        ZVXErrorTabItem* errorPage = Session() ? Session()->errorPage : nullptr;
        if (page == ZVXPage::Error && errorPage) {
            auto made = std::make_unique<ZVXErrorTabView>(tabs, errorPage, &Printer(), *this);
            errorView_ = made.get();
            return made;
        }
        return nullptr;
    });
    // The client's window forwards what tests send it to the Status page's
    // handlers; on this thread a send is a call.
    client_->SetTestMessageHandler([this](const plat::WindowMessage& m) {
        // Sent and not posted, so a test's message has been handled before the call returns. With
        // testMessages_ at 0 it is dropped.
        if (testMessages_) plat::send_message(testMessages_, m.message, m.wparam, m.lparam);
    });
    frame_ = new ZVXMDIFrame(title, "COMMANDS", client_, true);
    surfaces_->RegisterMainWindow(frame_->Handle(), frame_);
    frame_->SetCommandSink(frameSink_.get());
    frame_->SetupWindow();
    // The status bar with its clock at the bottom, the control bar of
    // category buttons at the top; hints of both and of the menus go to the
    // status bar.
    statusBar_ = new TTipStatusBar(tooltip_.get(), frame_);
    // A copy of the bar's own font with only the size changed, so family and style stay the same.
    QFont gadgetFont = statusBar_->font();
    gadgetFont.setPointSize(10);
    statusBar_->setFont(gadgetFont);
    clock_ = new TTimeGadget(32, 4, statusBar_);
    statusBar_->addPermanentWidget(clock_);
    frame_->setStatusBar(statusBar_);
    controlBar_ = new TTipControlBar(tooltip_.get(), frame_);
    controlBar_->setContextMenuPolicy(Qt::PreventContextMenu);  // no menu of the frame's bars
    frame_->addToolBar(Qt::TopToolBarArea, controlBar_);
    controlBar_->SetHintHandler([this](int32_t command) {
        // Tested at the time of the hint, since a rebuild sets these pointers to null.
        if (statusBar_) statusBar_->SetHintCommand(command);
    });
    controlBar_->SetCommandHandler([this](uint32_t command) {
        // Posted, so the command runs after the button's own handler has returned.
        if (frame_) frame_->PostCommand(command);
    });
    frame_->SetMenuHintHandler([this](uint32_t command) {
        if (statusBar_) statusBar_->SetHintCommand(static_cast<int32_t>(command));
    });
    // The frame has not been laid out yet, so the bar's preferred height stands in for its real
    // one. The tab control and the rectangle below use the same value.
    const int32_t statusHeight = statusBar_->sizeHint().height();
    client_->CreateTabControl(statusHeight);
    client_->SetupWindow();
    const UiRect tabs = geom::TabControlRect(Metrics(), statusHeight);
    // The width is that of the tab area plus the frame's border, the height that of the full
    // screen.
    frame_->resize(tabs.width + Metrics().FrameBorderWidth(), Metrics().FullScreenHeight());
    SetMainWindow(frame_);
    // A second start in this session brings this window forward.
    plat::offer_window_class(ZVXMDIFrame::kClassName,
                             [host = window_.Handle()] { plat::post_message(host, kRaiseMainMessage, 0, 0); });
    return frame_->Handle();
}

void QtHost::ShowMainWindow(bool visible) {
    if (frame_) frame_->setVisible(visible);
}

// To be called when the engine's modules are known: it fills the Log page, binds the Test page to
// its model and builds the Overview.
void QtHost::ModulesIdentified() {
    if (logPage_) logPage_->Fill();
    // The dispatcher holds the Test page's model while the run parts live.
    if (testPage_) testPage_->Bind([this] {
        // The model is fetched through the dispatcher at each request, so the page gets null and
        // not a stale pointer once the dispatcher has gone.
        ZVXTestDispatcher* d = Dispatcher();
        return d ? d->Context().testPage : nullptr;
    });
    // The Overview takes the engine's items once they are all registered.
    if (overviewPage_) overviewPage_->Build();
}

// --- the control bar and the category window ---------------------------------

void QtHost::SetCategoryButtons(const std::vector<int32_t>& rows) {
    if (!controlBar_) return;
    // Emptied first, so a new list replaces the old buttons and does not add to them.
    controlBar_->RemoveGadgets();
    for (int32_t row : rows) {
        // The bounds are tested before the row is used as an index. A row outside the table, such
        // as -1, or one whose bitmap is -1 becomes a separator.
        if (row < 0 || row >= fe::kCategoryButtonRows || fe::kCategoryButtons[row].bitmap == -1) {
            controlBar_->AddSeparator();
            continue;
        }
        const fe::CategoryButton& b = fe::kCategoryButtons[row];
        // A caption id of 0 means no caption and is not looked up.
        const std::string caption = b.captionId ? fe::Text(b.captionId) : std::string();
        QToolButton* button =
            controlBar_->AddButton(b.command, ControlBarBitmap(b.bitmap, caption), row < fe::kCategoryRows);
        button->setEnabled(true);
    }
}

void QtHost::PressCategoryButton(int32_t row) {
    if (!controlBar_) return;
    // Only the category rows have a pressed state; for other rows command 0 is passed on.
    controlBar_->SetPressed(row >= 0 && row < fe::kCategoryRows ? fe::kCategoryButtons[row].command : 0);
}

ZVXInfoPanel* QtHost::InfoPanel() const { return infoPanel_; }
QMdiSubWindow* QtHost::CategoryWindow() const { return static_cast<QMdiSubWindow*>(categoryWindow_); }

// One window serves all categories: the first call builds it, later calls only change its title,
// level and text and bring it to the front.
void QtHost::ShowCategoryWindow(const std::string& caption, const std::string& text) {
    if (!client_) return;
    if (!categoryWindow_) {
        const UiMetrics& m = Metrics();
        auto* panel = new ZVXInfoPanel(nullptr, "", Application());
        auto* child = new QMdiSubWindow(nullptr, Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                     Qt::WindowCloseButtonHint);
        // Closing deletes the window, so both pointers to it must be cleared, which the two
        // handlers below do.
        child->setAttribute(Qt::WA_DeleteOnClose);
        // A transparent icon takes the place of the default one in the title bar.
        QPixmap noIcon(16, 16);
        noIcon.fill(Qt::transparent);
        child->setWindowIcon(QIcon(noIcon));
        child->setWidget(panel);
        client_->addSubWindow(child);
        // Below the tab strip, which stays in sight (and clickable) while
        // the window is open.
        int32_t top = 5;
        if (ZVXTabControl* tabs = client_->GetTabControl()) {
            // The strip's lower edge is carried through global coordinates into the client's
            // viewport. If it lies at 30 there, top becomes 35; it does not go below 5.
            const QPoint below = tabs->Bar()->mapToGlobal(QPoint(0, tabs->Bar()->height()));
            top = std::max(top, client_->viewport()->mapFromGlobal(below).y() + 5);
        }
        // With a 1024 by 768 screen and top at 35 the window is 1004 wide and 768 - 105 - 35 = 628
        // high. On a very low screen the height stays at 100.
        child->setGeometry(5, top, m.FullScreenWidth() - 20, std::max(m.FullScreenHeight() - 105 - top, 100));
        panel->SetupWindow();
        QObject::connect(child, &QObject::destroyed, [this, child] {
            if (categoryWindow_ != child) return;  // a later window is not this one
            categoryWindow_ = nullptr;
            infoPanel_ = nullptr;
        });
        // Closed from inside, the window is gone for the host at once.
        panel->OnClosed([this] {
            categoryWindow_ = nullptr;
            infoPanel_ = nullptr;
        });
        categoryWindow_ = child;
        infoPanel_ = panel;
        child->show();
    }
    auto* child = CategoryWindow();
    child->setWindowTitle(QString::fromUtf8(caption.c_str()));
    infoPanel_->ShowLevel();
    infoPanel_->SetText(text);
    child->raise();
}

void QtHost::CloseCategoryWindow() {
    // The pointers are not cleared here; the callbacks set in ShowCategoryWindow() do that if the
    // panel really closes.
    if (infoPanel_) infoPanel_->CloseIfAllowed();
}

// False when there is no Log page.
bool QtHost::SaveLogPage(const std::string& path) { return logPage_ && logPage_->SaveToFile(path); }

// Takes the commands 9010 to 9014 and ignores others: 9012, for example, selects the page with
// value 2. A page that was not made is ignored too.
void QtHost::SelectPage(uint32_t command) {
    if (!client_ || !client_->GetTabControl() || command < kTabFirst || command > kTabFirst + 4) return;
    ZVXTabItem* page = client_->Page(static_cast<ZVXPage>(command - kTabFirst));
    if (!page) return;
    client_->GetTabControl()->SetSel(page->GetTabIndex());
    client_->ShowSelectedTab();
}

void QtHost::ShowAbout() {
    if (fe::CancelSignal()) return;  // the session is ending: nobody reads it
    ZVXAboutDialog about(frame_, SessionSettings());
    about.Execute();
}

void QtHost::Repaint() {
    if (frame_) frame_->update();
}

// Blocks until finished() is true. One timer polls that condition while a chain of zero-delay
// calls does the idle work, so input is still handled between two pieces of it.
void QtHost::MessageLoop(const std::function<bool()>& finished, const std::function<bool()>& idle,
                         const std::function<void()>& /*nothingLeft*/) {
    // An operator can act: the loop waits for the quit message.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kFinishedPollMs);
    // Tied to the loop, and quit() only takes effect while the loop runs. The locals captured by
    // reference live until exec() has returned.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished()) loop.quit();
    });
    // Declared before it is assigned, so the lambda can refer to itself by name when it queues its
    // next turn.
    std::function<void()> idleTurn;
    idleTurn = [&] {
        if (finished()) return loop.quit();
        // The next turn is queued only while idle() returns true. Once it returns false the idle
        // work ends for this loop and only the poll goes on.
        if (idle && idle()) QTimer::singleShot(0, &loop, idleTurn);
    };
    // Waiting messages are handled first, as they may already finish the run. The test after it is
    // needed because a quit before exec() would have no effect.
    plat::pump_messages();
    if (finished()) return;
    poll.start();
    QTimer::singleShot(0, &loop, idleTurn);
    loop.exec();
}

// --- the run ---------------------------------------------------------------------------

void QtHost::BeginRun(int32_t slotCount) {
    // Asks for Qt's events to be processed every 20 ms, 50 times a second, during a run. A second
    // call without RunEnded() keeps the timer it has.
    if (!runTimer_) runTimer_ = plat::set_timer(kRunTimerMs, [](uint32_t) { QCoreApplication::processEvents(); });
    if (statusPage_) statusPage_->BeginRun(slotCount);
    if (statusPage_ && Application()) statusPage_->SetRunLabel(Application()->GetRunLabel());
}

// Like the setters after it, this drops the update when there is no Status page, so a run can
// report without a window.
void QtHost::SetOverallStatus(const std::string& text) {
    if (statusPage_) statusPage_->SetOverallStatus(text);
}
void QtHost::SetOverallGauge(int32_t percent, uint32_t colour) {
    if (statusPage_) statusPage_->SetOverallGauge(percent, colour);
}
void QtHost::SetRunLine(const std::string& text) {
    if (statusPage_) statusPage_->SetRunLine(text);
}
void QtHost::AddStatusLine(const std::string& text) {
    if (statusPage_) statusPage_->AddStatusLine(text);
}
void QtHost::SetSlotDescription(int32_t slot, const std::string& text) {
    if (statusPage_) statusPage_->SetSlotDescription(slot, text);
}
void QtHost::SetSlotStatus(int32_t slot, const std::string& text) {
    if (statusPage_) statusPage_->SetSlotStatus(slot, text);
}
void QtHost::SetSlotGauge(int32_t slot, int32_t percent, uint32_t colour) {
    if (statusPage_) statusPage_->SetSlotGauge(slot, percent, colour);
}
void QtHost::SetCancelEnabled(bool enabled) {
    if (statusPage_) statusPage_->SetCancelEnabled(enabled);
}
void QtHost::RunEnded(int32_t) {
    if (runTimer_) plat::kill_timer(runTimer_);
    // Set to 0 so that the next BeginRun() starts a new timer and the destructor does not stop
    // this one twice.
    runTimer_ = 0;
}
void QtHost::SetElapsedTime(int32_t h, int32_t m, int32_t s) {
    if (statusPage_) statusPage_->SetElapsedTime(h, m, s);
}
void QtHost::SetRemainingTime(int32_t h, int32_t m, int32_t s) {
    if (statusPage_) statusPage_->SetRemainingTime(h, m, s);
}
void QtHost::SetRunInTime(int32_t h, int32_t m, int32_t s) {
    if (statusPage_) statusPage_->SetRunInTime(h, m, s);
}
void QtHost::SetPassCount(int32_t passes) {
    if (statusPage_) statusPage_->SetPassCount(passes);
}
void QtHost::ShowClearanceLogos() {
    if (statusPage_) statusPage_->ShowClearanceLogos();
}
// Goes to the Log page, not the Status page.
void QtHost::UpdateTestRow(int32_t engineRecord) {
    if (logPage_) logPage_->UpdateTestRow(engineRecord);
}

void QtHost::ShowAbortDialog(const std::string& text) {
    // Created on the first call and reused after that; a further call only changes the text.
    if (!abort_) {
        abort_ = new ZVXAbortDialog(frame_, 2017);
        abort_->Create();
    }
    abort_->SetText(text);
}

void QtHost::CloseAbortDialog() {
    delete abort_;
    // Null again, so the next ShowAbortDialog() creates a new dialog and the destructor has
    // nothing left to delete.
    abort_ = nullptr;
}

bool QtHost::OperatorAnswers() const { return plat::operator_present(); }

// The signal is tested before and after the prompt: before, so no window opens in a session that
// is ending, and after, because the cancel watch may have closed it.
int32_t QtHost::AnswerTestPrompt(uint32_t message, const std::string& text) {
    if (!plat::operator_present() || fe::CancelSignal()) return UnattendedPromptAnswer(message);
    const int32_t answer = ShowTestPrompt(message, text);
    // A prompt that a cancel signal closed was answered by nobody.
    return fe::CancelSignal() ? UnattendedPromptAnswer(message) : answer;
}

// The number prompt has one look. The other three use the factory window under the testing
// interface and an ordinary message box otherwise.
int32_t QtHost::ShowTestPrompt(uint32_t message, const std::string& text) {
    const UiMetrics& m = Metrics();
    const bool wide = m.FullScreenWidth() > 640;
    // Centred on the screen, but owned by the Status page's container when there is one.
    QWidget* parent = statusPage_ ? statusPage_->Container() : frame_;
    if (message == kPromptNumber) {
        // With a caption button 20 high the window is 400 + 20 + 55 = 475 high on a screen wider
        // than 640, and 275 on a smaller one.
        const UiRect r = geom::CentreIn(m.FullScreenWidth(), m.FullScreenHeight(),
                                        {430, (wide ? 400 : 200) + m.CaptionButtonHeight() + 55});
        ZVXNumberPromptWindow prompt(parent, r.x, r.y, r.width, r.height, text);
        return prompt.Execute();
    }
    // Unknown messages get the unattended answer and open no window.
    if (message != kPromptYesNo && message != kPromptCancelRetryAbort && message != kPromptOk)
        return UnattendedPromptAnswer(message);
    if (GetTestingInterface()) {
        const UiRect r = geom::CentreIn(m.FullScreenWidth(), m.FullScreenHeight(),
                                        {430, (wide ? 240 : 200) + m.CaptionButtonHeight() + 35});
        // The message number itself is the kind that selects the button rows.
        ZVXFactoryPromptWindow prompt(parent, r.x, r.y, r.width, r.height, text, static_cast<int32_t>(message));
        return prompt.Execute();
    }
    switch (message) {
    case kPromptYesNo:
        // Only an explicit Yes counts as yes. A box closed by the cancel signal gives No.
        return MessageBox(0, text, "", plat::kMbYesNo) == plat::kIdYes ? answer::kYes : answer::kNo;
    case kPromptCancelRetryAbort:
        // Only Retry asks for another try; the other two buttons both come back as kAbort.
        return MessageBox(0, text, "", plat::kMbAbortRetryIgnore) == plat::kIdRetry ? answer::kRetry
                                                                                     : answer::kAbort;
    default:
        MessageBox(0, text, "", plat::kMbOk);
        return answer::kOk;
    }
}

// Returns at most maxChars bytes. Empty stands for no operator, a cancelled box and an empty entry
// alike, so the caller cannot tell them apart.
std::string QtHost::AnswerInputBox(const std::string& prompt, size_t maxChars) {
    if (!plat::operator_present() || fe::CancelSignal()) return {};
    const UiMetrics& m = Metrics();
    const QFontMetrics fm(QApplication::font());
    // The box holds no more than its own buffer, whatever the caller allows. This also keeps the
    // narrowing casts below small.
    const size_t length = std::min<size_t>(maxChars, ZVXUserInputWindow::kBufferCharacters);
    // Takes the mean of the widest and the average character: at 20 and 8 that is 14, so ten
    // characters need 140. Half the screen is the limit.
    const int32_t edit = std::min<int32_t>((fm.maxWidth() + fm.averageCharWidth()) / 2 * static_cast<int32_t>(length),
                                           m.FullScreenWidth() / 2);
    const int32_t width = std::min(m.FullScreenWidth(), 400 + edit);
    // The prompt gets its own width or what the edit leaves. With edit 140 the window is 540 wide,
    // so at most 540 - 140 - 30 = 370 remains, and at least 10 is given.
    const int32_t promptWidth = std::max(10, std::min<int32_t>(fm.horizontalAdvance(QString::fromUtf8(prompt.c_str())),
                                                               width - edit - 30));
    const int32_t height = 120;
    const UiRect r = geom::CentreIn(m.FullScreenWidth(), m.FullScreenHeight(), {width, height});
    QWidget* parent = statusPage_ ? statusPage_->Container() : frame_;
    ZVXUserInputWindow box(parent, r.x, r.y, r.width, r.height, edit, fm.height() + 6,
                           static_cast<int32_t>(length), promptWidth, prompt);
    // Only Ok ends the box with 1; closing it gives another result and so no text.
    if (box.Execute() != 1) return {};
    std::string typed = box.Text();
    // The edit limits characters, but the string is UTF-8, where one character can take several
    // bytes, so the size is checked again in bytes.
    if (typed.size() > maxChars) typed.resize(maxChars);
    return typed;
}

// True means the operator has seen the result; false tells the caller that nothing was shown.
bool QtHost::ShowResultPrompt(const std::string& text, uint32_t colour, bool failed) {
    // Not shown to nobody: the caller's box then takes its default.
    if (!plat::operator_present()) return false;
    // The colour is 0x00BBGGRR.
    const QColor c(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    // failed is passed twice: a failure fills the screen and has an Ok button even on a factory
    // line.
    ZVXPromptWindow prompt(main_, text, c, failed, failed, SessionSettings().languageIndex);
    prompt.Execute();
    return true;
}

int32_t QtHost::RunClearanceWindow() {
    ZVXFPIAModeWindow chooser(frame_);
    return chooser.Execute();
}

// --- printing --------------------------------------------------------------------------

namespace {

// Collects what a report needs from the settings and the application. Without an application,
// level, category and caption lookup stay as ZVXReportSettings sets them.
ZVXReportSettings report_settings(const FrontEndSettings& s, const ZVXApplication* app) {
    ZVXReportSettings r;
    r.reportOnly = s.options.reportOnly;
    r.programTitle = s.programTitle;
    r.reportDirectory = s.options.reportDirectory;
    r.reportFileName = s.options.reportFileName;
    if (app) {
        r.infoLevel = app->GetInfoLevel();
        r.currentCategory = app->GetCategory();
        // Holds the plain pointer, so these settings must not outlive the application.
        r.categoryCaption = [app](int32_t row) { return app->GetCategoryCaption(row); };
    }
    return r;
}

std::string current_caption(const ZVXApplication* app) {
    // Without an application the caption of category 0 is used.
    return app ? app->GetCategoryCaption() : ReportCategoryCaption(0);
}

}  // namespace

// Made on first use and then kept, so the pointer given to the Error page stays valid as long as
// the host does.
ZVXPrinter& QtHost::Printer() {
    if (!printer_) {
        printer_ = std::make_unique<ZVXPrinter>();
        // The status bar says where the printout went, and the Status page's
        // lines keep it.
        printer_->SetPrintedNotice([this](const std::string& text) {
            StatusLine(text);
            AddStatusLine(text);
        });
    }
    return *printer_;
}

// True means the command was dealt with here, even if the operator backed out or the output
// failed. False passes it on to the application.
bool QtHost::PrintCommand(uint32_t id) {
    switch (id) {
    case cmd::kSaveAs: {
        // In a report-only run the application handles Save As itself, so the command is declined.
        if (SessionSettings().options.reportOnly) return false;
        QWidget* owner = frame_;
        // SaveReport() is given its two questions as callbacks, which keeps the dialogs and their
        // owner window on this side.
        const auto ask = [this, owner] {
            return PrintChooser().AskReportKind(owner, current_caption(Application()), SessionSettings().programTitle);
        };
        const auto choose = [owner](const ZVXSaveFileRequest& request, std::string* path) {
            const ZVXFileChoice choice = PrintChooser().ChooseSaveFile(owner, request);
            // A cancelled dialog and a failed one both count as no choice, and the path is left
            // untouched.
            if (!choice.confirmed || choice.error != 0) return false;
            *path = choice.path;
            return true;
        };
        // Override cursors stack, so each set needs one restore; there is no return between the
        // two.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool written = SaveReport(report_settings(SessionSettings(), Application()), ask, choose);
        QApplication::restoreOverrideCursor();
        if (!written) StatusLine("The report was not saved");
        return true;
    }
    case cmd::kPrint: {
        ZVXPrinter& printer = Printer();
        // An error ends the command here, before the operator is asked anything, and still counts
        // as handled.
        if (printer.CheckError(frame_)) return true;
        if (!PrintChooser().AskReportKind(frame_, current_caption(Application()), SessionSettings().programTitle))
            return true;
        // Built only after the operator has agreed, and used while it is still in scope.
        ZVXReportPrintout printout(report_settings(SessionSettings(), Application()));
        QApplication::setOverrideCursor(Qt::WaitCursor);
        printer.Print(printout, kPrintWindowTitle);
        QApplication::restoreOverrideCursor();
        return true;
    }
    case cmd::kPrinterSetup: Printer().Setup(frame_); return true;
    default: return false;
    }
}
