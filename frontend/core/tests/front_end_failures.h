// The front end's failure codes raised so far, taken in the order raised.
#pragma once
#include <cstdint>
#include <vector>

#include "zvx_util.h"

namespace fetest {

struct Failure {
    uint16_t a, b, c;
    bool operator==(const Failure&) const = default;
};

inline std::vector<Failure> take_failures() {
    std::vector<Failure> out;
    Failure f{};
    while (GetFrontEndFailure(&f.a, &f.b, &f.c, nullptr, nullptr) == 1) out.push_back(f);
    return out;
}

}  // namespace fetest
