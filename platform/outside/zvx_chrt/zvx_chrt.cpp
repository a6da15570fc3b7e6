// Stand-in for the charting library "ZVX_CHRT.DLL". It draws nothing: it
// keeps a line of text per call, so that a test sees which window it was
// given and every field of every chart handed to it, points included
// (reached through their 32-bit addresses, as the library reads them).
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "contract/chart_data.h"
#include "platform/memory.h"

#define CHRT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_mutex;
std::string g_record;

void add(const std::string& line) {
    std::lock_guard lock(g_mutex);
    g_record += line + "\n";
}

}  // namespace

CHRT_EXPORT int32_t CreateChartWindow(uint32_t parent_window) {
    add("window " + std::to_string(parent_window));
    return 1;
}

CHRT_EXPORT int32_t DestroyChartWindow() {
    add("destroy");
    return 1;
}

#ifndef CHRT_WITHOUT_CREATE_CHART
static std::string text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

CHRT_EXPORT int32_t CreateZVXChart(const ZvxChartData* chart) {
    if (!chart || chart->size != ZVX_CHART_DATA_SIZE || chart->series_count > ZVX_CHART_MAX_SERIES) {
        add("chart refused");
        return 0;
    }
    std::string line = "chart " + std::to_string(chart->kind) + " [" + text(chart->title, sizeof chart->title) +
                       "|" + text(chart->second_title, sizeof chart->second_title) + "|" +
                       text(chart->third_title, sizeof chart->third_title) + "]";
    for (uint32_t s = 0; s < chart->series_count; ++s) {
        const ZvxChartSeries& series = chart->series[s];
        line += " {";
        const auto* points = plat::from_low_addr<const ZvxChartPoint>(series.points);
        for (uint32_t i = 0; points && i < series.count; ++i) {
            char value[32];
            std::snprintf(value, sizeof value, "%.1f", points[i].value);
            line += std::string(i ? ";" : "") + value + "=" + text(points[i].label, sizeof points[i].label);
        }
        line += "}";
    }
    add(line);
    return 1;
}
#endif

// The calls so far, one per line, cut to the buffer.
CHRT_EXPORT uint32_t ChartStandinRecord(char* buffer, uint32_t size) {
    std::lock_guard lock(g_mutex);
    if (!buffer || size == 0) return static_cast<uint32_t>(g_record.size());
    const size_t n = std::min<size_t>(g_record.size(), size - 1);
    std::memcpy(buffer, g_record.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(g_record.size());
}
