/*
 * Lights the memory LEDs through PCI configuration registers and asks the operator what was seen.
 * MemoryLedTestBase builds the test record and runs the passes; each pass calls RunSweepTest or
 * RunRandomTest on a MemoryLedTest, whose selectors and colours steer SetDimmLeds and
 * SetCartridgeLed. Both run methods save the LED registers before the first change and restore
 * them before returning. Their result says only whether the operator gave a verdict; a wrong
 * answer is kept in ErrorCode, from which Execute posts an error after the last pass.
 */
#include "mem_led.h"

#include <cstdio>
#include <cstring>

#include "dl_text.h"
#include "mem_device.h"
#include "mem_ids.h"
#include "platform/clock.h"
#include "zvx_util.h"

namespace {

constexpr uint8_t kLedBus = 0;
constexpr uint8_t kLedDevice = 16;
constexpr uint8_t kLedFunction = 0;
// Cartridges count from 1, so they use 0x94 to 0x9C.
constexpr uint8_t kCartridgeRegisterBase = 0x92;  // + 2 x cartridge
// Must list each word register that the setters write, or the restore would leave LEDs changed.
constexpr uint8_t kSavedWordRegisters[5] = {0x94, 0x96, 0x98, 0x9A, 0x9C};
constexpr uint8_t kHighDimmRegister = 0xC8;       // DIMMs 5-8 of cartridges 1-4
constexpr uint8_t kCartridge5HighRegister = 0xCC;  // DIMMs 5-8 of cartridge 5
// The sum of the four colour bits below: 0x20 + 0x40 + 0x80 + 0x100.
constexpr uint16_t kCartridgeLedBits = 0x01E0;     // bits 5-8
constexpr uint16_t kGreenOn = 0x20, kGreenBlink = 0x40, kAmberOn = 0x80, kAmberBlink = 0x100;
constexpr uint32_t kLedMultitaskMask = 0x50;
constexpr int32_t kLoopMax = 32767;
constexpr int16_t kAnswerChars = 4;
constexpr int32_t kSweepBoxWidth = 700;
constexpr int32_t kRandomBoxWidth = 550;
constexpr int32_t kBoxHeight = 100;
constexpr uint16_t kLedError = kMemErrLed;

// Two-bit fields at bits 3-4 and 9-14, which leave bits 5-8 of the same word to the cartridge LED.
constexpr uint8_t kLowDimmShift[4] = {3, 9, 11, 13};

// Both numbers count from 1. Cartridge 2, DIMM 2 is shift 9 of word 0x96; cartridge 3, DIMM 6 is
// shift 8 x 2 + 2 x 1 = 18 of the dword at 0xC8.
constexpr DimmLedLocation location_of(int cartridge, int dimm) {
    if (dimm <= 4)
        return {kLedBus, kLedDevice, kLedFunction, static_cast<uint8_t>(kCartridgeRegisterBase + 2 * cartridge), 16,
                kLowDimmShift[dimm - 1]};
    const int m = dimm - 5;
    if (cartridge <= 4)
        return {kLedBus, kLedDevice, kLedFunction, kHighDimmRegister, 32,
                static_cast<uint8_t>(8 * (cartridge - 1) + 2 * m)};
    // Four cartridges with four 2-bit fields fill the 32 bits of the other register, so cartridge
    // 5 has a byte of its own.
    return {kLedBus, kLedDevice, kLedFunction, kCartridge5HighRegister, 8, static_cast<uint8_t>(2 * m)};
}

constexpr uint16_t pci_location(uint8_t bus, uint8_t device, uint8_t function) {
    // The bus takes the high byte, the device bits 3-7 and the function bits 0-2; device 16 on bus
    // 0 gives 0x80.
    return static_cast<uint16_t>(bus << 8 | device << 3 | function);
}

// The C runtime's generator: 15-bit numbers from a 32-bit seed.
uint32_t crt_random(uint32_t* seed) {
    *seed = *seed * 214013u + 2531011u;
    return (*seed >> 16) & 0x7FFF;
}

}  // namespace

