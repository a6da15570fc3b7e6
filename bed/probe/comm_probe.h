// The bed probe's serial facts: the ports the platform's serial layer
// lists, their modem-status lines, and bytes sent from one port to another
// (or to itself) at each rate.
#pragma once

void comm_ports();
void comm_lines();
// "COM1" to "COM2": false when either name is no port.
bool comm_send(const char* from, const char* to);
