// Skip_MX31 (ID 134) at scheme level: the program list and maps of the
// 2048-block device with 40 reserve blocks, each socket's table copy (fields
// 52 and 68, the entries, the sector codes), the pages handed out, the
// refreshed copies at the next power-up, and the refused tables and hosts.
#include <cstring>
#include <functional>

#include "BBByteOrder.h"
#include "imx_scheme_rig.h"
#include "schemes/partition/TwoBitBBTPage.h"
#include "schemes/relocation/ImxBootTable.h"
#include "schemes/relocation/ImxSkipMapScheme.h"

namespace {

using Bytes = std::vector<uint8_t>;
using skiprig::RaisedBy;
constexpr uint32_t kNoPlace = 0xFFFFFFFFu;
constexpr uint64_t kTableOffset = uint64_t{2044} * skiprig::kBlockBytes;

// The image's table: entries 0 (block 20), 1 (tag 255, block 20), 9 (the
// first table block) and 10 (a reserve block with placement) used.
Bytes ImageTable() {
    Bytes t(16896);
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 3 + (i >> 9));
    std::memcpy(t.data(), imxboot::kSignature, 4);
    for (uint32_t e = 0; e < 16; ++e) {
        PutLE32(&t[imxboot::EntryOffset(imxboot::kMx31Layout, e) + 4], 255);
        PutLE32(&t[imxboot::EntryOffset(imxboot::kMx31Layout, e) + 8], 0);
    }
    const uint32_t used[][3] = {{0, 1, 20}, {1, 255, 20}, {9, 2, 2044}, {10, 3, 2005}};
    for (const auto& u : used) {
        PutLE32(&t[imxboot::EntryOffset(imxboot::kMx31Layout, u[0]) + 4], u[1]);
        PutLE32(&t[imxboot::EntryOffset(imxboot::kMx31Layout, u[0]) + 8], u[2]);
    }
    return t;
}

class Mx31 : public imxrig::ImxSchemeTest {
protected:
    Mx31() { ImageAt(kTableOffset, ImageTable()); }
    ImxBootTableScheme& Scheme() { return *static_cast<ImxBootTableScheme*>(mgr.get()); }
    uint32_t Entry(uint32_t d, uint32_t e) {
        return GetLE32(Scheme().TableCopy(d) + imxboot::EntryOffset(imxboot::kMx31Layout, e) + 8);
    }
};

TEST_F(Mx31, Identity) {
    skiprig::ExpectIdentity(134, "Skip_MX31", "..\\BBMgr_Skip_MX31");
    skiprig::ExpectIdentity(177, "Skip_MX51", "..\\BBMgr_Skip_MX51");
    skiprig::ExpectIdentity(197, "Skip_iMX51_2Kpage", "..\\BBMgr_Skip_iMX51_2Kpage");
}

TEST_F(Mx31, ProgramListMapsAndFieldsWithoutBadBlocks) {
    BadBlockMgr& m = Build(134);
    EXPECT_EQ(m.NumBlocksProgGet(), 2048u);
    EXPECT_EQ(m.NumBlocksReadGet(), 2048u);
    EXPECT_EQ(m.GetBadBlockMarkOffset(), 0u);
    EXPECT_EQ(commits, 1);
    for (uint32_t b = 0; b < 2048; ++b) ASSERT_EQ(ProgramFlag(b), b < 2004 || b >= 2044 ? 1 : 0) << b;
    // Before the first power-up no block has a place.
    EXPECT_EQ(Map(0), (std::array<uint32_t, 4>{kNoPlace, kNoPlace, kNoPlace, kNoPlace}));

    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    for (uint32_t b : {0u, 2003u, 2004u, 2007u, 2044u, 2047u}) EXPECT_EQ(Map(b)[0], b) << b;
    for (uint32_t b : {2008u, 2043u})
        EXPECT_EQ(Map(b), (std::array<uint32_t, 4>{kNoPlace, kNoPlace, kNoPlace, kNoPlace})) << b;
    for (uint32_t d = 0; d < 4; ++d) {
        EXPECT_EQ(GetLE32(Scheme().TableCopy(d) + 52), 2004u);
        EXPECT_EQ(GetLE32(Scheme().TableCopy(d) + 68), 0u);
    }
}

TEST_F(Mx31, EachSocketGetsItsPlacesAndTable) {
    Build(134);
    EXPECT_FALSE(PowerUp({{}, {2046}, {10}, {5, 2000, 2045, 2047}}));
    struct Expect {
        std::array<uint32_t, 4> top;  // logical 2044 .. 2047
        uint32_t field52, listed, entry0, entry10;
    };
    const Expect e[4] = {
        {{2044, 2045, 2046, 2047}, 2004, 0, 20, 2005},
        {{2043, 2044, 2045, 2047}, 2004, 1, 20, 2005},
        {{2044, 2045, 2046, 2047}, 2005, 1, 21, 2006},
        {{2042, 2043, 2044, 2046}, 2006, 4, 21, 2007},
    };
    const Bytes image = ImageTable();
    for (uint32_t d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Map(2044 + k)[d], e[d].top[k]);
        const uint8_t* copy = Scheme().TableCopy(d);
        EXPECT_EQ(GetLE32(copy + 52), e[d].field52);
        EXPECT_EQ(GetLE32(copy + 68), e[d].listed);
        EXPECT_EQ(Entry(d, 0), e[d].entry0);
        EXPECT_EQ(Entry(d, 1), 20u) << "an entry tagged 255 keeps the image's block";
        EXPECT_EQ(Entry(d, 9), e[d].top[0]);
        EXPECT_EQ(Entry(d, 10), e[d].entry10);
        // The 12 sectors of pages 0 to 2 carry their codes; the rest is the image's.
        for (uint32_t s = 0; s < 32; ++s) {
            const uint8_t* sector = copy + 528 * s;
            Bytes want(sector, sector + 528);
            if (s < 12) {
                TwoBitBBTPage::CodeSectorHamming(want.data(), want.data() + 512);
                EXPECT_EQ(Bytes(sector + 518, sector + 523), Bytes(want.begin() + 518, want.begin() + 523)) << s;
                EXPECT_NE(Bytes(sector + 518, sector + 523), Bytes(&image[528 * s + 518], &image[528 * s + 523])) << s;
            } else {
                EXPECT_EQ(Bytes(sector + 512, sector + 528), Bytes(&image[528 * s + 512], &image[528 * s + 528])) << s;
            }
        }
        for (size_t i : {0u, 51u, 56u, 67u, 72u, 100u, 500u, 2200u, 16895u}) EXPECT_EQ(copy[i], image[i]) << i;
    }
}