#define LED_ROW(c) \
    { location_of(c, 1), location_of(c, 2), location_of(c, 3), location_of(c, 4), \
      location_of(c, 5), location_of(c, 6), location_of(c, 7), location_of(c, 8) }
const DimmLedLocation kDimmLedTable[kLedCartridges][kLedDimms] = {LED_ROW(1), LED_ROW(2), LED_ROW(3), LED_ROW(4),
                                                                  LED_ROW(5)};
#undef LED_ROW

// An empty generator is replaced by crt_random.
MemoryLedTest::MemoryLedTest(DiagnosticTest& test, Random random)
    : test_(test), random_(random ? std::move(random) : Random(crt_random)) {}

bool MemoryLedTest::IsLedControllerPresent() { return ::IsLedControllerPresent(); }

uint8_t MemoryLedTest::PciReadByte(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg) {
    uint8_t value = 0;
    // A failed read answers 0, whatever the call left in the value.
    if (Zvx_PCIReadByte(pci_location(bus, device, function), reg, &value) != 0) value = 0;
    return value;
}
uint16_t MemoryLedTest::PciReadWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg) {
    uint16_t value = 0;
    if (Zvx_PCIReadWord(pci_location(bus, device, function), reg, &value) != 0) value = 0;
    return value;
}
uint32_t MemoryLedTest::PciReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg) {
    uint32_t value = 0;
    if (Zvx_PCIReadLong(pci_location(bus, device, function), reg, &value) != 0) value = 0;
    return value;
}
void MemoryLedTest::PciWriteByte(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint8_t value) {
    Zvx_PCIWriteByte(pci_location(bus, device, function), reg, value);
}
void MemoryLedTest::PciWriteWord(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint16_t value) {
    Zvx_PCIWriteWord(pci_location(bus, device, function), reg, value);
}
void MemoryLedTest::PciWriteDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t reg, uint32_t value) {
    Zvx_PCIWriteLong(pci_location(bus, device, function), reg, value);
}

// Must run before the first LED change, or the restore would put back the test's own lights.
void MemoryLedTest::SaveLedRegisters() {
    for (int i = 0; i < 5; ++i) savedWords_[i] = PciReadWord(kLedBus, kLedDevice, kLedFunction, kSavedWordRegisters[i]);
    savedDword_ = PciReadDword(kLedBus, kLedDevice, kLedFunction, kHighDimmRegister);
    savedByte_ = PciReadByte(kLedBus, kLedDevice, kLedFunction, kCartridge5HighRegister);
}

// Writes whole registers, so it also puts out LEDs that a run left lit when it ended early.
void MemoryLedTest::RestoreLedRegisters() {
    for (int i = 0; i < 5; ++i) PciWriteWord(kLedBus, kLedDevice, kLedFunction, kSavedWordRegisters[i], savedWords_[i]);
    PciWriteDword(kLedBus, kLedDevice, kLedFunction, kHighDimmRegister, savedDword_);
    PciWriteByte(kLedBus, kLedDevice, kLedFunction, kCartridge5HighRegister, savedByte_);
}

// Changes the two bits of each selected DIMM and keeps the rest of its register. For cartridge 1,
// DIMM 2 and state 1, the field is 0x600 and the new bits are 0x200 in word 0x94.
void MemoryLedTest::SetDimmLeds(uint8_t state) {
    for (int c = 1; c <= kLedCartridges; ++c) {
        if (CartridgeSelector != kLedSelectAll && CartridgeSelector != c) continue;
        for (int d = 1; d <= kLedDimms; ++d) {
            if (DimmSelector != kLedSelectAll && DimmSelector != d) continue;
            const DimmLedLocation& at = kDimmLedTable[c - 1][d - 1];
            const uint32_t field = 3u << at.shift;
            const uint32_t bits = (static_cast<uint32_t>(state) & 3u) << at.shift;
            // The access is as wide as the table says, so neighbouring registers are not written.
            switch (at.width) {
            case 8: {
                const uint8_t v = PciReadByte(at.bus, at.device, at.function, at.reg);
                PciWriteByte(at.bus, at.device, at.function, at.reg, static_cast<uint8_t>((v & ~field) | bits));
                break;
            }
            case 16: {
                const uint16_t v = PciReadWord(at.bus, at.device, at.function, at.reg);
                PciWriteWord(at.bus, at.device, at.function, at.reg, static_cast<uint16_t>((v & ~field) | bits));
                break;
            }
            default: {
                const uint32_t v = PciReadDword(at.bus, at.device, at.function, at.reg);
                PciWriteDword(at.bus, at.device, at.function, at.reg, (v & ~field) | bits);
                break;
            }
            }
        }
    }
}

