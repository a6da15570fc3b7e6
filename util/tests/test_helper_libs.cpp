// The run-time bound helper libraries: charting, web page fetcher and
// manufacturing data, each absent (the system's default) and present as
// the stand-ins of platform/outside, bound from a folder the test names.
#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../helpers/helper_reset_hooks.h"
#include "hw_test_support.h"

namespace {

// Gives the folder of a variant, not a library file; callers that need the file append its name.
std::string outside(const char* variant) { return std::string(VSL_OUTSIDE_DIR) + "/" + variant; }

class HelperLibsTest : public hwtest::HwTest {
protected:
    void TearDown() override {
        hwtest::HwTest::TearDown();
        ZvxWebNav_CleanUp();
        // Null drops the test's folder, and the next line its memory figures, so neither carries
        // over into the next test.
        zvx::helpers::set_helper_folder_for_test(nullptr);
        zvx::helpers::set_memory_status_for_test(nullptr);
        // Each successful standin() call took one reference; closing them all here balances the
        // count.
        for (void* h : held_) dlclose(h);
    }
    // A stand-in's own query entry; the library stays loaded while the test
    // holds it, so its records outlive the utility library's release.
    template <class Fn>
    Fn standin(const std::string& file, const char* name) {
        // RTLD_NOLOAD never loads the file but does add a reference if it is already loaded. A
        // null handle therefore means that the utility library has not bound it, so call this only
        // after something has.
        void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!h) return nullptr;
        held_.push_back(h);
        return reinterpret_cast<Fn>(dlsym(h, name));
    }
    std::string chart_record(const std::string& folder) {
        // Asks twice: the first call, with no buffer, returns the length, and the second fills a
        // buffer one byte larger for the zero. That zero is then trimmed, so the text compares
        // equal to a literal. "<not loaded>" keeps a missing library apart from an empty record.
        auto fn = standin<uint32_t (*)(char*, uint32_t)>(folder + "/zvx_chrt.so", "ChartStandinRecord");
        if (!fn) return "<not loaded>";
        std::string text(fn(nullptr, 0) + 1, '\0');
        fn(text.data(), static_cast<uint32_t>(text.size()));
        text.resize(std::strlen(text.c_str()));
        return text;
    }
    std::string error_text(uint32_t size = ZVX_WEBNAV_ERROR_SIZE) {
        // Filled with X so that text left unwritten or unterminated shows up in the comparison.
        std::string buffer(size, 'X');
        ZvxWebNav_GetErrString(buffer.data(), size);
        return buffer.c_str();
    }
    std::vector<void*> held_;
};

TEST_F(HelperLibsTest, EveryLibraryIsAbsentByDefault) {
    use_fake();
    InitializeZvxUtilityDLL(2, 0);
    EXPECT_FALSE(IsChartingAvailable());
    // Nothing to check but that the call returns quietly with no charting library bound.
    InitializeChartingTab(77);

    EXPECT_EQ(ZvxWebNav_SetUserPwOption("operator:hunter2"), 0);
    EXPECT_EQ(error_text(), "LoadLibrary failed.");
    // Four characters and the terminator; the rest of the buffer cleared.
    std::string small(8, 'X');
    ZvxWebNav_GetErrString(small.data(), 5);
    // The size passed is 5, so bytes 0 to 4 hold "Load" and a zero, while bytes 5 to 7 keep their
    // X. The explicit length of 8 keeps the zeros inside the literal.
    EXPECT_EQ(small, std::string("Load\0\0\0\0", 8).substr(0, 5) + "XXX");
    EXPECT_EQ(ZvxWebNav_GetAPage("http://host.invalid/", "", 0), 0);

    uint8_t bytes[ZVX_MFG_PROCESS_BYTES] = {};
    EXPECT_EQ(zvxROMioGetMfgProcessBytes(bytes), 0);
    EXPECT_EQ(zvxROMioSetMfgProcessBytes(bytes), 0);
    EXPECT_EQ(zvxROMioGetPciDVID(0, 2, 0), 0u);
    EXPECT_EQ(zvxROMioGetPciSubDVID(0, 2, 0), 0u);
    // The user name and password were passed in above; the password must not appear in any debug
    // line, even when the load fails.
    for (const auto& line : debug_) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
}

