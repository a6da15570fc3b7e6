// The host services the library hands a Fibre Channel manager: memory with
// a known physical address from the hardware-abstraction library (on a
// simulated machine, the machine's own physical memory), the byte loops,
// and a sink for the manager's events.
#pragma once
#include <cstdint>

#include "fcm/fcm.h"

namespace krab {

// Fills the record's host-service slots and the configuration the host
// writes: the I/O bases, the device id and the option byte (initiator).
void fill_fc_host(fcm::FCMNGR_ROOT* record, uint16_t io_base1, uint16_t io_base2, uint16_t device_id);

// Where HostEvent hands the manager's events on (the host contexts set it
// before they start a manager); none: logged only.
using FcEventSink = void (*)(int32_t code, uint32_t value, fcm::FCMNGR_ROOT* record, const void* datum1,
                             const void* datum2);
void set_fc_event_sink(FcEventSink sink);

// The services themselves.
void* HostAllocContiguous(fcm::HostAllocRequest* request);
void HostFree(void* address);
uint32_t HostPhysical(const void* address, fcm::FCMNGR_ROOT* record);
int32_t HostEvent(int32_t code, const char* file, uint32_t value, fcm::FCMNGR_ROOT* record, void* d1, void* d2);

// Blocks handed out and not yet freed.
uint32_t fc_host_blocks();

}  // namespace krab
