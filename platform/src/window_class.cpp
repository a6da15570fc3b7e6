// A main window's class offered to the other processes of the session, so a
// second start can bring the first one's window forward.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sync.h"
#include "platform/windows.h"

namespace plat {
namespace {

// A short, safe file name for the class: the name's hash.
std::string socket_path(const std::string& name) {
    const std::string folder = named_object_folder(name.c_str());
    if (folder.empty()) return {};
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : name) {
        hash ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        hash *= 1099511628211ull;
    }
    char file[40];
    std::snprintf(file, sizeof file, "/window-%016llx", static_cast<unsigned long long>(hash));
    return folder + file;
}

bool fill_address(const std::string& path, sockaddr_un* address) {
    *address = sockaddr_un{};
    if (path.empty() || path.size() >= sizeof address->sun_path) return false;
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Only a process of this user may ask.
bool peer_is_us(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

class Offer {
public:
    Offer(int fd, std::string name, std::string path, std::function<void()> raise)
        : fd_(fd), name_(std::move(name)), path_(std::move(path)), raise_(std::move(raise)) {
        if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
        thread_ = std::thread([this] { Serve(); });
    }
    ~Offer() {
        if (stop_[1] >= 0) (void)!::write(stop_[1], "x", 1);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
        for (int end : stop_)
            if (end >= 0) ::close(end);
        // The last file of the lock folder takes the folder with it.
        remove_named_object_file(name_.c_str(), path_);
    }

private:
    void Serve() {
        for (;;) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, stop_[0] >= 0 ? 2 : 1, -1) < 0) continue;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            if (peer_is_us(peer)) {
                (void)!::write(peer, "1", 1);
                raise_();
            }
            ::close(peer);
        }
    }

    int fd_;
    int stop_[2] = {-1, -1};
    std::string name_, path_;
    std::function<void()> raise_;
    std::thread thread_;
};

std::mutex g_mu;
std::unique_ptr<Offer> g_offer;

}  // namespace

void offer_window_class(const std::string& name, std::function<void()> raise) {
    std::lock_guard lock(g_mu);
    g_offer.reset();
    if (name.empty() || !raise) return;
    const std::string path = socket_path(name);
    sockaddr_un address;
    if (!fill_address(path, &address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // A socket left by a process that ended without withdrawing is stale;
    // the instance mutex decides who runs, so the newest offer takes it.
    ::unlink(path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    g_offer = std::make_unique<Offer>(fd, name, path, std::move(raise));
}

bool raise_window_of_class(const std::string& name) {
    sockaddr_un address;
    if (!fill_address(socket_path(name), &address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool raised = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && peer_is_us(fd)) {
        char answer = 0;
        pollfd p{fd, POLLIN, 0};
        raised = ::poll(&p, 1, 2000) == 1 && ::read(fd, &answer, 1) == 1 && answer == '1';
    }
    ::close(fd);
    return raised;
}

}  // namespace plat
