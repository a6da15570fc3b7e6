// The sample library: two sample ports, each with its table of tests, and
// steps that a setting makes fail (SampleState).
#pragma once
#include "dl_framework.h"
#include "sample_state.h"

class SampleLibrary : public DiagnosticLibrary {
public:
    SampleLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request, DLReply* reply);

    bool Initialize() override;
    bool Uninitialize() override;
    bool TerminateTest(DLRequest* request, DLReply* reply) override;
    bool Identify() override;

private:
    bool AddPort(DLTestTable tests);

    SampleState state_;
};
