// The SPD EEPROM test: per memory module of the location map it saves the
// EEPROM's contents, writes a pattern over its upper part (bytes 128 and
// up), reads it back, writes the saved bytes back and checks that they came
// back, and optionally verifies a checksum byte over a range.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "dl_params_classes.h"
#include "inventory/memory_sources.h"
#include "mem_test_base.h"

// SPD EEPROM bytes as the test reaches them. Reads go through the system
// ROM's SPD service and, on a machine without one, the kernel's EEPROM files;
// writes go only through the ROM's service, and never to an EEPROM whose
// bytes came from the kernel's files: a real module's EEPROM is never
// written.
class SpdEepromPort {
public:
    virtual ~SpdEepromPort() = default;
    virtual bool Read(uint8_t device, uint16_t offset, uint16_t count, uint8_t* buffer) = 0;
    virtual bool Write(uint8_t device, uint16_t offset, uint16_t count, const uint8_t* buffer) = 0;
};
// kernelRoot: where the kernel's EEPROM drivers are (KernelSpdFiles).
std::unique_ptr<SpdEepromPort> MakeSpdEepromPort(const std::string& kernelRoot = "/sys/bus/i2c/drivers");

inline constexpr uint32_t kSpdTestMaxDevice = 256;
inline constexpr uint16_t kSpdPatternStart = 128;

// The outcome of one pass over the modules.
struct SpdCheckResult {
    int moduleNumber = 0;  // index within its board + 1
    uint32_t failOffset = 0;
    uint32_t expected = 0;
    uint32_t actual = 0;
    uint16_t code = 0;  // 0, or the error kind 13-16
};

class MemorySpdEepromTest : public MemoryDiagnosticTest {
public:
    MemorySpdEepromTest(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device);
    ~MemorySpdEepromTest() override;

    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;

    // One pass over every module of every board; true when no code was set.
    bool CheckSpdEeproms(SpdEepromPort& port, uint8_t checksumStart, uint8_t checksumEnd, uint8_t checksumVerify,
                         SpdCheckResult* result);

    ZVXSpinButton* Loop() const { return loop_; }
    ZVXSpinButton* ChecksumStart() const { return checksumStart_; }
    ZVXSpinButton* ChecksumEnd() const { return checksumEnd_; }
    ZVXSpinButton* ChecksumVerify() const { return checksumVerify_; }

protected:
    // Whether the machine's memory model carries the SPD-test flag (and,
    // once the start line was posted, a cache model); posts the generic
    // model's lines when not.
    virtual bool MemoryModelAllowsSpdTest(bool startPosted);
    // The EEPROMs the run reaches.
    virtual std::unique_ptr<SpdEepromPort> MakePort() { return MakeSpdEepromPort(); }

private:
    bool CheckModule(SpdEepromPort& port, uint8_t device, uint8_t checksumStart, uint8_t checksumEnd,
                     uint8_t checksumVerify, SpdCheckResult* result);
    void ReportFailure(const SpdCheckResult& result);

    ZVXTestParametersRecord* parameters_ = nullptr;
    ZVXSpinButton* loop_ = nullptr;
    ZVXSpinButton* checksumStart_ = nullptr;
    ZVXSpinButton* checksumEnd_ = nullptr;
    ZVXSpinButton* checksumVerify_ = nullptr;
    ZVXCheckBox* stopOnError_ = nullptr;
};
