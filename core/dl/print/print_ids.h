// The printer module's string ids, error keys and constants.
#pragma once
#include <cstddef>
#include <cstdint>

// Holds the fixed numbers that the printer module's library, tests and test page share: buffer
// sizes, the resolution limit, error keys, and the ids under which its texts are looked up. A
// failed test page reports three keys, kPrintErrorFamily, then 1, then one of the step codes, so a
// missing queue gives 98, 1, 1.
inline constexpr const char* kPrintModuleName = "MOD_PRINT.DLL";
inline constexpr uint32_t kPrintAreaUnits = 16;
inline constexpr uint16_t kPrintErrorFamily = 98;
inline constexpr uint32_t kPrintCategory = 8;
// Counts the terminating zero, so a buffer of this size holds 79 characters.
inline constexpr size_t kPrintTextSize = 80;
inline constexpr size_t kPrintNameSize = 512;
inline constexpr int32_t kPrintAllLevels = -1;
// Both axes must reach it: 600 x 300 passes, 600 x 299 does not.
inline constexpr int32_t kPrintMinDpi = 300;
// Every bit is set but 2 and 3, the two that make up 0xC.
inline constexpr uint32_t kPrintTestLevels = 0xFFFFFFF3u;
inline constexpr uint32_t kPrintWaitMs = 10000;

// The third key: the failing step.
enum : uint16_t { kErrCreateDC = 1, kErrStartDoc = 2, kErrStartPage = 3, kErrPicture = 4, kErrNotPrinting = 5 };

enum : uint32_t {
    IDS_PRINTER = 2000,
    IDS_PRINTERS = 2001,
    IDS_SYSTEM = 2002,
    IDS_PORT = 2003,
    IDS_DRIVER = 2004,
    IDS_DATA_TYPE = 2005,
    IDS_PRINT_PROCESSOR = 2006,
    IDS_ORIENTATION = 2008,
    IDS_PORTRAIT_TEXT = 2009,
    IDS_LANDSCAPE_TEXT = 2010,
    IDS_LETTER = 2011,
    IDS_PAPER_SIZE = 2013,
    IDS_SCALE = 2046,
    IDS_COPIES = 2047,
    IDS_XRESOLUTION = 2048,
    IDS_YRESOLUTION = 2049,
    IDS_DOTS_PER_INCH = 2050,
    IDS_SUPPORTED = 2051,
    IDS_COLLATION = 2052,
    IDS_PRINT_TYPE = 2053,
    IDS_COLOR = 2054,
    IDS_MONOCHROME = 2055,
    IDS_DUPLEX = 2056,
    IDS_SIMPLEX = 2057,
    IDS_HORIZONTAL = 2058,
    IDS_VERTICAL = 2059,
    IDS_NOT_SUPPORTED = 2060,
    IDS_DRIVER_VERSION = 2061,
    IDS_DEFAULT_PRINTER = 2062,
    IDS_YES = 2063,
    IDS_NO = 2064,
    IDS_IS_PRINTING = 2065,
    IDS_PRINTER_DRIVERS = 2066,
    IDS_PRINTER_TEST = 2100,
    IDS_TITLE_ORIENTATION = 2200,
    IDS_TITLE_LANDSCAPE = 2201,
    IDS_TITLE_PORTRAIT = 2202,
    IDS_KEY_PRINTER = 7000,
    IDS_KEY_PRINTER_TEST = 7100,
    IDS_PARAM_PRINT_TYPE = 7200,
    IDS_PARAM_LANDSCAPE = 7201,
    IDS_PARAM_PORTRAIT = 7202,
};

// The paper-size line's text for a standard paper number.
uint32_t PaperSizeTextId(int32_t paper);
