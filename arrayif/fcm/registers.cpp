// Register access through the hardware-abstraction library, the register
// port table, events, the delay and the byte-order helpers.
#include "kcxhal95.h"
#include "manager.h"
#include "platform/clock.h"

namespace fcm {

void reg_write(uint16_t port, int width, uint32_t value) {
    switch (width) {
    case 1: OutPortBYTE(port, uint8_t(value)); break;
    case 2: OutPortWORD(port, uint16_t(value)); break;
    // Three bytes go out one at a time, low byte first, so the port at +3 is not written. For
    // 0x123456 the ports get 0x56, 0x34 and 0x12.
    case 3:
        OutPortBYTE(port, uint8_t(value));
        OutPortBYTE(uint16_t(port + 1), uint8_t(value >> 8));
        OutPortBYTE(uint16_t(port + 2), uint8_t(value >> 16));
        break;
    default: OutPortDWORD(port, value); break;
    }
}

uint32_t reg_read(uint16_t port, int width) {
    switch (width) {
    case 1: return bInPortBYTE(port);
    case 2: return wInPortWORD(port);
    // Unlike the three-byte write, this reads the whole double word, so the port at +3 is accessed
    // too and its byte is masked off.
    case 3: return dwInPortDWORD(port) & 0xFFFFFF;
    default: return dwInPortDWORD(port);
    }
}

void compute_ports(FCMNGR_ROOT* r) {
    auto& p = r->ports;
    p[kRegReqProducer] = w1(r, 0x08);
    // This entry and the next share w1 offset 0x48, just as the two w2 entries at 0x08 share
    // theirs, so access through either index reaches the same port.
    p[kRegReqConsumerW1] = w1(r, 0x48);
    p[kRegSfProducer] = w1(r, 0x48);
    p[kRegCmpConsumer] = w1(r, 0x88);
    p[kRegRbq1Producer] = w1(r, 0xC8);
    p[kRegRbq2Producer] = w2(r, 0x08);
    p[kRegW2x08] = w2(r, 0x08);
    p[kRegInvalidate] = w2(r, 0x90);
    p[kRegW2x94] = w2(r, 0x94);
    p[kRegW2x98] = w2(r, 0x98);
    p[kRegW2x9C] = w2(r, 0x9C);
    p[kRegW2xEC] = w2(r, 0xEC);
    p[kRegW2xF5] = w2(r, 0xF5);
    p[kRegW2xFD] = w2(r, 0xFD);
    p[kRegIntStatus] = w2(r, 0xFF);
    p[kRegIntEnable] = w2(r, 0xFE);
    p[kRegChipStatus] = w2(r, 0x8C);
    p[kRegChipControl] = w2(r, 0x88);
    p[kRegChipConfig] = w2(r, 0x84);
    p[kRegLinkStatus] = w2(r, 0xC8);
    p[kRegLinkControl] = w2(r, 0xC4);
    p[kRegLinkConfig] = w2(r, 0xC0);
    p[kRegBoardControl] = w2(r, 0xF1);
    p[kRegReset] = w2(r, 0xFC);
    p[kRegQsRxIndex] = w1(r, 0x58);
    p[kRegReceivedAddress] = w2(r, 0xE8);
    p[kRegExchangeList] = w2(r, 0x4C);
}

void delay_us(uint32_t us) {
    // Waits are counted in whole milliseconds: anything under 1000 returns at once, and 2500 waits
    // 2 ticks.
    if (us < 1000) return;
    plat::Clock& c = plat::clock();
    const uint64_t until = c.ticks() + us / 1000;
    // A manual clock moves only when told: its sleep moves it.
    if (c.is_manual()) {
        c.sleep(us / 1000);
        return;
    }
    while (c.ticks() < until) {
    }
}

void event(FCMNGR_ROOT* r, int32_t code, uint32_t value, void* d1, void* d2, const char* file) {
    if (r->host.HostEvent) r->host.HostEvent(code, file, value, r, d1, d2);
}

void report_and_reset(FCMNGR_ROOT* r, int32_t kind, uint32_t value, const char* file, uint32_t line) {
    // The host is told before the link is reset. The line number travels as the event's value,
    // while kind and value go as pointers to this call's parameters, so a handler must read them
    // before it returns.
    event(r, 80, line, &kind, &value, file);
    FcmResetLink(r, kind, value);
}

uint32_t bswap(uint32_t v) { return __builtin_bswap32(v); }
void reverse_words(uint32_t* words, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) words[i] = bswap(words[i]);
}

uint64_t FcmLinkErrorCounter(const FCMNGR_ROOT* r, uint32_t which) {
    // The first pair is counter 1, the second counter 2, the third counter 0.
    static constexpr uint32_t kPair[3] = {2, 0, 1};
    // A null record or an index above 2 reads as 0, which a caller can't tell from a counter that
    // has seen no errors.
    if (!r || which > 2) return 0;
    const uint32_t* p = r->link_errors[kPair[which]];
    return uint64_t(p[1]) << 32 | p[0];
}

void accumulate_link_errors(FCMNGR_ROOT* r) {
    // Each register value contributes byte-wide counts that are added to 64-bit totals kept as low
    // and high words.
    const uint32_t first = rd32(r, w2(r, 0xD0)), second = rd32(r, w2(r, 0xD4));
    auto add = [](uint32_t* pair, uint32_t v) {
        const uint32_t low = pair[0] + v;
        // An unsigned sum smaller than its old low word has wrapped, so the carry goes to the high
        // word: 0xFFFFFFF0 + 0x20 leaves 0x10 and adds one above.
        if (low < pair[0]) ++pair[1];
        pair[0] = low;
    };
    add(r->link_errors[2], first & 0xFF);          // A
    add(r->link_errors[0], (first >> 8) & 0xFF);   // B
    add(r->link_errors[1], (second >> 8) & 0xFF);  // C
}

}  // namespace fcm