TEST_F(HelperLibsTest, TheChartTabDrawsTheDriveChartsThatAreWholeAndTheMemoryChart) {
    const std::string folder = outside("zvx_chrt_full");
    zvx::helpers::set_helper_folder_for_test(folder.c_str());
    // 1536 MB with 25.7% of it free, and 512 MB with 256 MB free. Multiplying by 257 before
    // dividing by 1000 keeps the integer arithmetic exact enough.
    const zvx::helpers::MemoryStatus memory{1536ull << 20, (1536ull << 20) * 257 / 1000, 512ull << 20,
                                            256ull << 20};
    zvx::helpers::set_memory_status_for_test(&memory);
    // Drive 2 has no UsedSpace2 entry, so it is not whole and must get no chart.
    std::ofstream(file("VSLDIAG.INI")) << "[Chart]\nNumberOfLogicalDrives=2\n"
                                          "DriveLetter1=C:\nTotalSpaceString1=40 GB\nFreeSpaceString1=10 GB free\n"
                                          "FreeSpace1=10240\nUsedSpaceString1=30 GB used\nUsedSpace1=30720\n"
                                          "DriveLetter2=D:\nTotalSpaceString2=1 GB\nFreeSpaceString2=1 GB free\n"
                                          "FreeSpace2=1024\nUsedSpaceString2=0 GB used\n";
    use_fake();
    InitializeZvxUtilityDLL(2, 0);
    ASSERT_TRUE(IsChartingAvailable());

    ZvxChartData chart{};
    Zvx_CreateChart(&chart);  // no window yet: nothing reaches the library
    // A window of 0 counts as no window, so the record stays empty.
    InitializeChartingTab(0);
    EXPECT_EQ(chart_record(folder), "");

    InitializeChartingTab(77);
    // One chart for C:, used space before free, and none for D:. The memory label cuts 25.7 to
    // 25%, while the plotted value keeps its decimal; 256 of 512 MB gives 50.
    EXPECT_EQ(chart_record(folder),
              "window 77\n"
              "chart 5 [C:|40 GB|Drive Space Parameters] {30720.0=30 GB used;10240.0=10 GB free}\n"
              "chart 2 [Memory Utilization|Physical/Virtual Memory|Memory Utilization] "
              "{100.0=1.500GB Physical (25% Free);100.0= 512MB Virtual (50% Free)} {25.7=;50.0=}\n");

    UninitializeZvxUtilityDLL();
    EXPECT_FALSE(IsChartingAvailable());
    // Still readable after the release, because the earlier chart_record calls hold references to
    // the library.
    EXPECT_NE(chart_record(folder).find("\ndestroy\n"), std::string::npos);
}

TEST_F(HelperLibsTest, ChartingWithoutCreateZvxChartIsNotAvailable) {
    zvx::helpers::set_helper_folder_for_test(outside("zvx_chrt_partial").c_str());
    use_fake();
    InitializeZvxUtilityDLL(2, 0);
    EXPECT_FALSE(IsChartingAvailable());
    InitializeChartingTab(77);
    // Empty, not "<not loaded>": the file was loaded, but no window or chart call reached it.
    EXPECT_EQ(chart_record(outside("zvx_chrt_partial")), "");
}

TEST_F(HelperLibsTest, ClearingAChartStructureKeepsItsKind) {
    ZvxChartData chart;
    // Fills every byte with 0x41, so a field that the call fails to clear shows up. The kind is
    // set afterwards, as the one value that must survive.
    std::memset(&chart, 0x41, sizeof chart);
    chart.kind = ZVX_CHART_KIND_MEMORY;
    Zvx_InitializeChartDataStructure(&chart);
    EXPECT_EQ(chart.size, uint32_t(ZVX_CHART_DATA_SIZE));
    EXPECT_EQ(chart.kind, uint32_t(ZVX_CHART_KIND_MEMORY));
    EXPECT_EQ(chart.series_count, 0u);
    EXPECT_STREQ(chart.title, "");
    EXPECT_STREQ(chart.second_title, "");
    EXPECT_STREQ(chart.third_title, "");
    for (const ZvxChartSeries& s : chart.series) {
        EXPECT_EQ(s.points, 0u);
        EXPECT_EQ(s.count, 0u);
        EXPECT_STREQ(s.name, "");
    }
    // A null pointer must be accepted without a crash.
    Zvx_InitializeChartDataStructure(nullptr);
}

TEST_F(HelperLibsTest, TheWebFetcherGetsItsOptionsAndReportsItsErrors) {
    const std::string folder = outside("mod_webnav_full");
    zvx::helpers::set_helper_folder_for_test(folder.c_str());
    // No initialisation comes first: the first option call binds the fetcher. The standin() lookup
    // below relies on that, as it finds only libraries already loaded.
    EXPECT_EQ(ZvxWebNav_SetUserPwOption("operator:hunter2"), 1);
    auto option = standin<uint32_t (*)(int32_t, char*, uint32_t)>(folder + "/mod_webnav.so", "WebNavStandinOption");
    ASSERT_NE(option, nullptr);
    char value[64] = "";
    option(0, value, sizeof value);
    EXPECT_STREQ(value, "operator:hunter2");
    EXPECT_EQ(ZvxWebNav_SetProxyOption("proxy.invalid:8080"), 1);
    EXPECT_EQ(ZvxWebNav_SetProxyUserPwOption("proxyuser:swordfish"), 1);
    option(2, value, sizeof value);
    EXPECT_STREQ(value, "proxy.invalid:8080");
    option(3, value, sizeof value);
    EXPECT_STREQ(value, "proxyuser:swordfish");

    // A page cannot be fetched until an output file is set, although the other options are already
    // in place.
    EXPECT_EQ(ZvxWebNav_GetAPage("http://host.invalid/page", "a=1", 3), 0);
    EXPECT_EQ(error_text(), "No output file set.");
    const std::string out = file("page.txt");
    EXPECT_EQ(ZvxWebNav_SetOutputFileOption(out.c_str()), 1);
    // A successful call replaces the earlier error text.
    EXPECT_EQ(error_text(), "No errors reported.");
    EXPECT_EQ(ZvxWebNav_GetAPage("http://host.invalid/page", "a=1", 3), 1);
    std::stringstream page;
    page << std::ifstream(out).rdbuf();
    EXPECT_EQ(page.str(), "http://host.invalid/page\na=1\n3\n");

    ZvxWebNav_CleanUp();
    EXPECT_EQ(ZvxWebNav_GetAPage("", "", 0), 0);  // bound again on use
    // This error comes from the fetcher itself, which shows that it was bound again after the
    // clean-up; a failed bind would report LoadLibrary or GetProcAddress.
    EXPECT_EQ(error_text(), "No page address given.");
    for (const auto& line : debug_) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("swordfish"), std::string::npos) << line;
    }
}

