// The charting library that draws the front end's Chart tab page: bound at
// initialisation, released at uninitialisation. Without it (or any of its
// three entries) the exports do nothing and the page is not created.
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "helpers/helper_libs.h"
#include "helpers/helper_reset_hooks.h"
#include "hw/pending_services.h"
#include "internal.h"
#include "platform/memory.h"
#include "text.h"
#include "zvx_util.h"

namespace {

constexpr const char* kChartingLibrary = "ZVX_CHRT.DLL";
constexpr uint32_t kMegabyte = 1u << 20;

// Front-end string ids.
constexpr uint32_t kDriveSpaceParameters = 20320;
constexpr uint32_t kFreeWord = 20321;
constexpr uint32_t kMemoryUtilization = 20322;
constexpr uint32_t kPhysicalWord = 20323;
constexpr uint32_t kVirtualWord = 20324;
constexpr uint32_t kPhysicalVirtualMemory = 20325;

using CreateChartWindowFn = int32_t (*)(uint32_t parent_window);
using DestroyChartWindowFn = int32_t (*)();
using CreateZVXChartFn = int32_t (*)(ZvxChartData* chart);

// The mutex is held while the library is bound or released. The exports decide from the two atomic
// flags instead: available means all three entries were found, and window_created means
// InitializeChartingTab has called the library's window entry.
struct Charting {
    std::mutex mutex;
    plat::Instance library = 0;
    CreateChartWindowFn create_window = nullptr;
    DestroyChartWindowFn destroy_window = nullptr;
    CreateZVXChartFn create_chart = nullptr;
    std::atomic<bool> available{false};
    std::atomic<bool> window_created{false};
};

// Built on the first call, so it is ready whatever the order in which other static objects are
// initialised.
Charting& charting() {
    static Charting c;
    return c;
}

// Guards the test figures, which replace the machine's own while they are set.
std::mutex g_memory_mutex;
std::optional<zvx::helpers::MemoryStatus> g_test_memory;

// When sysinfo fails, all figures stay zero, and percent_of then yields 0 percent instead of
// dividing by zero.
zvx::helpers::MemoryStatus memory_status() {
    {
        std::lock_guard lock(g_memory_mutex);
        if (g_test_memory) return *g_test_memory;
    }
    struct sysinfo info {};
    zvx::helpers::MemoryStatus s{};
    if (sysinfo(&info) != 0) return s;
    // sysinfo counts in units of mem_unit bytes; a zero there is taken as one byte so that the
    // products don't all become zero.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    s.total_physical = uint64_t(info.totalram) * unit;
    // Buffer memory counts as available. Widening before the multiplication keeps large totals
    // from overflowing where the fields are narrower than 64 bits.
    s.available_physical = (uint64_t(info.freeram) + info.bufferram) * unit;
    // Memory the system can commit: RAM and swap together.
    s.total_virtual = s.total_physical + uint64_t(info.totalswap) * unit;
    s.available_virtual = s.available_physical + uint64_t(info.freeswap) * unit;
    return s;
}

// Taking the array by reference keeps its size in the type; with a plain pointer, sizeof would
// give the size of the pointer and cut the text short.
void set_text(char (&field)[ZVX_CHART_TEXT_SIZE], const char* text) { zvx::copy_text(field, sizeof field, text); }

// A text item of the main INI file's [Chart] section; false when missing.
bool chart_item(const char* key, int drive, std::string* out) {
    char value[256] = "";
    // The drive number is appended to the key, so "FreeSpace" for drive 2 is read as "FreeSpace2".
    const std::string name = zvx::format("%s%d", key, drive);
    if (!GetSavedZVXItemEx("Chart", name.c_str(), value, sizeof value)) return false;
    *out = value;
    return true;
}

// Points live in the low arena: the chart structure carries their address
// in a 32-bit field.
class Points {
public:
    // The allocation may fail, so callers must test ok() before set(), which writes through the
    // pointer unchecked. The block is zeroed, so points never set have value 0 and an empty label.
    explicit Points(uint32_t count)
        : count_(count), points_(static_cast<ZvxChartPoint*>(plat::low_alloc(count * sizeof(ZvxChartPoint)))) {
        if (points_) std::memset(points_, 0, count * sizeof(ZvxChartPoint));
    }
    ~Points() {
        if (points_) plat::low_free(points_);
    }
    // The destructor frees the block; a copy would free it a second time.
    Points(const Points&) = delete;
    Points& operator=(const Points&) = delete;
    bool ok() const { return points_ != nullptr; }
    // The index isn't checked: it must be below the count given to the constructor.
    void set(uint32_t i, double value, const char* label) {
        points_[i].value = value;
        zvx::copy_text(points_[i].label, sizeof points_[i].label, label);
    }
    // Only the address is handed over, not ownership. The series is valid only while this object
    // lives, so the object must outlast the Zvx_CreateChart call.
    void attach(ZvxChartSeries& series) const {
        series.points = plat::low_addr(points_);
        series.count = count_;
    }

private:
    uint32_t count_;
    ZvxChartPoint* points_;
};

// Draws one chart per drive from the numbered items of the [Chart] section, counting from 1. The
// first missing item ends the whole loop, so later drives get no chart either.
void draw_drive_charts() {
    const int drives = GetSavedInt("Chart", "NumberOfLogicalDrives", 0, zvx::kMainIni);
    for (int i = 1; i <= drives; ++i) {
        std::string letter, total, free_text, free_value, used_text, used_value;
        if (!chart_item("DriveLetter", i, &letter) || !chart_item("TotalSpaceString", i, &total) ||
            !chart_item("FreeSpaceString", i, &free_text) || !chart_item("FreeSpace", i, &free_value) ||
            !chart_item("UsedSpaceString", i, &used_text) || !chart_item("UsedSpace", i, &used_value))
            return;
        ZvxChartData chart{};
        // This must come before the titles and the series are filled in, because it clears them.
        Zvx_InitializeChartDataStructure(&chart);
        chart.kind = ZVX_CHART_KIND_DRIVE_SPACE;
        set_text(chart.title, letter.c_str());
        set_text(chart.second_title, total.c_str());
        set_text(chart.third_title, GetFEResourceString(kDriveSpaceParameters));
        Points points(2);
        if (!points.ok()) return;
        // Used space is point 0 and free space point 1. Text that doesn't start with a number
        // counts as 0.
        points.set(0, static_cast<uint32_t>(std::strtoul(used_value.c_str(), nullptr, 10)), used_text.c_str());
        points.set(1, static_cast<uint32_t>(std::strtoul(free_value.c_str(), nullptr, 10)), free_text.c_str());
        points.attach(chart.series[0]);
        chart.series_count = 1;
        Zvx_CreateChart(&chart);
    }
}

// Above 1024 MB the size is shown in GB with three places: 1536 MB leaves a remainder of 512, and
// 512 * 1000 / 1024 is 500, so it reads "1.500GB". Exactly 1024 stays "1024MB", and smaller sizes
// are padded to four places.
std::string memory_label(uint64_t megabytes, double free_percent, uint32_t kind_id) {
    const std::string kind = GetFEResourceString(kind_id);
    const std::string free_word = GetFEResourceString(kFreeWord);
    // The percentage is cut, not rounded: 25.7 is shown as 25.
    const int percent = static_cast<int>(free_percent);
    if (megabytes > 1024)
        return zvx::format("%d.%03dGB %s (%d%% %s)", static_cast<int>(megabytes / 1024),
                           static_cast<int>((megabytes % 1024) * 1000 / 1024), kind.c_str(), percent,
                           free_word.c_str());
    return zvx::format("%4dMB %s (%d%% %s)", static_cast<int>(megabytes), kind.c_str(), percent, free_word.c_str());
}

double percent_of(uint64_t part, uint64_t whole) { return whole ? double(part) / double(whole) * 100.0 : 0.0; }

// Builds two series over the same two points, physical memory at 0 and virtual at 1. The first
// series holds 100 percent for both and carries the labels; the second holds the free share, such
// as 25.0 for 256 of 1024, and has empty labels.
void draw_memory_chart() {
    const zvx::helpers::MemoryStatus m = memory_status();
    const double free_physical = percent_of(m.available_physical, m.total_physical);
    const double free_virtual = percent_of(m.available_virtual, m.total_virtual);
    const std::string physical = memory_label(m.total_physical / kMegabyte, free_physical, kPhysicalWord);
    const std::string virt = memory_label(m.total_virtual / kMegabyte, free_virtual, kVirtualWord);

    ZvxChartData chart{};
    Zvx_InitializeChartDataStructure(&chart);
    chart.kind = ZVX_CHART_KIND_MEMORY;
    set_text(chart.title, GetFEResourceString(kMemoryUtilization));
    set_text(chart.third_title, GetFEResourceString(kMemoryUtilization));
    set_text(chart.second_title, GetFEResourceString(kPhysicalVirtualMemory));
    Points whole(2), free(2);
    // If only one block was allocated, its destructor frees it on this return.
    if (!whole.ok() || !free.ok()) return;
    whole.set(0, 100.0, physical.c_str());
    whole.set(1, 100.0, virt.c_str());
    free.set(0, free_physical, "");
    free.set(1, free_virtual, "");
    whole.attach(chart.series[0]);
    free.attach(chart.series[1]);
    chart.series_count = 2;
    Zvx_CreateChart(&chart);
}

}  // namespace

