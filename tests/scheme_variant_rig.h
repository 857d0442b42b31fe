// Fixture for the skip-variant scheme tests: the framework's rig with a host
// that hands out memory, schemes built by ID through the registry, the four
// lists reported as the engine does, and an image window over a byte vector.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "BadBlockMgr.h"
#include "bbmgr_rig.h"
#include "support/skip_oracle.h"

namespace skip2test {

using Lists = std::vector<uint32_t>[4];
using Phys = std::array<uint32_t, 4>;

// An image of `blocks` blocks from image block `first`, page k of block b
// filled with the byte (b * 7 + k) & 0xFF, except where a test writes its own.
struct ImageWindow {
    std::vector<uint8_t> bytes;
    ImagePageInfo info{};
    uint32_t page_bytes;
    uint32_t pages;

    ImageWindow(uint32_t first, uint32_t blocks, uint32_t pages_per_block = 64, uint32_t page_bytes_ = 2112)
        : bytes(static_cast<size_t>(blocks) * pages_per_block * page_bytes_),
          page_bytes(page_bytes_),
          pages(pages_per_block) {
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t k = 0; k < pages; ++k)
                std::fill_n(Page(first + b, k, first), page_bytes, static_cast<uint8_t>(((first + b) * 7 + k) & 0xFF));
        const uint64_t addr = static_cast<uint64_t>(first) * pages * page_bytes;
        info.beg_data_p = bytes.data();
        info.end_data_p = bytes.data() + bytes.size() - 1;
        info.beg_addr = static_cast<uint32_t>(addr);
        info.beg_addr_hi = static_cast<uint32_t>(addr >> 32);
        info.start_sector = first;
        info.num_sectors = blocks;
        info.stream_pos_hi = info.stream_pos_lo = 0xFFFFFFFFu;
        first_ = first;
    }
    uint8_t* Page(uint32_t blk, uint32_t page) { return Page(blk, page, first_); }

private:
    uint8_t* Page(uint32_t blk, uint32_t page, uint32_t first) {
        return bytes.data() + (static_cast<size_t>(blk - first) * pages + page) * page_bytes;
    }
    uint32_t first_ = 0;
};

class SchemeTest : public ::testing::Test {
protected:
    // Host memory from the C heap (body in scheme_variant_rig.cpp: the mock's
    // defaults are built there once).
    SchemeTest();
    ~SchemeTest() override;

    // Builds scheme `id` through the registry and runs Initialize.
    BadBlockMgr* Build(int id, BadBlockMgr::BB_SCHEME_PARAMS p) {
        p.flashapi_p = &rig.host;
        rig.state.settings["Bad block handling type"] = static_cast<uint32_t>(id);
        mgr.reset(nullptr);  // the pool is last in, first out
        mgr.reset(BadBlockMgr::Construct(&p, nullptr));
        mgr->Initialize();
        return mgr.get();
    }
    BadBlockMgr* Build(int id) { return Build(id, rig.Params()); }

    // Reports the lists as the engine does at power-up and runs the check.
    bool PowerUp(const Lists& lists) {
        bbrig::BBMgrRig::ReportLists(*mgr.get(), lists);
        mgr->ReportBackBadBlock(nullptr);
        mgr->PostBadBlockInfo();
        return mgr->BadBlocksReadNotify();
    }

    Phys Map(uint32_t logical) {
        Phys p{};
        mgr->BlockNumTranslate(logical, p.data());
        return p;
    }

    struct PageAnswer {
        BadBlockMgr::DATA_MODE_E mode;
        std::array<uint8_t*, 4> data;
    };
    PageAnswer Page(uint32_t blk, uint32_t page, ImageWindow& w) {
        PageAnswer a{BadBlockMgr::DATA_MODE_PER_SOCKET, {}};
        mgr->PageDataGet(blk, page, a.mode, a.data.data(), w.info);
        return a;
    }

    // Event-log lines posted after the scheme-selection line.
    std::vector<std::string> LogAfterSelection() const {
        std::vector<std::string> out;
        bool seen = false;
        for (const auto& l : rig.state.evtlog) {
            if (seen) out.push_back(l);
            if (l.rfind("Bad blocking scheme = ", 0) == 0) seen = true;
        }
        return out;
    }

    bbrig::BBMgrRig rig;
    bbrig::SchemeHolder mgr;
};

}  // namespace skip2test
