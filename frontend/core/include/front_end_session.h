// The front end's session: its settings, the outside bindings it keeps for
// the whole session (the data-collection library with its data log, the
// configuration check) and the parts start-up builds that the others reach
// (the run host, the application, the Error page's model, the dispatcher).
// Start-up owns it and hands it to what needs it; nothing reaches it through
// a global, so a test builds one of its own.
#pragma once
#include <cstdint>
#include <string>

#include "cfg_verify.h"
#include "data_collection.h"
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
    // Bound by start-up, unbound (every call does nothing) until then.
    DataCollection dataCollection;
    // The check of a factory run's set-up; its verdict is kept once its
    // library has run.
    ConfigurationVerification configurationVerification;
    RunHost* host = nullptr;
    ZVXApplication* application = nullptr;
    ZVXErrorTabItem* errorPage = nullptr;
    ZVXTestDispatcher* dispatcher = nullptr;
};

// The session's settings, or the defaults without a session.
const FrontEndSettings& SettingsOf(const FrontEndSession* session);
