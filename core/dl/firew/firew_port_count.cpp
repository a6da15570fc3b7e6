/*
 * Counts the PHY ports that a FireWire adapter's self-ID packets report and fails when there are
 * fewer than the operator asked for. Execute repeats Attempt until it returns 0 or the retries run
 * out, and reports the last key. Attempt goes from the PCI base to the register window, then to
 * the self-ID count, and then to the buffer in bus memory; each step needs the one before it, and
 * a failed step ends the attempt with an error key.
 */
#include "firew_port_count.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "firew_ids.h"
#include "firew_ohci.h"
#include "zvx_util.h"

namespace {

constexpr int kCountReads = 999;
constexpr uint32_t kSelfIdBytes = 512;
constexpr uint32_t kTechnicalLevels = ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
constexpr int32_t kRetriesDefault = 1, kMinPortsDefault = 4;

}  // namespace

bool PortCountTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    retries_ = std::make_unique<ZVXSpinButton>(library, IDS_FW_RETRIES_KEY);
    minPorts_ = std::make_unique<ZVXSpinButton>(library, IDS_FW_MIN_PORTS_KEY);
    bool ok = parameters_->Begin(GetTestId());
    // ok stands last so that a failed step does not keep the later controls from being added.
    ok = retries_->Add(IDS_FW_RETRIES_TITLE, 0, 1, 5, kRetriesDefault, kRetriesDefault, 10, kDLAllLevels) && ok;
    ok = minPorts_->Add(IDS_FW_MIN_PORTS_TITLE, 0, 1, 9, kMinPortsDefault, kMinPortsDefault, 10, kDLAllLevels) && ok;
    ok = parameters_->End() && ok;
    return Register(kTechnicalLevels, false, parameters_->GetOffset()) && ok;
}

void PortCountTest::Post(const char* format, uint32_t value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    PostStatusTty(text, ZVX_UL_DEVELOPER);
}

uint16_t PortCountTest::Attempt(int32_t minPorts, std::string* why) {
    Post("PCI Address = 0x%X", adapter_->GetLocation());
    uint8_t status = 0;
    const uint32_t base = OhciRegisterBase(adapter_->GetLocation(), &status);
    Post("OHCI Address = 0x%X", base);
    // The PCI status itself serves as the third error key here.
    if (status != ZVX_PCI_SUCCESSFUL) return status;
    if (base == 0) return kFirewIdError;
    const std::unique_ptr<plat::RegisterWindow> registers = OhciRegisters(adapter_->GetLocation(), why);
    if (!registers) return kWithheld;
    if (!OhciAnswers(*registers)) return kFirewNotResponding;
    uint32_t buffer = 0;
    if (!registers->read32(kSelfIdBuffer, &buffer)) return kFirewIdError;
    Post("Self ID Buffer Address = 0x%X", buffer);
    uint32_t count = 0;
    bool counted = false;
    // A failed read or a set error bit is tried again, at most 999 times, with no pause between.
    for (int i = 0; i < kCountReads && !counted; ++i)
        counted = registers->read32(kSelfIdCount, &count) && !(count & kSelfIdError);
    if (!counted) return kFirewIdError;
    // Bits 2 to 10 hold the length in quadlets: a count of 0x14 gives 5, a header and two packets
    // with their inverses.
    const uint32_t size = (count >> 2) & 0x1FF;
    Post("Self ID packet count = %d", size);
    uint32_t quadlets[kSelfIdBytes / 4] = {};
    // The size field can reach 511 quadlets but the buffer holds 128, so both this and the packet
    // decoding are capped.
    const uint32_t bytes = std::min(size * 4, kSelfIdBytes);
    if (bytes) {
        const plat::WindowAccess read = registers->read_bus_memory(buffer, quadlets, bytes, why);
        if (read == plat::WindowAccess::withheld) return kWithheld;
        if (read != plat::WindowAccess::done) return kFirewIdError;
    }
    Post("First packet = %.8X", quadlets[0]);
    const std::vector<uint32_t> packets = SelfIdPackets(quadlets, std::min<uint32_t>(size, kSelfIdBytes / 4));
    for (uint32_t p : packets) Post("Data packet  = %.8X", p);
    Post("Nodes = %d", static_cast<uint32_t>(packets.size()));
    const unsigned ports = CountPhyPorts(packets);
    Post("Ports = %d", ports);
    return static_cast<int32_t>(ports) < minPorts ? kFirewNotEnoughPorts : 0;
}

bool PortCountTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostTestingStatus();
    PostProgress(50, kDLAllLevels);
    const int32_t retries = retries_ ? retries_->GetValue() : kRetriesDefault;
    const int32_t minPorts = minPorts_ ? minPorts_->GetValue() : kMinPortsDefault;
    // Starts nonzero so that the first attempt runs; retries of 1 allows two attempts in all.
    uint16_t key3 = kFirewNotEnoughPorts;
    for (int32_t attempt = 0; attempt <= retries && key3 != 0; ++attempt) {
        if (attempt > 0) {
            PromptOkId(IDS_FW_VERIFY_EQUIPMENT);
            char text[64];
            std::snprintf(text, sizeof text, "-- PORT COUNT TEST RETRY #%d--", static_cast<int>(attempt));
            PostStatusTty(text, ZVX_UL_DEVELOPER);
        }
        std::string why;
        key3 = Attempt(minPorts, &why);
        // kWithheld is no error key, so it must leave here, before ReportResult could take it for
        // one.
        if (key3 == kWithheld) {
            ReportWithheld(why);
            FreeMessageArea();
            return true;
        }
        // A termination outranks the attempt's outcome, even a pass.
        if (CheckTerminate()) {
            ReportResult(-1, 0, 0, 0);
            FreeMessageArea();
            return true;
        }
    }
    ReportResult(key3 == 0 ? 1 : 0, adapter_->GetErrorFamily(), kFirewPortCountKey, key3);
    FreeMessageArea();
    return true;
}
