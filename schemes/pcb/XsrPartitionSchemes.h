// The members of the XSR/GBBM family with a partition-information page:
// the partition setting names they read, the GBBM v2.2 procedure that
// schemes 95 and 112 share, and the partition list that schemes 77 and 172
// read until the first missing setting (XsrScheme.h for the family's
// procedure).
//
// GBBM v2.2 (95, 112): six control blocks per DUT, UPCB1 to UPCB4 from R
// up and LPCB1, LPCB2 from the top; kinds 0 to 6 (the UPCB page naming
// UPCB4, the partition-information page from "NumOfPartEntry" and its
// entries, the LPCB page naming LPCB2, four-sector maps, the second UPCB
// page naming UPCB3, the EPIA page); map limit 254; the 28 kind pages
// carved from the host's work space; the flags of R to R + 5.
#pragma once

#include <cstdint>

#include "XsrScheme.h"

namespace xsr {

// Setting names of partitions 1 to 31: [0] ID, [1] Attribute, [2] Start,
// [3] Length; [f][j] names field f of partition j + 1.
extern const char* const kPartitionSettingNames[4][kPartInfoMaxEntries];

inline constexpr uint32_t kGbbm22WorkSpacePages = 28;  // kinds 0 to 6 of four DUTs

namespace gbbm22 {

constexpr XsrSource kUpcb = Kind(kKindUpcb), kPartInfo = Kind(kKindPartInfo), kLpcb = Kind(kKindLpcb),
                    kUnlocked = Kind(kKindUnlockedMap), kLocked = Kind(kKindLockedMap),
                    kSecondUpcb = Kind(kKindFive), kEpia = Kind(kKindEpia);

// W = 512 on a 16-bit bus: the first sector of a kind twice, then its 32
// spare bytes.
constexpr XsrPageRow TwoCopies(uint8_t k, uint16_t page, uint8_t kind) {
    return ComposedPage(kSmall16, k, k, page, false, {Kind(kind), Kind(kind), kFF, kFF},
                        {Kind(kind, 0), Kind(kind, 1), kFF, kFF});
}

// A map page of W = 1024 and 2048: map sectors 0, 0, 1, 1, the map's chunk.
constexpr XsrPageRow MapPage(uint8_t cases, uint8_t k, uint8_t kind) {
    return ComposedPage(cases, k, k, 1, false, {Kind(kind, 0), Kind(kind, 0), Kind(kind, 1), Kind(kind, 1)},
                        {Kind(kind), Kind(kind), Kind(kind), Kind(kind)});
}

// Control blocks k: 0 UPCB1, 1 UPCB2, 2 UPCB3, 3 UPCB4, 4 LPCB1, 5 LPCB2.
// The 512-word pages, which schemes 77 and 172 hand out alike.
inline constexpr XsrPageRow kSmallPages[] = {
    BuiltPages(kSmall8, 2, 0, 1, kKindUpcb),
    BuiltPages(kSmall8, 2, 4, kToLastPage, kKindUnlockedMap),
    BuiltPages(kSmall8, 4, 0, 1, kKindLpcb),
    BuiltPages(kSmall8, 4, 2, 3, kKindPartInfo),
    BuiltPages(kSmall8, 4, 4, kToLastPage, kKindLockedMap),
    TwoCopies(2, 0, kKindUpcb),
    TwoCopies(2, 2, kKindUnlockedMap),
    TwoCopies(2, 3, kKindUnlockedMap),
    TwoCopies(4, 0, kKindLpcb),
    TwoCopies(4, 1, kKindPartInfo),
    TwoCopies(4, 2, kKindLockedMap),
    TwoCopies(4, 3, kKindLockedMap),
};

// Composed pages (chunk code on every generated chunk). Page 2 of UPCB3,
// UPCB4 and LPCB1 would carry map sectors 2 and 3 only for a socket over
// the map limit, which has failed at power-up: it is the all-0xFF page.
inline constexpr XsrPageRow kLargePages[] = {
    ComposedPage(kLarge1024, 2, 2, 0, false, {kUpcb, kUpcb, kFF, kFF}, {kUpcb, kUpcb, kFF, kFF}),
    ComposedPage(kLarge2048, 2, 2, 0, false, {kUpcb, kUpcb, kEpia, kEpia}, {kUpcb, kUpcb, kUpcb, kUpcb}),
    ComposedPage(kLarge2048, 3, 3, 0, false, {kSecondUpcb, kSecondUpcb, kEpia, kEpia},
                 {kUpcb, kUpcb, kUpcb, kUpcb}),
    MapPage(kLarge, 2, kKindUnlockedMap),
    MapPage(kLarge2048, 3, kKindUnlockedMap),
    ComposedPage(kLarge, 4, 4, 0, false, {kLpcb, kLpcb, kPartInfo, kPartInfo}, {kLpcb, kLpcb, kPartInfo, kPartInfo}),
    MapPage(kLarge, 4, kKindLockedMap),
};

}  // namespace gbbm22

// The row 95 and 112 share; the file name is theirs.
constexpr XsrSchemeParams Gbbm22Row(const char* file) {
    return {.file = file,
            .upcb_blocks = 4,
            .lpcb_blocks = 2,
            .upcb_named = 3,  // UPCB4
            .lpcb_named = 1,  // LPCB2
            .rba_min = 6,
            .locked_floor = 0,
            .highest_kind = kKindEpia,
            .part_info_version = kPartInfoVersion11,
            .kind5 = XsrKind5::kSecondUpcb,
            .map_sectors = 4,
            .map_limit = 2 * kMapSectorEntries,
            .x16_spare = X16Spare::kPattern,
            .large_code = nullptr,
            .large_kind_check = true,
            .chunk_ecc = true,
            .os_settings = false,
            .read_covers_control = false,
            .usage = XsrUsage::kRbaStart,
            .pages = {gbbm22::kSmallPages, gbbm22::kLargePages, {}}};
}

}  // namespace xsr

