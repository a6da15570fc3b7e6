// ICMP sockets for echo requests (IcmpSendEcho, a raw ICMP socket): a raw
// socket where the process may open one (root), else the kernel's datagram
// ICMP socket, which any user in net.ipv4.ping_group_range may open and on
// which the kernel sets the identifier and checksum itself.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// A socket descriptor (-1 when neither kind opens); *raw says which.
int icmp_socket(bool* raw);
// Sends an ICMP message to an IPv4 address (network order) and waits up to
// timeout_ms for an echo reply from it; the reply's ICMP bytes (the IP
// header of a raw socket taken off) go to reply. -1 on time-out or error.
long icmp_exchange(int fd, bool raw, uint32_t address, const uint8_t* message, size_t len, unsigned timeout_ms,
                   uint8_t* reply, size_t reply_size);

}  // namespace plat
