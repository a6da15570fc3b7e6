/*
 * Keeps the last error code of each thread and turns known codes into fixed English sentences. The
 * code starts as success and stays until the same thread sets another, so one thread's failure
 * never shows up in a different one. Reading the code does not reset it, and looking up a text
 * neither uses nor changes it.
 */
#include "platform/errors.h"

namespace plat {

namespace {
thread_local uint32_t t_last_error = kErrSuccess;
}

uint32_t last_error() { return t_last_error; }
void set_last_error(uint32_t code) { t_last_error = code; }

const char* error_text(uint32_t code) {
    // Each result is a string literal: it lives as long as the program, and callers must not free
    // it.
    switch (code) {
    case kErrSuccess: return "The operation completed successfully.";
    case kErrFileNotFound: return "The system cannot find the file specified.";
    case kErrPathNotFound: return "The system cannot find the path specified.";
    case kErrAccessDenied: return "Access is denied.";
    case kErrInvalidHandle: return "The handle is invalid.";
    case kErrNotEnoughMemory: return "Not enough storage is available to process this command.";
    case kErrInvalidData: return "The data is invalid.";
    case kErrOutOfMemory: return "Not enough storage is available to complete this operation.";
    case kErrNotSupported: return "The request is not supported.";
    case kErrInvalidParameter: return "The parameter is incorrect.";
    case kErrInsufficientBuffer: return "The data area passed to a system call is too small.";
    case kErrModNotFound: return "The specified module could not be found.";
    case kErrProcNotFound: return "The specified procedure could not be found.";
    case kErrBadExeFormat: return "The file is not a valid library.";
    case kErrAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrMoreData: return "More data is available.";
    case kErrNoMoreItems: return "No more data is available.";
    case kErrServiceAlreadyRunning: return "An instance of the service is already running.";
    case kErrServiceDoesNotExist: return "The specified service does not exist as an installed service.";
    case kErrServiceNotActive: return "The service has not been started.";
    case kErrServiceExists: return "The specified service already exists.";
    // An unlisted code gives an empty text, not null, so the result can be printed or measured
    // without a test.
    default: return "";
    }
}

}  // namespace plat
