// Shared state of the utility library, not exported.
#pragma once
#include <cstdint>
#include <string>

namespace zvx {

// Holds the process-wide profile lock for one profile call. The wait lasts at
// most 180 seconds; when it fails the call goes on unlocked and nothing is
// released at the end.
class ProfileLock {
public:
    ProfileLock();
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    bool held() const { return held_; }

private:
    // The lock this hold waited for, so that the release reaches it even when
    // the lock is closed meanwhile.
    uint32_t lock_;
    bool held_ = false;
};

// Creates the profile lock once per process (first initialisation), and closes it.
void create_profile_lock();
void close_profile_lock();

// The working directory read from [Diagnostics] CurrentWorkingDirectory at the
// end of each initialisation; "" until then.
const std::string& working_directory();
void load_working_directory();

// Creates the log object (and its file) when none exists; destroys it.
void create_log_object();
void destroy_log_object();

// On once [ZVX_UTIL] UserLevel names Auditor or Developer.
bool IsUtilityTraceEnabled();

// Bounded copy of a text into a buffer of `length` characters: at most
// length - 1 characters and a terminator; nothing when length is 0.
void copy_text(char* buffer, size_t length, const char* text);

constexpr const char* kMainIni = "VSLDIAG.INI";
constexpr const char* kFrontEndSource = "VSLDIAG.EXE";

}  // namespace zvx
