// Sets a test's parameter controls in the library's parameter area, as the
// front end does when the operator changes them.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "dl_param_area.h"
#include "dl_params_classes.h"

namespace fwtest {

// The current value of a spin button.
template <class Library>
void set_spin(Library& library, const ZVXTestParameters* control, int32_t value) {
    ASSERT_TRUE(control);
    library.LockTestParameterArea();
    auto* r = reinterpret_cast<SpinButtonParameterRecord*>(library.GetParameterRecord(control->GetOffset()));
    if (r) r->current = value;
    library.UnlockTestParameterArea();
    ASSERT_NE(r, nullptr);
}

// A check box or a list's item, on or off.
template <class Library>
void set_selected(Library& library, const ZVXTestParameters* control, bool on) {
    ASSERT_TRUE(control);
    library.LockTestParameterArea();
    auto* r = reinterpret_cast<SelectionParameterRecord*>(library.GetParameterRecord(control->GetOffset()));
    if (r) r->current = on ? 1 : 0;
    library.UnlockTestParameterArea();
    ASSERT_NE(r, nullptr);
}

}  // namespace fwtest
