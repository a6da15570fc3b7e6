// How a session of the program went, as its process exit status tells a
// shell or a line controller (README: 0 every selected test passed, 1 a test
// failed, 2 the run was cancelled, a test could not run or nothing was tested, 3 the program could not
// run), and the signals that cancel a run. The message loop's own quit code
// stays as designed; this is only the process's status.
#pragma once
#include <cstdint>
#include <string>

// Exit code of a message loop that ended normally.
inline constexpr int32_t kNormalQuitCode = 6021;

namespace fe {

enum SessionStatus : int {
    kStatusPassed = 0,
    kStatusFailed = 1,
    kStatusCancelled = 2,
    kStatusCouldNotRun = 3,
};

// The program cannot do what it was asked: the reason goes to standard
// error and to the host (a window shows it in a box) and the exit status
// becomes 3.
void CouldNotRun(const std::string& reason);
// As CouldNotRun, but on standard error only: a start refused before
// anything ran (a second instance) leaves no box for anyone to answer.
void CouldNotStart(const std::string& reason);
// Something the program leaves out and goes on without: standard error
// and the log.
void Warning(const std::string& text);
// A run was asked for (audit start, remote list, test profile): a session
// that ends without one tested nothing.
void NoteRunRequested();
// A run ended with its result (1 passed, 0 failed, -1 aborted); `tested`
// tells whether any test reached an outcome, `aborted` how many tests ended
// aborted (a passed run with any is incomplete: status 2).
void NoteRunEnded(int32_t runResult, bool tested, int32_t aborted = 0);
// The status for the session so far; `quitCode` is the message loop's code.
int SessionExitStatus(int32_t quitCode);
// Forgets the session (tests).
void ResetSessionStatus();

// SIGINT, SIGTERM and SIGHUP: the first cancels the run as the Cancel button
// does and then ends the session, the second ends the process at once with
// status 2. Installed once by the program.
void InstallCancelSignals();
// The signal received first, 0 when none.
int CancelSignal();
// As if that signal had arrived (tests; 0 forgets it).
void SetCancelSignal(int signal);

}  // namespace fe
