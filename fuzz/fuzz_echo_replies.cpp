// What the echo server answers: stream replies accepted only on their
// expected text, the 9x drivers' blocks of the machine's stacks decoded
// within their bounds.
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "net_helpers.h"
#include "net_information.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    for (const char* expected : {net::kWakeReplyText, net::kEchoReplyText}) {
        const bool ok = net::AcceptsReply(copy.get(), long(size), expected);
        FUZZ_CHECK(ok == (size >= std::strlen(expected) && std::memcmp(data, expected, std::strlen(expected)) == 0));
    }
    FUZZ_CHECK(!net::AcceptsReply(copy.get(), -1, net::kWakeReplyText));
    net::VnbtInfo v;
    if (net::decode_vnbt(copy.get(), size, &v)) FUZZ_CHECK(v.scope.size() < size);
    for (const net::VdhcpEntry& e : net::decode_vdhcp(copy.get(), size)) {
        FUZZ_CHECK(e.hardware.size() <= 16);
        FUZZ_CHECK(e.dns.size() * 4 <= size);
    }
    return 0;
}
