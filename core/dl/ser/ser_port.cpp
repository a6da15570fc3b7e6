/*
 * Presents one serial port to the diagnostic: it adds the port's node to the test tree, keeps a
 * copy of the UART registers that tests change, and creates the tests that suit the port. The
 * constructor hangs the node under its parent record; Identify then picks tests by the port's use,
 * kind and registers. A test has to save the registers before it changes the UART, since the
 * restore writes back whatever the port holds.
 */
#include "ser_port.h"

#include "ser_ids.h"
#include "ser_tests.h"
#include "superio.h"
#include "zvx_util.h"

int32_t AddSerialNode(int32_t name, int32_t description, int32_t parent) {
    TestItemRecord record{};
    record.Reserved = 1;
    record.CategoryMask = kSerCategory;
    record.UserLevelMask = 0xFFFFFFFFu;
    record.ItemPrefix = name;
    record.DataItem = description;
    record.Parent = parent;
    return AddTestItemEx(sizeof record, record);
}

SerialPort::SerialPort(const char* title, const char* description, const char* keyword, int32_t deviceId,
                       DiagnosticLibrary* library, int32_t parentRecordIndex)
    : SerialDevice(title, description, keyword, deviceId, library, parentRecordIndex) {
    SetRecordIndex(AddSerialNode(GetTitleHandle(), GetDescriptionHandle(), parentRecordIndex));
}

// The port owns its controller and any handle a test left in it. kSerPortInUse is a marker, not an
// open handle, so it is not closed.
SerialPort::~SerialPort() {
    delete controller_;
    controller_ = nullptr;
    if (handle_ != 0 && handle_ != kSerPortInUse) plat::comm_close(handle_);
    handle_ = 0;
}

void SerialPort::SaveUartRegisters() {
    if (!HasUartRegisters()) return;
    const uint16_t base = static_cast<uint16_t>(GetBaseAddress());
    ier_ = Zvx_InportByte(base + 1);
    mcr_ = Zvx_InportByte(base + 4);
    lcr_ = Zvx_InportByte(base + 3);
    // Bit 7 of line control turns offsets 0 and 1 into the divisor latch, so interrupt enable is
    // read before it is set. It is cleared afterwards, which makes offset 0 the data register
    // again.
    Zvx_OutportByte(base + 3, lcr_ | 0x80);
    dll_ = Zvx_InportByte(base);
    dlm_ = Zvx_InportByte(base + 1);
    Zvx_OutportByte(base + 3, lcr_ & 0x7F);
}

void SerialPort::RestoreUartRegisters() {
    if (!HasUartRegisters()) return;
    const uint16_t base = static_cast<uint16_t>(GetBaseAddress());
    // Needs bit 7 of line control clear, or the byte would land in the divisor's high half.
    // SaveUartRegisters and SetBaudDivisor both leave it clear.
    Zvx_OutportByte(base + 1, ier_);
    Zvx_OutportByte(base + 4, mcr_);
    Zvx_OutportByte(base + 3, lcr_ | 0x80);
    Zvx_OutportByte(base, dll_);
    Zvx_OutportByte(base + 1, dlm_);
    Zvx_OutportByte(base + 3, lcr_ & 0x7F);
    Zvx_OutportByte(base + 3, lcr_);
}

namespace {

// When the port has no test id left this answers true and leaves `created` alone, so running out
// of ids is not a failure by itself.
template <class T>
bool create_test(SerialPort& port, uint32_t nameId, uint32_t keywordId, bool* created) {
    const int32_t id = port.GetNextTestId();
    if (id < 0) return true;
    auto* test = new T(nameId, keywordId, id, &port);
    if (!test) return true;
    port.SetTest(test, id);
    *created = true;
    return port.CreateTestRecord(id);
}

}  // namespace

bool SerialPort::Identify() {
    DiagnosticDevice::Identify();
    const bool inUse = IsInUse();
    bool result = true, created = false;
    // Tests that address the UART's registers only where the port has them.
    if (!inUse && HasUartRegisters())
        result = create_test<RegisterTest>(*this, IDS_REGISTER_TEST, IDS_KEY_REGISTER_TEST, &created) && result;
    if (GetTestingInterface())
        result = create_test<InfraredTest>(*this, IDS_INFRARED_TEST, IDS_KEY_INFRARED_TEST, &created) && result;
    if (!inUse && GetKind() == 0) {
        if (HasUartRegisters())
            result = create_test<InternalLoopbackTest>(*this, IDS_INTERNAL_LOOPBACK, IDS_KEY_INTERNAL_LOOPBACK,
                                                       &created) && result;
        result = create_test<ExternalLoopbackTest>(*this, IDS_EXTERNAL_LOOPBACK, IDS_KEY_EXTERNAL_LOOPBACK,
                                                   &created) && result;
    }
    // Needs at least one test made and no record failed. Each create_test call stands before `&&
    // result`, so an earlier failure does not keep later tests from being created.
    return created && result;
}