// Numbers outside the cartridge range are ignored. Green and Amber may both be set: steady, they
// give 0x20 + 0x80 = 0xA0.
void MemoryLedTest::SetCartridgeLed(uint8_t cartridge, bool on) {
    if (cartridge < 1 || cartridge > kLedCartridges) return;
    uint16_t bits = 0;
    if (Green) bits |= Blink ? kGreenBlink : kGreenOn;
    if (Amber) bits |= Blink ? kAmberBlink : kAmberOn;
    const uint8_t reg = static_cast<uint8_t>(kCartridgeRegisterBase + 2 * cartridge);
    // All four colour bits go first, so switching on replaces an earlier colour and switching off
    // works whatever the colours are now. The DIMM fields in the word are kept.
    uint16_t v = PciReadWord(kLedBus, kLedDevice, kLedFunction, reg) & static_cast<uint16_t>(~kCartridgeLedBits);
    if (on) v |= bits;
    PciWriteWord(kLedBus, kLedDevice, kLedFunction, reg, v);
}

void MemoryLedTest::SeedFromTime() {
    const plat::LocalTime t = plat::local_time();
    // Seconds of the date and time; only their low 32 bits matter.
    const uint32_t days = static_cast<uint32_t>(t.year) * 372u + static_cast<uint32_t>(t.month) * 31u +
                          static_cast<uint32_t>(t.day);
    // Counting 31 days to a month and 372 to a year keeps dates apart without calendar rules. The
    // unsigned arithmetic wraps at 32 bits. Two calls within one second give the same seed.
    seed_ = (days * 24u + static_cast<uint32_t>(t.hour)) * 3600u + static_cast<uint32_t>(t.minute) * 60u +
            static_cast<uint32_t>(t.second);
}

// The buffer must hold kAnswerChars + 1 = 5 bytes. False means that the run is ending or that
// nothing was entered, and the caller must not read a verdict from it.
bool MemoryLedTest::Ask(const char* prompt, int32_t width, char* answer) {
    std::memset(answer, 0, kAnswerChars + 1);
    if (test_.CheckTerminate()) return false;
    const int32_t shown = test_.ShowUserInputBox(prompt, answer, kAnswerChars, width, kBoxHeight);
    (void)shown;
    answer[kAnswerChars] = '\0';
    // Nothing entered is no answer: an unattended host leaves the box empty.
    return answer[0] != '\0';
}

