// The machine's printers keep their jobs' files in the folder the
// description names, else in a folder of each machine's own below the
// temporary folder, which goes with its machine.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim_test.h"
#include "vsl_testing.h"

namespace {

namespace fs = std::filesystem;

// One page printed on the queue "Laser": the job's file.
std::string print_page(sim::SimMachine& m) {
    plat::PrintBackend* spooler = m.printing();
    const int32_t job = spooler->start_job("Laser", "page");
    EXPECT_GT(job, 0);
    EXPECT_TRUE(spooler->send_document("Laser", job, "%PDF-1.4 a page", plat::kFormatPdf));
    EXPECT_TRUE(spooler->end_job("Laser", job, true));
    const auto jobs = m.sim_printing()->jobs();
    return jobs.empty() ? "" : jobs.back().file;
}

size_t entries_in(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(SimPrinting, JobsGoWithTheirMachineUnlessTheDescriptionNamesAFolder) {
    vsltest::TempDir dir;
    const std::string temp = dir.file("tmp");
    fs::create_directories(temp);
    vsltest::ScopedEnv tmpdir("TMPDIR", temp);
    auto one = simtest::build("printer Laser\n");
    auto two = simtest::build("printer Laser\n");
    auto idle = simtest::build("printer Laser\n");
    auto named = simtest::build("printer Laser\nprint-jobs " + dir.file("jobs") + "\n");
    ASSERT_TRUE(one && two && idle && named);
    const std::string first = print_page(*one), second = print_page(*two), kept = print_page(*named);
    ASSERT_TRUE(fs::exists(first) && fs::exists(second) && fs::exists(kept)) << first << " " << second << " " << kept;
    // A folder for each machine that printed, so one machine's end leaves
    // the other's jobs alone.
    EXPECT_EQ(fs::path(first).parent_path().parent_path(), fs::path(temp));
    EXPECT_NE(fs::path(first).parent_path(), fs::path(second).parent_path());
    EXPECT_EQ(entries_in(temp), 2u);
    EXPECT_EQ(fs::path(kept).parent_path(), fs::path(dir.file("jobs")));
    one.reset();
    EXPECT_FALSE(fs::exists(fs::path(first).parent_path()));
    EXPECT_TRUE(fs::exists(second));
    two.reset();
    idle.reset();
    named.reset();
    EXPECT_EQ(entries_in(temp), 0u);
    EXPECT_EQ(vsltest::ReadFile(kept), "%PDF-1.4 a page");
}

}  // namespace
