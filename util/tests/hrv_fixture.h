// Registry fixtures of the resource viewer tests: resource lists built byte
// by byte, and keys loaded from the registry text format.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/system.h"
#include "vsl_testing.h"

namespace hrvtest {

// A REG_RESOURCE_LIST value: full descriptors of 16-byte partial ones.
class ResList {
public:
    ResList& full() {
        fulls_.push_back({});
        return *this;
    }
    ResList& port(uint32_t start, uint32_t len) { return partial(1, start, 0, len); }
    ResList& irq(uint32_t level) { return partial(2, level, level, 1); }
    ResList& mem(uint32_t start, uint32_t len) { return partial(3, start, 0, len); }
    ResList& dma(uint32_t channel) { return partial(4, channel, 0, 0); }
    ResList& other(uint8_t type) { return partial(type, 1, 2, 3); }
    // Claims more partial descriptors than the last full one holds.
    ResList& overclaim(uint32_t extra) {
        fulls_.back().extra = extra;
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        put32(out, uint32_t(fulls_.size()));
        for (const auto& f : fulls_) {
            put32(out, 5);  // interface type: PCI
            put32(out, 0);
            put32(out, 0x00010001);  // version, revision
            put32(out, uint32_t(f.partials.size() / 16) + f.extra);
            out.insert(out.end(), f.partials.begin(), f.partials.end());
        }
        return out;
    }

private:
    struct Full {
        std::vector<uint8_t> partials;
        uint32_t extra = 0;
    };
    static void put32(std::vector<uint8_t>& v, uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
    }
    ResList& partial(uint8_t type, uint32_t a, uint32_t b, uint32_t c) {
        auto& p = fulls_.back().partials;
        p.push_back(type);
        p.push_back(1);
        p.push_back(0);
        p.push_back(0);
        put32(p, a);
        put32(p, b);
        put32(p, c);
        return *this;
    }
    std::vector<Full> fulls_;
};

inline void set_binary(plat::HKey root, const std::string& path, const char* name, uint32_t type,
                       const std::vector<uint8_t>& data) {
    plat::HKey key = 0;
    ASSERT_EQ(plat::reg_create_key(root, path.c_str(), &key), 0u) << path;
    ASSERT_EQ(plat::reg_set_value(key, name, type, data.data(), uint32_t(data.size())), 0u);
    plat::reg_close_key(key);
}

inline void load(const std::string& text) {
    std::string error;
    ASSERT_TRUE(plat::reg_load_text_string(text, &error)) << error;
}

// Each test starts from an empty machine registry and a chosen system.
class RegistryTest : public vsltest::IsolatedTest {
protected:
    void SetUp() override { plat::reg_reset(); }
    void TearDown() override {
        plat::reg_reset();
        plat::reset_os_profile();
    }
};

}  // namespace hrvtest
