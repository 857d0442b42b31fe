// ID 16: the BBFI table against the test's own page-by-page writer, the
// slot layout on both bus widths, translation, the one-page shift with the
// page fetched from past the window, the sockets over the limit, the
// refusals and the image pages that could not be read.
#include <gmock/gmock.h>

#include <cstring>
#include <map>
#include <set>

#include "BBByteOrder.h"
#include "BBHammingEcc.h"
#include "scheme_variant_rig.h"
#include "schemes/pcb/BBMgr_SamMS.h"

using namespace skip2test;
using ::testing::_;
using ::testing::Invoke;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kD = 2048;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kTablePages = 63;

Bytes Template() {
    Bytes t(64);
    for (uint32_t i = 0; i < 64; ++i) t[i] = static_cast<uint8_t>(0xA0 + i);
    return t;
}

// The table as the target reads it, written page by page: page k holds
// slots 1024k to 1024k + 1023 from its first byte; a page whose slots are
// all written carries the template with the code of its first 512 bytes.
Bytes ExpectedTable(uint32_t count, const std::map<uint32_t, uint16_t>& entries, const Bytes& tmpl) {
    Bytes t(kTablePages * kPageBytes, 0xFF);
    auto slot = [&](uint32_t i, uint32_t v) {
        const uint32_t at = i / 1024 * kPageBytes + 2 * (i % 1024);
        t[at] = static_cast<uint8_t>(v);
        t[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    slot(0, count);
    for (uint32_t b = 0; b < kD; ++b) slot(b + 1, entries.count(b) ? entries.at(b) : 0xFFFF);
    for (uint32_t k : {0u, 1u}) {
        uint8_t* page = t.data() + k * kPageBytes;
        std::copy(tmpl.begin(), tmpl.end(), page + 2048);
        make_ecc_512(page);
        std::copy(ecc_gen, ecc_gen + 3, page + 2048 + 8);
    }
    return t;
}

struct TableCase {
    const char* name;
    uint32_t max_bad;
    std::vector<uint32_t> bad;
    uint32_t bbfi;
    uint32_t count;
    bool built;
    std::map<uint32_t, uint16_t> entries;  // when built
};

TEST(SamMSTable, CasesAgainstTheTestsOwnTable) {
    std::vector<uint32_t> top40, top20;
    for (uint32_t b = 2008; b < kD; ++b) top40.push_back(b);
    for (uint32_t b = 2028; b < kD; ++b) top20.push_back(b);
    std::map<uint32_t, uint16_t> top20_entries;
    for (uint32_t i = 0; i < 20; ++i) top20_entries[2028 + i] = static_cast<uint16_t>(2026 - i);
    const TableCase cases[] = {
        {"no bad block", 40, {}, 2047, 0, true, {}},
        {"block 100", 40, {100}, 2047, 1, true, {{100, 2046}}},
        // The top block: BBFI below it, counted in the search and again in the table.
        {"top block", 40, {2047}, 2046, 2, true, {{2047, 2045}}},
        // Listed candidates are passed over and counted.
        {"listed candidates", 40, {5, 1500, 2045, 2046}, 2047, 6, true, {{5, 2044}, {1500, 2043}, {2045, 2042}, {2046, 2041}}},
        // Two slots either side of page 1's end.
        {"across a page end", 40, {1022, 1023}, 2047, 2, true, {{1022, 2046}, {1023, 2045}}},
        {"M at the top", 40, top40, 2007, 40, false, {}},
        // Twenty at the top count twice: 40 once the table is built.
        {"twenty at the top", 40, top20, 2027, 40, true, top20_entries},
    };
    const Bytes tmpl = Template();
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool listed[kD] = {};
        for (uint32_t b : c.bad) listed[b] = true;
        Bytes table(kTablePages * kPageBytes, 0x00);
        const samms::TableResult r =
            samms::BuildBBFITable({kD, c.max_bad, 2048, 64, kTablePages}, listed, tmpl.data(), table.data());
        EXPECT_EQ(r.bbfi, c.bbfi);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.built, c.built);
        EXPECT_EQ(r.Failed(c.max_bad), c.count >= c.max_bad);
        if (!c.built) {
            EXPECT_EQ(table, Bytes(table.size(), 0xFF));
            continue;
        }
        ASSERT_EQ(table, ExpectedTable(c.count, c.entries, tmpl));
    }
}

