// Skip_MX51 (ID 177) at scheme level on a made-up chip of 2048 blocks of 64
// pages of 4096 + 224 bytes: the page check of this chip, the mark offsets,
// the program list, each socket's boot area (fields, entries, codes), the
// bad-block table page with its signature failures and its 129-block limit,
// the special mark, and the refused boot areas.
#include <cstring>

#include "BBByteOrder.h"
#include "imx_scheme_rig.h"
#include "schemes/relocation/ImxBootTable.h"
#include "schemes/relocation/ImxSectorCodes.h"
#include "schemes/relocation/ImxSkipMapScheme.h"

namespace {

using Bytes = std::vector<uint8_t>;
using skiprig::RaisedBy;
constexpr uint32_t kPage = 4320;
constexpr uint32_t kBlock = kPage * 64;

Bytes Hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The boot area: entries 0 to 2 name blocks 10, 20 and 30, entry 15 block
// 2044 (tag 255 for the others, block 0): the table block is 30.
Bytes BootArea() {
    Bytes t(17280);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 5 + (i >> 8));
    std::memcpy(t.data(), imxboot::kSignature, 4);
    for (uint32_t e = 0; e < 16; ++e) {
        const uint32_t q = imxboot::EntryOffset(imxboot::kMx51Layout, e);
        const uint32_t block = e < 3 ? 10 * (e + 1) : e == 15 ? 2044 : 0;
        PutLE32(&t[q + 4], e < 3 || e == 15 ? e : 255);
        PutLE32(&t[q + 8], block);
    }
    return t;
}

class Mx51 : public imxrig::ImxSchemeTest {
protected:
    Mx51() { ImageAt(uint64_t{2044} * kBlock, BootArea()); }

    BadBlockMgr::BB_SCHEME_PARAMS Geometry(uint32_t bad_max = 40) {
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(2048, 2048, bad_max);
        p.page_words = 4096;
        p.spare_words = 224;
        return p;
    }
    ImxBootTableScheme& Scheme() { return *static_cast<ImxBootTableScheme*>(mgr.get()); }

    // Page `page` of image block `block` in a one-page window: a pattern,
    // with `head` over its first bytes.
    PageData PageOf(uint32_t block, uint32_t page, const Bytes& head = {}) {
        window_data.assign(kPage, 0);
        for (uint32_t i = 0; i < kPage; ++i) window_data[i] = static_cast<uint8_t>(i * 3 + block);
        std::copy(head.begin(), head.end(), window_data.begin());
        window = ImagePageInfo{};
        window.beg_data_p = window_data.data();
        window.end_data_p = window_data.data() + kPage - 1;
        window.beg_addr = block * kBlock + page * kPage;
        window.start_sector = block;
        window.num_sectors = 1;
        PageData d{BadBlockMgr::DATA_MODE_COMMON, {}};
        mgr->PageDataGet(block, page, d.mode, d.ptr.data(), window);
        return d;
    }
};

TEST_F(Mx51, ThisChipsPagesStopAtInitialize) {
    const skiprig::Raised r = RaisedBy([&] { Build(177); });
    EXPECT_EQ(r.code, 40);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.file, "..\\BBMgr_Skip_MX51");
    EXPECT_EQ(image_reads, 0u);
}

TEST_F(Mx51, MarkOffsetSetting) {
    struct Case {
        uint32_t value, words, offset;
        int code;  // of the construction
    };
    const Case cases[] = {
        {0, 4096, 0, -1},  {2, 4096, 96, -1}, {3, 4096, 183, -1}, {1, 4096, 0, -1}, {7, 4096, 0, -1},
        {0, 2048, 0, 553}, {2, 2048, 0, 553}, {3, 2048, 0, 553},  {1, 2048, 0, 40},
    };
    for (const Case& c : cases) {
        rig.state.settings["Bad Block Marker Offset"] = c.value;
        BadBlockMgr::BB_SCHEME_PARAMS p = c.words == 4096 ? Geometry() : rig.Params();
        const skiprig::Raised r = RaisedBy([&] { Build(177, p); });
        EXPECT_EQ(r.code, c.code) << c.value << " on " << c.words << " words";
        if (c.code == 553) {
            EXPECT_EQ(r.message, "Invalid setting for \"BB Marker Offset\"");
        } else if (c.code == -1) {
            EXPECT_EQ(mgr->GetBadBlockMarkOffset(), c.offset) << c.value;
        }
    }
}

