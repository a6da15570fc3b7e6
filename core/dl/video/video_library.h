// The video module's library object: it owns the module's state, finds the
// graphics controllers, monitors and display adapters at identification
// (per Windows family, over the registry, the set-up data, PCI
// configuration space and DirectDraw), makes one device per controller with
// its table of tests and writes the inventory and configuration items.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dl_library.h"
#include "video_state.h"

class NTPCI;

inline constexpr uint32_t kVideoParameterAreaUnits = 16;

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

    VideoState& State() { return state_; }
    NTPCI* GetNtPci() const { return ntPci_.get(); }

private:
    // Creates, stores and (when DirectDraw is present) identifies a device.
    class VideoDevice* CreateDevice(const char* description, const char* keyword);
    void WriteControllerKeys(int n, bool adapterType);
    void AppendFactoryFiles();
    void FindAimCard();
    void FindTvTuner(bool keysOfNt5);

    VideoState state_;
    std::unique_ptr<NTPCI> ntPci_;
    uint32_t platformId_ = 0, majorVersion_ = 0, minorVersion_ = 0;
    bool sixteenColours_ = false;
};
