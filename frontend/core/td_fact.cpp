#include "td_fact.h"

#include <cstdio>

#include "zvx_util.h"

void ZVXTestDispatcherFactory::SetFactoryTestIndex(int32_t record, bool gotoNext) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(record));
    SaveFactoryItem("Vastel Manufacturing", "IndexOfTestNumber", text);
    SaveFactoryItem("Vastel Manufacturing", "GotoNextTest", gotoNext ? "Yes" : "No");
}
