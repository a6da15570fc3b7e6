// The parts a run of the application drives, as the front end builds them.
#pragma once
#include <memory>

#include "application.h"

class ZVXErrorEventList;
class ZVXProcessDLL;

namespace fe {

// The front end's own parts: the Test page's model, the dispatcher and the
// Status page's model of the test messages. The dispatcher is the session's
// while the parts live.
std::unique_ptr<ZVXRunParts> MakeFrontEndRunParts(ZVXApplication& app, ZVXErrorEventList* errors,
                                                 ZVXProcessDLL* hooks);

}  // namespace fe
