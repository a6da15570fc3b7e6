/*
 * Maps PCI class codes to string ids through two constant tables: one searched by the combined
 * class word, one indexed by the base class. Both lookups return 0 for a code they don't know,
 * which the caller takes as a cue to print the number.
 */
#include "insp_pci_names.h"

#include <array>

namespace insp {
namespace {

struct ClassRow {
    uint16_t class_word;
    uint32_t text;
};

constexpr ClassRow kSubClasses[] = {
    {0x0000, 2033}, {0x0001, 2034}, {0x0100, 2035}, {0x0101, 2036}, {0x0102, 2037}, {0x0103, 2038},
    {0x0104, 2039}, {0x0180, 2004}, {0x0200, 2040}, {0x0201, 2041}, {0x0202, 2042}, {0x0203, 2043},
    {0x0280, 2005}, {0x0300, 2044}, {0x0301, 2045}, {0x0380, 2006}, {0x0400, 2046}, {0x0401, 2047},
    {0x0500, 2048}, {0x0501, 2049}, {0x0580, 2008}, {0x0600, 2050}, {0x0601, 2051}, {0x0602, 2052},
    {0x0603, 2053}, {0x0604, 2054}, {0x0605, 2055}, {0x0606, 2056}, {0x0607, 2057}, {0x0680, 2009},
    {0x0700, 2058}, {0x0701, 2059}, {0x0780, 2010}, {0x0800, 2060}, {0x0801, 2061}, {0x0802, 2062},
    {0x0803, 2063}, {0x0880, 2011}, {0x0900, 2064}, {0x0901, 2065}, {0x0902, 2066}, {0x0980, 2012},
    {0x0A00, 2067}, {0x0A80, 2013}, {0x0B00, 2068}, {0x0B01, 2069}, {0x0B02, 2070}, {0x0B10, 2071},
    {0x0B20, 2072}, {0x0B80, 2073}, {0x0C00, 2074}, {0x0C01, 2075}, {0x0C02, 2076}, {0x0C03, 2077},
    {0x0C04, 2078},
};
// Adding or losing a row stops the build until this count is changed too.
static_assert(std::size(kSubClasses) == 55);

constexpr std::array<uint32_t, 13> kBaseClasses = {2016, 2004, 2005, 2006, 2007, 2008, 2009,
                                                   2010, 2011, 2012, 2013, 2014, 2015};

}  // namespace

// Only an exact word matches: 0x0101 gives 2036, while 0x0106 has no row and gives 0.
uint32_t pci_subclass_text(uint16_t class_word) {
    for (const ClassRow& row : kSubClasses)
        if (row.class_word == class_word) return row.text;
    return 0;
}

uint32_t pci_base_class_text(uint8_t base_class) {
    // The bounds check comes first because the argument can be any byte: 0x0C gives 2015, 0x0D
    // gives 0.
    return base_class < kBaseClasses.size() ? kBaseClasses[base_class] : 0;
}

}  // namespace insp
