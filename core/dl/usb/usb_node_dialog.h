// The node enumeration dialog: a controller's node report in a read-only
// text box, walked again by its Minimum (connections) and Maximum (with the
// descriptors) buttons.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/windows.h"

namespace usbdlg {

// Control ids of the dialog; a button press is WM_COMMAND with its id.
enum : uint32_t { kDialogId = 2036, kTextId = 2037, kReportId = 2038, kMinimumId = 2039, kExitId = 2040, kMaximumId = 2044 };
inline constexpr const char* kDialogClass = "USBNodeEnumeration";

struct Texts {
    std::string title, instructions, maximum, minimum, exit;
};

// Walks the controller again and builds the report (detail: the descriptor
// lines too); false when the walk fails.
using Rebuild = std::function<bool(bool detail, std::string* report)>;

// Shows the dialog on the calling thread, opened with the Minimum report.
// 1 when the operator leaves with Exit, 0 when a walk fails, -1 when the
// dialog cannot be shown (nobody to answer it) or is closed otherwise.
int32_t Run(const Texts& texts, const Rebuild& rebuild, plat::Window owner);

}  // namespace usbdlg
