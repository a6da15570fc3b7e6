// The module library base class: one object per module, made by request 0
// and destroyed by request 1. It owns the module's devices, its test-parameter
// area (the TestParameterArea base), its strings and its log filter.
//
// Library, device and test objects live in the low arena (their operator
// new), so the texts in them can travel in the 32-bit address fields of the
// engine's records.
#pragma once
#include <string>
#include <cstddef>
#include <cstdint>

#include "dl_param_area.h"
#include "dl_records.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "zvx_util.h"

class DiagnosticDevice;

inline constexpr int32_t kDLMaxDevices = 100;
inline constexpr size_t kDLNameSize = 256;  // 255 characters and the NUL
inline constexpr int32_t kDLStepLevel = -2;  // level mask of the framework's step lines
inline constexpr int32_t kDLAllLevels = -1;
inline constexpr uint32_t kFactoryLineLevel = 4;  // a module at this level posts no status detail

// Allocation in the low arena, shared by the three base classes. A failed
// allocation yields null (the entry point reports it), never an exception.
struct LowArenaObject {
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;
};

class DiagnosticLibrary : public LowArenaObject, public TestParameterArea {
public:
    DiagnosticLibrary(const char* name, int32_t entryPoint, plat::Instance instance, DLRequest* request,
                      DLReply* reply, uint32_t areaUnits);
    // Frees the area, closes the mutex and destroys the devices in id order;
    // their tests' threads have ended by then.
    virtual ~DiagnosticLibrary();
    DiagnosticLibrary(const DiagnosticLibrary&) = delete;
    DiagnosticLibrary& operator=(const DiagnosticLibrary&) = delete;

    virtual bool Initialize();
    virtual bool Uninitialize();
    // Overrides call the base part first (it takes the identify window from
    // the request), then create and register their devices.
    virtual bool Identify();
    // After a failed Identify, once the entry point has filled the reply:
    // a module may reword its message.
    virtual void AmendIdentifyFailure(DLReply* reply) { (void)reply; }
    virtual bool ValidateTestParameters(DLRequest* request, DLReply* reply);
    // Launches the test of the request; false when the device or the test
    // does not exist or the launch fails.
    virtual bool LaunchTest(DLRequest* request, DLReply* reply);
    virtual bool TerminateTest(DLRequest* request, DLReply* reply);
    virtual bool ShutdownAllDevices(DLRequest* request, DLReply* reply);
    bool GetTestTime(DLRequest* request, DLReply* reply);

    // The entry point hands over every request's records before it acts, so
    // the library never reads a record the front end has let go.
    void RefreshRequest(DLRequest* request, DLReply* reply);
    // Asks every running test to stop and waits until their threads ended.
    void StopAllTests();

    bool LogMessage(const char* text, int32_t levelMask) const;
    bool LogStringResource(uint32_t id, int32_t levelMask) const;

    int32_t GetMajorVersion() const { return majorVersion_; }
    int32_t GetMinorVersion() const { return minorVersion_; }
    const char* GetName() const { return name_; }
    int32_t GetEntryPoint() const { return entryPoint_; }
    plat::Instance GetInstance() const { return instance_; }
    uint32_t GetUserLevel() const { return userLevel_; }
    bool IsStatusDetailEnabled() const { return statusDetail_ != 0; }
    bool IsLogEnabled() const { return logEnabled_ != 0; }
    uint16_t GetLanguage() const { return language_; }
    plat::Window GetIdentifyWindow() const { return identifyWindow_; }
    DLRequest* GetRequest() const { return request_; }
    DLReply* GetReply() const { return reply_; }

    // 0 to 99, then -1.
    int32_t GetNextDeviceId();
    void SetDevice(DiagnosticDevice* device, int32_t id);
    DiagnosticDevice* GetDevice(int32_t id) const;
    // The stem with a number (stem + preferred when no device of the library
    // has that keyword yet, else the next free number): devices of one kind
    // that would share a keyword (a backplane's slots, batteries, infrared
    // ports) each get a section of their own in VN_REM.INI and a name a
    // remote list can give.
    std::string NumberedKeyword(const char* stem, int preferred = 1) const;

    // The module string in the library's language, else in English; 0 when
    // loaded (the result of the last look-up).
    int LoadModuleString(uint32_t id, char* buffer, uint32_t length) const;
    MessageHandle AddModuleMessage(uint32_t id, const char* extra);

    void SendStatusMessageId(uint32_t id, int32_t levelMask);
    void SendStatusMessage(const char* text, int32_t levelMask);

