// Machine ids (raw system ids and system ids) that the memory model's
// rules name. One constant per id: the same id may be written in decimal
// or in hexadecimal where it is used; the hexadecimal spelling is noted.
#pragma once
#include <cstdint>

namespace memmodel {

inline constexpr uint16_t kSystem692 = 692;  // 2B4h
inline constexpr uint16_t kSystem772 = 772;  // 304h
inline constexpr uint16_t kSystem820 = 820;  // 334h
inline constexpr uint16_t kSystem824 = 824;  // 338h
inline constexpr uint16_t kSystem852 = 852;  // 354h
inline constexpr uint16_t kSystem868 = 868;  // 364h
inline constexpr uint16_t kSystem872 = 872;  // 368h
inline constexpr uint16_t kSystem904 = 904;  // 388h
inline constexpr uint16_t kSystem908 = 908;  // 38Ch
inline constexpr uint16_t kSystem920 = 920;  // 398h
inline constexpr uint16_t kSystem964 = 964;  // 3C4h
inline constexpr uint16_t kSystem1024 = 1024;  // 400h
inline constexpr uint16_t kSystem1052 = 1052;  // 41Ch
inline constexpr uint16_t kSystem1068 = 1068;  // 42Ch
inline constexpr uint16_t kSystem1088 = 1088;  // 440h
inline constexpr uint16_t kSystem1184 = 1184;  // 4A0h
inline constexpr uint16_t kSystem1363 = 1363;  // 553h
inline constexpr uint16_t kSystem1369 = 1369;  // 559h
inline constexpr uint16_t kSystem1377 = 1377;  // 561h
inline constexpr uint16_t kSystem1401 = 1401;  // 579h
inline constexpr uint16_t kSystem1417 = 1417;  // 589h
inline constexpr uint16_t kSystem1553 = 1553;  // 611h
inline constexpr uint16_t kSystem1561 = 1561;  // 619h
inline constexpr uint16_t kSystem1619 = 1619;  // 653h
inline constexpr uint16_t kSystem1649 = 1649;  // 671h
inline constexpr uint16_t kSystem1657 = 1657;  // 679h
inline constexpr uint16_t kSystem1669 = 1669;  // 685h
inline constexpr uint16_t kSystem1673 = 1673;  // 689h
inline constexpr uint16_t kSystem1681 = 1681;  // 691h
inline constexpr uint16_t kSystem1682 = 1682;  // 692h
inline constexpr uint16_t kSystem1801 = 1801;  // 709h
inline constexpr uint16_t kSystem1810 = 1810;  // 712h
inline constexpr uint16_t kSystem1812 = 1812;  // 714h
inline constexpr uint16_t kSystem2056 = 2056;  // 808h
inline constexpr uint16_t kSystem5472 = 5472;  // 1560h
inline constexpr uint16_t kSystem5473 = 5473;  // 1561h
inline constexpr uint16_t kSystem5474 = 5474;  // 1562h
inline constexpr uint16_t kSystem5475 = 5475;  // 1563h
inline constexpr uint16_t kSystem5477 = 5477;  // 1565h
inline constexpr uint16_t kSystem5633 = 5633;  // 1601h
inline constexpr uint16_t kSystem5641 = 5641;  // 1609h
inline constexpr uint16_t kSystem5737 = 5737;  // 1669h

}  // namespace memmodel
