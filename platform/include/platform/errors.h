// Result and error codes the system's callers test for, with the values they
// had on the original platform so that stored files and logs read the same.
#pragma once
#include <cstdint>

namespace plat {

enum : uint32_t {
    kErrSuccess = 0,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrNotEnoughMemory = 8,
    kErrInvalidData = 13,
    kErrOutOfMemory = 14,
    kErrNotSupported = 50,
    kErrInvalidParameter = 87,
    kErrInsufficientBuffer = 122,
    kErrModNotFound = 126,
    kErrProcNotFound = 127,
    kErrAlreadyExists = 183,
    kErrBadExeFormat = 193,
    kErrMoreData = 234,
    kErrNoMoreItems = 259,
    kErrServiceAlreadyRunning = 1056,
    kErrServiceDoesNotExist = 1060,
    kErrServiceNotActive = 1062,
    kErrServiceExists = 1073,
};

// The calling thread's last error, as the system's callers read it after a
// failed platform call.
uint32_t last_error();
void set_last_error(uint32_t code);

// A readable text for an error code ("" when the code is unknown).
const char* error_text(uint32_t code);

}  // namespace plat
