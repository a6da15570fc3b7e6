// The SCSI module's tests: the devices of one class a library made.
#pragma once
#include <cstdint>
#include <vector>

#include "dl_framework.h"

namespace scsimodtest {

// The devices of class T, in id order.
template <class T>
std::vector<T*> DevicesOf(DiagnosticLibrary& library) {
    std::vector<T*> out;
    for (int32_t id = 0; id < kDLMaxDevices; ++id)
        if (auto* d = dynamic_cast<T*>(library.GetDevice(id))) out.push_back(d);
    return out;
}

}  // namespace scsimodtest
