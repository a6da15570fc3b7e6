// The echo-server model: the program on the test network that answers the
// discovery datagram, echoes datagrams and accepts wake and echo requests
// over a stream. It listens on real sockets, so tests run it only inside a
// network namespace of their own (or on a loopback address there).
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace sim {

struct EchoServerOptions {
    std::string address = "127.0.0.1";  // the address it binds
    uint16_t udp_port = 65212, tcp_port = 65213;
    bool silent = false;                // takes everything and answers nothing
};

class EchoServerModel {
public:
    // False (with *error) when a socket cannot be bound.
    bool start(const EchoServerOptions& options, std::string* error);
    void stop();
    ~EchoServerModel() { stop(); }
    // What the stream requests asked (the last one), for tests.
    std::string last_request() const;
    unsigned datagrams() const { return datagrams_; }

private:
    void run();
    EchoServerOptions options_;
    int udp_ = -1, tcp_ = -1, wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<unsigned> datagrams_{0};
    mutable std::atomic<bool> busy_{false};
    std::string last_;
};

}  // namespace sim
