// What the four tests on an active fixture share: their record's fields,
// and the port's mode with the controller's configuration saved around the
// attempts of a test that switches it.
#pragma once
#include "dl_test_table.h"
#include "par_device.h"
#include "par_ids.h"
#include "superio.h"

inline DLTestRecordFields FixtureRecordFields() { return {.userLevels = kParFixtureUserLevels}; }

// The controller's configuration saved around the attempts of a test that
// switches the port's mode.
class SavedConfiguration {
public:
    explicit SavedConfiguration(IOController* c) : c_(c) {
        if (c_) c_->SaveConfiguration();
    }
    ~SavedConfiguration() {
        if (c_) c_->RestoreConfiguration();
    }

private:
    IOController* c_;
};

inline void SetPortMode(ParallelDevice& d, int mode) {
    if (IOController* c = d.GetController()) c->SetPortMode(mode);
}
