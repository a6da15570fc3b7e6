// The main window: the MDI frame with its menu bar, accelerators and the
// platform window that receives WM_COMMAND, WM_CLOSE and WM_QUIT. Commands
// go to a sink — the application object — as their ids.
#pragma once
#include <QMainWindow>
#include <QMenu>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "mdi_client.h"
#include "qt_message_loop.h"

// Command ids of the frame's menus and accelerators.
namespace cmd {
inline constexpr uint32_t kSaveAs = 6001, kPrint = 6002, kPrinterSetup = 6003, kExit = 6004;
inline constexpr uint32_t kPreviousCategory = 6041, kNextCategory = 6042;
inline constexpr uint32_t kLessInfo = 6051, kMoreInfo = 6052;
inline constexpr uint32_t kAbout = 6062;
inline constexpr uint32_t kTabOverview = 9010, kTabTest = 9011, kTabStatus = 9012, kTabLog = 9013,
                          kTabError = 9014;
// The message loop's normal quit code.
inline constexpr uint32_t kQuitCode = 6021;
}  // namespace cmd

// What the frame hands its commands to.
class ZVXCommandSink {
public:
    virtual ~ZVXCommandSink() = default;
    // A WM_COMMAND of the main window: menu items, accelerators and commands
    // posted to the frame's window.
    virtual void Command(uint32_t id) = 0;
    // Whether the category of a row (0-13) has data at the current
    // information level; rows without data are grayed in the menu.
    virtual bool CategoryHasData(int32_t row) = 0;
    // A close request of the main window; the frame never closes itself.
    virtual void CloseRequested() { Command(cmd::kExit); }
    // The frame's size changed.
    virtual void FrameResized() {}
    // The quit message reached the frame's window; by default Qt's loop ends
    // with its code.
    virtual void Quit(uint32_t code);
};

// One item of a popup: command 0 is a separator. Texts come from the string
// table where an id is given.
struct ZVXMenuItem {
    uint32_t command;
    uint32_t stringId;
    const char* text;
};
struct ZVXMenuPopup {
    const char* text;
    std::vector<ZVXMenuItem> items;
};
// The menu bar built at setup, and the menu before it ("COMMANDS").
const std::vector<ZVXMenuPopup>& MenuBarTable();
const std::vector<ZVXMenuPopup>& CommandsMenuTable();

struct ZVXAccelerator {
    int key;  // Qt key
    uint32_t command;
};
// Accelerator table 1000 of the main window.
const std::vector<ZVXAccelerator>& AcceleratorTable();
// The command of each row of the application's category table (rows 0-13).
inline constexpr uint32_t kCategoryCommands[14] = {6021, 6022, 6023, 6024, 6025, 6026, 6027,
                                                   6028, 6029, 6031, 6032, 6033, 6034, 6036};

class ZVXMDIFrame : public QMainWindow {
public:
    static constexpr const char* kClassName = "VSL.Velmoria";
    static const char* GetClassName() { return kClassName; }

    // The frame takes the client as its central widget.
    ZVXMDIFrame(const std::string& title, const char* menuName, ZVXMDIClient* client, bool trackMenuSelection);
    ~ZVXMDIFrame() override;

    // Replaces the resource menu by the menu bar.
    void SetupWindow();
    ZVXMDIClient* Client() const { return client_; }
    plat::Window Handle() const { return window_.Handle(); }

    void SetCommandSink(ZVXCommandSink* sink) { sink_ = sink; }
    // While a menu item is highlighted: its command id (for the status bar).
    void SetMenuHintHandler(std::function<void(uint32_t command)> handler) { hint_ = std::move(handler); }
    // The popups of the bar, in order; empty before setup.
    const std::vector<QMenu*>& Popups() const { return popups_; }
    // Posts the command to the frame's window, as a menu does.
    void PostCommand(uint32_t id);
    // The category popup's enable rule, run when it opens.
    void UpdateCategoryMenu();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    int32_t Receive(const plat::WindowMessage& m);
    void build(const std::vector<ZVXMenuPopup>& table);

    ZVXMDIClient* client_;
    ZVXCommandSink* sink_ = nullptr;
    bool trackMenuSelection_;
    BoundWindow window_;
    std::vector<QMenu*> popups_;
    std::function<void(uint32_t)> hint_;
};

// The command id an action of the frame's menus carries, or 0.
uint32_t ActionCommand(const QAction* action);
