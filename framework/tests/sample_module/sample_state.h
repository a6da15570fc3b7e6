// The sample module's state: what its devices and tests share, made by the
// library and handed to each device by its constructor.
#pragma once

class SampleState {
public:
    // Whether [Sample Module] FailStep of the main INI file names the step;
    // read when the step comes, so a test can change it between steps.
    bool StepFails(const char* step) const;
};
