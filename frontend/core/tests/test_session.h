// A test's front-end session, as start-up builds the program's: shown on a
// run host (the dispatcher and the pages reach the host through it, and the
// host sees its parts), with a dispatcher made and owned as the run parts
// make theirs.
#pragma once
#include <memory>
#include <utility>

#include "dispatcher.h"
#include "front_end_session.h"
#include "run_host.h"

namespace vsltest {

inline void ShowSession(FrontEndSession& session, RunHost& host) {
    session.host = &host;
    host.AttachSession(&session);
}

class TestSession : public FrontEndSession {
public:
    TestSession() = default;
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;
    ~TestSession() { DestroyDispatcher(); }

    void Show(RunHost& runHost) { ShowSession(*this, runHost); }
    // The session's dispatcher; the one before goes first.
    ZVXTestDispatcher& CreateDispatcher(DispatcherContext context = {}) {
        DestroyDispatcher();
        context.session = this;
        made_ = std::make_unique<ZVXTestDispatcher>(std::move(context));
        dispatcher = made_.get();
        return *made_;
    }
    void DestroyDispatcher() {
        dispatcher = nullptr;
        made_.reset();
    }

private:
    std::unique_ptr<ZVXTestDispatcher> made_;
};

}  // namespace vsltest