// True when the operator gave a verdict, right or wrong; a wrong one also sets ErrorCode. False
// when the run was ended or the operator gave up.
bool MemoryLedTest::RunSweepTest() {
    SaveLedRegisters();
    const DiagnosticLibrary* library = test_.GetLibrary();
    char prompt[2 * kMemTextSize];
    if (library) library->LoadModuleString(IDS_WHICH_DIRECTION, prompt, sizeof prompt);
    else prompt[0] = '\0';
    bool verdict = false;
    for (bool again = true; again;) {
        again = false;
        // The DIMM sweep leaves the selector on its last cartridge, so it is reset for each
        // showing.
        CartridgeSelector = kLedSelectAll;
        SeedFromTime();
        // The direction is drawn anew for each showing, so a repeat may run the other way.
        const bool up = (NextRandom() & 1) != 0;
        test_.PromptOkId(TestKind == kCartridge ? IDS_OBSERVE_CARTRIDGE_LEDS : IDS_OBSERVE_DIMM_LEDS);
        for (int sweep = 0; sweep < kLedSweeps; ++sweep) {
            for (int i = 0; i < kLedCartridges; ++i) {
                // Upwards gives 1, 2, 3, 4, 5 and downwards 5, 4, 3, 2, 1.
                const uint8_t p = static_cast<uint8_t>(up ? 1 + i : kLedCartridges - i);
                if (TestKind == kCartridge) {
                    SetCartridgeLed(p, true);
                    test_.Sleep(kLedOnMs);
                    SetCartridgeLed(p, false);
                } else {
                    // SetDimmLeds takes its cartridge from the selector, not from an argument.
                    // Execute has selected all DIMMs, so the whole cartridge lights up.
                    CartridgeSelector = p;
                    SetDimmLeds(1);
                    test_.Sleep(kLedOnMs);
                    SetDimmLeds(0);
                }
            }
        }
        char answer[kAnswerChars + 1];
        const bool answered = Ask(prompt, kSweepBoxWidth, answer);
        const char c = answer[0];
        if (answered && (c == '1' || c == '5')) {
            verdict = true;
            // '1' is right for an upward sweep and '5' for a downward one.
            if ((up && c == '5') || (!up && c == '1')) ErrorCode = kLedError;
        } else if (answered && (c == 'f' || c == 'F')) {
            verdict = true;
            ErrorCode = kLedError;
        } else if (answered && (c == 'r' || c == 'R')) {
            again = true;
        } else if (!test_.CheckTerminate()) {
            // Any other input, an empty box included, comes here. Yes shows the sweeps again;
            // otherwise the pass ends without a verdict.
            again = test_.PromptYesNoId(IDS_INVALID_INPUT, true) == kAnswerYes;
        }
    }
    RestoreLedRegisters();
    return verdict;
}

// Lights the cartridges one at a time in shuffled order and asks for the number of each. It ends
// at the first wrong answer, which still counts as a verdict, or when an answer is missing, which
// does not.
bool MemoryLedTest::RunRandomTest() {
    SaveLedRegisters();
    Sequential = 0;
    SeedFromTime();
    // Entry 0 is a filler, so that positions count from 1 as cartridges do.
    uint8_t order[kLedCartridges + 1] = {0, 1, 2, 3, 4, 5};
    for (int n = kLedCartridges; n >= 1; --n) {
        // Swaps position n with one from 1 to n, so each cartridge stays in the list exactly once.
        // With n = 5 and r = 1, the order 1 2 3 4 5 becomes 1 5 3 4 2.
        const int r = static_cast<int>(NextRandom() % static_cast<uint32_t>(n));
        const uint8_t t = order[n];
        order[n] = order[r + 1];
        order[r + 1] = t;
    }
    // Execute leaves the colours and selectors unset for the random kind, so they are set here.
    Green = 1;
    Amber = 1;
    Blink = 0;
    DimmSelector = kLedSelectAll;

    const DiagnosticLibrary* library = test_.GetLibrary();
    char format[2 * kMemTextSize], prompt[2 * kMemTextSize];
    if (library) library->LoadModuleString(IDS_WHICH_CARTRIDGE, format, sizeof format);
    else format[0] = '\0';
    dlfw::format_text(prompt, sizeof prompt, format, {kLedCartridges});
    bool verdict = true;
    for (int i = 1; i <= kLedCartridges && verdict; ++i) {
        const uint8_t c = order[i];
        SetCartridgeLed(c, true);
        CartridgeSelector = c;
        SetDimmLeds(1);
        char answer[kAnswerChars + 1];
        char digit = 0;
        for (;;) {
            if (!Ask(prompt, kRandomBoxWidth, answer)) {
                verdict = false;  // no answer: the pass ends without verdict
                break;
            }
            // Other characters bring the box up again. Digits above the number of cartridges are
            // accepted and then count as wrong.
            if (answer[0] >= '1' && answer[0] <= '9') {
                digit = answer[0];
                break;
            }
        }
        if (!verdict) break;
        if (digit - '0' != c) {
            ErrorCode = kLedError;  // the lights of c stay on until the restore
            break;
        }
        // Put out before the next cartridge is lit, so that only one shows at a time.
        SetCartridgeLed(c, false);
        SetDimmLeds(0);
    }
    RestoreLedRegisters();
    return verdict;
}

