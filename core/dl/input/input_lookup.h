// The input module's names of its keyboard, mouse and game port, found
// through the hardware resource viewer: which reader and class filter each
// query takes, and the module's own form of the Windows 2000/XP device-key
// reader.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dl_library.h"
#include "hrv.h"

namespace inputdl {

enum class QueryKind { Mouse = 1, Keyboard = 2, Media = 3 };

inline constexpr const char* kMouseClassGuid = "{4D36E96F-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* kKeyboardClassGuid = "{4D36E96B-E325-11CE-BFC1-08002BE10318}";
inline constexpr const char* kMediaClassGuid = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";
inline constexpr uint32_t kMouseViewerDelayMs = 2500;
inline constexpr size_t kNameSize = 81;

// Windows 2000/XP: the devices below "System\CurrentControlSet\Enum" whose
// class GUID (or, for a filter that is no GUID, service) is the filter; a
// keyboard or mouse of the 8042 port driver is named with " (PS/2)".
class InputWin2KHardwareResourceViewer : public VHardwareResourceViewer {
public:
    explicit InputWin2KHardwareResourceViewer(const char* classFilter);
    void ReadValue(const char* keyPath, const char* valueName, const uint8_t* data, uint32_t length,
                   uint32_t type) override;

private:
    bool ReadDeviceKey(const char* keyPath);
    const char* filter_;
    char display_[kHrvTextSize] = {};
    char service_[kHrvTextSize] = {};
    char driver_[kHrvTextSize] = {};
};

// Owns one viewer, chosen by the query kind and the running family.
class HardwareResourceViewAgent {
public:
    explicit HardwareResourceViewAgent(QueryKind kind);
    ~HardwareResourceViewAgent() { delete Viewer; }
    HardwareResourceViewAgent(const HardwareResourceViewAgent&) = delete;
    HardwareResourceViewAgent& operator=(const HardwareResourceViewAgent&) = delete;
    VHardwareResourceViewer* Viewer = nullptr;
};

}  // namespace inputdl

// Each leaves the result as the caller set it when nothing matches, else
// copies the last matching device's name into it (kNameSize bytes). The
// words a name is matched by are the library's strings.
void FindMouseName(const DiagnosticLibrary& library, char* result);
void FindKeyboardName(const DiagnosticLibrary& library, char* result);
void FindGamePortName(const DiagnosticLibrary& library, char* result);
// The first I/O port of the game port's first range (Windows 9x), else 0.
uint16_t FindGamePortBase(const DiagnosticLibrary& library);
