// A modem answering AT commands behind a simulated UART: command and online
// modes, the identity replies of the product it plays, S-registers, the
// "&&R" register commands with the tone and energy registers a transformer
// plug answers, the ROM checksum, analog loop-back, and calls over a line
// that joins the modems of one machine (dialling rings the other modem; an
// auto-answering one connects). Faults come from its description.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/comm_description.h"
#include "sim/uart.h"

namespace sim {

class ModemLine;

class ModemModel : public SerialPeer {
public:
    ModemModel(const ModemDesc& d, Uart16550& uart, ModemLine& line);
    ~ModemModel() override;
    void receive(Uart16550& from, uint8_t byte) override;
    uint8_t lines(const Uart16550& from) const override;

    // The command lines it was sent, upper case (tests).
    std::vector<std::string> commands;
    // Stored-profile writes (&W) it took.
    unsigned profile_writes = 0;
    const ModemDesc& desc() const { return d_; }

private:
    friend class ModemLine;
    void command(const std::string& line);
    // Runs the commands after "AT"; false for one it does not know.
    bool run(const std::string& up, std::string* reply);
    void say(const std::string& text);
    void result(const char* verbose, const char* numeric);
    void hang_up(bool tell_peer);
    void from_line(uint8_t byte);
    bool ringing() const { return ring_latched_; }
    void reset();

    ModemDesc d_;
    Uart16550& uart_;
    ModemLine& line_model_;
    ModemModel* peer_ = nullptr;  // the other end of a call
    std::string buffer_;
    std::map<unsigned, unsigned> s_;
    std::map<uint16_t, uint16_t> registers_;
    bool echo_ = true, verbose_ = true, quiet_ = false, online_ = false, loopback_ = false, off_hook_ = false;
    bool ring_latched_ = false;
    int pluses_ = 0;
    unsigned garble_count_ = 0;
};

// The line simulator: every modem of a line number can call the others.
class ModemLine {
public:
    void join(ModemModel* m) { modems_.push_back(m); }
    void leave(ModemModel* m);
    // A dial from `caller`: the first other idle modem of its line rings
    // and, auto-answering, connects. The CONNECT rate, 0 for no carrier.
    uint32_t call(ModemModel& caller);

private:
    std::vector<ModemModel*> modems_;
};

}  // namespace sim
