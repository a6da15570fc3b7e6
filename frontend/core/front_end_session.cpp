/*
 * Returns a session's own settings, or shared defaults for a null session.
 */
#include "front_end_session.h"

const FrontEndSettings& SettingsOf(const FrontEndSession* session) {
    static const FrontEndSettings defaults;
    return session ? session->settings : defaults;
}
