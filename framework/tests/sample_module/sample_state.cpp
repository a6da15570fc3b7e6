/*
 * Compares one INI value, ignoring case, with a step's name; nothing is cached.
 */
#include "sample_state.h"

#include <strings.h>

#include "zvx_util.h"

bool SampleState::StepFails(const char* step) const {
    char text[32] = {};
    GetSavedZVXItemEx("Sample Module", "FailStep", text, sizeof text);
    text[sizeof text - 1] = '\0';
    return strcasecmp(text, step) == 0;
}