TEST_F(Mx51, ProgramListAndBootAreaPerSocket) {
    Build(177, Geometry());
    EXPECT_EQ(commits, 1);
    for (uint32_t b = 0; b < 2048; ++b) {
        const int want = b >= 2005 && b <= 2043 ? 0 : b >= 2045 ? 1 : -1;  // D = 2004 and 2044 as the host has them
        ASSERT_EQ(ProgramFlag(b), want) << b;
    }
    EXPECT_FALSE(PowerUp({{}, {10}, {}, {2046}}));
    const Bytes image = BootArea();
    struct Expect {
        uint32_t field52, listed, e0, e1, e15;
    };
    const Expect e[4] = {
        {2004, 0, 10, 20, 2044}, {2005, 1, 11, 21, 2044}, {2004, 0, 10, 20, 2044}, {2004, 1, 10, 20, 2043}};
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const uint8_t* copy = Scheme().TableCopy(d);
        auto entry = [&](uint32_t k) { return GetLE32(copy + imxboot::EntryOffset(imxboot::kMx51Layout, k) + 8); };
        EXPECT_EQ(Bytes(copy + 40, copy + 44), Hex("02 00 00 CB"));
        EXPECT_EQ(GetLE32(copy + 52), e[d].field52);
        EXPECT_EQ(GetLE32(copy + 56), 1u);
        EXPECT_EQ(GetLE32(copy + 60), 1u);
        EXPECT_EQ(GetLE32(copy + 68), e[d].listed);
        EXPECT_EQ(entry(0), e[d].e0);
        EXPECT_EQ(entry(1), e[d].e1);
        EXPECT_EQ(entry(15), e[d].e15);
        EXPECT_EQ(entry(3), 0u);
        Bytes code(14);
        ECC_Skip_MX51_14BYTE(copy, code.data());
        EXPECT_EQ(Bytes(copy + 524, copy + 538), code);
        ECC_Skip_MX51_14BYTE(copy + 538, code.data());
        EXPECT_EQ(Bytes(copy + 1062, copy + 1076), code);
        for (size_t i : {0u, 39u, 44u, 64u, 72u, 1076u, 4320u, 17279u}) EXPECT_EQ(copy[i], image[i]) << i;
    }
    // Pages 0 to 3 of the boot blocks are the copies, page 4 the image.
    for (uint32_t blk : {2044u, 2047u}) {
        const PageData p = PageOf(blk, 3);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(p.ptr[d], Scheme().TableCopy(d) + 3 * kPage);
        EXPECT_EQ(PageOf(blk, 4).ptr[0], window_data.data());
    }
}

TEST_F(Mx51, TablePageOfTheBlockTheEntriesName) {
    Build(177, Geometry());
    EXPECT_FALSE(PowerUp({{}, {100, 200}, {}, {}}));
    const Bytes badt = Hex("42 41 44 54");
    const PageData p = PageOf(30, 0, badt);
    ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    const uint8_t* t = p.ptr[1];
    EXPECT_EQ(Bytes(t, t + 16), Hex("42 41 44 54 02 00 00 00 64 00 00 00 C8 00 00 00"));
    Bytes code(14);
    ECC_Skip_MX51_14BYTE(t, code.data());
    EXPECT_EQ(Bytes(t + 524, t + 538), code);
    EXPECT_EQ(Bytes(t + 16, t + 524), Bytes(window_data.begin() + 16, window_data.begin() + 524));
    EXPECT_EQ(Bytes(t + 538, t + kPage), Bytes(window_data.begin() + 538, window_data.end()));
    for (uint32_t d : {0u, 2u, 3u}) EXPECT_EQ(Bytes(p.ptr[d], p.ptr[d] + kPage), window_data) << d;
    EXPECT_TRUE(rig.state.failed_masks.empty());
    // Other pages of that block and page 0 of the other named blocks: the image.
    for (auto [blk, page] : {std::pair<uint32_t, uint32_t>{30, 1}, {20, 0}, {10, 0}}) {
        const PageData o = PageOf(blk, page, badt);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_COMMON);
        EXPECT_EQ(o.ptr[1], window_data.data());
    }
}

TEST_F(Mx51, WrongTableSignatureFailsListingSocketsOncePerByte) {
    Build(177, Geometry());
    EXPECT_FALSE(PowerUp({{}, {100}, {}, {5}}));
    const PageData p = PageOf(30, 0, Hex("42 61 44 53"));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2, 0x2, 0x8, 0x8}));
    EXPECT_EQ(rig.state.evtlog, (std::vector<std::string>{
                                    "BBT Signature is not correct in SKT3", "BBT Signature is not correct in SKT3",
                                    "BBT Signature is not correct in SKT1", "BBT Signature is not correct in SKT1"}));
    EXPECT_EQ(GetLE32(p.ptr[1] + 4), 1u);
    EXPECT_EQ(GetLE32(p.ptr[1] + 8), 100u);
    // A socket already out is not failed again.
    rig.state.failed_masks.clear();
    PageOf(30, 0, Hex("42 61 44 53"));
    EXPECT_TRUE(rig.state.failed_masks.empty());
}

