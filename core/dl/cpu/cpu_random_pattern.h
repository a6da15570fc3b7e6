// Byte pattern templates: a source of pattern values that can start again,
// and the pseudo-random pattern of the module's generator.
#pragma once
#include <cstdint>

#include "cpu_tm_random.h"
#include "platform/debug.h"

template <class T>
class c_DataPattern {
public:
    virtual ~c_DataPattern() = default;
    virtual T Next() = 0;
    virtual void Reset() = 0;
};

template <class T>
class c_RandomPattern : public c_DataPattern<T> {
public:
    explicit c_RandomPattern(int32_t seed = 0) : m_Seed(seed), m_Generator(new c_Random(static_cast<uint32_t>(seed))) {}
    ~c_RandomPattern() override { delete m_Generator; }
    c_RandomPattern(const c_RandomPattern&) = delete;
    c_RandomPattern& operator=(const c_RandomPattern&) = delete;

    // The low bits of the generator's next number.
    T Next() override {
        if (!m_Generator) {
            plat::debug_output("randpatt(179): assertion failed: (m_Generator != 0)\n");
            return T{};
        }
        return static_cast<T>(m_Generator->Next());
    }
    void Reset() override {
        if (m_Generator) m_Generator->Seed(static_cast<uint32_t>(m_Seed));
    }

private:
    int32_t m_Seed;
    c_Random* m_Generator;
};