namespace zvx::hw {

void bind_charting_library() {
    Charting& c = charting();
    std::lock_guard lock(c.mutex);
    c.available = false;
    if (c.library) return;
    c.library = zvx::helpers::load_helper_library(kChartingLibrary);
    if (!c.library) return;
    c.create_window = reinterpret_cast<CreateChartWindowFn>(plat::module_symbol(c.library, "CreateChartWindow"));
    c.destroy_window = reinterpret_cast<DestroyChartWindowFn>(plat::module_symbol(c.library, "DestroyChartWindow"));
    c.create_chart = reinterpret_cast<CreateZVXChartFn>(plat::module_symbol(c.library, "CreateZVXChart"));
    // With an entry missing the library stays loaded but unavailable; release_charting_library
    // unloads it later.
    c.available = c.create_window && c.destroy_window && c.create_chart;
}

// Works with nothing bound too, and a second call finds library at 0 and only resets the fields
// again.
void release_charting_library() {
    Charting& c = charting();
    std::lock_guard lock(c.mutex);
    if (c.library) {
        // Must precede module_free, since the entry's code is in the library being unloaded.
        if (c.destroy_window) c.destroy_window();
        plat::module_free(c.library);
    }
    c.library = 0;
    c.create_window = nullptr;
    c.destroy_window = nullptr;
    c.create_chart = nullptr;
    c.available = false;
    c.window_created = false;
}

}  // namespace zvx::hw

