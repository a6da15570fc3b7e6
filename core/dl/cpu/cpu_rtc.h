// The real-time clock as the clock tests read and set it.
#pragma once
#include <cstdint>

#include "zvx_util.h"

uint8_t BcdToBinary(uint8_t bcd);
uint8_t BinaryToBcd(uint8_t value);
// Field i of the record in the clock's order: seconds, minutes, hours, day,
// month, year, century.
uint8_t* RtcField(RtcTime& t, int i);
// On Windows NT the clock goes through the driver's clock calls.
bool RtcOnNt();
// The clock into or from the record; true on success. On Windows NT through
// the driver's clock calls, elsewhere byte by byte between updates.
bool ReadRtcTime(RtcTime* time);
bool WriteRtcTime(const RtcTime* time);
// The clock may be set here: always on a simulated machine, on the host only
// with the user's setting for hardware writes.
bool ClockMayBeSet();
