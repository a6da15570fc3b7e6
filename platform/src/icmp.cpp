#include "platform/icmp.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace plat {

int icmp_socket(bool* raw) {
    int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    *raw = fd >= 0;
    if (fd < 0) fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    return fd;
}

long icmp_exchange(int fd, bool raw, uint32_t address, const uint8_t* message, size_t len, unsigned timeout_ms,
                   uint8_t* reply, size_t reply_size) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = address;
    if (sendto(fd, message, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return -1;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) return -1;
        uint8_t buf[65536];
        sockaddr_in from{};
        socklen_t flen = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
        if (n < 0 || from.sin_addr.s_addr != address) continue;
        size_t skip = raw && n > 0 ? size_t(buf[0] & 0x0F) * 4 : 0;
        if (size_t(n) <= skip || buf[skip] != 0) continue;  // not an echo reply
        size_t copy = std::min(size_t(n) - skip, reply_size);
        std::memcpy(reply, buf + skip, copy);
        return long(copy);
    }
}

}  // namespace plat
