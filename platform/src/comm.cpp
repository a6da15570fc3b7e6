// The communication calls over the active machine's serial back end: a table
// of opened lines by handle, each with the settings its caller last set.
#include "platform/comm.h"

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/errors.h"
#include "platform/machine.h"

namespace plat {
namespace {

constexpr uint32_t kErrorFileNotFound = 2, kErrorInvalidHandle = 6, kErrorGenFailure = 31;
// Handles of their own range, so that a comm handle is never taken for
// another table's.
constexpr CommHandle kFirstHandle = 0x43000001u;

struct OpenLine {
    std::unique_ptr<CommLine> line;
    CommDcb dcb;
    CommTimeouts timeouts;
    std::mutex mu;  // one call at a time on a line
};

std::mutex table_mu;
std::map<CommHandle, std::shared_ptr<OpenLine>> table;
CommHandle next_handle = kFirstHandle;

std::shared_ptr<OpenLine> find(CommHandle h) {
    std::lock_guard g(table_mu);
    auto it = table.find(h);
    if (it == table.end()) {
        set_last_error(kErrorInvalidHandle);
        return nullptr;
    }
    return it->second;
}

// Runs f on the line of a handle under its lock; false for a stale handle.
template <class F>
bool with_line(CommHandle h, F&& f) {
    auto open = find(h);
    if (!open) return false;
    std::lock_guard g(open->mu);
    return f(*open);
}

}  // namespace

std::vector<CommPortInfo> comm_ports() {
    CommBackend* b = machine().comm();
    return b ? b->ports() : std::vector<CommPortInfo>{};
}

unsigned comm_number(const char* name) {
    if (!name) return 0;
    if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
    if (std::strlen(name) < 4) return 0;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
    unsigned n = 0;
    for (const char* p = name + 3; *p; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p)) || n > 255) return 0;
        n = n * 10 + unsigned(*p - '0');
    }
    return n;
}

CommHandle comm_open(const char* name) {
    const unsigned n = comm_number(name);
    CommBackend* b = machine().comm();
    if (!n || !b) {
        set_last_error(kErrorFileNotFound);
        return 0;
    }
    uint32_t error = kErrorGenFailure;
    auto line = b->open(n, &error);
    if (!line) {
        set_last_error(error);
        return 0;
    }
    auto open = std::make_shared<OpenLine>();
    open->line = std::move(line);
    open->line->configure(open->dcb);
    std::lock_guard g(table_mu);
    const CommHandle h = next_handle++;
    table[h] = std::move(open);
    return h;
}

bool comm_close(CommHandle h) {
    std::shared_ptr<OpenLine> open;
    {
        std::lock_guard g(table_mu);
        auto it = table.find(h);
        if (it == table.end()) {
            set_last_error(kErrorInvalidHandle);
            return false;
        }
        open = std::move(it->second);
        table.erase(it);
    }
    std::lock_guard g(open->mu);
    open->line.reset();
    return true;
}

bool comm_is_handle(CommHandle h) {
    std::lock_guard g(table_mu);
    return table.count(h) != 0;
}

bool comm_get_state(CommHandle h, CommDcb* dcb) {
    return with_line(h, [&](OpenLine& o) {
        *dcb = o.dcb;
        return true;
    });
}

bool comm_set_state(CommHandle h, const CommDcb& dcb) {
    return with_line(h, [&](OpenLine& o) {
        if (dcb.baud == 0 || dcb.data_bits < 5 || dcb.data_bits > 8 || !o.line->configure(dcb)) {
            set_last_error(87);  // the parameter is incorrect
            return false;
        }
        o.dcb = dcb;
        return true;
    });
}

bool comm_get_timeouts(CommHandle h, CommTimeouts* t) {
    return with_line(h, [&](OpenLine& o) {
        *t = o.timeouts;
        return true;
    });
}

bool comm_set_timeouts(CommHandle h, const CommTimeouts& t) {
    return with_line(h, [&](OpenLine& o) {
        o.timeouts = t;
        return true;
    });
}

bool comm_write(CommHandle h, const void* data, uint32_t length, uint32_t* written) {
    return with_line(h, [&](OpenLine& o) {
        uint32_t done = 0;
        const uint32_t timeout = o.timeouts.write_constant + o.timeouts.write_multiplier * length;
        const bool ok = o.line->write(static_cast<const uint8_t*>(data), length, timeout, &done);
        if (written) *written = done;
        return ok && done == length;
    });
}

bool comm_read(CommHandle h, void* data, uint32_t length, uint32_t* got) {
    return with_line(h, [&](OpenLine& o) {
        uint32_t done = 0;
        const bool ok = o.line->read(static_cast<uint8_t*>(data), length, o.timeouts, &done);
        if (got) *got = done;
        return ok;
    });
}

bool comm_clear_error(CommHandle h, uint32_t* errors, uint32_t* in_queue) {
    return with_line(h, [&](OpenLine& o) {
        if (errors) *errors = o.line->take_errors();
        if (in_queue) *in_queue = o.line->queued_in();
        return true;
    });
}

bool comm_purge(CommHandle h, uint32_t flags) {
    return with_line(h, [&](OpenLine& o) {
        o.line->purge(flags & (kPurgeTxAbort | kPurgeTxClear), flags & (kPurgeRxAbort | kPurgeRxClear));
        return true;
    });
}

bool comm_modem_status(CommHandle h, uint32_t* status) {
    return with_line(h, [&](OpenLine& o) {
        *status = o.line->modem_status();
        return true;
    });
}

bool comm_set_loopback(CommHandle h, bool on) {
    return with_line(h, [&](OpenLine& o) { return o.line->set_loopback(on); });
}

bool comm_ring_indicated() {
    std::vector<std::shared_ptr<OpenLine>> lines;
    {
        std::lock_guard g(table_mu);
        for (auto& [h, open] : table) lines.push_back(open);
    }
    for (auto& open : lines) {
        std::lock_guard g(open->mu);
        if (open->line && (open->line->modem_status() & kMsRing)) return true;
    }
    return false;
}

bool comm_isdn_adapter(IsdnAdapterInfo* info) {
    CommBackend* b = machine().comm();
    return b && info && b->isdn_adapter(info);
}

}  // namespace plat
