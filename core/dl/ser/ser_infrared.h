// The infrared connection test: one of the shortcuts that show an infrared
// link appears in the folder of its setting within 30 seconds, over a
// number of rounds.
#pragma once
#include <cstdint>
#include <memory>

#include "ser_test_base.h"

// The folder whose shortcuts show an infrared link: [Serial]
// InfraredShortcutFolder of the main INI file, else the factory account's
// desktop.
inline constexpr const char* kSerDefaultShortcutFolder = "C:\\Documents and Settings\\Plantops1\\DeskTop";

class InfraredTest : public SerialTest {
public:
    using SerialTest::SerialTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    int32_t WaitForIrConnection(uint16_t* key3);
    std::unique_ptr<ZVXSpinButton> retries;

private:
    std::unique_ptr<ZVXTestParametersRecord> parameters_;
};
