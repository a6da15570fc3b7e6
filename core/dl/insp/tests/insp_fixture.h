// In-process inspection tests: the steps on a simulated machine of the
// test's own description (the reference and what the test adds), their
// lines collected by a sink that reads the module's strings.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dl_library.h"
#include "driver_grant.h"
#include "front_end_stub.h"
#include "insp_items.h"
#include "platform/machine.h"
#include "platform/modules.h"

namespace insptest {

struct Line {
    uint32_t mask, detail;
    std::string label, value;
    uint32_t indent;
    int blanks;  // a blank line standing for this many; 0 for an item
};

class ListSink : public insp::ItemSink {
public:
    std::string text(uint32_t id) override {
        char buffer[1024] = {};
        LoadStringFromTable(nullptr, id, 0x0409, plat::module_find("MOD_INSP.DLL"), buffer, sizeof buffer);
        return buffer;
    }
    void item(uint32_t mask, uint32_t detail, const std::string& label, const std::string& value,
              uint32_t indent) override {
        lines.push_back({mask, detail, label, value, indent, 0});
    }
    void blank(uint32_t mask, uint32_t detail, int count) override {
        if (count > 0) lines.push_back({mask, detail, "", "", 0, count});
    }
    void verification(const std::string& section, const std::string& key, const std::string& value) override {
        verifications.push_back(section + "|" + key + "|" + value);
    }
    // "label = value" of every item, "" for blank lines.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Line& l : lines) out.push_back(l.blanks ? "" : l.value.empty() ? l.label : l.label + " = " + l.value);
        return out;
    }
    // The value of the first item with that label after the first one with
    // the heading `after` (from the start when empty); "<none>" when absent.
    std::string value(const std::string& label, const std::string& after = "") const {
        bool past = after.empty();
        for (const Line& l : lines) {
            if (!past) {
                past = l.label == after;
                continue;
            }
            if (!l.blanks && l.label == label) return l.value;
        }
        return "<none>";
    }
    bool has(const std::string& label_or_heading) const {
        for (const Line& l : lines)
            if (!l.blanks && l.label == label_or_heading) return true;
        return false;
    }
    std::vector<Line> lines;
    std::vector<std::string> verifications;
};

inline std::string reference_machine() {
    const char* tests = std::getenv("VSLDIAG_TEST_SOURCE");
    return std::string(tests ? tests : ".") + "/../../../../sim/machines/reference";
}

class InspTest : public fwtest::FrontEndTest {
protected:
    void SetUp() override {
        vsltest::GrantHardwareDriver();
        FrontEndTest::SetUp();
    }
    void TearDown() override {
        FrontEndTest::TearDown();
        plat::install_machine(nullptr);
    }
    // The reference machine with the description's lines after it.
    void use_machine(const std::string& extra = "") {
        const std::string path = dir() + "/machine";
        std::ofstream(path) << "include " << reference_machine() << "\n" << extra << "\n";
        std::string error;
        auto machine = plat::make_machine("sim:" + path, &error);
        ASSERT_TRUE(machine) << error;
        plat::install_machine(std::move(machine));
        UninitializeZvxUtilityDLL();
        fwtest::start_utility_library();
    }
    ListSink sink_;
};

}  // namespace insptest