namespace zvx::helpers {

void set_memory_status_for_test(const MemoryStatus* status) {
    std::lock_guard lock(g_memory_mutex);
    if (status) g_test_memory = *status;
    else g_test_memory.reset();
}

}  // namespace zvx::helpers

extern "C" {

bool IsChartingAvailable(void) { return charting().available.load(); }

// Does nothing without the library or with a zero parent. Otherwise the window comes first, then
// the drive charts, then the memory chart.
void InitializeChartingTab(uint32_t parent_window) {
    Charting& c = charting();
    if (!c.available || parent_window == 0) return;
    c.create_window(parent_window);
    // Has to be set before drawing, because Zvx_CreateChart drops every chart until it is.
    c.window_created = true;
    draw_drive_charts();
    draw_memory_chart();
}

void Zvx_CreateChart(ZvxChartData* chart) {
    Charting& c = charting();
    if (!chart || !c.available || !c.window_created) return;
    c.create_chart(chart);
}

// Leaves kind alone, so the caller sets it. The size, the three titles, the series and their count
// are reset here.
void Zvx_InitializeChartDataStructure(ZvxChartData* chart) {
    if (!chart) return;
    chart->size = ZVX_CHART_DATA_SIZE;
    std::memset(chart->title, 0, sizeof chart->title);
    std::memset(chart->second_title, 0, sizeof chart->second_title);
    std::memset(chart->third_title, 0, sizeof chart->third_title);
    std::memset(chart->series, 0, sizeof chart->series);
    chart->series_count = 0;
}

}  // extern "C"