TEST_F(HelperLibsTest, AWebFetcherWithoutAllItsEntriesIsNotBound) {
    zvx::helpers::set_helper_folder_for_test(outside("mod_webnav_partial").c_str());
    EXPECT_EQ(ZvxWebNav_SetOutputFileOption("x"), 0);
    // The file was found but an entry was missing, so the text differs from the "LoadLibrary
    // failed." of an absent library.
    EXPECT_EQ(error_text(), "GetProcAddress failed.");
    // A size of 9 leaves room for eight characters and the zero.
    EXPECT_EQ(error_text(9), "GetProcA");
}

TEST_F(HelperLibsTest, ManufacturingDataIsBoundOnceAndReachesTheMachine) {
    const std::string folder = outside("vslmc_full");
    zvx::helpers::set_helper_folder_for_test(folder.c_str());
    // Without the reference machine the test ends here and checks nothing further.
    if (!use_reference()) return;
    grant_driver();
    ASSERT_EQ(InitializeZvxUtilityDLL(2, 0), 0);

    // Starts as nines, so the zero checked below must have been written by the call.
    uint8_t bytes[ZVX_MFG_PROCESS_BYTES] = {9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(zvxROMioGetMfgProcessBytes(bytes), 1);
    EXPECT_EQ(bytes[0], 0);
    const uint8_t mine[ZVX_MFG_PROCESS_BYTES] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(zvxROMioSetMfgProcessBytes(mine), 1);
    EXPECT_EQ(zvxROMioGetMfgProcessBytes(bytes), 1);
    EXPECT_EQ(std::memcmp(bytes, mine, sizeof mine), 0);
    EXPECT_EQ(zvxROMioGetMfgProcessBytes(nullptr), 0);
    EXPECT_EQ(zvxROMioGetPciDVID(0, 2, 0), 0x02001D5Au);
    EXPECT_EQ(zvxROMioGetPciSubDVID(0, 2, 0), 0x20011D5Au);
    EXPECT_EQ(zvxROMioGetPciDVID(0, 31, 7), 0u);

    auto counts = standin<void (*)(int32_t*, int32_t*, int32_t*)>(folder + "/vslmc.so", "VslMCStandinCounts");
    ASSERT_NE(counts, nullptr);
    int32_t init_calls = 0, init_args = 0, detect_calls = 0;
    counts(&init_calls, &init_args, &detect_calls);
    // Several calls have been made by now, yet the library was set up and asked to detect only
    // once.
    EXPECT_EQ(init_calls, 1);
    EXPECT_EQ(init_args, 0x11);
    EXPECT_EQ(detect_calls, 1);

    // The reference machine's EISA signature, through a physical mapping.
    char sig[4] = {};
    EXPECT_EQ(zvxROMioReadPhysMem(0xFFFD9, 4, sig), 4u);
    // The four bytes have no terminating zero, so the length is given explicitly.
    EXPECT_EQ(std::string(sig, 4), "EISA");
    EXPECT_EQ(zvxROMioReadPhysMem(0xFFFD9, 4, nullptr), 0u);

    // Uninitialisation lets it go; the next use binds it again.
    UninitializeZvxUtilityDLL();
    EXPECT_EQ(zvxROMioGetMfgProcessBytes(bytes), 1);
    counts(&init_calls, &init_args, &detect_calls);
    // The count goes on from 1 to 2 instead of starting again, because the handle held by the test
    // kept the library and its counters loaded through the release. The same handle keeps the
    // counts pointer valid.
    EXPECT_EQ(init_calls, 2);
}

TEST_F(HelperLibsTest, ManufacturingDataWithoutDetectIsNeverBound) {
    zvx::helpers::set_helper_folder_for_test(outside("vslmc_partial").c_str());
    use_fake();
    InitializeZvxUtilityDLL(2, 0);
    uint8_t bytes[ZVX_MFG_PROCESS_BYTES] = {};
    // With the detect entry missing, each call reports failure with 0, and the later one fares no
    // better than the first.
    EXPECT_EQ(zvxROMioGetMfgProcessBytes(bytes), 0);
    EXPECT_EQ(zvxROMioGetPciDVID(0, 2, 0), 0u);
}

}  // namespace
