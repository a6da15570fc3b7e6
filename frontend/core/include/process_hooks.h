// ZVXProcessDLL: the two optional process-hook libraries a factory or service
// installation places beside the program. A missing library or function
// counts as agreement; callers test the low byte of each result.
#pragma once
#include <cstdint>
#include <string>

#include "platform/modules.h"

#pragma pack(push, 1)
struct RevolutionRecord {
    int32_t size;  // 20
    int32_t reserved1;
    uint32_t name;    // low address of tdfName
    uint32_t status;  // low address of statusText
    int32_t reserved2;
};
struct TestCompletedRecord {
    int32_t size;  // 117
    int32_t reserved1;
    uint32_t device;  // low address of the device keyword
    uint32_t test;    // low address of the test keyword
    int32_t status;   // 2 not run, 1 passed, 0 failed, -1 cancelled, -2 terminated
    char text[81];
    int32_t records;
    int32_t completed;
    int32_t reserved2;
    int32_t reserved3;
};
#pragma pack(pop)
static_assert(sizeof(RevolutionRecord) == 20);
static_assert(sizeof(TestCompletedRecord) == 117);

inline constexpr size_t kProcessWorkAreaSize = 1113;

class ZVXProcessDLL {
public:
    // Loads "zvx_proc.dll" and then "vn_proc.dll" from the folder (the
    // program's own when empty); a file or folder other users can write is
    // left alone as if absent.
    explicit ZVXProcessDLL(const std::string& folder = "");
    ~ZVXProcessDLL();
    ZVXProcessDLL(const ZVXProcessDLL&) = delete;
    ZVXProcessDLL& operator=(const ZVXProcessDLL&) = delete;

    int32_t StartOfRevolution() { return Step("_StartOfRevolution"); }
    int32_t BeforeLoadingDLs() { return Step("_BeforeLoadingDLs"); }
    int32_t AfterLoadingDLs() { return Step("_AfterLoadingDLs"); }
    int32_t BeforeID() { return Step("_BeforeID"); }
    int32_t AfterID() { return Step("_AfterID"); }
    int32_t BeforeConfigurationVerification() { return Step("_BeforeConfigurationVerification"); }
    int32_t AfterConfigurationVerification() { return Step("_AfterConfigurationVerification"); }
    int32_t BeforeFirstTest() { return Step("_BeforeFirstTest"); }
    int32_t AllTestingComplete() { return Step("_AllTestingComplete"); }
    int32_t EndOfRevolution() { return Step("_EndOfRevolution"); }
    int32_t ATestHasCompleted(const char* device, const char* test, int32_t status, int32_t records,
                              int32_t completed);
    int32_t SetVerrorListPtr(uint32_t errorList);
    int32_t PreProcessRevolution() { return Process("_PreProcessRevolution"); }
    int32_t PostProcessRevolution() { return Process("_PostProcessRevolution"); }

    plat::Instance revolutionLibrary() const { return revolutionLibrary_; }
    plat::Instance processLibrary() const { return processLibrary_; }

    // The records as the last hook saw them (tests).
    const RevolutionRecord& stepRecord() const { return low_->stepRecord; }
    const TestCompletedRecord& completedRecord() const { return low_->completedRecord; }

private:
    // Everything whose address a hook receives lives in the low arena.
    struct LowBlock {
        char tdfName[81];
        char statusText[81];
        RevolutionRecord stepRecord;
        uint8_t workArea[kProcessWorkAreaSize];
        TestCompletedRecord completedRecord;
        char device[81];
        char test[81];
        char station[81];
        char stationStatus[81];
    };

    void Prepare();
    int32_t Step(const char* name);
    int32_t Process(const char* name);

    plat::Instance revolutionLibrary_ = 0;
    plat::Instance processLibrary_ = 0;
    LowBlock* low_ = nullptr;
    int32_t reserved1_ = 0;
    int32_t reserved2_ = 0;
};
