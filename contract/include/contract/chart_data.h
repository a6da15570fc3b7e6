// The chart record the utility library hands the charting library: both are
// built apart, so the layout is fixed. C as well as C++, like the exports
// that carry it.
#pragma once
#include <stdint.h>

#define ZVX_CHART_DATA_SIZE 2100
#define ZVX_CHART_KIND_MEMORY 2
#define ZVX_CHART_KIND_DRIVE_SPACE 5
#define ZVX_CHART_MAX_SERIES 5
#define ZVX_CHART_TEXT_SIZE 256
#pragma pack(push, 1)
typedef struct ZvxChartPoint {
    double value;
    uint32_t reserved[2];
    char label[ZVX_CHART_TEXT_SIZE];
} ZvxChartPoint;
// `points` is the low-arena address of `count` chart points.
typedef struct ZvxChartSeries {
    uint32_t points;
    uint32_t count;
    char name[ZVX_CHART_TEXT_SIZE];
} ZvxChartSeries;
typedef struct ZvxChartData {
    uint32_t size;
    uint32_t kind;
    char title[ZVX_CHART_TEXT_SIZE];
    char second_title[ZVX_CHART_TEXT_SIZE];
    char third_title[ZVX_CHART_TEXT_SIZE];
    ZvxChartSeries series[ZVX_CHART_MAX_SERIES];
    uint32_t series_count;
} ZvxChartData;
#pragma pack(pop)
#ifdef __cplusplus
static_assert(sizeof(ZvxChartPoint) == 272, "chart point");
static_assert(sizeof(ZvxChartSeries) == 264, "chart series");
static_assert(sizeof(ZvxChartData) == ZVX_CHART_DATA_SIZE, "chart data");
#endif
