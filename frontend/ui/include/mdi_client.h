// The client of the main frame: the tab control with the front end's pages,
// and the platform window that test threads, the dispatcher and the error
// event list send their messages 9051-9091 to.
#pragma once
#include <QMdiArea>
#include <cstdint>
#include <functional>
#include <memory>

#include "qt_message_loop.h"
#include "tab_item.h"

class QAbstractButton;

// The Test page's container: a gray window that frames the rectangle the
// page sets and routes its controls' commands. Begin Testing (4006) posts
// WM_COMMAND 9002 to the main window; 4007, 4008, 4019 and the group boxes
// 4009 and 4013 go to the page's handler.
class ZVXTestTabMessageWindow : public ZVXGrayWindow {
public:
    static constexpr int32_t kBeginTesting = 4006;
    static constexpr uint32_t kCmBeginTesting = 9002;
    ZVXTestTabMessageWindow(QWidget* parent, const UiRect& rect, plat::Window mainWindow);
    void SetBorderRect(const UiRect& rect);
    void SetCommandHandler(std::function<void(int32_t id)> handler) { handler_ = std::move(handler); }
    // Routes the button's clicks by its control id.
    void Bind(QAbstractButton* button);
    void ControlCommand(int32_t id);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    plat::Window main_;
    UiRect border_;
    std::function<void(int32_t)> handler_;
};

enum class ZVXPage : int32_t { Overview, Test, Status, Log, Error, Chart };

class ZVXMDIClient : public QMdiArea {
public:
    static constexpr const char* kClassName = "MDICLIENT";
    // The pages' tab captions, in tab order (the Chart page last).
    static std::string PageCaption(ZVXPage page);

    // All pages empty until set up; the platform window exists at once.
    ZVXMDIClient();
    ~ZVXMDIClient() override;

    // The window handle of every launch request and of the error list.
    plat::Window Handle() const { return window_.Handle(); }

    // The tab control at the full-screen size less the decorations.
    void CreateTabControl(int32_t statusBarHeight);
    // Builds the pages (a tab control is created first when there is none)
    // and shows the selected one.
    void SetupWindow();
    void ShowSelectedTab();

    ZVXTabControl* GetTabControl() const { return tabControl_; }
    ZVXTabItem* GetOverviewTab() const { return pages_[0].get(); }
    ZVXTabItem* GetTestTab() const { return pages_[1].get(); }
    ZVXTabItem* GetStatusTab() const { return pages_[2].get(); }
    ZVXTabItem* GetLogTab() const { return pages_[3].get(); }
    ZVXTabItem* GetErrorTab() const { return pages_[4].get(); }
    ZVXTabItem* GetChartTab() const { return pages_[5].get(); }
    ZVXTabItem* Page(ZVXPage page) const { return pages_[static_cast<size_t>(page)].get(); }

    // Builds each page; a plain page by default. The pages' own classes
    // come in through here.
    using PageFactory = std::function<std::unique_ptr<ZVXTabItem>(ZVXPage, ZVXTabControl*)>;
    void SetPageFactory(PageFactory factory) { factory_ = std::move(factory); }
    // Receives messages 9051-9091; their answer to the sender is always 1.
    using TestMessageHandler = std::function<void(const plat::WindowMessage&)>;
    void SetTestMessageHandler(TestMessageHandler handler) { testMessages_ = std::move(handler); }
    // Whether the Chart page is made, and what draws into it.
    void SetCharting(std::function<bool()> available, std::function<void(plat::Window)> initialize) {
        chartingAvailable_ = std::move(available);
        initializeChart_ = std::move(initialize);
    }

private:
    int32_t Receive(const plat::WindowMessage& m);
    std::unique_ptr<ZVXTabItem> make_page(ZVXPage page);

    ZVXTabControl* tabControl_ = nullptr;
    std::unique_ptr<ZVXTabItem> pages_[6];
    BoundWindow window_;
    BoundWindow chartWindow_;
    PageFactory factory_;
    TestMessageHandler testMessages_;
    std::function<bool()> chartingAvailable_;
    std::function<void(plat::Window)> initializeChart_;
};
