// The parts a run of the application drives: the Test page's model, the
// dispatcher and the Status page's model of the test messages.
#include "run_parts.h"

#include <memory>

#include "application.h"
#include "dispatcher.h"
#include "error_event_list.h"
#include "error_page.h"
#include "error_record.h"
#include "fe_command_line.h"
#include "front_end_session.h"
#include "platform/windows.h"
#include "run_host.h"
#include "status_page_model.h"
#include "tests_page_model.h"

namespace {

// Owns the dispatcher and the Test page's model and forwards the application's requests to them.
// The dispatcher exists from construction, the page model only after ModulesIdentified, which is
// why the page calls test page_ first. The application, error list and hooks are borrowed and must
// outlive this object.
class FrontEndRunParts : public fe::ZVXRunParts {
public:
    FrontEndRunParts(ZVXApplication& app, ZVXErrorEventList* errors, ZVXProcessDLL* hooks)
        : app_(app), session_(app.Session()), errors_(errors) {
        // The callbacks capture this and ask the application at the time of each call, so the
        // dispatcher sees a quit or profile run that starts later. The object must therefore stay
        // at one address.
        DispatcherContext context;
        context.session = &session_;
        context.quitRequested = [this] { return app_.IsQuitRequested(); };
        context.isProfileRun = [this] { return app_.IsProfileRun(); };
        context.runLabel = [this] { return std::string(app_.GetRunLabel()); };
        context.powerCycleExit = [this] { app_.PowerCycleExit(); };
        context.errors = errors;
        context.hooks = hooks;
        // The page is looked up on every call, because the session's pointer may be null; no page
        // counts as no errors.
        context.errorPageHasErrors = [this] {
            const ZVXErrorTabItem* page = session_.errorPage;
            return page && page->HasErrors();
        };
        dispatcher_ = std::make_unique<ZVXTestDispatcher>(std::move(context));
        // Lent to the session only; the destructor takes the pointer back before the dispatcher is
        // destroyed.
        session_.dispatcher = dispatcher_.get();
        if (ZVXErrorTabItem* page = session_.errorPage) page->SetLinks(ErrorLinks());
    }
    ~FrontEndRunParts() override {
        // The links capture this, and the page can outlive this object, as it does in OwlMain, so
        // they are emptied while the dispatcher still exists.
        if (ZVXErrorTabItem* page = session_.errorPage) page->SetLinks({});
        // The dispatcher and its window go before the modules are unloaded.
        if (errors_) errors_->SetWindow(0);
        DestroyClientWindow();
        // Withdraws only its own dispatcher; a different one set in the session meanwhile stays.
        if (session_.dispatcher == dispatcher_.get()) session_.dispatcher = nullptr;
        dispatcher_.reset();
    }

    // Until this runs, the page calls below do nothing and MarkSelectedTests answers 0. The
    // dispatcher receives a plain pointer to the model, so the model has to live as long as the
    // dispatcher uses it.
    void ModulesIdentified() override {
        page_ = std::make_unique<ZVXTestPageModel>(session_.settings.options.audit);
        page_->isAutoRun = [this] { return app_.IsAutoRun(); };
        dispatcher_->Context().testPage = page_.get();
    }
    void SelectAllTests() override {
        if (page_) page_->SelectAllTests();
    }
    int32_t MarkSelectedTests() override { return page_ ? page_->MarkSelectedTests() : 0; }
    void DisableTestControls() override {
        if (page_) page_->DisableControls();
    }
    void EnableTestControls() override {
        if (page_) page_->EnableControls();
    }
    void SetTestType(int32_t type) override {
        if (page_) page_->SetTestType(type);
    }
    void SetTestMode(int32_t mode) override {
        if (page_) page_->SetTestMode(mode);
    }
    void EnableCancelButton() override { dispatcher_->Status().EnableCancelButton(); }
    void DisableCancelButton() override { dispatcher_->Status().DisableCancelButton(); }
    void LaunchTests(plat::Window client) override { dispatcher_->LaunchTests(client); }
    bool SaveErrorPage(const std::string& path) override {
        const ZVXErrorTabItem* page = session_.errorPage;
        return page && page->SaveToFile(path);
    }
    int32_t RunResult() override { return dispatcher_->GetRunResult(); }
    bool SaveLogPage(const std::string& path) override {
        RunHost* host = session_.host;
        return host && host->SaveLogPage(path);
    }
    void ReportError(std::unique_ptr<ZVXErrorClass> record) override {
        dispatcher_->ReportFrontEndError(std::move(record));
    }

protected:
    // The error list learns of the window as soon as it exists; the destructor sets it back to 0
    // before the window is destroyed.
    plat::Window CreateClientWindow() override {
        const plat::Window w = CreateTestMessageWindow(session_);
        if (errors_) errors_->SetWindow(w);
        return w;
    }

private:
    ErrorPageLinks ErrorLinks() {
        ErrorPageLinks links;
        links.recordInfo = [this](int32_t record, ErrorRecordInfo* info) {
            // With three records, 0 to 2 are accepted; -1 and 3 return false and leave info
            // untouched.
            if (record < 0 || record >= dispatcher_->GetRecordCount()) return false;
            info->engineIndex = dispatcher_->GetEngineRecord(record);
            info->testName = dispatcher_->TestName(record);
            // The name, keyword and module file can each be null, and an empty string then takes
            // their place.
            info->deviceName = dispatcher_->GetDeviceName(record) ? dispatcher_->GetDeviceName(record) : "";
            info->keyword = dispatcher_->GetTestKeyword(record) ? dispatcher_->GetTestKeyword(record) : "";
            info->moduleFile = dispatcher_->GetDLName(record) ? dispatcher_->GetDLName(record) : "";
            return true;
        };
        links.formatErrorText = [this](VErrorClass* error, int32_t record) {
            return dispatcher_->Status().FormatErrorText(error, record);
        };
        links.elapsedRunInSeconds = [this] { return static_cast<uint32_t>(dispatcher_->time.GetElapsedSeconds()); };
        return links;
    }

    ZVXApplication& app_;
    FrontEndSession& session_;
    ZVXErrorEventList* errors_;
    std::unique_ptr<ZVXTestDispatcher> dispatcher_;
    // Declared after dispatcher_, so by member order it would be destroyed first; the destructor
    // resets the dispatcher explicitly so that it goes before the page it points to.
    std::unique_ptr<ZVXTestPageModel> page_;
};

}  // namespace

std::unique_ptr<fe::ZVXRunParts> fe::MakeFrontEndRunParts(ZVXApplication& app, ZVXErrorEventList* errors,
                                                         ZVXProcessDLL* hooks) {
    return std::make_unique<FrontEndRunParts>(app, errors, hooks);
}
