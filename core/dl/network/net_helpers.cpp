/*
 * Supplies what the network tests send and receive with: checksummed ICMP echo packets, UDP and
 * TCP sockets, the echo server's requests, a ping with command-line options, a broadcast sender
 * and port access. Addresses travel as IPv4 values in network byte order from resolve_ipv4 on. A
 * cSocket must be opened and resolved before it connects or sends, and its receive buffer keeps
 * the last reply until the next receive. NetSettings supplies the target when a caller gives none;
 * the packet builders share one identifier counter.
 */
#include "net_helpers.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/hardware.h"
#include "platform/icmp.h"
#include "platform/network.h"
#include "random_seed_table.h"
#include "zvx_util.h"

namespace net {

namespace {

// Atomic, so that threads building packets at once get different numbers; 16 bits are used, so
// they repeat after 65536.
std::atomic<uint32_t> g_identifier{0}, g_sequence{0};

bool yes(const char* section, const char* key) { return IsZVXItemSetToYes(section, key); }

sockaddr_in socket_address(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    a.sin_port = htons(port);
    return a;
}

}  // namespace

NetSettings NetSettings::read() {
    NetSettings s;
    char value[256] = {};
    if (GetSavedZVXItemEx("Network", "EchoServer", value, sizeof value)) s.echo_server = value;
    s.discovery = yes("Network", "EnableDiscovery");
    s.echo_dhcp = yes("Network", "EchoDhcpServer");
    return s;
}

std::string NetSettings::echo_target() const {
    if (!echo_server.empty()) return echo_server;
    if (plat::NetworkBackend* n = plat::network()) {
        std::string own = n->echo_server();
        if (!own.empty()) return own;
    }
    return kLoopback;
}

std::string NetSettings::broadcast_target() const { return discovery ? "255.255.255.255" : echo_target(); }

// Adds little-endian byte pairs, an odd last byte as a low byte, then folds the carries back in.
// Bytes 08 00 01 give 0008h + 0001h = 0009h, so FFF6h is returned.
uint16_t internet_checksum(const uint8_t* data, size_t len) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < len; i += 2) sum += uint32_t(data[i] | data[i + 1] << 8);
    if (i < len) sum += data[i];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

// Byte 0 is the echo request type 8. The tick count sits unaligned at byte 9, hence memcpy, and
// the pattern 20h-3Fh fills bytes 13 to 44.
std::vector<uint8_t> build_echo_packet(uint32_t ticks) {
    std::vector<uint8_t> p(kEchoPacketSize, 0);
    p[0] = 8;
    uint16_t id = uint16_t(g_identifier++), seq = uint16_t(g_sequence++);
    std::memcpy(&p[4], &id, 2);
    std::memcpy(&p[6], &seq, 2);
    std::memcpy(&p[9], &ticks, 4);
    for (int i = 0; i < 32; ++i) p[13 + i] = uint8_t(0x20 + i);
    // Comes last, over a checksum field still 0; a byte changed later would spoil it.
    uint16_t c = internet_checksum(p.data(), p.size());
    std::memcpy(&p[2], &c, 2);
    return p;
}

// The reply may be longer than the expected text. The comparison is signed so that -1 from a
// failed receive is refused instead of becoming a huge length.
bool AcceptsReply(const uint8_t* reply, long len, const char* expected) {
    const size_t want = std::strlen(expected);
    return len >= long(want) && std::memcmp(reply, expected, want) == 0;
}

