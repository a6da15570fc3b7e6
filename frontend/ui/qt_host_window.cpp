// The Qt host's main window: the frame, its client and pages, the run's
// operations shown on the Status and Log pages, the test prompts and the
// message loop.
#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QTimer>
#include <algorithm>

#include "fe_dialogs.h"
#include "log_page.h"
#include "mdi_client.h"
#include "mdi_frame.h"
#include "platform/debug.h"
#include "prompt_windows.h"
#include "qt_host.h"
#include "status_page.h"
#include "test_page.h"
#include "application.h"
#include "startup.h"
#include "test_dispatcher.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kPromptYesNo = 9053, kPromptCancelRetryAbort = 9054, kPromptNumber = 9071, kPromptOk = 9072;
constexpr uint32_t kTabFirst = 9010;
constexpr uint32_t kRunTimerMs = 20;
constexpr uint32_t kFinishedPollMs = 10;

// The frame's commands go to the application.
class FrameSink : public ZVXCommandSink {
public:
    explicit FrameSink(MainWindowSink& app) : app_(app) {}
    void Command(uint32_t id) override { app_.Command(id); }
    bool CategoryHasData(int32_t row) override { return app_.CategoryHasData(row); }
    void CloseRequested() override {
        if (app_.CanClose()) app_.Command(cmd::kExit);
    }
    void Quit(uint32_t code) override { app_.Quit(static_cast<int32_t>(code)); }

private:
    MainWindowSink& app_;
};

}  // namespace

QtHost::~QtHost() {
    if (runTimer_) plat::kill_timer(runTimer_);
    delete abort_;
    delete frame_;
}

uint32_t QtHost::CreateMainWindow(MainWindowSink& sink, const std::string& title, bool /*remote*/,
                                  uint32_t testMessages) {
    delete frame_;
    frame_ = nullptr;
    statusPage_ = nullptr;
    logPage_ = nullptr;
    testPage_ = nullptr;
    testMessages_ = testMessages;
    frameSink_ = std::make_unique<FrameSink>(sink);

    client_ = new ZVXMDIClient();
    client_->SetPageFactory([this](ZVXPage page, ZVXTabControl* tabs) -> std::unique_ptr<ZVXTabItem> {
        if (page == ZVXPage::Status) {
            const ZVXTestDispatcher* d = TestDispatcher();
            auto made = std::make_unique<ZVXStatusTabItem>(tabs, d ? d->GetMaxThreads() : 1, GetTestingInterface());
            made->SetCancelHandler([] {
                if (ZVXTestDispatcher* running = TestDispatcher()) running->AbortTesting();
            });
            statusPage_ = made.get();
            return made;
        }
        if (page == ZVXPage::Test) {
            auto made = std::make_unique<ZVXTestTabItem>(tabs, frame_ ? frame_->Handle() : 0);
            testPage_ = made.get();
            return made;
        }
        if (page == ZVXPage::Log) {
            auto made = std::make_unique<ZVXLogTabItem>(tabs);
            logPage_ = made.get();
            return made;
        }
        return nullptr;
    });
    // The client's window forwards what tests send it to the Status page's
    // handlers; on this thread a send is a call.
    client_->SetTestMessageHandler([this](const plat::WindowMessage& m) {
        if (testMessages_) plat::send_message(testMessages_, m.message, m.wparam, m.lparam);
    });
    frame_ = new ZVXMDIFrame(title, "COMMANDS", client_, true);
    frame_->SetCommandSink(frameSink_.get());
    frame_->SetupWindow();
    client_->CreateTabControl(0);
    client_->SetupWindow();
    const UiRect tabs = geom::TabControlRect(Metrics(), 0);
    frame_->resize(tabs.width + Metrics().FrameBorderWidth(), Metrics().FullScreenHeight());
    SetMainWindow(frame_);
    return frame_->Handle();
}

void QtHost::ShowMainWindow(bool visible) {
    if (frame_) frame_->setVisible(visible);
}

void QtHost::ModulesIdentified() {
    if (logPage_) logPage_->Fill();
    // The dispatcher holds the Test page's model while the run parts live.
    if (testPage_) testPage_->Bind([] {
        ZVXTestDispatcher* d = TestDispatcher();
        return d ? d->Context().testPage : nullptr;
    });
}

bool QtHost::SaveLogPage(const std::string& path) { return logPage_ && logPage_->SaveToFile(path); }

void QtHost::SelectPage(uint32_t command) {
    if (!client_ || !client_->GetTabControl() || command < kTabFirst || command > kTabFirst + 4) return;
    ZVXTabItem* page = client_->Page(static_cast<ZVXPage>(command - kTabFirst));
    if (!page) return;
    client_->GetTabControl()->SetSel(page->GetTabIndex());
    client_->ShowSelectedTab();
}

void QtHost::ShowAbout() {
    ZVXAboutDialog about(frame_);
    about.Execute();
}

