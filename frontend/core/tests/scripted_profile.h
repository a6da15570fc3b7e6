// A test profile whose station and profile parameters a test sets.
#pragma once
#include <cstdio>
#include <map>
#include <string>

#include "outside_libs.h"

class ScriptedProfile : public TransDLLTestProfileLoaderProxy {
public:
    ScriptedProfile() { SetActiveProfileLoader(this); }
    ~ScriptedProfile() override { SetActiveProfileLoader(nullptr); }
    ScriptedProfile(const ScriptedProfile&) = delete;
    ScriptedProfile& operator=(const ScriptedProfile&) = delete;

    int32_t IsDiagExecModuleLoaded() override { return loaded ? 1 : 0; }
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
};