TEST(SamMSTable, SlotBytesEitherSideOfAPageEnd) {
    bool listed[kD] = {};
    listed[1022] = listed[1023] = true;
    const Bytes tmpl = Template();
    Bytes t(kTablePages * kPageBytes);
    samms::BuildBBFITable({kD, 40, 2048, 64, kTablePages}, listed, tmpl.data(), t.data());
    EXPECT_EQ(Bytes(t.begin() + 2046, t.begin() + 2048), (Bytes{0xFE, 0x07}));  // block 1022: 2046
    EXPECT_EQ(Bytes(t.begin() + 2112, t.begin() + 2114), (Bytes{0xFD, 0x07}));  // block 1023: 2045
    Bytes spare = tmpl;
    make_ecc_512(t.data());
    std::copy(ecc_gen, ecc_gen + 3, spare.begin() + 8);
    EXPECT_EQ(Bytes(t.begin() + 2048, t.begin() + 2112), spare);
    // The table ends in page 3 (slot 2048, block 2047): its spare stays 0xFF.
    EXPECT_EQ(Bytes(t.begin() + 2 * kPageBytes + 2, t.begin() + 3 * kPageBytes), Bytes(kPageBytes - 2, 0xFF));
}

class SamMS : public SchemeTest {
protected:
    SamMS() : image(0, 11) {
        ON_CALL(rig.host, ImageBufGet(_, _, _)).WillByDefault(Invoke([this](uint32_t off, uint8_t** buf, uint32_t n) {
            if (!serve_image || off >= image.bytes.size()) return 0u;
            const uint32_t got = std::min<uint32_t>(n, static_cast<uint32_t>(image.bytes.size() - off));
            std::memcpy(*buf, image.bytes.data() + off, got);
            return got;
        }));
        // Image page 0 with a spare of its own, the template of the table pages.
        for (uint32_t i = 2048; i < kPageBytes; ++i) image.Page(0, 0)[i] = static_cast<uint8_t>(i * 3);
        image.Page(0, 0)[2050] = 0xFF;
    }
    BBMgr_SamMS& Scheme() { return *dynamic_cast<BBMgr_SamMS*>(mgr.get()); }

    ImageWindow image;  // blocks 0 to 10, what ImageBufGet serves
    bool serve_image = true;
};

TEST_F(SamMS, SixteenBitSlotsFollowTheWordFormula) {
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
    p.page_words = 1024;
    p.spare_words = 32;
    p.data_width = 16;
    Build(16, p);
    uint8_t* base = Scheme().m_pBBFI[0];
    for (uint32_t b = 0; b < kD; ++b)
        ASSERT_EQ(Scheme().GetPointerToBlockInBBFI(base, b) - base, 2 + 2 * (b + 32 * ((b + 1) / 1024))) << b;

    // Block 1022 bad: its slot is page 1's last main-area word, and the page
    // still ends with the template and its code.
    Lists lists;
    lists[0] = {1022};
    EXPECT_FALSE(PowerUp(lists));
    EXPECT_EQ(GetLE16(base + 2046), 2046);
    EXPECT_EQ(GetLE16(base + 2112), 0xFFFF);  // block 1023
    Bytes spare(image.Page(0, 0) + 2048, image.Page(0, 0) + kPageBytes);
    make_ecc_512(base);
    std::copy(ecc_gen, ecc_gen + 3, spare.begin() + 8);
    EXPECT_EQ(Bytes(base + 2048, base + kPageBytes), spare);
}

