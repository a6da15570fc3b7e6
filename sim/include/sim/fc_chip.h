// A Fibre Channel controller chip on a host adapter, in its two variants
// (the full one and the reduced one): two register windows of 256 ports,
// the request, completion and receive queues it reaches by DMA in the
// machine's memory, its interrupt status, the board's serial EEPROM on the
// chip's two-wire bus and a link. Outgoing frames go to a frame sink (a
// loop or fabric model attaches there); without one the chip sits on a
// loop with no other port. Faults: a chip that does not leave reset, a
// request queue the chip never takes entries from, an interrupt status
// whose completion bit never clears.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/phys_memory.h"
#include "sim/port_bus.h"

namespace sim {

struct FcChipDesc {
    enum class Variant { quorlan, quorslim };
    enum class Fault { none, reset, stall, storm };
    Variant variant = Variant::quorlan;
    uint16_t io1 = 0, io2 = 0;         // the two windows' bases
    uint8_t alpa = 0x01;               // the loop address the chip acquires
    bool eeprom = true;                // false: the EEPROM answers nothing
    uint8_t node_name[8] = {0x20, 0x00, 0x00, 0x00, 0x4B, 0x52, 0x00, 0x01};
    std::string identity = "FC HOST 0001  ";  // 14 characters
    uint32_t link_errors[3] = {};      // counts of the three error registers' bytes
    Fault fault = Fault::none;
    int loop = -1;                     // the loop its port is on; -1 none
};

class FcChip;

// Where a chip hands the frames it sends: each frame is the 24-byte header
// and its payload as the manager keeps them (32-bit host-order words). The
// answer is the outbound completion's status (0 sent).
class FcFrameSink {
public:
    virtual ~FcFrameSink() = default;
    virtual uint32_t transmit(FcChip& from, const std::vector<uint8_t>& frame) = 0;
    // The chip's loop initialisation: the loop address it acquired, 0 when
    // it has none (the link stays down).
    virtual uint8_t initialize(FcChip&, uint8_t preferred) { return preferred; }
    // After the chip handled a frame it sent (and posted its outbound
    // completion, when the frame has one then).
    virtual void transmitted(FcChip&) {}
    // True when an FL_Port is on the loop.
    virtual bool fabric() const { return false; }
};

class FcChip : public PortDevice {
public:
    FcChip(const FcChipDesc& d, PhysMemory& memory);
    uint32_t port_in(uint16_t port, unsigned width) override;
    void port_out(uint16_t port, unsigned width, uint32_t value) override;
    bool wide() const override { return true; }

    const FcChipDesc& desc() const { return d_; }
    bool quorlan() const { return d_.variant == FcChipDesc::Variant::quorlan; }
    void attach(FcFrameSink* sink) { sink_ = sink; }
    void set_fault(FcChipDesc::Fault f) { d_.fault = f; }

    // An incoming frame (24-byte header and payload, host-order words) put
    // into the next receive buffer and announced; false before the receive
    // queue is set up or when the frame is longer than the chip takes.
    // Class 0 takes the reduced chip's class from the frame: 1 an FCP
    // command, 2 another FCP frame, 3 the rest. The full chip announces an
    // FCP command as one (13), and places data an initiator sends for a
    // target exchange that receives data through that exchange's page list.
    bool receive(const std::vector<uint8_t>& frame, uint32_t frame_class = 0);
    // Solicited data of a read the host started (FCP_DATA at the relative
    // `offset`), moved by the SCSI exchange table entry the OX_ID names and
    // counted there; at most `limit` bytes of the exchange are taken. False
    // when the entry is no valid read (the frame is then not the chip's).
    bool place_data(uint16_t ox_id, uint32_t offset, const std::vector<uint8_t>& data, uint32_t limit);
    // A loop initialisation: the link event the chip reports.
    void loop_event();
    // What the loop tells the port: a LIP (from the port at `from`) or the
    // link back, with the address it holds, or the link lost.
    enum class LinkChange { lip, up, down };
    void link_change(LinkChange c, uint8_t own, uint8_t from = 0);
    bool link_is_up() const { return link_status_ & 0x80000000u; }
    void add_link_errors(uint32_t a, uint32_t b, uint32_t c);
    // Posts a completion message of the chip's own as it stands.
    void post(const uint32_t message[8]);

    // Every register write, in order, for tests.
    struct Write {
        int window;  // 1 or 2
        uint16_t offset;
        unsigned width;
        uint32_t value;
    };
    const std::vector<Write>& writes() const { return writes_; }
    void clear_writes() { writes_.clear(); }
    unsigned frames_sent() const { return sent_; }
    unsigned messages_posted() const { return posted_; }
    bool in_reset() const { return in_reset_; }

private:
    uint32_t reg(int window, uint16_t off) const;
    void set_reg(int window, uint16_t off, uint32_t v);
    void leave_reset();
    void link_up();
    void take_requests(uint32_t producer);
    // The full chip's frames for a request with data: the header from the
    // frame buffer, the data from the descriptors, cut to the frame size.
    uint32_t send_with_data(const uint32_t e[8], std::vector<uint8_t>* first);
    // Data for a target exchange that receives it; false when the frame is
    // no such data.
    bool target_data(const std::vector<uint8_t>& frame);
    void flush_pending();
    uint8_t completion_bit() const { return quorlan() ? 0x10 : 0x04; }
    // The two-wire bus: the lines as the master drives them.
    void bus(bool clock, bool data);
    bool data_line() const { return master_data_ && !slave_low_; }

    FcChipDesc d_;
    PhysMemory& memory_;
    FcFrameSink* sink_ = nullptr;
    uint8_t regs_[2][256] = {};
    std::vector<Write> writes_;
    bool in_reset_ = false;
    uint32_t config_ = 0;
    uint8_t int_status_ = 0;
    uint32_t link_status_ = 0;
    uint32_t control_ = 0;
    uint32_t req_consumer_ = 0, cmp_producer_ = 0;
    uint32_t rx_list_ = 0, rx_slot_ = 0, qs_rx_ = 0;
    uint32_t errors_[3] = {};
    std::deque<std::vector<uint32_t>> pending_;
    unsigned sent_ = 0, posted_ = 0;

    // EEPROM (serial, two-wire, device address A0h).
    std::vector<uint8_t> eeprom_;
    bool master_clock_ = true, master_data_ = true, slave_low_ = false;
    enum class Bus { idle, receive, send } bus_state_ = Bus::idle;
    int bit_ = 0, phase_ = 0;
    uint8_t shift_ = 0;
    bool reading_ = false, master_ack_ = false;
    uint16_t pointer_ = 0;
};

// The machine's chips, in description order, on their ports.
class FcChips {
public:
    FcChips(const std::vector<FcChipDesc>& d, PhysMemory& memory, PortBus& ports);
    FcChip& chip(size_t n) { return *chips_.at(n); }
    size_t count() const { return chips_.size(); }

private:
    std::vector<std::unique_ptr<FcChip>> chips_;
};

}  // namespace sim
