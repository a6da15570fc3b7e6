// The module fixture for modules on the serial layer (serial ports,
// modems): the reference machine by default, each port with its texts, and
// the Communication page.
#pragma once
#include <string>
#include <vector>

#include "module_fixture.h"
#include "platform/comm.h"

namespace fwtest {

template <class Library, class Port>
class SerialModuleFixture : public ModuleFixture<Library, Port> {
    using Base = ModuleFixture<Library, Port>;

protected:
    explicit SerialModuleFixture(const char* moduleName) : Base(moduleName) {}

    struct PortEntry {
        std::string title, description, keyword;
        Port* port;
    };
    // The library's ports with their title, description and keyword.
    std::vector<PortEntry> ports() const {
        std::vector<PortEntry> out;
        for (Port* p : Base::devices()) out.push_back({Base::title_of(p), Base::description_of(p), p->GetKeyword(), p});
        return out;
    }
    // The Communication page as the engine builds it.
    static std::string communication_page() { return Base::inventory(3, 0); }
};

}  // namespace fwtest
