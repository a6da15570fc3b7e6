// Hardware faults caught around a piece of work, as structured exception
// handling caught them: an access violation or an integer division by zero
// on the calling thread ends the work and is answered with its code. Faults
// outside a guard, and on other threads, go where they went before.
#pragma once
#include <cstdint>
#include <functional>

inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005;
inline constexpr uint32_t kExceptionIntegerDivideByZero = 0xC0000094;

// 0 when the work ran to its end, else the exception code. The work must not
// hold locks or own objects whose destructors matter when a fault cuts it
// short.
uint32_t RunGuarded(const std::function<void()>& work);
