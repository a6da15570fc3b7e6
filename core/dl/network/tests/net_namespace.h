// Network namespaces a test makes, so that its packets reach only peers it
// made: a forked child in a namespace of its own, joined by a veth pair to
// a peer namespace (the grandchild) where the echo-server model listens.
// Nothing here reaches an interface of the machine the tests run on.
#pragma once
#include <net/if.h>
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace nettest {

constexpr int kSkipStatus = 77;

// A fresh network namespace for the calling process: directly as root,
// else inside a user namespace of its own.
inline bool enter_new_netns() {
    if (unshare(CLONE_NEWNET) == 0) return true;
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    return true;
}

class Rtnl {
public:
    Rtnl() { fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE); }
    ~Rtnl() {
        if (fd_ >= 0) close(fd_);
    }
    // One request with an acknowledgement; true on an ACK of 0.
    bool request(std::vector<uint8_t>& m) {
        auto* h = reinterpret_cast<nlmsghdr*>(m.data());
        h->nlmsg_len = uint32_t(m.size());
        h->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
        h->nlmsg_seq = ++seq_;
        if (send(fd_, m.data(), m.size(), 0) < 0) return false;
        uint8_t buf[8192];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n < ssize_t(sizeof(nlmsghdr) + sizeof(nlmsgerr))) return false;
        auto* r = reinterpret_cast<nlmsghdr*>(buf);
        return r->nlmsg_type == NLMSG_ERROR && reinterpret_cast<nlmsgerr*>(NLMSG_DATA(r))->error == 0;
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    uint32_t seq_ = 0;
};

inline void put(std::vector<uint8_t>& m, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    m.insert(m.end(), b, b + n);
    m.resize(NLMSG_ALIGN(m.size()));
}
inline size_t attr_begin(std::vector<uint8_t>& m, uint16_t type) {
    size_t at = m.size();
    rtattr a{0, type};
    put(m, &a, sizeof a);
    return at;
}
inline void attr_end(std::vector<uint8_t>& m, size_t at) {
    reinterpret_cast<rtattr*>(m.data() + at)->rta_len = uint16_t(m.size() - at);
}
inline void attr(std::vector<uint8_t>& m, uint16_t type, const void* p, size_t n) {
    size_t at = m.size();
    rtattr a{uint16_t(RTA_LENGTH(n)), type};
    put(m, &a, sizeof a);
    m.resize(at + RTA_LENGTH(0));
    put(m, p, n);
}
inline std::vector<uint8_t> message(uint16_t type, uint16_t flags) {
    std::vector<uint8_t> m(NLMSG_HDRLEN, 0);
    auto* h = reinterpret_cast<nlmsghdr*>(m.data());
    h->nlmsg_type = type, h->nlmsg_flags = flags;
    return m;
}

// The pair a (here) and b, b moved into the namespace of process peer.
inline bool make_veth(const char* a, const char* b, pid_t peer) {
    Rtnl nl;
    std::vector<uint8_t> m = message(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    ifinfomsg ifi{};
    put(m, &ifi, sizeof ifi);
    attr(m, IFLA_IFNAME, a, std::strlen(a) + 1);
    size_t info = attr_begin(m, IFLA_LINKINFO);
    attr(m, IFLA_INFO_KIND, "veth", 4);
    size_t data = attr_begin(m, IFLA_INFO_DATA);
    size_t peer_at = attr_begin(m, VETH_INFO_PEER);
    put(m, &ifi, sizeof ifi);
    attr(m, IFLA_IFNAME, b, std::strlen(b) + 1);
    uint32_t pid = uint32_t(peer);
    attr(m, IFLA_NET_NS_PID, &pid, 4);
    attr_end(m, peer_at);
    attr_end(m, data);
    attr_end(m, info);
    return nl.ok() && nl.request(m);
}

// Up, with an address (dotted) and prefix.
inline bool configure(const char* name, const char* address, unsigned prefix) {
    const unsigned index = if_nametoindex(name);
    if (!index) return false;
    Rtnl nl;
    if (address) {
        std::vector<uint8_t> m = message(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE);
        ifaddrmsg ifa{};
        ifa.ifa_family = AF_INET, ifa.ifa_prefixlen = uint8_t(prefix), ifa.ifa_index = index;
        put(m, &ifa, sizeof ifa);
        in_addr v{};
        inet_pton(AF_INET, address, &v);
        attr(m, IFA_LOCAL, &v, 4);
        attr(m, IFA_ADDRESS, &v, 4);
        if (!nl.request(m)) return false;
    }
    std::vector<uint8_t> m = message(RTM_NEWLINK, 0);
    ifinfomsg ifi{};
    ifi.ifi_index = int(index), ifi.ifi_flags = IFF_UP, ifi.ifi_change = IFF_UP;
    put(m, &ifi, sizeof ifi);
    return nl.request(m);
}

// Runs body in a forked child inside a namespace of its own whose veth
// "vsl0" (10.211.0.1/24) reaches "vsl1" (10.211.0.2/24) in a peer
// namespace, where peer runs (until the child ends). The child's status
// is body's result; kSkipStatus with *why when the namespaces cannot be
// made.
inline int run_with_peer(const std::function<bool()>& peer, const std::function<int()>& body, std::string* why) {
    int status_pipe[2];
    if (pipe(status_pipe) != 0) return *why = "pipe", kSkipStatus;
    pid_t child = fork();
    if (child < 0) return *why = "fork", kSkipStatus;
    if (child == 0) {
        close(status_pipe[0]);
        auto skip = [&](const char* reason) {
            (void)!write(status_pipe[1], reason, std::strlen(reason));
            _exit(kSkipStatus);
        };
        if (!enter_new_netns()) skip("no network namespace can be made here (unshare refused)");
        configure("lo", nullptr, 0);
        int ready[2], go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) skip("pipe");
        pid_t gc = fork();
        if (gc == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            char c = 0;
            if (unshare(CLONE_NEWNET) != 0) _exit(1);
            (void)!write(ready[1], &c, 1);
            (void)!read(go[0], &c, 1);  // the pair exists
            configure("lo", nullptr, 0);
            if (!configure("vsl1", "10.211.0.2", 24) || !peer()) c = 1;
            (void)!write(ready[1], &c, 1);
            pause();
            _exit(0);
        }
        char c = 0;
        if (read(ready[0], &c, 1) != 1) skip("the peer namespace could not be made");
        if (!make_veth("vsl0", "vsl1", gc)) skip("no veth pair can be made here");
        (void)!write(go[1], &c, 1);
        if (read(ready[0], &c, 1) != 1 || c != 0 || !configure("vsl0", "10.211.0.1", 24))
            skip("the peer could not be set up");
        int rc = body();
        kill(gc, SIGKILL);
        waitpid(gc, nullptr, 0);
        _exit(rc);
    }
    close(status_pipe[1]);
    char reason[256] = {};
    (void)!read(status_pipe[0], reason, sizeof reason - 1);
    close(status_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    *why = reason;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace nettest