TEST_F(SamMS, TranslationAndTheOnePageShift) {
    Build(16);
    EXPECT_EQ(mgr->GetBadBlockMarkOffset(), 2u);
    EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
    Lists lists;
    lists[0] = {100};
    lists[2] = {2047};
    EXPECT_FALSE(PowerUp(lists));
    EXPECT_EQ(Map(100), (Phys{2046, 100, 100, 100}));
    EXPECT_EQ(Map(2047 - 40), (Phys{2047, 2047, 2046, 2047}));  // the BBFI logical block
    EXPECT_EQ(Map(5), (Phys{5, 5, 5, 5}));
    EXPECT_EQ(Scheme().m_BBFICount[2], 2u);

    ImageWindow w(0, 10);
    PageAnswer a = Page(5, 0, w);
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_EQ(a.data[0], w.Page(5, 1));
    EXPECT_EQ(Page(5, 62, w).data[0], w.Page(5, 63));
    EXPECT_EQ(Page(5, 63, w).data[0], w.Page(6, 0));
    // The last block of the window: its page 63 is image page 640, fetched.
    a = Page(9, 63, w);
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_COMMON);
    for (int d = 0; d < 4; ++d) EXPECT_EQ(a.data[d], a.data[0]);
    EXPECT_EQ(Bytes(a.data[0], a.data[0] + kPageBytes), Bytes(image.Page(10, 0), image.Page(10, 0) + kPageBytes));

    // The BBFI block: image page 0 on page 0, each socket's table after it.
    a = Page(2007, 0, w);
    EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(Bytes(a.data[d], a.data[d] + kPageBytes), Bytes(image.Page(0, 0), image.Page(0, 0) + kPageBytes));
    a = Page(2007, 1, w);
    EXPECT_EQ(Bytes(a.data[0], a.data[0] + 2), (Bytes{0x01, 0x00}));
    EXPECT_EQ(Bytes(a.data[0] + 202, a.data[0] + 204), (Bytes{0xFE, 0x07}));  // slot 101
    EXPECT_EQ(Bytes(a.data[1] + 202, a.data[1] + 204), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(a.data[0][2048 + 2], 0xFF);  // the template: image page 0's spare
    EXPECT_EQ(a.data[0][2048 + 20], image.Page(0, 0)[2048 + 20]);
    EXPECT_EQ(Page(2007, 63, w).data[3], Scheme().m_pBBFI[3] + 62 * kPageBytes);
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(5, 64, w); }), 40);
}

TEST_F(SamMS, SocketsOverTheLimitFail) {
    Build(16);
    Lists lists;
    for (uint32_t b = 2008; b < kD; ++b) lists[1].push_back(b);  // 40 at the top: before the table
    for (uint32_t b = 2028; b < kD; ++b) lists[3].push_back(b);  // 20 at the top: 40 with the table
    lists[2] = {7};
    EXPECT_FALSE(PowerUp(lists));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x2, 0x8}));
    const auto log = LogAfterSelection();
    EXPECT_THAT(log, ::testing::Contains("Number of bad blocks exceeds maximum on dut3"));
    EXPECT_THAT(log, ::testing::Contains("Number of bad blocks exceeds maximum on dut1"));
    EXPECT_EQ(Map(7), (Phys{7, 7, 2046, 7}));

    rig.state.socket_fail_answer = 0;
    EXPECT_TRUE(PowerUp(lists));
}

TEST_F(SamMS, RefusalsAtInitialize) {
    struct Case {
        const char* name;
        uint32_t pages;
        std::string image_size;
        bool alloc_fails;
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {"one page a block", 1, "0", false, "Bad pBFFI"},
        {"image short of the BBFI block", 64, "271417343", false, "image must cover 2008 blocks for the BBFI block"},
        {"image reaching the BBFI block", 64, "271417344", false, nullptr},
        {"no host memory", 64, "0", true, "No Enough memory allocated\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.image_size = c.image_size;
        if (c.alloc_fails) ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(::testing::Return(nullptr));
        BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params();
        p.pages_per_block = c.pages;
        std::string msg;
        const int code = bbrig::RaisedCode([&] { Build(16, p); }, &msg);
        if (c.message) {
            EXPECT_EQ(code, 553);
            EXPECT_EQ(msg, c.message);
        } else {
            EXPECT_EQ(code, -1);
        }
    }
}

TEST_F(SamMS, ImagePagesThatCouldNotBeRead) {
    serve_image = false;  // as in a read or erase job: no image
    Build(16);
    EXPECT_FALSE(PowerUp(Lists{}));
    ImageWindow w(0, 10);
    EXPECT_EQ(Page(5, 0, w).data[0], w.Page(5, 1));
    for (uint32_t page : {0u, 1u, 3u}) {
        std::string msg;
        EXPECT_EQ(bbrig::RaisedCode([&] { Page(2007, page, w); }, &msg), 553);
        EXPECT_EQ(msg, "Image page 0 could not be read");
    }
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { Page(9, 63, w); }, &msg), 553);
    EXPECT_EQ(msg, "Image page 640 could not be read");
}

}  // namespace
