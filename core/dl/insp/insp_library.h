// The inspection module's library: no devices and no tests, only the
// inventory its identification gathers.
#pragma once
#include <string>

#include "dl_library.h"
#include "insp_items.h"

// The requests the module takes: create, destroy, identify, shut down.
inline constexpr uint32_t kInspRequests = 1u << DL_CREATE | 1u << DL_DESTROY | 1u << DL_IDENTIFY | 1u << DL_SHUTDOWN;

class InspectDiagnosticLibrary : public DiagnosticLibrary {
public:
    InspectDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                             DLReply* reply);
    bool Identify() override;
};

namespace insp {

// The engine's inspect items and the utility library's verification file.
class LibrarySink : public ItemSink {
public:
    explicit LibrarySink(DiagnosticLibrary& library) : library_(library) {}
    std::string text(uint32_t id) override;
    void item(uint32_t mask, uint32_t detail, const std::string& label, const std::string& value,
              uint32_t indent) override;
    void blank(uint32_t mask, uint32_t detail, int count) override;
    void verification(const std::string& section, const std::string& key, const std::string& value) override;

private:
    DiagnosticLibrary& library_;
};

// The identification's steps in their order, each after its status text.
void identify_all(DiagnosticLibrary& library, ItemSink& sink);

}  // namespace insp
