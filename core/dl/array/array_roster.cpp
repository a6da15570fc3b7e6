#include "array_roster.h"

#include "array_ids.h"
#include "array_random_read.h"
#include "array_sequential_read.h"

using namespace darray;

namespace {

// A drive in any state but 0 (rebuilding, failed, overheating, ...) gets no
// test: its node says why.
bool Testable(const DiagnosticDevice& device) { return static_cast<const DriveArray&>(device).GetDriveState() == 0; }

const DLTestRow kDriveTests[] = {
    {IDS_RANDOM_READ_KEY, IDS_RANDOM_READ, true, true, MakeTest<RandomReadTest, DriveArray>, Testable},
    {IDS_READ_TEST_KEY, IDS_READ_TEST, true, true, MakeTest<SequentialReadTest, DriveArray>, Testable},
};

}  // namespace

const DLTestTable kDriveArrayTests = kDriveTests;
