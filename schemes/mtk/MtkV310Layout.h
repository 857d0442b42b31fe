// Where an MTK WCT V310 image goes on one socket, from the IM file and the
// socket's bad blocks (see MtkImFile.h):
//
// - image block 0, the dummy block, on the highest good block;
// - boot entry 0 on the physical blocks from 0 on, passing used blocks
//   (bad, or taken by image block 0); later boot entries and the code images
//   on the control table's blocks, a table position being a virtual block
//   index; code image 0 replaces a used block from a second cursor after its
//   own positions; an image with flag 0x40 ends with its first block holding
//   the last assignment and every other block its predecessor's;
// - per boot entry and code image a page range in virtual pages (virtual
//   index x pages per block): first page, reserve end, last used page; boot
//   values A and B, first code block F and code value L for the generated
//   pages;
// - file-system regions: reserve block r on its mapping-table entry r, or,
//   when that block is used, on the next good entry of the same kind from
//   the kind's table cursor, which patches two 16-bit values of the region's
//   data; data blocks on good kind-0 entries counted down from the table's
//   end, never below the kind-0 cursor; header blocks unmapped.
//
// A socket the layout cannot place fails: no good block at all, a budget
// exceeded (more used blocks among physical blocks start .. start + count -
// 1 of an entry than its reserve), a cursor at the end of its table, or two
// image blocks on one physical block (bad blocks pushed an image past its
// reserve). With a single boot entry, boot value A is B: the reserve end of
// entry 0, where a second range would begin.
//
// Pure: the caller owns the per-block arrays; no host call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "schemes/mtk/MtkImFile.h"

namespace mtk {

inline constexpr uint32_t kV310Unmapped = 0xFFFFFFFFu;

// Virtual page numbers.
struct V310PageRange {
    uint32_t first;
    uint32_t reserve_end;
    uint32_t last_used;
};

// A 16-bit value for region `region`'s data at data byte `offset` (even;
// inside the region's data bytes).
struct V310Patch {
    uint32_t region;
    uint32_t offset;
    uint16_t value;
};

enum class V310Fault : uint8_t {
    kNone,
    kNoGoodBlock,      // no block left for image block 0
    kNotEnoughBlocks,  // a budget, a cursor or a shared block
};

// One socket's arrays, dev_blocks entries each, written whole by the layout.
struct V310SocketArrays {
    uint32_t* map;          // image block -> physical block, kV310Unmapped = none
    uint32_t* vidx;         // image block -> virtual index (boot entry 0: the physical block)
    uint8_t* used;          // physical block: 1 = listed bad or image block 0's
    uint32_t* data_in_use;  // image block -> bytes of patched region data to serve (0 = none)
};

struct V310Layout {
    std::vector<V310PageRange> boot;  // per boot entry
    std::vector<V310PageRange> code;  // per code image
    uint32_t boot_a = 0;
    uint32_t boot_b = 0;
    uint32_t first_code = 0;  // F
    uint32_t code_l = 0;      // L
    std::vector<V310Patch> patches;  // in the order they apply
    V310Fault fault = V310Fault::kNone;
    std::string why;  // what failed, with the numbers
};

// Lays the image out on one socket whose listed bad blocks are bad[0 ..
// nbad - 1] (blocks past the device are ignored). Stops at the first fault;
// the arrays then hold what was placed before it.
void V310LayOut(const ImFile& im, const ImGeometry& geo, const uint32_t* bad, uint32_t nbad,
                const V310SocketArrays& a, V310Layout& out);

}  // namespace mtk
