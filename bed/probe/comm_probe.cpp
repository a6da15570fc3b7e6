/*
 * Lists the serial ports, shows their modem lines and sends test text from one port to another,
 * printing a line per result. Sending sets both ends to the same rate, writes a short string and
 * prints what arrives, for each rate in the table. Ports are opened by name and closed again
 * within the same call.
 */
#include "comm_probe.h"

#include <cstdio>
#include <string>

#include "platform/comm.h"
#include "platform/errors.h"
#include "zvx_util.h"

namespace {

constexpr uint32_t kRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600};

bool set_line(plat::CommHandle h, uint32_t baud) {
    // The current state is read first so that fields not set here keep their values.
    plat::CommDcb dcb;
    plat::comm_get_state(h, &dcb);
    dcb.baud = baud;
    dcb.data_bits = 8;
    dcb.parity = 0;
    dcb.stop_bits = 0;
    plat::CommTimeouts t;
    t.read_interval = 100;
    t.read_constant = 1000;
    t.read_multiplier = 50;
    t.write_constant = 1000;
    t.write_multiplier = 50;
    return plat::comm_set_state(h, dcb) && plat::comm_set_timeouts(h, t) &&
           plat::comm_purge(h, plat::kPurgeRxClear | plat::kPurgeTxClear);
}

}  // namespace

void comm_ports() {
    for (const plat::CommPortInfo& p : plat::comm_ports())
        std::printf("comm COM%u base %04X irq %u type %s held %s console %s\n", p.number, p.base, p.irq, p.type.c_str(),
                    p.held ? "yes" : "no", p.console ? "yes" : "no");
}

void comm_lines() {
    for (const plat::CommPortInfo& p : plat::comm_ports()) {
        const std::string name = "COM" + std::to_string(p.number);
        const plat::CommHandle h = plat::comm_open(name.c_str());
        if (!h) {
            std::printf("lines %s not opened (error %u)\n", name.c_str(), plat::last_error());
            continue;
        }
        uint32_t status = 0;
        plat::comm_modem_status(h, &status);
        // The register itself, as the loop-back test reads it.
        const unsigned msr = p.base ? Zvx_InportByte(static_cast<uint16_t>(p.base + 6)) : 0;
        // The register is read at the port's base + 6, so 3F8h gives 3FEh; a port without a base
        // shows 00.
        std::printf("lines %s driver %02X register %02X\n", name.c_str(), status, msr);
        plat::comm_close(h);
    }
}

bool comm_send(const char* from, const char* to) {
    // False is kept for names that are not ports; a failed open is printed and returns true.
    if (!plat::comm_number(from) || !plat::comm_number(to)) return false;
    // With one port for both ends, a single handle is shared, so it is set up and closed only
    // once.
    const bool same = plat::comm_number(from) == plat::comm_number(to);
    const plat::CommHandle a = plat::comm_open(from);
    const plat::CommHandle b = same ? a : plat::comm_open(to);
    if (!a || !b) {
        std::printf("send %s %s not opened (error %u)\n", from, to, plat::last_error());
        if (a) plat::comm_close(a);
        if (b && b != a) plat::comm_close(b);
        return true;
    }
    for (uint32_t baud : kRates) {
        set_line(a, baud);
        if (!same) set_line(b, baud);
        // The rate is part of the text, so leftovers from another rate are recognisable.
        const std::string data = "R" + std::to_string(baud) + "ABCDE";
        uint32_t done = 0;
        plat::comm_write(a, data.data(), uint32_t(data.size()), &done);
        char got[64] = {};
        uint32_t n = 0;
        plat::comm_read(b, got, uint32_t(data.size()), &n);
        std::printf("send %s %s %u got %s\n", from, to, baud, n ? std::string(got, n).c_str() : "-");
    }
    plat::comm_close(a);
    if (!same) plat::comm_close(b);
    return true;
}
