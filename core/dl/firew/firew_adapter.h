// An OHCI IEEE 1394 adapter on the PCI bus, with the table of tests the
// library gives it.
#pragma once
#include <cstdint>

#include "dl_device.h"

class FirewireAdapter : public DiagnosticDevice {
public:
    FirewireAdapter(const char* title, const char* description, const char* keyword, int32_t deviceId,
                    DiagnosticLibrary* library, int32_t parent, DLTestTable tests);
    bool Identify() override;
    void SetAdapter(uint8_t index, uint16_t location) { index_ = index, location_ = location; }
    uint16_t GetErrorFamily() const { return errorFamily_; }
    uint16_t GetLocation() const { return location_; }

private:
    DLTestTable tests_;
    uint16_t errorFamily_ = 15;
    uint8_t index_ = 0;
    uint16_t location_ = 0;
};
