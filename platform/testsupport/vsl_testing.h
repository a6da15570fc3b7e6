// Test fixtures shared by the test programs: a private folder per test, set
// as working and Windows directory, with a private registry file.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vsltest {

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a text, without their line ends (a CR before the LF too).
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// The factor on a real-time bound a test sets a program it starts: under
// ThreadSanitizer the program runs five to fifteen times slower than the
// plain build, and a bound that holds there by a margin does not. The other
// builds hold the bounds as written.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kRealTimeScale = 4;
#else
inline constexpr int kRealTimeScale = 1;
#endif

// Sets an environment variable for the scope and restores the old value.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// PCI and USB id lists of the test's own ("pci.ids", "usb.ids" in `folder`),
// the ones the device names come from for the scope.
class ScopedIdLists {
public:
    ScopedIdLists(const std::string& folder, const std::string& pci, const std::string& usb)
        : env_("VSLDIAG_ID_LISTS", folder) {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/pci.ids", std::ios::binary) << pci;
        std::ofstream(folder + "/usb.ids", std::ios::binary) << usb;
    }

private:
    ScopedEnv env_;
};

// A fresh folder under the temporary directory, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vsltest-XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs each test in its own folder: working directory, Windows directory and
// registry file all private to the test.
class IsolatedTest : public ::testing::Test {
protected:
    IsolatedTest()
        : windir_("windir", dir_.path()), registry_("VSLDIAG_REGISTRY", dir_.file("registry.txt")) {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    ~IsolatedTest() override {
        std::error_code ec;
        std::filesystem::current_path(old_cwd_, ec);
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    const std::string& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    ScopedEnv windir_;
    ScopedEnv registry_;
    std::filesystem::path old_cwd_;
};

}  // namespace vsltest
