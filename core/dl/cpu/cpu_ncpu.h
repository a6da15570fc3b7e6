// The numeric coprocessor test: the selected operation (cpu_ncpu_operation.h)
// on the seed of its parameters, on its device's processor; Predetermined by
// default. The gather mode logs the checksums of every seed instead.
#pragma once
#include <cstdint>
#include <memory>

#include "cpu_ncpu_operation.h"
#include "cpu_run.h"
#include "dl_params_classes.h"

class c_NcpuTest : public c_CpuTest {
public:
    using c_CpuTest::c_CpuTest;
    bool CreateTestRecord() override;
    bool Execute(plat::Window window, int32_t recordNumber) override;
    // The body: a BodyResult.
    int32_t RunOperation();
    std::unique_ptr<c_NcpuOperation> CreateSelectedOperation() const;
    void GatherEmpiricalData();

    const ZVXSpinButton* Seed() const { return seed_.get(); }
    const ZVXCheckBox* GatherBox() const { return gather_.get(); }
    // Subtraction, Multiplication, Division, Addition, Predetermined.
    const ZVXItemText* Item(int index) const { return items_[index].get(); }

private:
    uint16_t SeedValue() const;

    std::unique_ptr<ZVXTestParametersRecord> parameters_;
    std::unique_ptr<ZVXSpinButton> seed_;
    std::unique_ptr<ZVXCheckBox> gather_;
    std::unique_ptr<ZVXListBox> list_;
    std::unique_ptr<ZVXItemText> items_[5];
};
using c_NcpuTestX = ProcessorTwin<c_NcpuTest>;

uint32_t NcpuThreadProc(c_NcpuTest* launched);
