// The network helpers: echo requests (the ping command's options, raw
// echoes), broadcast datagrams, the echo server's client side, a small
// socket, the module's random generator and port access.
//
// Nothing leaves the machine unless the user's [Network] settings name the
// test network (see NetSettings and the README): without them every target
// these helpers choose themselves is the loopback address.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// [Network] of the main INI file.
struct NetSettings {
    std::string echo_server;    // EchoServer: the echo server's address on the test network
    bool discovery = false;     // EnableDiscovery=Yes: broadcasts may go out
    bool echo_dhcp = false;     // EchoDhcpServer=Yes: echoes may go to the DHCP server
    static NetSettings read();
    // The echo server to use when none was found: the setting, else the
    // active machine's own model, else the loopback address.
    std::string echo_target() const;
    // Where broadcast datagrams and discovery go: the limited broadcast
    // address only with discovery enabled, else the echo target.
    std::string broadcast_target() const;
};

constexpr uint16_t kEchoUdpPort = 65212;
constexpr uint16_t kEchoTcpPort = 65213;
constexpr char kDiscoveryText[] = "Searching for ZID Azi...";
constexpr char kWakeRequestText[] = "OK for Wake Up???";
constexpr char kWakeReplyText[] = "OK for Wake Up!!!";
constexpr char kEchoReplyText[] = "OK for Echo Test!!!";
constexpr size_t kEchoPacketSize = 45;
constexpr const char* kLoopback = "127.0.0.1";

// RFC 1071 over len bytes (an odd last byte added alone).
uint16_t internet_checksum(const uint8_t* data, size_t len);
// The raw echo packet: type 8, code 0, checksum, identifier and sequence
// from the module-wide counters, 0, the tick count, the bytes 20h-3Fh.
std::vector<uint8_t> build_echo_packet(uint32_t ticks);

// A stream answer of the echo server accepts a request when it begins with
// the expected text (len -1: nothing came).
bool AcceptsReply(const uint8_t* reply, long len, const char* expected);

// A dotted IPv4 text or a host name into network order; false when neither.
bool resolve_ipv4(const std::string& name, uint32_t* address);

class cRandom {
public:
    explicit cRandom(uint32_t seed = 0) { Seed(seed); }
    void Seed(uint32_t seed);
    uint32_t Next();
    uint32_t Next(uint32_t bound) { return bound ? Next() % bound : 0; }
    uint32_t guard = 0xFEEDBEEF;
    ~cRandom() { guard = 0xDEADFACE; }

private:
    uint32_t state_[55];
    unsigned i_ = 23, j_ = 54;
};

class cSocket {
public:
    enum Type { kStream, kDatagram };
    ~cSocket() { Close(); }
    bool Open(Type type, size_t buffer_size);
    void Close();
    // A dotted text directly, else by host name; the port kept in network order.
    bool Resolve(const std::string& name, uint16_t port);
    bool Connect();
    long Send(const void* data, size_t len);
    long SendTo(const void* data, size_t len);
    // Waits up to ms; -1 on time-out or error. The buffer holds the bytes.
    long Receive(unsigned ms);
    long ReceiveFrom(unsigned ms, uint32_t* from);
    bool WaitReadable(unsigned ms);
    bool SetBroadcast();
    const std::vector<uint8_t>& received() const { return rx_; }
    int handle() const { return fd_; }

private:
    int fd_ = -1;
    uint32_t peer_ = 0;
    uint16_t port_ = 0;
    bool resolved_ = false;
    std::vector<uint8_t> rx_;
};

// The echo server's client. Ports and targets are parameters for tests;
// the module uses the defaults.
class cEchoServer {
public:
    // Sends the discovery text and takes the first datagram's sender within
    // wait_ms. The target is NetSettings::broadcast_target() by default.
    bool Find(std::string* address, const std::string& target = {}, uint16_t port = kEchoUdpPort,
              unsigned wait_ms = 15);
    // The wake request: accepted when the server answers within 3 s.
    static std::string WakeRequestText(const uint8_t mac[6], unsigned delay, unsigned retry, unsigned wait);
    bool RequestWake(const std::string& server, const uint8_t mac[6], unsigned delay, unsigned retry, unsigned wait,
                     uint16_t port = kEchoTcpPort, unsigned wait_ms = 3000);
    // A datagram of cRandom words that must come back byte for byte.
    bool DatagramEcho(const std::string& server, size_t bytes, uint16_t port = kEchoUdpPort,
                      unsigned wait_ms = 3000);
    // The stream echo request: accepted on "OK for Echo Test!!!".
    bool RequestEcho(const std::string& server, uint16_t port = kEchoTcpPort, unsigned wait_ms = 3000);
};

// Raw echoes: count packets, each answered within the wait. A count of 0
// succeeds.
bool SendRawEcho(unsigned count, const std::string& target, const char* source = nullptr, unsigned wait_ms = 1000);

class cPing {
public:
    struct Options {
        std::string target;
        unsigned count = 4, payload = 32, timeout_ms = 5000, ttl = 64, tos = 0;
        bool endless = false, trace = false, dont_fragment = false;
    };
    // The ping command line (argv[0] the program); false where it fails.
    static bool Parse(int argc, const char* const* argv, Options* options);
    // Parses and runs: true when every echo got a reply. An empty target is
    // the echo server: found by discovery only where it is enabled.
    bool Run(int argc, const char* const* argv, unsigned pause_ms = 1000);
    const Options& last() const { return options_; }

private:
    Options options_;
};

class cBroadcast {
public:
    // Sends 1,024-byte datagrams of "*" to the broadcast target until the
    // whole seconds elapsed reach seconds; false when a send fails.
    bool Send(unsigned seconds, const std::string& target = {}, uint16_t port = kEchoUdpPort);
};

// Port access through the utility library's port functions.
class cPortI386 {
public:
    cPortI386(uint16_t data_port, uint16_t index_port = 0, bool indexed = false)
        : indexed_(indexed), data_(data_port), index_(index_port) {}
    virtual ~cPortI386() = default;
    virtual uint8_t ReadByte(uint16_t offset);
    virtual uint16_t ReadWord(uint16_t offset);
    virtual uint32_t ReadDword(uint16_t offset);
    virtual void WriteByte(uint16_t offset, uint8_t v);
    virtual void WriteWord(uint16_t offset, uint16_t v);
    virtual void WriteDword(uint16_t offset, uint32_t v);

private:
    bool indexed_;
    uint16_t data_, index_;
};

}  // namespace net
