// Where the parallel ports are: the port bases as the resource viewer lists
// them, or as the multifunction adapters' registry descriptions give them.
#pragma once
#include <cstdint>

#include "hrv.h"

// The base of port index (0-2) as the resource viewer lists it; 0 for none.
uint16_t FindParallelPortBase(int index);
uint16_t FindParallelPortInViewer(const VHardwareResourceViewer& viewer, int index);
// The same from the multifunction adapters' descriptions (the maker's
// servers of other processors).
uint16_t ReadRegistryParallelBase(int index);