// A dotted address is taken as it is, without a name lookup. The AF_INET hint is what makes the
// cast to sockaddr_in below valid, and the first result is used.
bool resolve_ipv4(const std::string& name, uint32_t* address) {
    in_addr a{};
    if (inet_pton(AF_INET, name.c_str(), &a) == 1) {
        *address = a.s_addr;
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    *address = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(res);
    return true;
}

// Seeds by shifting the table: seed 70 gives shift 6 and rotate 2, so state_[k] is table word k+2
// (modulo 55) shifted right by 6, its top 6 bits filled from word k+1. A shift of 0 needs its own
// path, because shifting a 32-bit value left by 32 is undefined.
void cRandom::Seed(uint32_t seed) {
    i_ = 23, j_ = 54;
    const unsigned shift = seed % 32;
    if (shift == 0) {
        std::memcpy(state_, kRandomSeedTable, sizeof state_);
        return;
    }
    const unsigned rotate = (seed % 1760) / 32;
    uint32_t rotated[55];
    for (unsigned k = 0; k < 55; ++k) rotated[k] = kRandomSeedTable[(k + rotate) % 55];
    for (unsigned k = 0; k < 55; ++k) {
        uint32_t before = rotated[(k + 54) % 55];
        state_[k] = rotated[k] >> shift | before << (32 - shift);
    }
}

// An additive generator: the sum of two state words, modulo 2^32, is both stored and returned.
// Both indexes step down to 1 and wrap to 54.
uint32_t cRandom::Next() {
    state_[j_] += state_[i_];
    uint32_t v = state_[j_];
    i_ = i_ == 1 ? 54 : i_ - 1;
    j_ = j_ == 1 ? 54 : j_ - 1;
    return v;
}

// Reopening closes the old descriptor but keeps a resolved peer. Port 0 lets the system choose the
// local port; buffer_size is the most one receive can return.
bool cSocket::Open(Type type, size_t buffer_size) {
    Close();
    fd_ = socket(AF_INET, (type == kStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in any = socket_address(0, 0);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return Close(), false;
    // Linger of 0 seconds makes closing a connected stream reset it at once, dropping unsent data
    // rather than waiting.
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    rx_.assign(buffer_size, 0);
    return true;
}

void cSocket::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// The first success sticks: later calls return true without looking at their name or port.
bool cSocket::Resolve(const std::string& name, uint16_t port) {
    if (resolved_) return true;
    if (!resolve_ipv4(name, &peer_)) return false;
    port_ = port;
    resolved_ = true;
    return true;
}

bool cSocket::Connect() {
    sockaddr_in a = socket_address(peer_, port_);
    return fd_ >= 0 && resolved_ && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// MSG_NOSIGNAL turns a closed peer into a -1 result; without it SIGPIPE would end the process by
// default.
long cSocket::Send(const void* data, size_t len) { return fd_ < 0 ? -1 : long(send(fd_, data, len, MSG_NOSIGNAL)); }

long cSocket::SendTo(const void* data, size_t len) {
    sockaddr_in a = socket_address(peer_, port_);
    return fd_ < 0 || !resolved_ ? -1 : long(sendto(fd_, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a));
}

bool cSocket::WaitReadable(unsigned ms) {
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && poll(&p, 1, int(ms)) > 0 && (p.revents & POLLIN);
}

long cSocket::Receive(unsigned ms) { return ReceiveFrom(ms, nullptr); }

// -1 covers both a timeout and an error; 0 is an empty datagram or a closed stream. Clearing the
// buffer first keeps bytes of an earlier reply out of the comparison.
long cSocket::ReceiveFrom(unsigned ms, uint32_t* from) {
    std::fill(rx_.begin(), rx_.end(), 0);
    if (!WaitReadable(ms)) return -1;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ssize_t n = recvfrom(fd_, rx_.data(), rx_.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (n >= 0 && from) *from = a.sin_addr.s_addr;
    return long(n);
}

bool cSocket::SetBroadcast() {
    int one = 1;
    return fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0;
}

// The sender of the first datagram to come back is the answer; nothing arriving within wait_ms is
// a failure and leaves *address alone.
bool cEchoServer::Find(std::string* address, const std::string& target, uint16_t port, unsigned wait_ms) {
    const std::string to = target.empty() ? NetSettings::read().broadcast_target() : target;
    cSocket s;
    if (!s.Open(cSocket::kDatagram, 64) || !s.SetBroadcast() || !s.Resolve(to, port)) return false;
    if (s.SendTo(kDiscoveryText, sizeof kDiscoveryText - 1) != long(sizeof kDiscoveryText - 1)) return false;
    uint32_t from = 0;
    if (s.ReceiveFrom(wait_ms, &from) < 0) return false;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from, text, sizeof text);
    *address = text;
    return true;
}

std::string cEchoServer::WakeRequestText(const uint8_t mac[6], unsigned delay, unsigned retry, unsigned wait) {
    char text[128];
    std::snprintf(text, sizeof text, "%s MAC=%02X%02X%02X%02X%02X%02X Delay=%u Retry=%u Wait=%u", kWakeRequestText,
                  mac[0], mac[1], mac[2], mac[3], mac[4], mac[5], delay, retry, wait);
    return text;
}

namespace {

bool stream_exchange(const std::string& server, uint16_t port, const std::string& request, const char* expect,
                     unsigned wait_ms) {
    cSocket s;
    if (!s.Open(cSocket::kStream, 64) || !s.Resolve(server, port) || !s.Connect()) return false;
    if (s.Send(request.data(), request.size()) != long(request.size())) return false;
    const long n = s.Receive(wait_ms);
    return AcceptsReply(s.received().data(), n, expect);
}

}  // namespace

bool cEchoServer::RequestWake(const std::string& server, const uint8_t mac[6], unsigned delay, unsigned retry,
                              unsigned wait, uint16_t port, unsigned wait_ms) {
    return stream_exchange(server, port, WakeRequestText(mac, delay, retry, wait), kWakeReplyText, wait_ms);
}

bool cEchoServer::RequestEcho(const std::string& server, uint16_t port, unsigned wait_ms) {
    return stream_exchange(server, port, "OK for Echo Test???", kEchoReplyText, wait_ms);
}

// Passes only when the same number of bytes returns with the same content. A size of 0 sends an
// empty datagram and expects one back; the buffer then still gets 1 byte.
bool cEchoServer::DatagramEcho(const std::string& server, size_t bytes, uint16_t port, unsigned wait_ms) {
    cRandom r(plat::tick_count());
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; i += 4) {
        uint32_t w = r.Next();
        std::memcpy(&out[i], &w, std::min<size_t>(4, bytes - i));
    }
    cSocket s;
    if (!s.Open(cSocket::kDatagram, bytes ? bytes : 1) || !s.Resolve(server, port)) return false;
    if (s.SendTo(out.data(), out.size()) != long(out.size())) return false;
    long n = s.Receive(wait_ms);
    return n == long(bytes) && std::memcmp(s.received().data(), out.data(), bytes) == 0;
}

// A count of 0 succeeds without a socket. A source that cannot be resolved falls back to any local
// address, an unresolved target fails, and the first unanswered packet ends the run.
bool SendRawEcho(unsigned count, const std::string& target, const char* source, unsigned wait_ms) {
    if (count == 0) return true;
    bool raw = false;
    int fd = plat::icmp_socket(&raw);
    if (fd < 0) return false;
    uint32_t from = 0, to = 0;
    sockaddr_in local = socket_address(0, 0);
    if (source && resolve_ipv4(source, &from)) local.sin_addr.s_addr = from;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 && resolve_ipv4(target, &to);
    for (unsigned i = 0; ok && i < count; ++i) {
        std::vector<uint8_t> p = build_echo_packet(plat::tick_count());
        uint8_t reply[321];
        ok = plat::icmp_exchange(fd, raw, to, p.data(), p.size(), wait_ms, reply, sizeof reply) >= 0;
        if (ok) plat::sleep_ms(100);
    }
    close(fd);
    return ok;
}

// Returns false for help, a missing target or a bad option. A target of blanks is accepted as
// empty, and Run then finds one itself.
bool cPing::Parse(int argc, const char* const* argv, Options* o) {
    *o = Options{};
    if (argc < 2 || !argv[1]) return false;
    std::string target = argv[1];
    if (target == "/help" || target == "/?" || target == "-help" || target == "-?") return false;
    if (!target.empty() && (target[0] == '-' || target[0] == '/')) return false;
    while (!target.empty() && target.back() == ' ') target.pop_back();
    o->target = target;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        if (a.size() < 2 || (a[0] != '-' && a[0] != '/')) return false;
        const char opt = a[1];
        auto value = [&](unsigned* out) {
            if (i + 1 >= argc || !argv[i + 1]) return false;
            *out = unsigned(std::strtoul(argv[++i], nullptr, 10));
            return true;
        };
        switch (opt) {
            case 'n': if (!value(&o->count)) return false; break;
            case 'i': if (!value(&o->ttl)) return false; break;
            case 'l': if (!value(&o->payload) || o->payload > 8192) return false; break;
            case 'w': if (!value(&o->timeout_ms)) return false; break;
            case 'v': if (!value(&o->tos)) return false; break;
            case 'r': case 'c': o->endless = true; break;
            // Run raises ttl before each packet, so starting from 0 probes with 1 first.
            case 't': o->endless = o->trace = true, o->ttl = 0; break;
            case 'm': o->dont_fragment = true; break;
            default: return false;
        }
    }
    return true;
}

bool cPing::Run(int argc, const char* const* argv, unsigned pause_ms) {
    if (!Parse(argc, argv, &options_)) return false;
    std::string target = options_.target;
    if (target.empty()) {
        NetSettings settings = NetSettings::read();
        // Discovery broadcasts only where the user enabled them.
        if (!settings.discovery || !cEchoServer().Find(&target)) target = settings.echo_target();
    }
    uint32_t to = 0;
    if (target == "255.255.255.255") to = 0xFFFFFFFFu;
    else if (!resolve_ipv4(target, &to)) return false;
    bool raw = false;
    int fd = plat::icmp_socket(&raw);
    if (fd < 0) return false;
    std::vector<uint8_t> packet(8 + options_.payload, 0);
    packet[0] = 8;
    for (unsigned i = 0; i < options_.payload; ++i) packet[8 + i] = uint8_t(32 + i % 94);
    // IP_PMTUDISC_DO sets the don't-fragment bit, and a packet over the path MTU then fails
    // instead of being split.
    int df = options_.dont_fragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &df, sizeof df);
    int tos = int(options_.tos);
    setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    bool ok = true;
    unsigned ttl = options_.ttl;
    for (unsigned n = 0; options_.endless || n < options_.count; ++n) {
        if (n) plat::sleep_ms(pause_ms);
        if (options_.trace) ++ttl;
        // 0 is no valid IP_TTL value, so it is raised to 1.
        int t = int(ttl ? ttl : 1);
        setsockopt(fd, IPPROTO_IP, IP_TTL, &t, sizeof t);
        uint16_t seq = uint16_t(n), id = uint16_t(g_identifier++);
        std::memcpy(&packet[4], &id, 2);
        std::memcpy(&packet[6], &seq, 2);
        // The packet is reused, so the previous checksum must be zeroed before the new one is
        // summed.
        packet[2] = packet[3] = 0;
        uint16_t c = internet_checksum(packet.data(), packet.size());
        std::memcpy(&packet[2], &c, 2);
        uint8_t reply[8216];
        bool answered =
            plat::icmp_exchange(fd, raw, to, packet.data(), packet.size(), options_.timeout_ms, reply, sizeof reply) >= 0;
        // A trace ends with its first answer and takes silence as a reason to go one hop further;
        // a plain ping, endless or not, fails at the first silence.
        if (options_.trace) {
            if (answered) break;
            continue;
        }
        if (!answered) {
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

// Sends without pause until the whole seconds elapsed reach the limit: 2 stops at 2000 ms. With 0
// the socket is set up, nothing is sent and the result is true.
bool cBroadcast::Send(unsigned seconds, const std::string& target, uint16_t port) {
    const std::string to = target.empty() ? NetSettings::read().broadcast_target() : target;
    cSocket s;
    if (!s.Open(cSocket::kDatagram, 16) || !s.SetBroadcast() || !s.Resolve(to, port)) return false;
    std::vector<uint8_t> datagram(1024, '*');
    const uint64_t start = plat::tick_count64();
    while ((plat::tick_count64() - start) / 1000 < seconds)
        if (s.SendTo(datagram.data(), datagram.size()) != long(datagram.size())) return false;
    return true;
}

// An indexed device has one index and one data port: the register number must be written to index_
// before data_ is touched. Otherwise the registers lie side by side from data_ on.
uint8_t cPortI386::ReadByte(uint16_t offset) {
    uint32_t v = 0;
    if (indexed_) {
        plat::hw_port_write(index_, 1, offset);
        plat::hw_port_read(data_, 1, &v);
    } else {
        plat::hw_port_read(uint16_t(data_ + offset), 1, &v);
    }
    return uint8_t(v);
}
uint16_t cPortI386::ReadWord(uint16_t offset) {
    uint32_t v = 0;
    plat::hw_port_read(uint16_t(data_ + offset), 2, &v);
    return uint16_t(v);
}
uint32_t cPortI386::ReadDword(uint16_t offset) {
    uint32_t v = 0;
    plat::hw_port_read(uint16_t(data_ + offset), 4, &v);
    return v;
}
void cPortI386::WriteByte(uint16_t offset, uint8_t v) {
    if (indexed_) {
        plat::hw_port_write(index_, 1, offset);
        plat::hw_port_write(data_, 1, v);
    } else {
        plat::hw_port_write(uint16_t(data_ + offset), 1, v);
    }
}
void cPortI386::WriteWord(uint16_t offset, uint16_t v) { plat::hw_port_write(uint16_t(data_ + offset), 2, v); }
void cPortI386::WriteDword(uint16_t offset, uint32_t v) { plat::hw_port_write(uint16_t(data_ + offset), 4, v); }

}  // namespace net