// GBBM v2.2 (95, 112): the partition entries from "NumOfPartEntry", the EPIA
// settings, and the kind pages in the host's work space.
class Gbbm22Scheme : public XsrScheme {
public:
    using XsrScheme::XsrScheme;

    // "NumOfPartEntry" (at most 31, else 553 before any entry is read), then
    // the four settings of entries 1 to n, all required.
    void InitializePartInfo();

    uint32_t m_NumOfPartEntry = 0;
    uint32_t m_PartID[xsr::kPartInfoMaxEntries] = {};
    uint32_t m_PartAttribute[xsr::kPartInfoMaxEntries] = {};
    uint32_t m_PartStart[xsr::kPartInfoMaxEntries] = {};
    uint32_t m_PartLength[xsr::kPartInfoMaxEntries] = {};

protected:
    void InitializeFirst() override { InitializePartInfo(); }
    // The family's settings, then "EPIAID", "EPIASize" (required) and the
    // strings "EPIAInf1" and "EPIAInf2" (optional).
    void ReadLayoutSettings() override;
    // The 28 kind pages from the start of the host's work space, which must
    // hold them (545 otherwise); the composition buffers and the all-0xFF
    // page from the module heap.
    void AllocatePageBuffers() override;
    void PreparePartitionEntries() override;

private:
    // The string setting's bytes (at most 252) into `to`; the rest stays 0xFF.
    void ReadEpiaString(const char* name, uint8_t* to);
};

// The partition list of schemes 77 and 172: partitions 1 to 31 read until
// the first one with a missing setting; the entries of the
// partition-information page from them, Start and Length in bytes or in
// blocks as "Partition Table Format start size" says at every build.
class XsrPartitionListScheme : public XsrScheme {
public:
    using XsrScheme::XsrScheme;

    // Reads partition N's four settings for N = 1, 2, ... until one is
    // missing (no error: the list ends there, with its two event-log lines;
    // a partition read only in part is not kept), then sets
    // m_partition_num through PartitionNum.
    void InitializePartInfo();

    uint32_t m_PartID[xsr::kPartInfoMaxEntries] = {};
    uint32_t m_PartAttribute[xsr::kPartInfoMaxEntries] = {};
    uint32_t m_PartStart[xsr::kPartInfoMaxEntries] = {};
    uint32_t m_PartLength[xsr::kPartInfoMaxEntries] = {};
    uint32_t m_PartRead = 0;      // c, the partitions read completely
    uint8_t m_partition_num = 0;  // entries of the partition-information page

protected:
    void InitializeFirst() override { InitializePartInfo(); }
    // Entries 0 to m_partition_num - 1; "Partition Table Format start size"
    // (required) is read for each: nonzero divides Start and Length by the
    // main-area bytes of a block.
    void PreparePartitionEntries() override;
    // The page's entry count for c partitions read (at most 31; a larger
    // count is refused here).
    virtual uint32_t PartitionNum(uint32_t c) = 0;
};
