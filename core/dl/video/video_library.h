// The video module's library object: finds the graphics controllers,
// monitors and display adapters at identification, registers one device per
// controller and writes the inventory and configuration items.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ddraw.h"
#include "dl_library.h"

class NTPCI;

inline constexpr uint32_t kVideoParameterAreaUnits = 16;
inline constexpr uint32_t kMaxDisplayAdapters = 16;
inline constexpr uint32_t kMaxAttachedDisplays = 8;

struct DisplayAdapterEntry {
    DDGuid guid;              // all zero for the primary display driver
    char description[256];
    char driverName[64];
};

struct AttachedDisplayDevice {
    char deviceName[32];
    char deviceString[128];
    uint32_t stateFlags;
};

// The manufacturer words (EDID bytes 8-9 read little-endian) of the
// monitors whose serial number the inventory also shows encoded.
uint16_t EdidManufacturerWord(const char* letters);
extern const uint16_t kMakerEdidId;
extern const uint16_t kLaterMakerEdidId;
// The encoded serial of a 128-byte block of those makers' monitors; empty
// for any other block.
std::string EncodedMonitorSerial(const uint8_t* edid);
// The serial text of a block: descriptor 4 when descriptors 3 and 4 both
// have the tag FEh, else descriptor 3 (13 characters, up to a line feed).
std::string EdidSerialText(const uint8_t* edid);
// The inventory text of a driver's "HardwareInformation.MemorySize".
const char* MemorySizeText(uint32_t bytes, bool nt5);
// A set-up location text ("PCI bus 1, device 0, function 0") as
// bus << 8 | device << 3 | function.
uint16_t ParsePciLocation(const char* location);

class VideoDiagnosticLibrary : public DiagnosticLibrary {
public:
    VideoDiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                           DLReply* reply);
    ~VideoDiagnosticLibrary() override;

    bool Initialize() override;
    // Refuses a 16-colour display before anything else; finding no
    // controller is no failure.
    bool Identify() override;
    void AmendIdentifyFailure(DLReply* reply) override;

    int DiscoverDisplayHardware(int argument);

    // The steps, per family.
    void FindController9x(int n);
    void FindMonitor9x();
    int CountVideoControllersNt4();
    int FindControllerNt4(int n);
    int FindControllersNt5(int n);
    void AddPciInformation(int n);
    void ReadMonitorEdid();
    // 1 when the value was read: text of REG_SZ and REG_EXPAND_SZ, bytes of
    // REG_BINARY and REG_MULTI_SZ.
    int ReadRegistryValue(uint32_t root, const char* key, const char* valueName, std::vector<uint8_t>* out);
    void AddVideoBiosVersion();
    void AddVideoMemorySize();
    void SaveBusSpeeds();
    void SaveAimmBoardByte();
    int EnumerateDisplayDevices();
    void EnumerateDirectDrawDevices();

    uint32_t GetDisplayAdapterCount() const { return adapterCount_; }
    const DisplayAdapterEntry& GetDisplayAdapter(uint32_t i) const { return adapters_[i]; }
    uint32_t GetAttachedDisplayCount() const { return attachedCount_; }
    NTPCI* GetNtPci() const { return ntPci_.get(); }

private:
    // Creates, stores and (when DirectDraw is present) identifies a device.
    class VideoDevice* CreateDevice(const char* description, const char* keyword);
    void WriteControllerKeys(int n, bool adapterType);
    void AppendFactoryFiles();
    void FindAimCard();
    void FindTvTuner(bool keysOfNt5);

    std::unique_ptr<NTPCI> ntPci_;
    uint32_t platformId_ = 0, majorVersion_ = 0, minorVersion_ = 0;
    DisplayAdapterEntry adapters_[kMaxDisplayAdapters] = {};
    uint32_t adapterCount_ = 0;
    AttachedDisplayDevice attached_[kMaxAttachedDisplays] = {};
    uint32_t attachedCount_ = 0;
    bool sixteenColours_ = false;
};