TEST_F(Mx51, TablePageHoldsAt129Blocks) {
    Build(177, Geometry(200));
    rig.state.failed_masks.clear();
    EXPECT_FALSE(PowerUp({skiprig::Blocks(1, 129), skiprig::Blocks(1, 130), {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x2});
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"BBT page holds 129 blocks, DUT3 lists 130 \n"});
    const PageData p = PageOf(30, 0, Hex("42 41 44 54"));
    EXPECT_EQ(GetLE32(p.ptr[0] + 4), 129u);
    EXPECT_EQ(GetLE32(p.ptr[0] + 8 + 4 * 128), 129u);
    Bytes code(14);
    ECC_Skip_MX51_14BYTE(p.ptr[0], code.data());
    EXPECT_EQ(Bytes(p.ptr[0] + 524, p.ptr[0] + 538), code) << "the list stops below the code";

    // Without a table block in the entry list the count does not matter.
    Bytes area = BootArea();
    PutLE32(&area[imxboot::EntryOffset(imxboot::kMx51Layout, 3) + 8], 40);
    for (uint32_t e = 4; e < 15; ++e) PutLE32(&area[imxboot::EntryOffset(imxboot::kMx51Layout, e) + 8], 50 + e);
    ImageAt(uint64_t{2044} * kBlock, area);
    Build(177, Geometry(200));
    rig.state.failed_masks.clear();
    EXPECT_FALSE(PowerUp({skiprig::Blocks(1, 150), {}, {}, {}}));
    EXPECT_TRUE(rig.state.failed_masks.empty());
    EXPECT_EQ(PageOf(30, 0).mode, BadBlockMgr::DATA_MODE_COMMON);
}

TEST_F(Mx51, SpecialMark) {
    struct Case {
        uint32_t valid, offset;
        std::vector<uint32_t> checked;  // entries with the low-byte code
        int code;
    };
    const Case cases[] = {
        {0, 0, {0}, -1},    {0, 199, {0}, -1},  // the offset is not used
        {1, 3, {0, 3}, -1}, {1, 150, {0, 150}, -1}, {1, 198, {0, 198}, -1}, {1, 199, {}, 553},
    };
    for (const Case& c : cases) {
        rig.state.settings["Special BB Mark Valid"] = c.valid;
        rig.state.settings["Bad Block Marker Offset"] = c.offset;
        const skiprig::Raised r = RaisedBy([&] { Build(177, Geometry()); });
        ASSERT_EQ(r.code, c.code) << c.offset;
        if (c.code != -1) {
            EXPECT_EQ(r.message,
                      "\"Special BB Mark Valid\" checks spare word 199 (\"Bad Block Marker Offset\"), past the 199 "
                      "words the special mark covers");
            continue;
        }
        ASSERT_EQ(mgr->HasSpecialBBmark(), 1);
        const uint16_t* mark = mgr->GetSpecialBBmark();
        std::vector<uint16_t> want(200, SPBM_SKIP);
        for (uint32_t i : c.checked) want[i] = SPBM_LOW_BYTE_ANY;
        want[199] = SPBM_END;
        EXPECT_EQ(std::vector<uint16_t>(mark, mark + 200), want) << c.offset;
    }
}

TEST_F(Mx51, RefusedBootAreas) {
    struct Case {
        const char* what;
        std::function<void()> set;
        int code;
        std::string message;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"signature", [this] { image[0] = 0; }, 40, "", {"Wrong DPS Signature in data file"}},
        {"entry past the device",
         [this] {
             PutLE32(&image[imxboot::EntryOffset(imxboot::kMx51Layout, 15) + 4], 1),
                 PutLE32(&image[imxboot::EntryOffset(imxboot::kMx51Layout, 15) + 8], 4096);
         },
         553,
         "Boot table entry 15 names block 4096, past the 2048 device blocks",
         {}},
        {"short image",
         [this] { image.resize(17279); },
         553,
         "The image holds 17279 of the 17280 boot-table bytes of block 2044",
         {}},
        {"small work space",
         [this] { workspace.resize(86399); },
         545,
         "Work Space not large enough, check Database !!!",
         {}},
        {"host memory of the mark", [this] { fail_alloc_at = 5; }, 553, "No Enough memory allocated\n", {}},
        {"host memory of a page buffer", [this] { fail_alloc_at = 7; }, 553, "No Enough memory allocated\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageAt(uint64_t{2044} * kBlock, BootArea());
        workspace.assign(86400, 0);
        allocs = 0;
        fail_alloc_at = 0;
        c.set();
        const skiprig::Raised r = RaisedBy([&] {
            mgr.reset(nullptr);
            rig.state.evtlog.clear();
            Build(177, Geometry());
        });
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        std::vector<std::string> log(rig.state.evtlog.begin() + 1,
                                     rig.state.evtlog.end());  // after the registry's line
        EXPECT_EQ(log, c.log);
    }
}

}  // namespace
