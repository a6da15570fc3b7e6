#include "firew_adapter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firew_ids.h"
#include "zvx_eng.h"
#include "zvx_util.h"

namespace {

constexpr uint16_t kBaseRegister0 = 0x10;
constexpr uint32_t kMemoryFlagBits = 0xF;  // space, type, prefetchable
constexpr uint32_t kOhciVersion = 0x00, kSelfIdBuffer = 0x64, kSelfIdCount = 0x68;
constexpr uint32_t kSelfIdError = 0x80000000u;
constexpr int kCountReads = 999;
constexpr uint32_t kSelfIdBytes = 512;
constexpr uint32_t kNotConnectedLevels = ~(ZVX_UL_FACTORY_LINE | ZVX_UL_FACTORY_DEBUG);
constexpr uint32_t kTechnicalLevels = ~(ZVX_UL_END_USER | ZVX_UL_ADVANCED_USER);
constexpr int32_t kRetriesDefault = 1, kMinPortsDefault = 4;

bool read_quadlet(uint32_t address, uint32_t* value) {
    return zvxROMioReadPhysMem(address, sizeof *value, value) == sizeof *value;
}

}  // namespace

FirewireAdapter::FirewireAdapter(const char* title, const char* description, const char* keyword, int32_t deviceId,
                                 DiagnosticLibrary* library, int32_t parent)
    : DiagnosticDevice(title, description, keyword, deviceId, library, parent) {
    TestItemRecord record;
    FillDeviceRecord(&record);
    record.CategoryMask = kFirewCategory;
    SetRecordIndex(AddTestItemEx(sizeof record, record));
}

bool FirewireAdapter::Identify() {
    bool result = DiagnosticDevice::Identify();
    auto add = [&](auto* test) {
        const int32_t id = test->GetTestId();
        SetTest(test, id);
        result = CreateTestRecord(id) && result;
    };
    int32_t id = GetNextTestId();
    if (id >= 0) add(new HostAdapterTest(IDS_FW_HOST_ADAPTER_TEST, IDS_FW_HOST_ADAPTER_KEY, id, this));
    id = GetNextTestId();
    if (id >= 0) add(new PortCountTest(IDS_FW_PORT_COUNT_TEST, IDS_FW_PORT_COUNT_KEY, id, this));
    return result;
}

uint32_t OhciRegisterBase(uint16_t location, uint8_t* status) {
    uint32_t bar = 0;
    *status = Zvx_PCIReadLong(location, kBaseRegister0, &bar);
    if (*status != ZVX_PCI_SUCCESSFUL || (bar & 1)) return 0;  // an I/O base holds no OHCI registers
    return bar & ~kMemoryFlagBits;
}

std::vector<uint32_t> SelfIdPackets(const uint32_t* quadlets, uint32_t size) {
    std::vector<uint32_t> packets;
    for (uint32_t i = 1; i + 1 < size; i += 2) packets.push_back(quadlets[i]);
    return packets;
}

unsigned CountPhyPorts(const std::vector<uint32_t>& packets) {
    unsigned ports = 0;
    for (uint32_t p : packets) {
        const uint8_t low = static_cast<uint8_t>(p);
        ports += (low >= 0x40) + ((low & 0x30) != 0) + ((low & 0x0C) != 0);
    }
    return ports;
}

bool FirewireBaseTest::Register(uint32_t userLevels, uint8_t quick, uint8_t complete, uint8_t remote,
                                int32_t parameterOffset) {
    TestItemRecord record;
    FillTestItemRecord(&record, sizeof record);
    record.CategoryMask = kFirewCategory;
    record.UserLevelMask = userLevels;
    record.QuickTest = quick;
    record.LongTest = complete;
    record.RunRemotely = remote;
    if (parameterOffset >= 0) record.TestParameterOffset = static_cast<uint32_t>(parameterOffset);
    const int32_t index = AddTestItemEx(sizeof record, record);
    SetRecordIndex(index);
    return index >= 0;
}

bool HostAdapterTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    return Register(kNotConnectedLevels, 1, 1, 1, -1);
}

// A configuration read answers for any function; only registers that
// answer at the base show the controller can be reached.
bool HostAdapterTest::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    PostTestingStatus();
    PostProgress(50, kDLAllLevels);
    uint8_t status = 0;
    const uint32_t base = OhciRegisterBase(adapter_->GetLocation(), &status);
    uint32_t version = ~0u;
    const bool answers = base != 0 && read_quadlet(base + kOhciVersion, &version) && version != ~0u;
    ReportResult(answers ? 1 : 0, adapter_->GetErrorFamily(), kFirewHostAdapterKey, kFirewBaseAddressError);
    FreeMessageArea();
    return true;
}

bool PortCountTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = std::make_unique<ZVXTestParametersRecord>(library);
    retries_ = std::make_unique<ZVXSpinButton>(library, IDS_FW_RETRIES_KEY);
    minPorts_ = std::make_unique<ZVXSpinButton>(library, IDS_FW_MIN_PORTS_KEY);
    bool ok = parameters_->Begin(GetTestId());
    ok = retries_->Add(IDS_FW_RETRIES_TITLE, 0, 1, 5, kRetriesDefault, kRetriesDefault, 10, kDLAllLevels) && ok;
    ok = minPorts_->Add(IDS_FW_MIN_PORTS_TITLE, 0, 1, 9, kMinPortsDefault, kMinPortsDefault, 10, kDLAllLevels) && ok;
    ok = parameters_->End() && ok;
    return Register(kTechnicalLevels, 0, 1, 0, parameters_->GetOffset()) && ok;
}

void PortCountTest::Post(const char* format, uint32_t value) {
    char text[96];
    std::snprintf(text, sizeof text, format, value);
    PostStatusTty(text, ZVX_UL_DEVELOPER);
}

uint16_t PortCountTest::Attempt(int32_t minPorts) {
    Post("PCI Address = 0x%X", adapter_->GetLocation());
    uint8_t status = 0;
    const uint32_t base = OhciRegisterBase(adapter_->GetLocation(), &status);
    Post("OHCI Address = 0x%X", base);
    if (status != ZVX_PCI_SUCCESSFUL) return status;
    uint32_t buffer = 0;
    if (base == 0 || !read_quadlet(base + kSelfIdBuffer, &buffer)) return kFirewIdError;
    Post("Self ID Buffer Address = 0x%X", buffer);
    uint32_t count = 0;
    bool counted = false;
    for (int i = 0; i < kCountReads && !counted; ++i) counted = read_quadlet(base + kSelfIdCount, &count) && !(count & kSelfIdError);
    if (!counted) return kFirewIdError;
    const uint32_t size = (count >> 2) & 0x1FF;
    Post("Self ID packet count = %d", size);
    uint32_t quadlets[kSelfIdBytes / 4] = {};
    const uint32_t bytes = std::min(size * 4, kSelfIdBytes);
    if (bytes && zvxROMioReadPhysMem(buffer, bytes, quadlets) != bytes) return kFirewIdError;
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
    uint16_t key3 = kFirewNotEnoughPorts;
    for (int32_t attempt = 0; attempt <= retries && key3 != 0; ++attempt) {
        if (attempt > 0) {
            PromptOkId(IDS_FW_VERIFY_EQUIPMENT);
            char text[64];
            std::snprintf(text, sizeof text, "-- PORT COUNT TEST RETRY #%d--", static_cast<int>(attempt));
            PostStatusTty(text, ZVX_UL_DEVELOPER);
        }
        key3 = Attempt(minPorts);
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
