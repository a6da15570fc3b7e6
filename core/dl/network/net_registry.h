// Registry reads of the network module's readers and information paths.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace net {

class RegKey {
public:
    RegKey(plat::HKey root, const std::string& path);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    bool open() const { return open_; }
    plat::HKey handle() const { return key_; }
    bool value(const char* name, uint32_t* type, std::vector<uint8_t>* data) const;
    // A string value's text (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ's first); "" when absent.
    std::string text(const char* name) const;
    // The strings of a REG_MULTI_SZ (or the one of a REG_SZ).
    std::vector<std::string> texts(const char* name) const;
    bool dword(const char* name, uint32_t* out) const;
    std::vector<std::string> subkeys() const;

private:
    plat::HKey key_ = 0;
    bool open_ = false;
};

std::string reg_text(plat::HKey root, const std::string& path, const char* name);
std::string upper_text(std::string s);
bool contains_nocase(const std::string& text, const std::string& part);

}  // namespace net
