// The parallel module's library: the inventory lines and
// configuration-verification items of the ports the search finds
// (par_search.h), and one device per port with its table of tests.
#pragma once
#include <cstdint>

#include "dl_library.h"

class ParallelDiagnosticLibrary : public DiagnosticLibrary {
public:
    ParallelDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                              DLReply* reply);
    bool Initialize() override;
    bool Identify() override;

private:
    // The port's two inventory lines, the heading with the first port's.
    void AddPortInventory(uint16_t base, int32_t number);
    void SaveCfgItem(uint32_t sectionId, uint32_t keyId, const char* value);
    void SaveCfgItemId(uint32_t sectionId, uint32_t keyId, uint32_t valueId);
    void RecordCardBridge();
    void SenseCable();

    uint8_t firstPort_ = 0;
};
