// A test profile whose station and profile parameters a test sets. With a
// test list it hands those tests out as the profile library does, and it
// keeps the statuses and the launches it was told about.
#pragma once
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "outside_libs.h"
#include "platform/memory.h"
#include "zvx_eng.h"

class ScriptedProfile : public TransDLLTestProfileLoaderProxy {
public:
    // Profile record numbers start here, so they never pass for indices.
    static constexpr int32_t kFirstRecordNumber = 101;

    ScriptedProfile() { SetActiveProfileLoader(this); }
    ~ScriptedProfile() override { SetActiveProfileLoader(nullptr); }
    ScriptedProfile(const ScriptedProfile&) = delete;
    ScriptedProfile& operator=(const ScriptedProfile&) = delete;

    int32_t IsDiagExecModuleLoaded() override { return loaded ? 1 : 0; }
    // Fills the record at `record` with the first listed test after the index
    // at `index` that the engine knows, writes its profile record number
    // (kFirstRecordNumber + its place in the list) to `recordNumber` and
    // answers its place; -1 after the last.
    int32_t GetNextProfiledTest(uint32_t record, uint32_t index, uint32_t recordNumber, uint32_t) override {
        if (!record || !index || !recordNumber) return -1;
        const int32_t after = *plat::from_low_addr<int32_t>(index);
        for (int32_t next = after < 0 ? 0 : after + 1; next < static_cast<int32_t>(tests.size()); ++next) {
            const auto& [device, test] = tests[static_cast<size_t>(next)];
            if (GetDeviceTestEx(plat::from_low_addr<TestInfoRecord>(record), device.c_str(), test.c_str(),
                                0xFFFFFFFFu) == -1)
                continue;
            *plat::from_low_addr<int32_t>(recordNumber) = kFirstRecordNumber + next;
            return next;
        }
        return -1;
    }
    int32_t SetProfileStatus(uint32_t status) override {
        const char* text = plat::from_low_addr<const char>(status);
        statuses.push_back(text ? std::string(text, strnlen(text, kProfileTextSize)) : std::string());
        return 1;
    }
    bool SetProfiledTestParameters(uint32_t, uint32_t recordNumber) override {
        launched.push_back(static_cast<int32_t>(recordNumber));
        return true;
    }
    int32_t GetStationParameterULong(const char* name, uint32_t* answer) override {
        auto it = numbers.find(name);
        if (it == numbers.end()) return 0;
        *answer = static_cast<uint32_t>(it->second);
        return 1;
    }
    int32_t GetStationParameterBool(const char* name, uint8_t* answer) override {
        auto it = numbers.find(name);
        if (it == numbers.end()) return 0;
        *answer = it->second ? 1 : 0;
        return 1;
    }
    int32_t GetStationParameterString(const char* name, char* text) override {
        auto it = texts.find(name);
        if (it == texts.end()) return 0;
        std::snprintf(text, kProfileTextSize, "%s", it->second.c_str());
        return 1;
    }
    int32_t GetDXMParameter(const char* name, int32_t* number, char* text) override {
        auto n = dxm.find(name);
        auto t = texts.find(name);
        if (n == dxm.end() && t == texts.end()) return 0;
        if (number && n != dxm.end()) *number = n->second;
        if (text && t != texts.end()) std::snprintf(text, kProfileTextSize, "%s", t->second.c_str());
        return 1;
    }

    bool loaded = true;
    std::map<std::string, int32_t> numbers;  // station ULong and Bool parameters
    std::map<std::string, std::string> texts;
    std::map<std::string, int32_t> dxm;      // profile (DXM) numbers
    std::vector<std::pair<std::string, std::string>> tests;  // device and test keywords, in order
    std::vector<std::string> statuses;       // SetProfileStatus, in order
    std::vector<int32_t> launched;           // profile record numbers, in launch order
};
