// The id-list parser: one pass over the text, each name cut in place (its
// end overwritten with a NUL), so a lookup hands out a pointer into the text.
#include "id_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zvx {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits and a blank at the start of `p`; -1 otherwise.
int32_t id_at(const char* p, size_t length) {
    if (length < 5 || !is_blank(p[4])) return -1;
    int32_t id = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_digit(p[i]);
        if (d < 0) return -1;
        id = id << 4 | d;
    }
    return id;
}

// No control characters but tabs: a name goes into reports as it is.
bool printable(const char* p, size_t length) {
    return std::none_of(p, p + length, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

}  // namespace

IdList::IdList(std::string text) : text_(std::move(text)) {
    if (text_.size() > kMaxBytes) text_.clear();
    int32_t vendor = -1;  // the vendor whose devices follow; -1 in any other block
    size_t at = 0;
    while (at < text_.size()) {
        const size_t start = at;
        size_t end = text_.find('\n', start);
        if (end == std::string::npos) end = text_.size();
        at = end + 1;
        char* line = text_.data() + start;
        size_t length = end - start;
        while (length && (line[length - 1] == '\r' || is_blank(line[length - 1]))) --length;
        if (!length || line[0] == '#') continue;
        size_t nest = 0;
        while (nest < length && line[nest] == '\t') ++nest;
        if (nest == 0) vendor = -1;
        if (nest > 1 || (nest == 1 && vendor < 0) || length > kMaxLine || !printable(line, length)) continue;
        const int32_t id = id_at(line + nest, length - nest);
        if (id < 0) continue;
        size_t name = nest + 5;
        while (name < length && is_blank(line[name])) ++name;
        if (name == length) continue;
        line[length] = '\0';  // the line's end, or the string's own terminator
        const auto offset = static_cast<uint32_t>(start + name);
        if (nest == 0) {
            vendor = id;
            vendors_.push_back({static_cast<uint32_t>(id), offset});
        } else {
            devices_.push_back({static_cast<uint32_t>(vendor) << 16 | static_cast<uint32_t>(id), offset});
        }
    }
    for (std::vector<Entry>* entries : {&vendors_, &devices_}) {
        auto by_key = [](const Entry& a, const Entry& b) { return a.key < b.key; };
        std::stable_sort(entries->begin(), entries->end(), by_key);
        auto same = [](const Entry& a, const Entry& b) { return a.key == b.key; };
        entries->erase(std::unique(entries->begin(), entries->end(), same), entries->end());
        entries->shrink_to_fit();
    }
}

IdList IdList::Read(const std::string& path, std::string* why) {
    auto refuse = [&](const char* reason) {
        if (why) *why = reason;
        return IdList();
    };
    // Non-blocking, so that a FIFO in the list's place cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return refuse("missing");
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse("not a regular file");
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxBytes) {
        ::close(fd);
        return refuse("larger than 16 MiB");
    }
    std::string text(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);  // a file cut short while it was read
    return IdList(std::move(text));
}

const char* IdList::Find(const std::vector<Entry>& entries, uint32_t key) const {
    const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                     [](const Entry& e, uint32_t k) { return e.key < k; });
    return it != entries.end() && it->key == key ? text_.data() + it->name : nullptr;
}

const char* IdList::Vendor(uint16_t vendor) const { return Find(vendors_, vendor); }

const char* IdList::Device(uint16_t vendor, uint16_t device) const {
    return Find(devices_, static_cast<uint32_t>(vendor) << 16 | device);
}

}  // namespace zvx
