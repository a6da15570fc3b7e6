// What the memory inventory reads of the machine's identity and the memory
// fields it writes, kept apart from the system information record so that
// the inventory builds without it. The names are the record's; the two
// templates copy between this pair and any record that has them.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr size_t kMemoryDescriptionSize = 81;

// Read from the record after the processor identification filled it.
struct MachineIdentity {
    uint16_t RawSystemId = 0;
    uint16_t SystemId = 0;
    uint32_t CpuType = 0;
    uint16_t ProdType = 0;
    uint8_t BiosSignatureKind = 0;  // 0 none, 1 EISA, 2 NVRM
    uint32_t SitType6 = 0;          // low-arena address of the table record of type 6, 0 when none
};

// Written by the inventory; every field starts 0 (Identify clears the record).
struct MemoryInfoFields {
    char MemoryDescription[kMemoryDescriptionSize] = {};  // 916
    uint8_t DimmsPresent = 0;       // 997
    uint8_t MemoryKindFlag = 0;     // 998: slot texts may carry the memory kind
    uint8_t MemoryType = 0;         // 999: the RAMBUS mark, 4
    uint8_t MemoryLayoutCode = 0;   // 1000: the memory organisation
    uint8_t SpdPresent = 0;         // 1001
    uint8_t BoardCount = 0;         // 1002
    uint8_t RowMode = 0;            // 1003
    uint16_t InstalledMemoryMB = 0; // 1004 and 1006: the record's total and installed memory
    uint16_t LowMemoryBound = 0;    // 1008
    uint8_t SitType129Present = 0;  // 1421
    uint32_t SitType8 = 0;          // 1454; the type-129 record when the table path found no type 8
    uint32_t SitType12 = 0;         // 1470
    uint32_t SitType129 = 0;        // 1506
    uint32_t SitType255 = 0;        // 1510: the second type-129 record
};

template <class Record>
MachineIdentity MachineIdentityOf(const Record& r) {
    MachineIdentity id;
    id.RawSystemId = r.RawSystemId;
    id.SystemId = r.SystemId;
    id.CpuType = r.CpuType;
    id.ProdType = r.ProdType;
    id.BiosSignatureKind = r.BiosSignatureKind;
    id.SitType6 = r.SitType6;
    return id;
}

template <class Record>
void StoreMemoryFields(const MemoryInfoFields& f, Record& r) {
    static_assert(sizeof r.MemoryDescription == sizeof f.MemoryDescription);
    for (size_t i = 0; i < sizeof f.MemoryDescription; ++i) r.MemoryDescription[i] = f.MemoryDescription[i];
    r.DimmsPresent = f.DimmsPresent;
    r.MemoryKindFlag = f.MemoryKindFlag;
    r.MemoryType = f.MemoryType;
    r.MemoryLayoutCode = f.MemoryLayoutCode;
    r.SpdPresent = f.SpdPresent;
    r.BoardCount = f.BoardCount;
    r.RowMode = f.RowMode;
    r.TotalMemoryMB = f.InstalledMemoryMB;
    r.InstalledMemoryMB = f.InstalledMemoryMB;
    r.LowMemoryBound = f.LowMemoryBound;
    r.SitType129Present = f.SitType129Present;
    r.SitType8 = f.SitType8;
    r.SitType12 = f.SitType12;
    r.SitType129 = f.SitType129;
    r.SitType255 = f.SitType255;
}
