// In-process inspection tests: the module fixture, the steps on a simulated
// machine of the test's own description (the reference and what the test
// adds), their lines collected by a sink that reads the module's strings.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dl_library.h"
#include "insp_items.h"
#include "insp_library.h"
#include "module_fixture.h"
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
        LoadStringFromTable(nullptr, id, 0x0409, plat::module_find(kInspModuleName), buffer, sizeof buffer);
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

// The inspection tests run the identification's steps themselves, into a
// list: the library is not made.
class InspTest : public fwtest::ModuleFixture<InspectDiagnosticLibrary> {
protected:
    InspTest() : ModuleFixture(kInspModuleName) {}
    // The reference machine with the description's lines after it.
    void use_machine(const std::string& extra = "") { use_reference_with(extra + "\n"); }
    ListSink sink_;
};

}  // namespace insptest