MemoryLedTestBase::MemoryLedTestBase(uint32_t nameId, uint32_t keywordId, int32_t testId, MemoryDevice* device,
                                     int32_t kind, uint16_t unitKey)
    : MemoryDiagnosticTest(nameId, keywordId, testId, device), kind_(kind), unitKey_(unitKey) {}

MemoryLedTestBase::~MemoryLedTestBase() {
    delete parameters_;
    delete loop_;
}

// Builds the parameter block and registers the test with it. Begin, Add and End must come in this
// order, and the block must exist before its offset is asked for.
bool MemoryLedTestBase::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* library = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(library);
    loop_ = new ZVXSpinButton(library, IDS_KEY_LOOP);
    bool result = parameters_->Begin(GetTestId());
    // The call stands before "&& result", so it runs even when an earlier step failed; the failure
    // is still answered.
    result = loop_->Add(IDS_LOOP, 0, 1, kLoopMax, 1, 4, 10, kMaskAll) && result;
    result = parameters_->End() && result;

    // The front end finds the test's parameter block at its offset.
    RegisterRecord({.categoryMask = kMemoryCategory,
                    .interactive = true,
                    .remote = true,
                    .multiThread = false,
                    .multiTaskMask = kLedMultitaskMask,
                    .parameterOffset = parameters_->GetOffset()});
    return result;
}

// Returns false whatever happened; the outcome goes out through the posted error, pass or abort.
bool MemoryLedTestBase::Execute(plat::Window window, int32_t recordNumber) {
    DiagnosticTest::Execute(window, recordNumber);
    // Stays off for the whole run, waits for the operator included, and is switched on again at
    // the single exit.
    DisableHeartbeat();
    std::unique_ptr<MemoryLedTest> led = MakeLedObject();
    bool answered = false;
    if (led) {
        const int32_t loops = loop_ ? loop_->GetValue() : 1;
        // A loop count below 1 still gives one pass.
        const int passes = loops < 1 ? 1 : loops;
        led->TestKind = kind_;
        led->ErrorCode = 0;
        if (kind_ != MemoryLedTest::kRandom) {
            led->CartridgeSelector = kLedSelectAll;
            led->DimmSelector = kLedSelectAll;
            // Only the cartridge sweep uses the colours; the DIMM sweep writes its state bits
            // directly.
            led->Green = kind_ == MemoryLedTest::kCartridge ? 1 : 0;
            led->Amber = 1;
            led->Blink = 0;
            led->Sequential = 1;
        }
        plat::MemoryStatus status{};
        State().GetMemoryStatus(&status);
        ReportMemoryStatus(status, 90, 1);

        for (int pass = 0; pass < passes; ++pass) {
            if (CheckTerminate()) break;
            const bool verdict = kind_ == MemoryLedTest::kRandom ? led->RunRandomTest() : led->RunSweepTest();
            // One verdict in any pass is enough. ErrorCode is not cleared between passes, so a
            // right answer later does not undo a wrong one.
            answered = answered || verdict;
        }
        // Posted once for the run, however many passes went wrong.
        if (led->ErrorCode != 0) {
            VErrorEventList* list = GetErrorEventList();
            if (VErrorClass* error = list ? list->NewError(kMemErrorFamily, unitKey_, led->ErrorCode) : nullptr)
                PostError(error);
        }
    }
    // Read before the LED object is released, since the code is kept in it. Without an object the
    // run counts as unanswered and is aborted.
    const bool failed = led && led->ErrorCode != 0;
    led.reset();
    // A wrong answer is reported by its error; a run that no pass got an
    // answer for (an unattended run) confirmed nothing and does not pass.
    if (!failed) {
        if (answered) PostTestPassed();
        else PostTestAborted();
    }
    EnableHeartbeat();
    FreeMessageArea();
    return false;
}
