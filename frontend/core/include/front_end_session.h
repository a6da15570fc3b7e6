// The front end's session: its settings and the parts start-up builds that
// the others reach (the run host, the application, the Error page's model,
// the dispatcher). Start-up owns it and hands it to what needs it; nothing
// reaches it through a global, so a test builds one of its own.
#pragma once
#include <cstdint>
#include <string>

#include "fe_command_line.h"
#include "platform/sync.h"

class RunHost;
class ZVXApplication;
class ZVXErrorTabItem;
class ZVXTestDispatcher;

struct FrontEndSettings {
    int32_t titleStringId = fe::kTitleStandard;
    CommandLineOptions options;
    int32_t languageIndex = 0;
    std::string helpFileName = "vsldiag.hlp";
    std::string versionText;
    std::string buildDateText;
    std::string programTitle;
    plat::Handle instanceMutex = 0;
    bool terminalServices = false;
    bool modulesLoaded = true;
};

// Each part is null while it does not exist; whoever makes one sets it here
// and clears it before it goes.
struct FrontEndSession {
    FrontEndSettings settings;
    RunHost* host = nullptr;
    ZVXApplication* application = nullptr;
    ZVXErrorTabItem* errorPage = nullptr;
    ZVXTestDispatcher* dispatcher = nullptr;
};

// The session's settings, or the defaults without a session.
const FrontEndSettings& SettingsOf(const FrontEndSession* session);
