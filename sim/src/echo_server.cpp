/*
 * Answers UDP discovery datagrams and TCP wake or echo requests from one background thread.
 * start() opens both sockets and a wake pipe before it launches the thread, and run() polls the
 * three descriptors until the pipe reports something. stop() writes to that pipe, joins the thread
 * and closes the descriptors last, so the loop does not poll a closed one. The latest TCP request
 * passes to callers through last_, with busy_ as its spin lock.
 */
#include "sim/echo_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace sim {

namespace {

constexpr char kDiscovery[] = "Searching for ZID Azi...";
constexpr char kDiscoveryAnswer[] = "ZID Azi";
constexpr char kWakeRequest[] = "OK for Wake Up???";
constexpr char kWakeReply[] = "OK for Wake Up!!!";
constexpr char kEchoReply[] = "OK for Echo Test!!!";

int bound(int type, const std::string& address, uint16_t port, std::string* error) {
    int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) return *error = std::string("socket: ") + std::strerror(errno), -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(fd, 4) != 0)) {
        *error = "bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool EchoServerModel::start(const EchoServerOptions& options, std::string* error) {
    stop();
    options_ = options;
    udp_ = bound(SOCK_DGRAM, options.address, options.udp_port, error);
    // A failed UDP socket skips the TCP one, which keeps the first error text and lets the single
    // test of tcp_ below cover both failures.
    tcp_ = udp_ < 0 ? -1 : bound(SOCK_STREAM, options.address, options.tcp_port, error);
    if (tcp_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void EchoServerModel::stop() {
    if (thread_.joinable()) {
        char c = 0;
        (void)!write(wake_[1], &c, 1);
        thread_.join();
    }
    // Resetting each descriptor to -1 makes a repeated stop() harmless, and start() relies on that
    // when it calls stop() first.
    for (int* fd : {&udp_, &tcp_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

std::string EchoServerModel::last_request() const {
    while (busy_.exchange(true)) {
    }
    std::string s = last_;
    busy_ = false;
    return s;
}

void EchoServerModel::run() {
    for (;;) {
        pollfd p[3] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (p[2].revents) return;
        if (p[0].revents & POLLIN) {
            uint8_t buf[65536];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n >= 0) {
                ++datagrams_;
                // The datagram is counted even when silent. The jump also passes over the TCP
                // check, but poll() reports a waiting connection again on the next round.
                if (options_.silent) continue;
                // The match is exact and leaves out the terminating NUL: 24 bytes of this text get
                // the answer, while 25 bytes are echoed back.
                const bool discovery = size_t(n) == sizeof kDiscovery - 1 && std::memcmp(buf, kDiscovery, size_t(n)) == 0;
                const void* answer = discovery ? static_cast<const void*>(kDiscoveryAnswer) : buf;
                size_t answer_len = discovery ? sizeof kDiscoveryAnswer - 1 : size_t(n);
                sendto(udp_, answer, answer_len, 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
        if (p[1].revents & POLLIN) {
            int c = accept4(tcp_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            char buf[512];
            pollfd cp{c, POLLIN, 0};
            // A client that sends nothing holds up the loop for two seconds at most and is then
            // closed unrecorded.
            ssize_t n = poll(&cp, 1, 2000) > 0 ? recv(c, buf, sizeof buf, 0) : -1;
            if (n > 0) {
                std::string request(buf, size_t(n));
                while (busy_.exchange(true)) {
                }
                last_ = request;
                busy_ = false;
                if (!options_.silent) {
                    const char* reply = request.rfind(kWakeRequest, 0) == 0 ? kWakeReply : kEchoReply;
                    // MSG_NOSIGNAL keeps a peer that has already closed from raising SIGPIPE in
                    // the whole process.
                    send(c, reply, std::strlen(reply), MSG_NOSIGNAL);
                }
            }
            close(c);
        }
    }
}

}  // namespace sim