void QtHost::Repaint() {
    if (frame_) frame_->update();
}

void QtHost::MessageLoop(const std::function<bool()>& finished, const std::function<bool()>& idle,
                         const std::function<void()>& /*nothingLeft*/) {
    // An operator can act: the loop waits for the quit message.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kFinishedPollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished()) loop.quit();
    });
    std::function<void()> idleTurn;
    idleTurn = [&] {
        if (finished()) return loop.quit();
        if (idle && idle()) QTimer::singleShot(0, &loop, idleTurn);
    };
    plat::pump_messages();
    if (finished()) return;
    poll.start();
    QTimer::singleShot(0, &loop, idleTurn);
    loop.exec();
}

// --- the run ---------------------------------------------------------------------------

void QtHost::BeginRun(int32_t slotCount) {
    if (!runTimer_) runTimer_ = plat::set_timer(kRunTimerMs, [](uint32_t) { QCoreApplication::processEvents(); });
    if (statusPage_) statusPage_->BeginRun(slotCount);
    if (statusPage_ && Settings().application) statusPage_->SetRunLabel(Settings().application->GetRunLabel());
}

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
void QtHost::UpdateTestRow(int32_t engineRecord) {
    if (logPage_) logPage_->UpdateTestRow(engineRecord);
}

void QtHost::ShowAbortDialog(const std::string& text) {
    if (!abort_) {
        abort_ = new ZVXAbortDialog(frame_, 2017);
        abort_->Create();
    }
    abort_->SetText(text);
}

void QtHost::CloseAbortDialog() {
    delete abort_;
    abort_ = nullptr;
}

int32_t QtHost::AnswerTestPrompt(uint32_t message, const std::string& text) {
    const UiMetrics& m = Metrics();
    const bool wide = m.FullScreenWidth() > 640;
    QWidget* parent = statusPage_ ? statusPage_->Container() : frame_;
    if (message == kPromptNumber) {
        const UiRect r = geom::CentreIn(m.FullScreenWidth(), m.FullScreenHeight(),
                                        {430, (wide ? 400 : 200) + m.CaptionButtonHeight() + 55});
        ZVXNumberPromptWindow prompt(parent, r.x, r.y, r.width, r.height, text);
        return prompt.Execute();
    }
    if (message != kPromptYesNo && message != kPromptCancelRetryAbort && message != kPromptOk)
        return UnattendedPromptAnswer(message);
    if (GetTestingInterface()) {
        const UiRect r = geom::CentreIn(m.FullScreenWidth(), m.FullScreenHeight(),
                                        {430, (wide ? 240 : 200) + m.CaptionButtonHeight() + 35});
        ZVXFactoryPromptWindow prompt(parent, r.x, r.y, r.width, r.height, text, static_cast<int32_t>(message));
        return prompt.Execute();
    }
    switch (message) {
    case kPromptYesNo:
        return MessageBox(0, text, "", plat::kMbYesNo) == plat::kIdYes ? answer::kYes : answer::kNo;
    case kPromptCancelRetryAbort:
        return MessageBox(0, text, "", plat::kMbAbortRetryIgnore) == plat::kIdRetry ? answer::kRetry
                                                                                     : answer::kAbort;
    default:
        MessageBox(0, text, "", plat::kMbOk);
        return answer::kOk;
    }
}

std::string QtHost::AnswerInputBox(const std::string& prompt, size_t maxChars) {
    const UiMetrics& m = Metrics();
    const QFontMetrics fm(QApplication::font());
    const size_t length = std::min<size_t>(maxChars, ZVXUserInputWindow::kBufferCharacters);
    const int32_t edit = std::min<int32_t>((fm.maxWidth() + fm.averageCharWidth()) / 2 * static_cast<int32_t>(length),
                                           m.FullScreenWidth() / 2);
    const int32_t width = std::min(m.FullScreenWidth(), 400 + edit);
    const int32_t promptWidth = std::max(10, std::min<int32_t>(fm.horizontalAdvance(QString::fromUtf8(prompt.c_str())),
                                                               width - edit - 30));
    const int32_t height = 120;
    const UiRect r = geom::CentreIn(m.FullScreenWidth(), m.FullScreenHeight(), {width, height});
    QWidget* parent = statusPage_ ? statusPage_->Container() : frame_;
    ZVXUserInputWindow box(parent, r.x, r.y, r.width, r.height, edit, fm.height() + 6,
                           static_cast<int32_t>(length), promptWidth, prompt);
    if (box.Execute() != 1) return {};
    std::string typed = box.Text();
    if (typed.size() > maxChars) typed.resize(maxChars);
    return typed;
}

bool QtHost::ShowResultPrompt(const std::string& text, uint32_t colour, bool failed) {
    // The colour is 0x00BBGGRR.
    const QColor c(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    ZVXPromptWindow prompt(main_, text, c, failed, failed);
    prompt.Execute();
    return true;
}
