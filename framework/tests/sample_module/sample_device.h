// A sample port: a device with the table of tests the library gives it.
#pragma once
#include "dl_framework.h"
#include "sample_state.h"

inline constexpr uint32_t kSampleCategory = 1u << 13;  // the Miscellaneous category

class SamplePort : public DiagnosticDevice {
public:
    SamplePort(const char* title, const char* description, const char* keyword, int32_t id,
               DiagnosticLibrary* library, const SampleState& state, DLTestTable tests);

    bool Identify() override;
    // The second port can be made to refuse, so a failed shut-down is seen.
    bool Shutdown(DLRequest* request, DLReply* reply) override;

    const SampleState& State() const { return state_; }

private:
    const SampleState& state_;
    DLTestTable tests_;
};