    // Inventory items; the results are the engine's.
    int32_t AddDataItem(uint32_t categoryMask, bool detailOnly, MessageHandle label, MessageHandle value,
                        uint32_t indent, uint32_t blankLinesAfter);
    int32_t AddDataItemText(uint32_t categoryMask, bool detailOnly, MessageHandle label, const char* value,
                            uint32_t indent, uint32_t blankLinesAfter);
    // Format with one argument, cut at 80 characters; nothing for a null format.
    int32_t AddDataItemFormatted(uint32_t categoryMask, bool detailOnly, MessageHandle label, const char* format,
                                 int32_t value, uint32_t indent, uint32_t blankLinesAfter);
    int32_t AddDataItemFormatted(uint32_t categoryMask, bool detailOnly, MessageHandle label, const char* format,
                                 uint32_t value, uint32_t indent, uint32_t blankLinesAfter);
    int32_t AddDataItemFormatted(uint32_t categoryMask, bool detailOnly, MessageHandle label, const char* format,
                                 const char* value, uint32_t indent, uint32_t blankLinesAfter);
    template <class T>
    int32_t AddDataItemFormatted2(uint32_t categoryMask, bool detailOnly, MessageHandle label, const char* format,
                                  T value, uint32_t indent, uint32_t blankLinesAfter) {
        return AddDataItemFormatted(categoryMask, detailOnly, label, format, value, indent, blankLinesAfter);
    }
    int32_t AddDataItemIfPresent(uint32_t categoryMask, bool detailOnly, MessageHandle label, MessageHandle value,
                                 uint32_t indent, uint32_t blankLinesAfter);
    int32_t AddInspectItemIds(uint32_t categoryMask, bool detailOnly, uint32_t labelId, uint32_t valueId,
                              uint32_t indent);
    int32_t AddInspectItemTexts(uint32_t categoryMask, bool detailOnly, const char* label, const char* value,
                                uint32_t indent);
    int32_t AddInspectItemIdText(uint32_t categoryMask, bool detailOnly, uint32_t labelId, const char* value,
                                 uint32_t indent);
    int32_t AddInspectItemTextId(uint32_t categoryMask, bool detailOnly, const char* label, uint32_t valueId,
                                 uint32_t indent);
    // Nothing (0) when count is below 1.
    int32_t AddInspectBlankLines(uint32_t categoryMask, bool detailOnly, int32_t count);
    int32_t AddInspectHeadingId(uint32_t categoryMask, bool detailOnly, uint32_t labelId, uint32_t indent);
    int32_t AddInspectHeadingText(uint32_t categoryMask, bool detailOnly, const char* label, uint32_t indent);

    // A group node of the test tree (no device, not launchable): its record
    // index, below 0 when the engine refused it.
    int32_t AddGroupNode(uint32_t categoryMask, MessageHandle title, int32_t parent = -1,
                         MessageHandle description = 0);

private:
    int32_t AddInspect(uint32_t categoryMask, bool detailOnly, uint32_t labelId, const char* label, uint32_t valueId,
                       const char* value, uint32_t indent, uint32_t blankLinesAfter);
    // Log lines of the library's virtual operations that name a device and test.
    bool LogDeviceTestStep(const DLRequest* request, const char* what) const;
    DiagnosticDevice* FindDevice(const DLRequest* request) const;

    char name_[kDLNameSize];
    int32_t entryPoint_;
    plat::Instance instance_;
    DLRequest* request_;
    DLReply* reply_;
    int32_t majorVersion_ = kDLVersionMajor;
    int32_t minorVersion_ = kDLVersionMinor;
    uint32_t userLevel_ = 0;
    uint8_t logEnabled_ = 0;
    uint8_t statusDetail_ = 1;
    int32_t nextDeviceId_ = 0;
    DiagnosticDevice* devices_[kDLMaxDevices] = {};
    plat::Window identifyWindow_ = 0;
    uint16_t language_ = 0;
    plat::Handle parameterMutex_ = 0;
};

// Loads string id of the instance in the language into buffer (at most
// length - 1 bytes, never a cut character): 0 loaded, 1 no string for that
// language, 4 nothing to convert (an empty string). The library argument is
// not read; it is there for callers that have one.
int LoadStringFromTable(const DiagnosticLibrary* library, uint32_t id, uint16_t language, plat::Instance instance,
                        char* buffer, uint32_t length);
// "Language" of HKCU\Software\Vastel\ZVX read as hexadecimal, else the
// system's default language.
uint16_t GetConfiguredLanguage();
uint8_t ReadParallelBusyStatus(uint16_t basePort);
void ZeroBuffer(void* buffer, size_t count);
// What an exception that escapes a test's thread comes to: a warning box,
// then the end of the process.
[[noreturn]] void ShowExceptionBox();
