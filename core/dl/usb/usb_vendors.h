// The names of USB vendor ids the inventory shows.
#pragma once
#include <cstdint>

// "Unknown" for an id not in the table.
const char* UsbVendorName(uint16_t vendor);
