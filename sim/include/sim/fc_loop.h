// A Fibre Channel arbitrated loop as the host adapter's port sees it: the
// ports on it (disks, drive-array controllers, an initiator), an optional
// fabric behind an FL_Port (F_Port login, name server, fabric controller)
// and loop initialisation. The adapter hands each frame it transmits to
// send(); what the loop transmits to the adapter waits in a queue, and so
// do the loop's events (a LIP from another port, a link lost or back).
//
// Ports answer class 3 frames as FC-PH, FC-AL, FC-FLA, FC-GS and FCP
// describe them; the loop keeps every frame the adapter sent, so tests
// compare the bytes.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sim/fc_description.h"

namespace sim {

class ArrayController;
class ScsiTarget;
struct ScsiExchange;

// One frame: the 24-byte header and the payload, with the class 3
// delimiters (SOFi3 opens a sequence, EOFt closes one).
struct FcFrame {
    enum class Sof : uint8_t { i3, n3 };
    enum class Eof : uint8_t { n, t };
    Sof sof = Sof::i3;
    Eof eof = Eof::t;
    std::array<uint8_t, 24> header{};
    std::vector<uint8_t> payload;

    uint8_t r_ctl() const { return header[0]; }
    uint32_t d_id() const { return get24(1); }
    uint32_t s_id() const { return get24(5); }
    uint8_t type() const { return header[8]; }
    uint32_t f_ctl() const { return get24(9); }
    uint8_t seq_id() const { return header[12]; }
    uint16_t seq_cnt() const { return uint16_t(header[14] << 8 | header[15]); }
    uint16_t ox_id() const { return uint16_t(header[16] << 8 | header[17]); }
    uint16_t rx_id() const { return uint16_t(header[18] << 8 | header[19]); }
    uint32_t parameter() const { return uint32_t(get24(21)) | uint32_t(header[20]) << 24; }
    void set_r_ctl(uint8_t v) { header[0] = v; }
    void set_d_id(uint32_t v) { put24(1, v); }
    void set_s_id(uint32_t v) { put24(5, v); }
    void set_type(uint8_t v) { header[8] = v; }
    void set_f_ctl(uint32_t v) { put24(9, v); }
    void set_seq(uint8_t id, uint16_t count) {
        header[12] = id, header[13] = 0, header[14] = uint8_t(count >> 8), header[15] = uint8_t(count);
    }
    void set_ox_id(uint16_t v) { header[16] = uint8_t(v >> 8), header[17] = uint8_t(v); }
    void set_rx_id(uint16_t v) { header[18] = uint8_t(v >> 8), header[19] = uint8_t(v); }
    void set_parameter(uint32_t v) { header[20] = uint8_t(v >> 24), put24(21, v); }
    // Payload bytes and big-endian words; 0 past the end.
    uint8_t byte(size_t at) const { return at < payload.size() ? payload[at] : 0; }
    uint32_t word(size_t n) const;

private:
    uint32_t get24(size_t at) const { return uint32_t(header[at]) << 16 | uint32_t(header[at + 1]) << 8 | header[at + 2]; }
    void put24(size_t at, uint32_t v) {
        header[at] = uint8_t(v >> 16), header[at + 1] = uint8_t(v >> 8), header[at + 2] = uint8_t(v);
    }
};

// F_CTL bits the ports set and read.
enum : uint32_t {
    kFctlResponder = 0x800000,
    kFctlFirstSequence = 0x200000,
    kFctlLastSequence = 0x100000,
    kFctlEndSequence = 0x080000,
    kFctlSequenceInitiative = 0x010000,
    kFctlRelativeOffset = 0x000008,
};

struct FcLoopEvent {
    enum class Kind { lip, down, up };
    Kind kind = Kind::lip;
    uint8_t from = 0;  // lip: the port that began it
};

// What loop initialisation left: the host port's address, every address
// on the loop in ascending order (the host's and the FL_Port's included).
struct FcLoopMap {
    bool up = false;
    uint8_t own = 0;
    bool fabric = false;
    std::vector<uint8_t> addresses;
};

// An FCP command the initiator port sends the host, and what came back.
struct FcpCommand {
    uint16_t lun = 0;  // FCP_LUN bytes 0-1
    std::array<uint8_t, 16> cdb{};
    uint32_t length = 0;  // FCP_DL
    bool read = false, write = false;
    uint8_t task_management = 0;  // FCP_CNTL byte 2 (20h TARGET RESET)
    std::vector<uint8_t> data_out;
};
struct FcpResult {
    uint16_t ox_id = 0;
    bool done = false;            // an FCP_RSP came
    bool aborted = false;         // BA_ACC for its ABTS
    bool abort_rejected = false;  // BA_RJT
    uint8_t status = 0, flags = 0, response_code = 0;
    uint32_t residual = 0;
    std::vector<uint8_t> sense, data;
};

// One of the 127 arbitrated-loop physical addresses (00h the FL_Port's).
bool fc_loop_address(uint8_t a);

class FcLoop {
public:
    // `arrays`: the drive-array controllers reached as ports of this loop
    // (their descriptions name the loop and the port id).
    FcLoop(const FcLoopDesc& d, const std::vector<ArrayController*>& arrays);
    ~FcLoop();
    FcLoop(const FcLoop&) = delete;
    FcLoop& operator=(const FcLoop&) = delete;

