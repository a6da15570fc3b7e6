/*
 * Plays a modem that answers AT commands behind a UART, and the telephone line that connects
 * several of them. Bytes written to the UART reach receive(), which gathers them into a command
 * line until a carriage return or, once online, hands them to the peer or loops them back.
 * command() cuts the line at its AT, run() works through it letter by letter, and replies return
 * through say() and result(). ModemLine::call() joins two modems through their peer_ pointers,
 * which are set and cleared on both sides together. The line object must outlive its modems, since
 * each one leaves it on destruction.
 */
#include "sim/modem_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace sim {
namespace {

// The input bits of a 16550's modem status register: clear to send, data set ready, ring indicator
// and carrier detect.
constexpr uint8_t kMsrCts = 0x10, kMsrDsr = 0x20, kMsrRi = 0x40, kMsrDcd = 0x80;
constexpr size_t kBufferMax = 512;
constexpr uint16_t kToneRegister = 0x27, kEnergyRegister = 0x3E;
// With the garbled fault, one byte in this many is altered, counted by garble_count_ across
// command echo and online data.
constexpr unsigned kGarbleEvery = 7;

// The identity replies (ATI0-ATI9) of the products a modem can play.
struct Product {
    const char* name;
    uint32_t rate;
    const char* info[10];
};
constexpr Product kProducts[] = {
    {"merlin-56k", 28800,
     {"56000", "", "", "Merlin PCI 56K Data/Fax Rev.2.10", "Merlin PCI 56K Data/Fax", "Country ,19", "", "", "",
      "MPCI5601"}},
    {"vastel-56k", 28800,
     {"56000", "", "", "VASTEL 56K Data/Fax Modem Version 1.23 ", "VASTEL 56K Data/Fax Modem", "Country ,19", "", "",
      "", "VSL5601"}},
    {"merlin-mini", 28800,
     {"56000", "", "", "Merlin Mini-PCI Data/Fax Rev 3.01", "Merlin Mini-PCI", "Country ,06", "", "", "", ""}},
    {"softk56", 28800,
     {"33600", "", "", "SoftK56 Data Fax Voice Version 1.23 ", "Data Fax Voice", "Country ,0E", "", "", "", "SK56"}},
    {"heron-34", 28800, {"33600", "", "", "Heron V.34 Modem", "Heron", "", "", "", "", "2.10"}},
    {"generic", 28800, {"2.10", "", "", "Generic 33.6 Modem Rev 2.10", "Generic 33.6", "", "", "", "", ""}},
};

// A name not in the table gets the first entry, so there is a product to answer for in every case.
const Product& product(const std::string& name) {
    for (const Product& p : kProducts)
        if (name == p.name) return p;
    return kProducts[0];
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Reads a number at *i and leaves *i on the first character that is not part of it. No digits give
// 0, so E means the same as E0. Hex letters are taken as upper case, which command() ensures:
// "1F," in base 16 gives 1 * 16 + 15 = 31 and stops at the comma.
unsigned digits(const std::string& s, size_t* i, int base = 10) {
    unsigned v = 0;
    while (*i < s.size() && std::isxdigit(static_cast<unsigned char>(s[*i])) &&
           (base == 16 || std::isdigit(static_cast<unsigned char>(s[*i])))) {
        v = v * unsigned(base) + unsigned(std::isdigit(static_cast<unsigned char>(s[*i])) ? s[*i] - '0' : s[*i] - 'A' + 10);
        ++*i;
    }
    return v;
}

std::string hex4(unsigned v) {
    char t[8];
    std::snprintf(t, sizeof t, "%04X", v & 0xFFFF);
    return t;
}

}  // namespace

ModemModel::ModemModel(const ModemDesc& d, Uart16550& uart, ModemLine& line) : d_(d), uart_(uart), line_model_(line) {
    reset();
    line_model_.join(this);
}

ModemModel::~ModemModel() { line_model_.leave(this); }

// Puts back the echo, the reply format and the S registers. A call, the hook state and registers_
// are untouched, which is why Z hangs up before it calls this.
void ModemModel::reset() {
    echo_ = verbose_ = true;
    quiet_ = false;
    s_.clear();
    s_[0] = 0;
    s_[37] = 0;
}

// A modem that does not answer still raises CTS and DSR, so the port looks connected, but it never
// shows carrier or ring.
uint8_t ModemModel::lines(const Uart16550&) const {
    if (d_.fault == ModemDesc::Fault::no_answer) return kMsrCts | kMsrDsr;
    return uint8_t(kMsrCts | kMsrDsr | (online_ ? kMsrDcd : 0) | (ring_latched_ ? kMsrRi : 0));
}

void ModemModel::say(const std::string& text) {
    for (char c : text) uart_.arrive(uint8_t(c));
}

// Quiet mode silences result codes only; text sent through say(), such as an ATI reply, still goes
// out. Verbose gives "\r\nOK\r\n", numeric gives "0\r".
void ModemModel::result(const char* verbose, const char* numeric) {
    if (quiet_) return;
    say(verbose_ ? std::string("\r\n") + verbose + "\r\n" : std::string(numeric) + "\r");
}

void ModemModel::receive(Uart16550&, uint8_t byte) {
    if (d_.fault == ModemDesc::Fault::no_answer) return;
    if (online_) {
        // The pluses must follow one another, as any other byte restarts the count. The first two
        // have already gone down the line when the third is recognised, and the third is not
        // passed on.
        pluses_ = byte == '+' ? pluses_ + 1 : 0;
        if (pluses_ == 3) {  // the escape: back to command mode, the call kept
            online_ = false;
            pluses_ = 0;
            result("OK", "0");
            return;
        }
        // Flips bit 5 of every seventh byte, which turns 'a' (61h) into 'A' (41h).
        if (d_.fault == ModemDesc::Fault::garbled && ++garble_count_ % kGarbleEvery == 0) byte ^= 0x20;
        if (loopback_) uart_.arrive(byte);
        else if (peer_) peer_->from_line(byte);
        return;
    }
    if (echo_) {
        uint8_t shown = byte;
        // Only lower-case letters advance the counter here, as the tests before it stop the
        // evaluation for other bytes. The command buffer gets the byte as it was sent; just the
        // echo is altered.
        if (d_.fault == ModemDesc::Fault::garbled && std::islower(byte) && ++garble_count_ % kGarbleEvery == 0)
            shown = uint8_t(std::toupper(byte));
        uart_.arrive(shown);
    }
    // A line feed is dropped, so a sender that ends its lines with CR LF does not start the next
    // command with a stray byte.
    if (byte == '\n') return;
    if (byte != '\r') {
        buffer_ += char(byte);
        // Keeps the newest 512 bytes, so a command that follows a long run of data is still found.
        if (buffer_.size() > kBufferMax) buffer_.erase(0, buffer_.size() - kBufferMax);
        return;
    }
    std::string line;
    // The swap empties the buffer before the command runs, so the next line starts clean whatever
    // the command does.
    line.swap(buffer_);
    command(line);
}

void ModemModel::from_line(uint8_t byte) {
    if (online_) uart_.arrive(byte);
}

void ModemModel::command(const std::string& line) {
    const std::string up = upper(line);
    // What came before the command (data sent in command mode) is dropped.
    const size_t at = up.find("AT");
    if (at == std::string::npos) return;
    // Recorded before it runs, so commands that end in ERROR are in the list too.
    commands.push_back(up.substr(at));
    ring_latched_ = false;
    std::string reply;
    // On failure the text gathered so far is discarded and only ERROR is sent, though settings
    // changed by earlier letters of the line stay changed.
    if (!run(up.substr(at + 2), &reply)) {
        result("ERROR", "4");
        return;
    }
    if (reply == "-") return;  // the command gave its own result
    say(reply);
    result("OK", "0");
}

bool ModemModel::run(const std::string& up, std::string* reply) {
    const Product& p = product(d_.product);
    for (size_t i = 0; i < up.size();) {
        const char c = up[i++];
        switch (c) {
        case ' ': break;
        case 'E': echo_ = digits(up, &i) == 1; break;
        case 'Q': quiet_ = digits(up, &i) == 1; break;
        case 'V': verbose_ = digits(up, &i) == 1; break;
        case 'X': case 'M': case 'L': case 'N': case 'W': case 'B': case 'Y': digits(up, &i); break;
        case 'Z': hang_up(true); reset(); break;
        // H0, or H alone, puts the modem on hook and ends the call; H1 only takes it off hook,
        // which the tone and energy registers depend on.
        case 'H': off_hook_ = digits(up, &i) == 1; if (!off_hook_) hang_up(true); break;
        case 'I': {
            const unsigned n = digits(up, &i);
            // A matching checksum adds no text, so the caller sees a plain OK; the fault makes the
            // whole line answer ERROR.
            if (n == 2) {  // the ROM's own checksum verification
                if (d_.fault == ModemDesc::Fault::wrong_checksum) return false;
            } else if (n == 1) {
                *reply += "\r\n" + hex4(d_.checksum) + "\r\n";
            } else if (n < 10 && *p.info[n]) {
                *reply += std::string("\r\n") + p.info[n] + "\r\n";
            }
            break;
        }
        case 'S': {
            const unsigned r = digits(up, &i);
            if (i < up.size() && up[i] == '=') {
                ++i;
                s_[r] = digits(up, &i);
            } else if (i < up.size() && up[i] == '?') {
                ++i;
                *reply += "\r\n" + std::to_string(s_[r]) + "\r\n";
            }
            break;
        }
        case '&':
            if (i < up.size() && up[i] == '&') {  // register commands
                // At the end of the line kind is 0 and i may step past the end, which the bounds
                // tests below allow for.
                const char kind = i + 1 < up.size() ? up[i + 1] : 0;
                i += 2;
                if (kind == 'R') {
                    const uint16_t reg = uint16_t(digits(up, &i, 16));
                    // "&&R27,1" writes 1 to register 27h, while "&&R27" reads it back as four hex
                    // digits.
                    if (i < up.size() && up[i] == ',') {
                        ++i;
                        registers_[reg] = uint16_t(digits(up, &i, 16));
                    } else {
                        uint16_t v = registers_[reg];
                        // These two registers are worked out on each read and ignore what was
                        // written: tone reads 0 and energy its described value only with a
                        // transformer present and the modem off hook.
                        if (reg == kToneRegister) v = d_.transformer && off_hook_ ? 0 : 1;
                        if (reg == kEnergyRegister) v = d_.transformer && off_hook_ ? d_.energy : 0;
                        *reply += "\r\n" + hex4(v) + "\r\n";
                    }
                } else {  // &&C<n>,<hex>: the tone path
                    digits(up, &i);
                    if (i < up.size() && up[i] == ',') ++i, digits(up, &i, 16);
                }
            } else if (i < up.size()) {
                const char k = up[i++];
                const unsigned n = digits(up, &i);
                if (k == 'F') reset();
                if (k == 'W') ++profile_writes;
                if (k == 'T' && n == 1) {  // analog loop-back: a carrier of its own
                    if (d_.fault == ModemDesc::Fault::no_carrier) {
                        result("NO CARRIER", "3");
                    } else {
                        loopback_ = online_ = true;
                        const uint32_t rate = d_.connect ? d_.connect : p.rate;
                        result(("CONNECT " + std::to_string(rate)).c_str(), "1");
                    }
                    *reply = "-";
                    return true;
                }
            }
            break;
        case '%':
            if (i < up.size()) ++i;
            while (i < up.size() && (std::isxdigit(static_cast<unsigned char>(up[i])) || up[i] == ',')) ++i;
            break;
        case '\\':
            if (i < up.size()) ++i;
            digits(up, &i);
            break;
        case '+': i = up.size(); break;  // extended commands take the rest of the line
        case 'D': {
            // Dialling ends the line: whatever follows the D, the number included, is not looked
            // at, and the call goes to the modems on the same line.
            const uint32_t rate = line_model_.call(*this);
            if (!rate) result("NO CARRIER", "3");
            else result(("CONNECT " + std::to_string(rate)).c_str(), "1");
            *reply = "-";
            return true;
        }
        case 'A': case 'O': break;
        default: return false;
        }
    }
    return true;
}

void ModemModel::hang_up(bool tell_peer) {
    const bool was = online_ || peer_;
    online_ = loopback_ = false;
    if (peer_) {
        // Both pointers are cleared before the other side is told, so neither modem can still
        // reach the other through an ended call.
        ModemModel* other = peer_;
        peer_ = nullptr;
        other->peer_ = nullptr;
        if (tell_peer) {
            other->online_ = false;
            other->result("NO CARRIER", "3");
        }
    }
    (void)was;
}

void ModemLine::leave(ModemModel* m) {
    // Removes the modem from the list, then cuts off a peer that still points at it, which would
    // otherwise be left with a dangling pointer.
    modems_.erase(std::remove(modems_.begin(), modems_.end(), m), modems_.end());
    for (ModemModel* other : modems_)
        if (other->peer_ == m) other->peer_ = nullptr, other->online_ = false;
}

// Returns the connected rate, or 0 for no connection. The first idle modem on the caller's line
// that can answer decides the outcome; no later one is tried.
uint32_t ModemLine::call(ModemModel& caller) {
    using F = ModemDesc::Fault;
    if (caller.d_.fault == F::no_carrier) return 0;
    for (ModemModel* m : modems_) {
        if (m == &caller || m->d_.line != caller.d_.line || m->peer_ || m->online_) continue;
        if (m->d_.fault == F::no_answer) continue;
        if (m->d_.fault != F::no_ring) {
            m->ring_latched_ = true;
            m->result("RING", "2");
        }
        // S0 of 0 means no automatic answer: the modem has rung, but the call fails. A nonzero S0
        // answers at once, even with the no_ring fault, which only suppresses the ring.
        if (m->s_[0] == 0 || m->d_.fault == F::no_carrier) return 0;
        const uint32_t a = caller.d_.connect ? caller.d_.connect : product(caller.d_.product).rate;
        const uint32_t b = m->d_.connect ? m->d_.connect : product(m->d_.product).rate;
        // The slower side sets the speed: a product rate of 28800 against a described connect of
        // 14400 gives 14400. Only the called modem is told here; the caller's CONNECT comes from
        // run().
        const uint32_t rate = std::min(a, b);
        caller.peer_ = m;
        m->peer_ = &caller;
        caller.online_ = m->online_ = true;
        m->result(("CONNECT " + std::to_string(rate)).c_str(), "1");
        return rate;
    }
    return 0;
}

}  // namespace sim
