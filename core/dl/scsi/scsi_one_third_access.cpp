#include "scsi_one_third_access.h"

#include "zvx_util.h"

using namespace scsimod;

namespace {

enum : uint32_t {
    kMaxAccessTimeTitle = 2228,
    kMaxAccessTimeKey = 7611,
};

}  // namespace

OneThirdAccessTest::~OneThirdAccessTest() {
    delete parameters_;
    delete max_access_time_;
}

bool OneThirdAccessTest::CreateTestRecord() {
    DiagnosticTest::CreateTestRecord();
    DiagnosticLibrary* lib = GetLibrary();
    parameters_ = new ZVXTestParametersRecord(lib);
    max_access_time_ = new ZVXSpinButton(lib, kMaxAccessTimeKey);
    const std::vector<Param> entries = Param::Framed(0, kNotEndUsers, {
        Param::Spin(max_access_time_, kMaxAccessTimeTitle, 20, 300000, 1000, 1000, 10, kEveryLevel),
    });
    const bool ok = WriteParameterBlock(*parameters_, entries);
    return RegisterStorageRecord(parameters_, {.userLevels = kNotEndUserLevels}) && ok;
}

bool OneThirdAccessTest::Execute(plat::Window window, int32_t recordNumber) {
    MediaBaseTest::Execute(window, recordNumber);
    SetTestNumber(kOneThirdAccessTestNumber);
    SENSE_AREA sense{};
    uint16_t code = 0;
    // Only the media type check gates this test; there is no insert prompt.
    int result = CheckMediumIfAsked(&code) ? 1 : 0;
    // No access time is measured, so a run whose medium passed ends
    // aborted rather than passed.
    RemoveMediaIfAsked();
    ReportBlockResult(result == 1 ? -1 : result, GetStorageDevice()->GetErrorFamily(), kOneThirdAccessTestNumber, code,
                      sense, -1, actual_, expected_);
    FreeMessageArea();
    return true;
}