    // Loop initialisation begun by the host port (it also brings a lost
    // link back). The host keeps an address it had when that is free, else
    // takes `preferred`, else the lowest free one.
    FcLoopMap initialize(uint8_t preferred = 0);
    const FcLoopMap& map() const { return map_; }
    bool link_down() const { return down_; }

    // A frame the host port transmits; the answers go to the queue. False
    // when no port took it (the adapter's frame failed: the link is down,
    // no port has the address, or the source address is not the host's).
    bool send(const FcFrame& f);
    bool receive(FcFrame* f);
    size_t pending() const { return inbound_.size(); }
    bool next_event(FcLoopEvent* e);
    // Called whenever a frame or an event is queued.
    void set_notify(std::function<void()> notify) { notify_ = std::move(notify); }

    // The hands of a test on the loop.
    void lip(uint8_t from);             // a port re-initialises the loop
    void drop_link();                   // loss of signal: nothing is delivered until the link is back
    void restore();                     // the link comes back, and the loop is initialised
    void set_present(uint32_t id, bool present);  // a port leaves or joins
    void set_unit_attention(uint32_t id);         // the port's next command answers 06/29/00
    // The initiator port at `from` sends the host a command, or aborts one;
    // each returns the exchange's OX_ID.
    uint16_t send_command(uint32_t from, const FcpCommand& c);
    void abort_command(uint32_t from, uint16_t ox_id);
    const std::vector<FcpResult>& results(uint32_t from) const;

    // Every frame the host port sent, oldest first, and how many the loop
    // did not deliver (link down, no such port, a wrong source address, an
    // exchange still in recovery).
    const std::vector<FcFrame>& sent() const { return sent_; }
    void clear_sent() { sent_.clear(); }
    size_t undelivered() const { return undelivered_; }
    // A port's logical unit (a disk's LUN 0; an array's controller 0000h,
    // its volumes 40dd, its drives (bus+1)tt); null when there is none.
    ScsiTarget* unit(uint32_t id, uint16_t lun);
    bool logged_in(uint32_t id) const;  // the host holds a process login with the port

    struct Port;

private:
    struct Exchange;
    struct Registration {
        uint64_t port_name = 0, node_name = 0;
        uint8_t port_type = 0x02;  // NL_Port
        uint32_t classes = 0x08;   // class 3
        std::array<uint8_t, 32> types{};
    };

    void loop_init(uint8_t preferred);
    void deliver(FcFrame f);
    void event(FcLoopEvent e);
    Port* port(uint32_t id);
    const Port* port(uint32_t id) const;
    Port* route(uint32_t d_id);
    uint32_t host_id() const;
    uint32_t to_host(const Port& p) const;
    void to_port(Port& p, const FcFrame& f);
    void to_fabric(uint32_t well_known, const FcFrame& f);
    void els_request(Port& p, const FcFrame& f);
    void logout_host(Port& p, uint32_t to);
    void fcp_command(Port& p, const FcFrame& f);
    void fcp_data(Port& p, const FcFrame& f);
    void run(Port& p, Exchange& x);
    void answer(Port& p, Exchange& o, ScsiExchange& x, int response_code);
    void fcp_frame(const Exchange& o, uint8_t r_ctl, uint32_t f_ctl, uint32_t parameter, std::vector<uint8_t> payload,
                   uint8_t seq_id = 0, uint16_t seq_cnt = 0, bool first = true, bool last = true);
    void abts(Port& p, const FcFrame& f);
    void initiator_frame(Port& p, const FcFrame& f);
    void name_server(const FcFrame& f);
    std::vector<std::pair<uint32_t, Registration>> registry() const;
    // An answer to a request, and a request a port (or the fabric) begins.
    void respond(const FcFrame& request, uint8_t r_ctl, uint8_t type, std::vector<uint8_t> payload, uint16_t rx_id,
                 uint32_t d_id = 0);
    uint16_t originate(uint32_t from, uint32_t to, uint8_t r_ctl, uint8_t type, std::vector<uint8_t> payload);

    FcLoopDesc d_;
    std::vector<std::unique_ptr<Port>> ports_;
    FcLoopMap map_;
    bool down_ = true;
    uint32_t fabric_id_ = 0;  // the host's address from its fabric login; 0 without one
    bool ns_login_ = false, fc_login_ = false, scr_ = false;
    std::optional<Registration> host_registration_;
    uint16_t next_rx_ = 0x0100, next_ox_ = 0x0400;
    uint8_t next_seq_ = 1;
    std::deque<FcFrame> inbound_;
    std::deque<FcLoopEvent> events_;
    std::function<void()> notify_;
    std::vector<FcFrame> sent_;
    size_t undelivered_ = 0;
};

}  // namespace sim
