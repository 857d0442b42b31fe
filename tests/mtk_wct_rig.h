// Fixture for the MTK WCT scheme (ID 178): the partition rig (program list,
// host memory, failing sockets) with a host image of a job layout
// (mtk_wct_layouts.h): the rig's made-up image bytes with the layout's
// tables laid over them, served by ImageBufGet and in the page windows.
#pragma once

#include <cstdint>
#include <vector>

#include "mtk_wct_layouts.h"
#include "partition_skip_rig.h"
#include "schemes/mtk/MtkWctModel.h"

namespace wctrig {

class WctTest : public partrig::PartitionTest {
protected:
    WctTest();

    // Takes the layout's settings and image.
    void Use(const wctjob::Layout& l);
    BadBlockMgr& Build178() { return Build(178); }
    MtkWctModel& Model() { return *static_cast<MtkWctModel*>(mgr.get()); }

    uint8_t ImageAt(uint64_t offset) const;
    // Image page (data and spare) as the host holds it.
    std::vector<uint8_t> ImagePage(uint32_t blk, uint32_t page) const;
    // PageDataGet of the page with the image's window.
    PageData Gen(uint32_t blk, uint32_t page);

    wctjob::Layout layout;
};

// Bytes p[at .. at + n - 1].
std::vector<uint8_t> Bytes(const uint8_t* p, uint32_t at, uint32_t n);
uint32_t Le32(const uint8_t* p);
uint32_t Le16(const uint8_t* p);

}  // namespace wctrig
