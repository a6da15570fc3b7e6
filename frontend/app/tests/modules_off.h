// VSLDIAG.INI lines that keep the program's own modules from loading, from
// the front end's module table itself: a module added to the program never
// loads into a case that did not name it.
#pragma once
#include <algorithm>
#include <initializer_list>
#include <string>

#include "module_table.h"

namespace apptest {

// [section] LoadDL=No for every built-in module but those of the sections kept.
inline std::string ModulesOffBut(std::initializer_list<std::string> kept = {}) {
    ResetModuleTable();
    const DLTableEntry* t = ModuleTable();
    std::string ini;
    for (int r = 0; r < kDLBuiltInRows && t[r].fileName[0]; ++r)
        if (std::find(kept.begin(), kept.end(), t[r].section) == kept.end())
            ini += "[" + std::string(t[r].section) + "]\nLoadDL=No\n";
    return ini;
}

}  // namespace apptest
