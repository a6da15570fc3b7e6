// Results of the processor module's tests and the objects that turn them
// into the framework's messages for one running test: a result processor
// and a log. The abstract bases keep the tests apart from the framework.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu_tm_types.h"

class DiagnosticTest;

struct ResultKeys {
    int32_t Part1 = 0;  // family
    int32_t Part2 = 0;  // test
    int32_t Part3 = 0;  // error; 100 or more: passed
};

class c_Result {
public:
    c_Result(int32_t part1, int32_t part2, int32_t part3) : keys_{part1, part2, part3} {}
    virtual ~c_Result() = default;
    // Further texts of the result; the base has none.
    virtual std::vector<std::string> GetDetailLines() const { return {}; }

    bool IsFailure() const { return keys_.Part3 < 100; }
    ResultKeys GetKeys() const { return keys_; }
    const char* GetDescription() const { return description_.Text(); }
    void SetDescription(const char* text) { description_ = c_String(text); }

private:
    ResultKeys keys_;
    c_String description_;
};

class c_ResultProcessor {
public:
    virtual ~c_ResultProcessor() = default;
    // Reports the result and takes it; 0.
    virtual int32_t Process(std::unique_ptr<c_Result> result) = 0;
    virtual std::unique_ptr<c_ResultProcessor> Clone() const = 0;
};

class c_ZvxResultProcessor : public c_ResultProcessor {
public:
    explicit c_ZvxResultProcessor(DiagnosticTest& test) : test_(test) {}
    int32_t Process(std::unique_ptr<c_Result> result) override;
    std::unique_ptr<c_ResultProcessor> Clone() const override {
        return std::make_unique<c_ZvxResultProcessor>(test_);
    }

private:
    DiagnosticTest& test_;
};

class c_LogFile {
public:
    virtual ~c_LogFile() = default;
    virtual int32_t Write(const char* text, int32_t levelMask) = 0;
    virtual std::unique_ptr<c_LogFile> Clone() const = 0;
};

// Lines for the front end's log of the running test.
class c_ZvxLogFile : public c_LogFile {
public:
    explicit c_ZvxLogFile(DiagnosticTest& test) : test_(test) {}
    int32_t Write(const char* text, int32_t levelMask) override;
    std::unique_ptr<c_LogFile> Clone() const override { return std::make_unique<c_ZvxLogFile>(test_); }

private:
    DiagnosticTest& test_;
};