TEST_F(Mx31, PagesZeroToSevenOfTheTableBlocksArePerSocket) {
    Build(134);
    EXPECT_FALSE(PowerUp({{}, {2046}, {}, {}}));
    for (uint32_t blk : {2044u, 2047u})
        for (uint32_t page : {0u, 7u}) {
            const PageData p = Page(blk, page);
            EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
            for (uint32_t d = 0; d < 4; ++d)
                EXPECT_EQ(p.ptr[d], Scheme().TableCopy(d) + page * 2112) << blk << "/" << page;
        }
    for (auto [blk, page] : {std::pair<uint32_t, uint32_t>{2044, 8}, {2047, 63}, {2043, 0}, {0, 0}}) {
        const PageData p = Page(blk, page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_COMMON) << blk << "/" << page;
        EXPECT_TRUE(IsImagePage(p.ptr[0], page)) << blk << "/" << page;
    }
}

TEST_F(Mx31, NextPowerUpStartsAgainFromTheImageTable) {
    Build(134);
    EXPECT_FALSE(PowerUp({{10}, {}, {}, {}}));
    EXPECT_EQ(Entry(0, 0), 21u);
    EXPECT_FALSE(PowerUp({{}, {}, {}, {}}));
    EXPECT_EQ(Entry(0, 0), 20u);
    EXPECT_EQ(GetLE32(Scheme().TableCopy(0) + 52), 2004u);
    EXPECT_EQ(Map(10)[0], 10u);
    EXPECT_EQ(image_reads, 1u) << "the image's table is read once, at Initialize";
}

TEST_F(Mx31, MarkOffsetSetting) {
    rig.state.settings["Bad Block Marker Offset"] = 1;
    EXPECT_EQ(Build(134).GetBadBlockMarkOffset(), 48u);
    rig.state.settings["Bad Block Marker Offset"] = 2;
    EXPECT_EQ(Build(134).GetBadBlockMarkOffset(), 0u);
    rig.state.settings["Bad Block Marker Offset"] = 1;
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 4096;
    const skiprig::Raised r = RaisedBy([&] { Build(134, p); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "Invalid setting for \"BB Marker Offset\"");
}

TEST_F(Mx31, RefusedTablesAndHosts) {
    struct Case {
        const char* what;
        std::function<void()> set;
        int code;
        std::string message;
    };
    auto entry = [this](uint32_t e, uint32_t tag, uint32_t block) {
        return [=, this] {
            PutLE32(&image[imxboot::EntryOffset(imxboot::kMx31Layout, e) + 4], tag);
            PutLE32(&image[imxboot::EntryOffset(imxboot::kMx31Layout, e) + 8], block);
        };
    };
    const Case cases[] = {
        {"signature", [this] { image[2] = 0x0E; }, 40, ""},
        {"entry past the device", entry(12, 0, 2048), 553,
         "Boot table entry 12 names block 2048, past the 2048 device blocks"},
        {"entry in the reserve", entry(3, 7, 2043), 553,
         "Boot table entry 3 names block 2043, a reserve block without placement (2008 to 2043)"},
        {"short image", [this] { image.resize(16000); }, 553,
         "The image holds 16000 of the 16896 boot-table bytes of block 2044"},
        {"small work space", [this] { workspace.resize(84479); }, 545,
         "Work Space not large enough, check Database !!!"},
        {"host memory", [this] { fail_alloc_at = 3; }, 553, "No Enough memory allocated\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageAt(kTableOffset, ImageTable());
        workspace.assign(84480, 0);
        fail_alloc_at = 0;
        allocs = 0;
        c.set();
        rig.state.evtlog.clear();
        const skiprig::Raised r = RaisedBy([&] { Build(134); });
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.file, "..\\BBMgr_Skip_MX31");
        if (c.code == 40) {
            // Only the registry's line: no event-log line of the scheme's own.
            EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Bad blocking scheme = Skip_MX31"});
        }
    }
    // Exactly 84480 bytes of work space, and pages the table does not fit.
    ImageAt(kTableOffset, ImageTable());
    workspace.assign(84480, 0);
    EXPECT_EQ(RaisedBy([&] { Build(134); }).code, -1);
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.spare_words = 128;
    EXPECT_EQ(RaisedBy([&] { Build(134, p); }).message,
              "The boot table (16896 bytes in 8 pages) does not fit pages of 2048 + 128 bytes, 64 a block");
}

}  // namespace
