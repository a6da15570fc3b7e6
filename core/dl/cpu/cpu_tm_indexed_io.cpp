/*
 * Sends a port pair's reads and writes through the one processor driver service, and makes new
 * port drivers by asking the registered prototype for one of its kind.
 */
#include "cpu_tm_indexed_io.h"

#include "cpu_vncpu.h"

namespace {
std::unique_ptr<c_ByteIndexedIoDriver> g_prototype;
constexpr uint8_t kUndecoded = 0xFF;
}  // namespace

uint8_t c_ZvxByteIndexedIoDriver::Read(uint8_t index) {
    uint8_t value = kUndecoded;
    if (c_VnCpuService::Instance().ReadIndexedByte(indexPort_, dataPort_, index, &value) != 0) return kUndecoded;
    return value;
}

void c_ZvxByteIndexedIoDriver::Write(uint8_t index, uint8_t value) {
    c_VnCpuService::Instance().WriteIndexedByte(indexPort_, dataPort_, index, value);
}

void SetByteIndexedIoPrototype(std::unique_ptr<c_ByteIndexedIoDriver> driver) { g_prototype = std::move(driver); }
void DestroyByteIndexedIoPrototype() { g_prototype.reset(); }
// The pointer is borrowed: the next SetByteIndexedIoPrototype or DestroyByteIndexedIoPrototype
// deletes the object behind it.
c_ByteIndexedIoDriver* GetByteIndexedIoPrototype() { return g_prototype.get(); }

std::unique_ptr<c_ByteIndexedIoDriver> NewByteIndexedIoDriver(uint16_t indexPort, uint16_t dataPort) {
    return g_prototype ? g_prototype->New(indexPort, dataPort) : nullptr;
}
