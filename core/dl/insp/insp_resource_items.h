// The device resource listing: each device of the utility library's list
// with its resources and drivers, then every such line sorted.
#pragma once
#include "insp_items.h"

namespace insp {

void add_device_resources(ItemSink& sink);

}  // namespace insp
