// Super I/O controllers: which chip the board carries, and the register
// sequences that switch its parallel port's mode, save and restore it, and
// switch a serial channel's infrared options. Every port and PCI access goes
// through the utility library's hardware calls.
#pragma once
#include <cstdint>

// Common base for the chip families: it keeps the chip's id, ports and name, and leaves the save,
// restore and mode sequences to the derived classes. Callers can work through this type alone.
class IOController {
public:
    IOController(uint8_t chip_id, uint16_t index_port);
    // Virtual because DetectIOController returns a base pointer that the caller deletes.
    virtual ~IOController() = default;
    IOController(const IOController&) = delete;
    IOController& operator=(const IOController&) = delete;

    // Saved values live in the controller object and start at zero, so a save belongs before the
    // mode change and the restore on the same object.
    virtual void SaveConfiguration() = 0;
    virtual void RestoreConfiguration() = 0;
    // Mode 1, mode 2, anything else: the standard mode.
    virtual void SetPortMode(int mode) = 0;
    // Only NationalIOController acts on the infrared calls; the other four families override them
    // with empty bodies, so a caller need not test the chip first.
    virtual void SetInfraredMode() = 0;
    virtual void ClearInfraredMode() = 0;

    uint8_t GetChipId() const { return ChipId; }
    uint16_t GetIndexPort() const { return IndexPort; }
    uint16_t GetDataPort() const { return DataPort; }
    uint16_t GetParallelBase() const { return ParallelBase; }
    // Changes only the address remembered here; nothing is written to the chip. SetSerialBase
    // works the same way.
    void SetParallelBase(uint16_t base) { ParallelBase = base; }
    uint16_t GetSerialBase() const { return SerialBase; }
    void SetSerialBase(uint16_t base) { SerialBase = base; }
    const char* GetName() const { return Name; }
    void SetName(const char* name);

protected:
    // Super I/O registers are commonly reached through an index and data pair, so a register is
    // selected before it is read or written.
    void Select(uint8_t reg);
    uint8_t Read();
    void Write(uint8_t value);
    void WriteTwice(uint8_t value);
    void SelectDevice(uint8_t device);

    uint8_t ChipId;
    uint16_t IndexPort;
    uint16_t DataPort;
    // The conventional PC addresses of the first parallel and first serial port, kept until a
    // setter replaces them.
    uint16_t ParallelBase = 0x378;
    uint16_t SerialBase = 0x3F8;
    // Room for 79 characters and the NUL; GetName returns an empty text until a name is set.
    char Name[80] = {};
};

class NationalIOController : public IOController {
public:
    NationalIOController(uint8_t chip_id, uint16_t port) : IOController(chip_id, port) {}
    void SaveConfiguration() override;
    void RestoreConfiguration() override;
    void SetPortMode(int mode) override;
    void SetInfraredMode() override { Infrared(true); }
    void ClearInfraredMode() override { Infrared(false); }

private:
    enum class Layout { A, B, Legacy };
    // The layout is not stored in a member but worked out when asked for.
    Layout GetLayout() const;
    bool SavesRegisters() const;
    void Infrared(bool on);
    uint8_t SavedReg4 = 0;
    uint8_t SavedReg2 = 0;
};

class SMCIOController : public IOController {
public:
    SMCIOController(uint8_t chip_id, uint16_t index_port, uint16_t entry_port, uint16_t exit_port);
    void SaveConfiguration() override;
    void RestoreConfiguration() override;
    void SetPortMode(int mode) override;
    void SetInfraredMode() override {}
    void ClearInfraredMode() override {}
    bool BridgeFound() const { return BridgeFlag != 0; }

private:
    // Open and Close belong in pairs around register access, so that the chip does not stay in its
    // configuration state.
    void Open();
    void Close();
    uint8_t ModeRegister() const;
    // True for these two ids alone: 0x31 and 0x35 pass, while the fallback id 0xEA does not.
    bool HasSecondController() const { return ChipId == 0x31 || ChipId == 0x35; }
    uint8_t BridgeFlag = 0;
    uint16_t BridgeLocation = 0;
    uint8_t SavedMode = 0;
    uint8_t SavedSecond = 0;
    uint16_t EntryPort;
    uint16_t ExitPort;
    uint16_t SavedBridgeE4 = 0;
    uint16_t SavedBridgeE6 = 0;
    // Tells a saved value of zero from nothing saved yet, as both bridge words also start at zero.
    bool BridgeSaved = false;
};

class WINBONDIOController : public IOController {
public:
    WINBONDIOController(uint8_t chip_id, uint16_t index_port, uint16_t entry_port, uint16_t exit_port)
        : IOController(chip_id, index_port), EntryPort(entry_port), ExitPort(exit_port) {}
    void SaveConfiguration() override;
    void RestoreConfiguration() override;
    void SetPortMode(int mode) override;
    void SetInfraredMode() override {}
    void ClearInfraredMode() override {}

private:
    void Open();
    void Close();
    uint8_t SavedF0 = 0;
    uint16_t EntryPort;
    uint16_t ExitPort;
};

class SISIOController : public IOController {
public:
    SISIOController(uint8_t chip_id, uint16_t index_port, uint16_t key_port, uint16_t control_register)
        : IOController(chip_id, index_port), KeyPort(key_port), ControlRegister(control_register) {}
    void SaveConfiguration() override;
    void RestoreConfiguration() override;
    void SetPortMode(int mode) override;
    void SetInfraredMode() override {}
    void ClearInfraredMode() override {}

    // Static, with the ports passed in, so the key can be sent before any controller object
    // exists.
    static void SendKey(uint16_t key_port, uint16_t index_port);
    static void CloseRegisters(uint16_t index_port, uint8_t control_register);

private:
    uint8_t SavedF0 = 0;
    uint16_t KeyPort;
    uint16_t ControlRegister;
};

class VIAIOController : public IOController {
public:
    VIAIOController(uint8_t chip_id, uint16_t index_port);
    void SaveConfiguration() override;
    void RestoreConfiguration() override;
    void SetPortMode(int mode) override;
    void SetInfraredMode() override {}
    void ClearInfraredMode() override {}

private:
    void Open();
    void Close();
    // Not a constructor argument, unlike the other families' extra ports; it starts at zero.
    uint16_t SouthBridge = 0;
    uint8_t SavedE2 = 0;
    uint8_t SavedF0 = 0;
};

// Probes the known chips in order and returns a new controller, which the
// caller deletes; never null (an SMC controller at 0xEA when nothing answers).
IOController* DetectIOController();
