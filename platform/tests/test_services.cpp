/*
 * Drives the service table through its life cycle: create, start, stop, delete, and the error each
 * call gives in the wrong state. The table and the handlers bound to driver images are shared by
 * the whole process, so the fixture clears them after each test. A start or stop finds its service
 * by name and, when a handler is bound to the service's image, calls it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/errors.h"
#include "platform/services.h"

namespace {

struct ServicesTest : ::testing::Test {
    // The handler test binds lambdas that hold references to its local variables, so they must not
    // be called once that test has ended; an empty handler is registered under their image name
    // for that reason.
    ~ServicesTest() override {
        plat::services_reset();
        plat::service_register_handler("vslzvx.sys", {});
    }
    // Gives 0 when the query fails, so an unknown service does not look stopped or running.
    static uint32_t state_of(const std::string& name) {
        uint32_t state = 0;
        return plat::service_query(name, &state) == plat::kErrSuccess ? state : 0;
    }
};

TEST_F(ServicesTest, Lifecycle) {
    plat::ServiceConfig cfg{"Vslzvx", "Vastel Hardware Access", "System32\\drivers\\Vslzvx.sys"};
    EXPECT_EQ(plat::service_query("Vslzvx", nullptr), plat::kErrServiceDoesNotExist);
    EXPECT_EQ(plat::service_start("Vslzvx"), plat::kErrServiceDoesNotExist);
    EXPECT_EQ(plat::service_stop("Vslzvx"), plat::kErrServiceDoesNotExist);

    EXPECT_EQ(plat::service_create(cfg), plat::kErrSuccess);
    EXPECT_EQ(plat::service_create(cfg), plat::kErrServiceExists);
    EXPECT_EQ(state_of("VSLZVX"), plat::kServiceStopped);  // names ignore case
    EXPECT_EQ(plat::service_stop("vslzvx"), plat::kErrServiceNotActive);
    EXPECT_EQ(plat::service_start("vslzvx"), plat::kErrSuccess);
    EXPECT_EQ(plat::service_start("Vslzvx"), plat::kErrServiceAlreadyRunning);
    EXPECT_EQ(state_of("Vslzvx"), plat::kServiceRunning);

    plat::ServiceConfig got;
    EXPECT_EQ(plat::service_query_config("VSLZVX", &got), plat::kErrSuccess);
    EXPECT_EQ(got.image_path, cfg.image_path);

    // Deleted while running: it stays until stopped.
    EXPECT_EQ(plat::service_delete("Vslzvx"), plat::kErrSuccess);
    // The name stays taken while the deletion is pending.
    EXPECT_EQ(plat::service_create(cfg), plat::kErrServiceExists);
    EXPECT_EQ(state_of("Vslzvx"), plat::kServiceRunning);
    EXPECT_EQ(plat::service_stop("Vslzvx"), plat::kErrSuccess);
    // The stop completed the pending deletion, which frees the name for the next create.
    EXPECT_EQ(plat::service_query("Vslzvx", nullptr), plat::kErrServiceDoesNotExist);
    EXPECT_EQ(plat::service_create(cfg), plat::kErrSuccess);
    EXPECT_EQ(plat::service_delete("Vslzvx"), plat::kErrSuccess);
    // Unlike the running one above, a stopped service is gone as soon as it is deleted.
    EXPECT_EQ(plat::service_delete("Vslzvx"), plat::kErrServiceDoesNotExist);
    // A configuration without a name is refused.
    EXPECT_EQ(plat::service_create({}), plat::kErrInvalidParameter);
}

TEST_F(ServicesTest, SetStateMakesServiceAppear) {
    // No create came before: setting a state is enough to add the entry, and start then treats it
    // like any other service.
    plat::service_set_state("Vastel Diagnostics", plat::kServiceRunning);
    EXPECT_EQ(state_of("vastel diagnostics"), plat::kServiceRunning);
    EXPECT_EQ(plat::service_start("Vastel Diagnostics"), plat::kErrServiceAlreadyRunning);
    plat::services_reset();
    EXPECT_EQ(plat::service_query("Vastel Diagnostics", nullptr), plat::kErrServiceDoesNotExist);
}

// The handler bound to an image runs on start and stop; a refused start
// leaves the service stopped and passes the handler's error on.
TEST_F(ServicesTest, HandlerOfTheImageRunsOnStartAndStop) {
    std::vector<std::string> calls;
    // Captured by reference, so changing it between two starts changes what the handler returns.
    uint32_t answer = plat::kErrFileNotFound;
    plat::service_register_handler("VSLZVX.SYS", {[&](const plat::ServiceConfig& c) {
                                                      calls.push_back("start " + c.name);
                                                      // The table is not locked meanwhile.
                                                      uint32_t state = 0;
                                                      plat::service_query(c.name, &state);
                                                      calls.push_back("state " + std::to_string(state));
                                                      return answer;
                                                  },
                                                  [&](const plat::ServiceConfig& c) { calls.push_back("stop " + c.name); }});
    // The handler was bound to VSLZVX.SYS: only the last part of the path counts, and case does
    // not.
    plat::service_create({"Vslzvx", "", "\\SystemRoot\\System32\\drivers\\vslzvx.sys"});
    plat::service_create({"Other", "", "other.sys"});

    EXPECT_EQ(plat::service_start("Vslzvx"), plat::kErrFileNotFound);
    EXPECT_EQ(state_of("Vslzvx"), plat::kServiceStopped);
    answer = plat::kErrSuccess;
    EXPECT_EQ(plat::service_start("Vslzvx"), plat::kErrSuccess);
    EXPECT_EQ(plat::service_stop("Vslzvx"), plat::kErrSuccess);
    EXPECT_EQ(plat::service_start("Other"), plat::kErrSuccess);  // no handler: just runs
    // The refused start logs its two entries and no stop; the accepted one logs the same two, then
    // its stop. While the start handler runs, a query already reports state 2. Other adds nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"start Vslzvx", "state 2", "start Vslzvx", "state 2", "stop Vslzvx"}));
}

}  // namespace
