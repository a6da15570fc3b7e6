// The parallel module's library: the port search, the inventory lines and
// configuration-verification items, and one device per port found.
#pragma once
#include <cstdint>

#include "dl_library.h"

class VHardwareResourceViewer;

class ParallelDiagnosticLibrary : public DiagnosticLibrary {
public:
    ParallelDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                              DLReply* reply);
    bool Initialize() override;
    bool Identify() override;

    bool IsFirstPort() const { return firstPort_ != 0; }
    void ClearFirstPort() { firstPort_ = 0; }

private:
    void SaveCfgItem(uint32_t sectionId, uint32_t keyId, const char* value);
    void SaveCfgItemId(uint32_t sectionId, uint32_t keyId, uint32_t valueId);
    void RecordCardBridge();
    void SenseCable();

    uint8_t firstPort_ = 0;
};

// The base of port index (0-2) as the resource viewer lists it; 0 for none.
uint16_t FindParallelPortBase(int index);
uint16_t FindParallelPortInViewer(const VHardwareResourceViewer& viewer, int index);
// The same from the multifunction adapters' descriptions (the maker's
// servers of other processors).
uint16_t ReadRegistryParallelBase(int index);
void AddParallelPortInventory(ParallelDiagnosticLibrary& library, uint16_t base, int32_t number);
