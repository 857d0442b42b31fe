// NFC bad-block-table schemes IMX35_BBT (220) and IMX_ECC_BBT (173): the
// partition settings and their refusals, the host's program list, the maps
// with the table area, the generated table pages and the power-up read-back.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

#include "scheme_skip_rig.h"
#include "schemes/partition/GmpfNfcBbtModel.h"

namespace {

using skiprig::Blocks;
using skiprig::RaisedBy;
using ::testing::_;

// As a partition Start and End this value marks an unused partition; ProgramListFlags also uses it
// to mean that "BBT Enabled" is not given.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPage = 2112;

struct Part {
    uint32_t start, end, length;
};

// Two ordinary partitions and the table area at the device end.
const std::vector<Part> kLayout = {{0, 99, 90}, {100, 1999, 1800}, {2040, 2047, 2}};

// Drives one scheme object against a mocked host. Host calls are recorded in usage and fails
// instead of acting on a chip, and the tests compare those records with the event log and the
// block map. DUT d is bit d of the socket masks, while the messages count the other way: DUT 0 is
// socket 4 and DUT 3 is socket 1.
class NfcBbt : public skiprig::SchemeTest {
protected:
    NfcBbt() {
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([this](int list, uint32_t b, int on) {
            usage.push_back({list, b, on});
        });
        // A commit goes into the same list as the flags, under list -1, so a test can see that it
        // came after the last flag.
        ON_CALL(rig.host, BlockUsageCommit()).WillByDefault([this] { usage.push_back({-1, 0, 0}); });
        // A failed socket leaves the active mask at once, so later steps of the same power-up see
        // it as inactive. The answer is 1 while another socket is still active and 0 once the last
        // one has dropped out.
        ON_CALL(rig.host, SocketFail(_, _, _, _))
            .WillByDefault([this](AlgorithmTypes::DEV_OP_E op, uint8_t mask, uint32_t addr, uint16_t data) {
                EXPECT_EQ(op, AlgorithmTypes::READ);
                fails.push_back({mask, addr, data});
                SetActive(static_cast<uint16_t>(active & ~mask));
                return active != 0 ? 1 : 0;
            });
    }

    // Writes all 16 partitions, not just the given ones. The settings outlive a rebuild, so a
    // shorter layout would otherwise keep partitions of the one before. Unused entries get kNone
    // for both Start and End, and length 0.
    void Parts(const std::vector<Part>& parts) {
        for (uint32_t n = 0; n < 16; ++n) {
            const Part p = n < parts.size() ? parts[n] : Part{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(n + 1) + " ";
            rig.state.settings[base + "Start"] = p.start;
            rig.state.settings[base + "End"] = p.end;
            rig.state.settings[base + "Length"] = p.length;
        }
    }

    // The partition settings must be in place before Build, because building is what reads and
    // refuses them. The reference points at the object held by mgr, so use it before the next
    // build.
    GmpfNfcBbtModel& BuildBbt(int id, const std::vector<Part>& parts = kLayout) {
        Parts(parts);
        Build(id);
        return *dynamic_cast<GmpfNfcBbtModel*>(mgr.get());
    }

    // Returns the blocks in call order with repeats kept, so comparing the result also checks the
    // order and number of the host calls. Commits carry list -1 and do not match list 0 or 1.
    std::vector<uint32_t> Set(int list, int on) const {
        std::vector<uint32_t> v;
        for (const auto& u : usage)
            if (u.list == list && u.on == on) v.push_back(u.block);
        return v;
    }

    // The engine's read-back words of a raw page on an 8-bit bus.
    static std::vector<uint16_t> Words(const std::vector<uint8_t>& page) {
        // The data sit in the low byte and the high byte is filled with ones: a page byte 0xF3 is
        // handed over as 0xFFF3.
        std::vector<uint16_t> w(page.size());
        for (size_t i = 0; i < page.size(); ++i) w[i] = static_cast<uint16_t>(0xFF00 | page[i]);
        return w;
    }

    // Runs the engine's table read: four pages (block 2044 + i), `pages[d][i]`
    // the raw page DUT d answers (empty = erased).
    int ReadBack(const std::map<std::pair<uint32_t, int>, std::vector<uint8_t>>& pages, uint8_t* info) {
        // The order follows a power-up: this call first, then query and analysis for each page
        // index in turn, then the collected result. Tests run it more than once on one object, and
        // tables of an earlier run must not show up in a later one.
        mgr->BB_InitialHandleBBMark();
        for (int i = 0; i < mgr->BB_TableGetNumPages(); ++i) {
            int block = 0, page = -1;
            EXPECT_EQ(mgr->BB_TableQueryPage(i, block, page), 1);
            EXPECT_EQ(block, 2044 + i);
            EXPECT_EQ(page, 0);
            std::vector<uint16_t> w[4];
            uint16_t* ptr[4];
            for (uint32_t d = 0; d < 4; ++d) {
                // Pages are keyed by DUT and page index, so {1, 3} is what DUT 1 answers for block
                // 2047. A pair that is not in the map reads as all 0xFF.
                auto it = pages.find({d, i});
                w[d] = Words(it == pages.end() ? std::vector<uint8_t>(kPage, 0xFF) : it->second);
                // The pointers refer to the buffers in w, which have to stay alive until the
                // analysis call below has returned.
                ptr[d] = w[d].data();
            }
            EXPECT_EQ(mgr->BB_TableAnalyzeResult(i, ptr), 1);
        }
        int block = 0, page = 0;
        // Index 4 is one past the last page; the answer 0 tells the engine that there is nothing
        // more to read.
        EXPECT_EQ(mgr->BB_TableQueryPage(4, block, page), 0);
        // Returns 1 when at least one DUT had a main table and 0 when none had.
        return mgr->BB_GetBadBlockInfo(info);
    }

    struct Flag {
        int list;  // -1: a commit
        uint32_t block;
        int on;
    };
    struct Fail {
        uint8_t mask;
        uint32_t addr;
        uint16_t data;
        // Lets the tests compare whole lists of failures with one EXPECT_EQ.
        bool operator==(const Fail&) const = default;
    };
    std::vector<Flag> usage;
    std::vector<Fail> fails;
};

// Copies the page out of the scheme's buffer; p must have kPage readable bytes.
std::vector<uint8_t> Raw(const uint8_t* p) { return std::vector<uint8_t>(p, p + kPage); }

TEST_F(NfcBbt, IdentityAndSlots) {
    skiprig::ExpectIdentity(220, "Generic MPF NFC BBT ECC", "..\\BBMgr_GMPF_NFC_IMX35_BBT");
    skiprig::ExpectIdentity(173, "Generic MPF NFC_IMX_ECC & BBT", "..\\BBMgr_GMPF_NFC_IMX_ECC_BBT");
    for (int id : {220, 173}) {
        BadBlockMgr& m = BuildBbt(id);
        EXPECT_EQ(m.NumBlocksProgGet(), 2048u);
        EXPECT_EQ(m.NumBlocksReadGet(), 2048u);
        EXPECT_EQ(m.BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
        EXPECT_EQ(m.BB_TableGetNumPages(), 4);
        EXPECT_EQ(m.GetNumBlocksPreProg(), 1);
        EXPECT_EQ(m.HasSpecialBBmark(), 1);
        std::vector<uint16_t> marks(m.GetSpecialBBmark(), m.GetSpecialBBmark() + 64);
        std::vector<uint16_t> want(64, SPBM_SKIP);
        // Entry 0 is the default mark column and entry 63 ends the list, which leaves columns 0 to
        // 62 for a mark.
        want[0] = SPBM_LOW_BYTE_ANY;
        want[63] = SPBM_END;
        EXPECT_EQ(marks, want) << id;
    }
    rig.state.settings["Special BB Mark Valid"] = 1;
    rig.state.settings["Bad Block Marker Offset"] = 5;
    // With the valid flag set, the offset setting chooses the mark column, here 5.
    EXPECT_EQ(BuildBbt(220).GetSpecialBBmark()[5], SPBM_LOW_BYTE_ANY);
}

TEST_F(NfcBbt, RefusedSettings) {
    struct Case {
        std::vector<Part> parts;
        std::string message;
    };
    // Each row breaks one rule on a device of 2048 blocks. A Start of kNone counts as unused only
    // together with an End of kNone, so {kNone, 5, 0} is refused. Blocks 0 to 99 hold at most 100,
    // so length 101 fails. Block 99 lies in both partitions of the fifth row. In the last row a
    // used partition follows an unused one, which is reported as an overlap.
    const Case cases[] = {
        {{{0, 2049, 10}}, "Partition End Address exceeds device size."},
        {{{0, 99, 90}, {kNone, 5, 0}}, "Partition Start address exceeds end address."},
        {{{50, 40, 1}}, "Partition Start address exceeds end address."},
        {{{0, 99, 101}}, "Partition length exceeds partition size."},
        {{{0, 99, 90}, {99, 199, 90}}, "Partition overlap."},
        {{{0, 99, 90}, {kNone, kNone, 0}, {200, 299, 10}}, "Partition overlap."},
    };
    for (int id : {220, 173}) {
        for (const Case& c : cases) {
            const auto r = RaisedBy([&] { BuildBbt(id, c.parts); });
            EXPECT_EQ(r.code, 553) << id << " " << c.message;
            EXPECT_EQ(r.message, c.message) << id;
        }
        // Back to a valid layout, so that the erased key is the only thing left to refuse.
        Parts(kLayout);
        rig.state.settings.erase("QMP Partition 3 End");
        EXPECT_EQ(RaisedBy([&] { Build(id); }).message, "Missing parameter: QMP Partition 3 End");
        Parts(kLayout);
        rig.state.settings["Special BB Mark Valid"] = 1;
        // 63 is the entry that ends the mark list, so it is refused although the list has 64
        // entries.
        rig.state.settings["Bad Block Marker Offset"] = 63;
        mgr.reset(nullptr);
        EXPECT_EQ(RaisedBy([&] { Build(id); }).message,
                  "\"Bad Block Marker Offset\" 63 lies outside the special mark list of 64 entries");
        // The settings carry over to the next ID, where this flag would bring the marker refusal
        // into the partition cases.
        rig.state.settings.erase("Special BB Mark Valid");
    }
}

TEST_F(NfcBbt, ProgramListFlags) {
    struct Case {
        int id;
        uint32_t bbt_enabled;  // kNone: not given
        std::vector<uint32_t> set;
    };
    // Only the first Length blocks of a partition are programmed: 0 to 89 and 100 to 1899. The
    // spare blocks behind them stay off.
    const std::vector<uint32_t> ordinary = [] {
        std::vector<uint32_t> v = Blocks(0, 90);
        const auto second = Blocks(100, 1800);
        v.insert(v.end(), second.begin(), second.end());
        return v;
    }();
    auto with = [&](std::vector<uint32_t> tail) {
        std::vector<uint32_t> v = ordinary;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // For ID 220 an absent or zero "BBT Enabled" makes the last partition a table area, counted
    // down from its End: 2047, then 2046. Any other value tried here, 1 or 7, makes it ordinary,
    // counted up from its Start: 2040, 2041. ID 173 counts up as well.
    const Case cases[] = {
        {220, kNone, with({2047, 2046})},  // the table area from its End down
        {220, 0, with({2047, 2046})},
        {220, 1, with({2040, 2041})},      // tables in the image: an ordinary partition
        {220, 7, with({2040, 2041})},
        {173, kNone, with({2040, 2041})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " bbt " << c.bbt_enabled);
        // Erased rather than skipped, because the previous case may have left a value behind.
        if (c.bbt_enabled == kNone) rig.state.settings.erase("BBT Enabled");
        else rig.state.settings["BBT Enabled"] = c.bbt_enabled;
        // The flags are set while the scheme is being built, so the record has to be emptied
        // before that and not after.
        usage.clear();
        BuildBbt(c.id);
        EXPECT_EQ(Set(1, 0), Blocks(0, 2048));
        // The order counts here: 2047 has to be set before 2046 for a table area.
        EXPECT_EQ(Set(1, 1), c.set);
        ASSERT_FALSE(usage.empty());
        EXPECT_EQ(usage.back().list, -1);
        // List 0 stays untouched by the build; the table read-back is what sets flags in it.
        EXPECT_TRUE(Set(0, 0).empty() && Set(0, 1).empty());
    }
}

TEST_F(NfcBbt, MapsWithTheTableArea) {
    struct Case {
        int id;
        std::vector<uint32_t> lists[4];
        std::map<uint32_t, uint32_t> places[4];  // logical -> physical per DUT
        std::vector<std::string> log;            // scheme lines after the report
        std::vector<Fail> fails;
    };
    // For ID 220, DUT 0's bad block 5 shifts logical 5 to 6 and 99 to 100, while logical 100 stays
    // at 100 because the shift starts anew with each partition. DUT 2 has 2045 to 2047 bad, so its
    // tables move down to 2044 and 2043. For ID 173, partition 0 has 100 - 90 = 10 spare blocks
    // and DUT 0 has eleven bad ones, 10 to 20, so logical 89 lands on 100, outside the partition,
    // and the socket fails.
    const Case cases[] = {
        {220,
         {{5, 150}, {2047}, {2045, 2046, 2047}, {2030, 2047}},
         {{{4, 4}, {5, 6}, {99, 100}, {100, 100}, {149, 149}, {150, 151}, {2040, 2040}, {2047, 2047}},
          {{2046, 2045}, {2047, 2046}, {2040, 2040}},
          {{2044, 2044}, {2046, 2043}, {2047, 2044}},
          {{2047, 2046}, {2046, 2045}, {2029, 2029}}},
         {"Mapped socket: 3  BB/PP-table blocks to: 2046 ", "Mapped socket: 2  BB/PP-table blocks to: 2044 ",
          "Mapped socket: 1  BB/PP-table blocks to: 2046 "},
         {}},
        // Ten bad blocks in a partition with nine spare blocks; bad blocks above
        // a table area that ends below the device end are passed over.
        {173,
         {Blocks(10, 11), {}, {}, {2044, 2047}},
         {{{0, 0}, {9, 9}, {10, 21}, {89, 100}, {90, 101}, {2047, 2044}}, {{2047, 2044}}, {}, {{2047, 2043}, {2043, 2043}, {2044, 2045}}},
         {"Not enough blocks in partition 0 on DUT4 \n", "Mapped socket: 4  BB/PP-table blocks to: 2044 ",
          "Mapped socket: 3  BB/PP-table blocks to: 2044 ", "Mapped socket: 2  BB/PP-table blocks to: 2044 ",
          "Mapped socket: 1  BB/PP-table blocks to: 2043 "},
         {{0x1, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        fails.clear();
        // A socket failed by the previous case was taken out of the active mask, so all four are
        // switched on again.
        SetActive(0xF);
        auto parts = kLayout;
        // The area now ends at 2044. Logical 2047 is still the table block, but it lands on the
        // highest good block at or below 2044, which is why every socket logs a move.
        if (c.id == 173) parts[2] = {2040, 2044, 2};
        BuildBbt(c.id, parts);
        // False means that at least one socket is still active, even when DUT 0 has failed.
        EXPECT_FALSE(PowerUp(c.lists));
        std::vector<std::string> scheme_lines;
        // ID 220 also prints its partition report into the log; only the mapping lines are
        // compared here.
        for (const auto& l : rig.state.evtlog)
            if (l.rfind("Mapped", 0) == 0 || l.rfind("Not enough", 0) == 0) scheme_lines.push_back(l);
        EXPECT_EQ(scheme_lines, c.log);
        EXPECT_EQ(fails, c.fails);
        // The map is checked for a failed DUT too, since its entries are filled in all the same.
        for (uint32_t d = 0; d < 4; ++d)
            for (auto [l, p] : c.places[d]) EXPECT_EQ(Map(l)[d], p) << "DUT " << d << " logical " << l;
    }
}

TEST_F(NfcBbt, TableAreaOfOneBlockAndTheSocketReports) {
    // Main table and mirror need two blocks, and this area has one. Every socket therefore fails
    // without a single bad block in the area, which explains the count (0) in the messages.
    BuildBbt(220, {{0, 99, 90}, {2047, 2047, 1}});
    EXPECT_TRUE(PowerUp({{3}, {}, {}, {}}));  // every socket failed
    EXPECT_EQ(fails, (std::vector<Fail>{{0x1, 0, 0x4444}, {0x2, 0, 0x4444}, {0x4, 0, 0x4444}, {0x8, 0, 0x4444}}));
    const std::vector<std::string> want = {
        "Too many bad (0) blocks in partition 1 on DUT4", "Too many bad (0) blocks in partition 1 on DUT3",
        "Too many bad (0) blocks in partition 1 on DUT2", "Too many bad (0) blocks in partition 1 on DUT1"};
    EXPECT_EQ(std::vector<std::string>(rig.state.evtlog.begin(), rig.state.evtlog.begin() + 4), want);
    // The mapping goes on: only DUT 0 changed.
    EXPECT_EQ(Map(3)[0], 4u);

    // The prints: the partition tables of the active sockets and the mapped
    // bad blocks of every socket.
    BuildBbt(220);
    // All sockets dropped out above, so two are switched on again. The report runs from DUT 1
    // (socket 3) to DUT 0 (socket 4), which puts the move 7 to 8 ahead of 5 to 6.
    SetActive(0x3);
    EXPECT_FALSE(PowerUp({{5}, {7}, {}, {}}));
    const std::vector<std::string> print = {
        "Skt P StartB EndB Size BB",
        "  3 0    0   99   90    1",
        "  3 1  100 1999 1800    0",
        "  3 2 2040 2047    2    0",
        "SKT:3, Blocks mapped 7 --> 8",
        "Skt P StartB EndB Size BB",
        "  4 0    0   99   90    1",
        "  4 1  100 1999 1800    0",
        "  4 2 2040 2047    2    0",
        "SKT:4, Blocks mapped 5 --> 6",
    };
    EXPECT_EQ(rig.state.evtlog, print);
    // IMX_ECC_BBT prints only with a debug level.
    BuildBbt(173);
    EXPECT_FALSE(PowerUp({{5}, {}, {}, {}}));
    EXPECT_TRUE(rig.state.evtlog.empty());
}

TEST_F(NfcBbt, Imx35TablePages) {
    BuildBbt(220);
    SetActive(0x7);
    // The power-up fills the block map that the calls below depend on: DUT 2's bad block 2047
    // sends its main table to 2046.
    ASSERT_FALSE(PowerUp({{}, {1, 5, 1000}, {2047}, {}}));
    uint32_t phys[4] = {};
    rig.state.evtlog.clear();
    // The return value is the logical block, the same for all sockets; phys receives the place on
    // each DUT.
    EXPECT_EQ(mgr->GetPreProgBlock(0, phys), 2047u);
    EXPECT_EQ(phys[2], 2046u);
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"PreProgram (BB-table) Block # 2047 "});

    // Both clean tables have the same sector data, all 0xFF, and differ only in the signature.
    // Their parities differ as well, so the code covers the signature bytes and not just the
    // sector.
    const uint8_t main_parity[9] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
    const uint8_t mirror_parity[9] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};
    for (uint32_t blk : {2047u, 2046u}) {
        SCOPED_TRACE(blk);
        const auto d = Page(blk, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        EXPECT_TRUE(IsImagePage(d.ptr[3], 0));  // inactive DUT: the image's page
        // DUT 0 has no bad block: the template as sector 0's spare, sector 1 erased.
        std::vector<uint8_t> clean(kPage, 0xFF);
        // The spare of sector 0 starts at byte 512: seven bytes of signature and fill, then nine
        // parity bytes from 519 to 527.
        std::memcpy(clean.data() + 512, blk == 2047 ? "Bbt0\x01\xFF\xFF" : "1tbB\x01\xFF\xFF", 7);
        std::memcpy(clean.data() + 519, blk == 2047 ? main_parity : mirror_parity, 9);
        EXPECT_EQ(Raw(d.ptr[0]), clean);
        // DUT 1: its pairs cleared, the parity recomputed.
        std::vector<uint8_t> want = clean;
        // Each block has two bits, lowest first, four blocks to a byte, and both are cleared for a
        // bad block. Block 1 is bits 2 and 3 of byte 0, giving 0xF3; block 5 is the same pair in
        // byte 1; block 1000 is bits 0 and 1 of byte 250, giving 0xFC.
        want[0] = 0xF3;
        want[1] = 0xF3;
        want[250] = 0xFC;
        calc_ecc(want.data(), want.data() + 512);
        EXPECT_EQ(Raw(d.ptr[1]), want);
        // Guards the comparison above: the marks must really have changed the parity.
        EXPECT_NE(want[519], clean[519]);
        // Block 2047 is the top pair of byte 511, so 2048 blocks fill the 512-byte sector exactly.
        EXPECT_EQ(d.ptr[2][511], 0x3F);
    }
    // Only page 0 of the two table blocks is generated; their other pages and the neighbouring
    // block come from the image.
    EXPECT_TRUE(IsImagePage(Page(2047, 1).ptr[0], 1));
    EXPECT_TRUE(IsImagePage(Page(2045, 0).ptr[0], 0));

    // "BBT Enabled": the image carries the tables.
    rig.state.settings["BBT Enabled"] = 1;
    // The setting takes effect only when the scheme is built again. After that, DUT 1 gets the
    // image's page in common mode although it has a bad block.
    BuildBbt(220);
    ASSERT_FALSE(PowerUp({{}, {0}, {}, {}}));
    const auto d = Page(2047, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(IsImagePage(d.ptr[1], 0));
}

TEST_F(NfcBbt, ImxEccTablePage) {
    BuildBbt(173);
    ASSERT_FALSE(PowerUp({{}, {1, 5, 2043}, {}, {}}));
    // An image page without the signature stops the job.
    const auto r = RaisedBy([&] { Page(2047, 0); });
    EXPECT_EQ(r.code, 552);
    EXPECT_EQ(r.message, "Bbt0 Signature not found in image.bin");
    EXPECT_EQ(rig.state.evtlog.back(), "BB-TABLE not found in image.bin - 0");

    // With it: bytes 0..511 the table, "Bbt0" 01 FF and the Hamming code at 512,
    // the rest of the image page kept.
    Window(2047);
    // The signature belongs at byte 0 of the image page, where the scheme looks for it; in the
    // finished page that place is taken by the table and the signature stands at 512.
    std::memcpy(window_data.data(), "Bbt0\x01\xFF", 6);
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_COMMON;
    uint8_t* data[4] = {};
    mgr->PageDataGet(2047, 0, mode, data, window);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
    std::vector<uint8_t> image(window_data.begin(), window_data.begin() + kPage);
    for (uint32_t d = 0; d < 4; ++d) {
        std::vector<uint8_t> want = image;
        std::memset(want.data(), 0xFF, 512);
        if (d == 1) {
            want[0] = 0xF3;
            want[1] = 0xF3;
            // Block 2043 is 510 * 4 + 3, so it clears the top pair of byte 510.
            want[510] = 0x3F;
        }
        std::memcpy(want.data() + 512, "Bbt0\x01\xFF", 6);
        // The code is computed over the finished table, so the marks have to be in place first.
        // Its three bytes follow the signature, lowest first, at 518 to 520.
        const uint32_t ecc = make_ecc_512byte(want.data());
        want[518] = static_cast<uint8_t>(ecc);
        want[519] = static_cast<uint8_t>(ecc >> 8);
        want[520] = static_cast<uint8_t>(ecc >> 16);
        want[521] = 0xAA;
        want[522] = 0x01;
        EXPECT_EQ(Raw(data[d]), want) << d;
    }
    // A table without marks is 512 bytes of 0xFF, whose code is three 0xFF bytes. This checks the
    // layout against fixed bytes, without relying on make_ecc_512byte.
    EXPECT_EQ(0, std::memcmp(data[0] + 512, "Bbt0\x01\xFF\xFF\xFF\xFF\xAA\x01", 11));
    EXPECT_EQ(image, std::vector<uint8_t>(window_data.begin(), window_data.begin() + kPage));  // window untouched
}

TEST_F(NfcBbt, ReadBackOfEarlierTables) {
    // Table pages as IMX35_BBT writes them, read back on a fresh power-up.
    auto table = [](TwoBitBBTPage::Copy copy, std::vector<uint32_t> bad) {
        std::vector<uint8_t> p(kPage);
        TwoBitBBTPage::Build(p.data(), kPage, copy, 1, bad.data(), static_cast<uint32_t>(bad.size()));
        TwoBitBBTPage::CodeSectorsRs(p.data(), kPage, 2);
        return p;
    };
    BuildBbt(220);
    // The filler 0xEE is neither 0 nor a mask of four sockets, so an entry that was not written
    // would show up in the comparison.
    std::vector<uint8_t> info(2048, 0xEE);
    // A gang of new chips: nothing found.
    EXPECT_EQ(ReadBack({}, info.data()), 0);
    // With no table found, a null buffer is accepted and the answer is again 0.
    EXPECT_EQ(mgr->BB_GetBadBlockInfo(nullptr), 0);

    // Index i is block 2044 + i. DUT 0 contributes only block 7, since its mirror is ignored and
    // 2047 holds the table itself. DUT 1 contributes 3 and 1500 from block 2045 and 4 from block
    // 2047. DUT 2 has just a mirror and DUT 3 nothing, so both count as having no table.
    const std::map<std::pair<uint32_t, int>, std::vector<uint8_t>> pages = {
        {{0, 3}, table(TwoBitBBTPage::Copy::Main, {7, 2047})},   // its own block marked: not listed
        {{0, 2}, table(TwoBitBBTPage::Copy::Mirror, {9})},      // a mirror counts as no table
        {{1, 1}, table(TwoBitBBTPage::Copy::Main, {3, 1500})},  // found only at index 1
        {{1, 3}, table(TwoBitBBTPage::Copy::Main, {4})},        // tables found OR together
        {{2, 2}, table(TwoBitBBTPage::Copy::Mirror, {8})},
    };
    rig.state.evtlog.clear();
    // Building has already set flags in list 1, which would hide the ones the read-back sets.
    usage.clear();
    ASSERT_EQ(ReadBack(pages, info.data()), 1);
    std::vector<uint8_t> want(2048, 0);
    // Each entry is a mask of the DUTs on which that block is bad: 0x1 for DUT 0, 0x2 for DUT 1.
    want[7] = 0x1;
    want[3] = want[1500] = want[4] = 0x2;
    EXPECT_EQ(info, want);
    // DUTs 2 and 3 hold no table next to sockets that do.
    EXPECT_EQ(fails, (std::vector<Fail>{{0x4, 0x4242, 1}, {0x8, 0x4242, 1}}));
    auto has = [&](const std::string& l) {
        return std::find(rig.state.evtlog.begin(), rig.state.evtlog.end(), l) != rig.state.evtlog.end();
    };
    EXPECT_TRUE(has("Fresh and Reprogram devices are mixed 3"));
    EXPECT_TRUE(has("BBmark found: s:4 b:2047 i:3, Enabling Erase & Program for BBTABLE block."));
    EXPECT_TRUE(has("BB-Signature found in device: 3  block: 2045  index: 1"));
    // One flag in each list, from DUT 0 alone: its table marks the block it stands in. DUT 1 also
    // has a table in 2047 but does not mark that block.
    EXPECT_EQ(Set(0, 1), std::vector<uint32_t>{2047});
    EXPECT_EQ(Set(1, 1), std::vector<uint32_t>{2047});

    // The next power-up with new chips starts from nothing again.
    SetActive(0xF);
    fails.clear();
    EXPECT_EQ(ReadBack({{{2, 0}, table(TwoBitBBTPage::Copy::Main, {11})}}, info.data()), 1);
    EXPECT_EQ(fails, (std::vector<Fail>{{0x1, 0x4242, 1}, {0x2, 0x4242, 1}, {0x8, 0x4242, 1}}));
    // Only DUT 2 holds a table now, at index 0, and its bit is 0x4. Block 7 from the earlier run
    // must be gone.
    EXPECT_EQ(info[11], 0x4);
    EXPECT_EQ(info[7], 0);
}

TEST_F(NfcBbt, ImxEccReadBackAndItsOwnBlock) {
    // IMX_ECC_BBT's page: table from byte 0, signature at byte 512.
    std::vector<uint8_t> p(kPage, 0xFF);
    std::memcpy(p.data() + 512, "Bbt0\x01\xFF", 6);
    // The page will be found in block 2046, so that mark is the table's own block and is dropped,
    // while 6 and 2047 are reported as bad.
    const uint32_t bad[] = {6, 2046, 2047};
    TwoBitBBTPage::MarkBad(p.data(), 512, TwoBitBBTPage::Placement::Linear, bad, 3);
    struct Case {
        uint32_t debug;
        int on;  // -1: the host lists are left alone
        const char* line;
    };
    // For ID 173 the debug setting decides what happens to the table block: 0 leaves the host's
    // flags alone, 1 switches the block off and 2 switches it on.
    const Case cases[] = {
        {0, -1, nullptr},
        {1, 0, "BBmark found: s:4 b:2046 i:2, Disabling Erase & Program for BBTABLE block."},
        {2, 1, "BBmark found: s:4 b:2046 i:2, Enabling Erase & Program for BBTABLE block."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.debug);
        // Set ahead of the build, so the new scheme object starts with this level.
        rig.state.settings["Debug Messages in Eventlog"] = c.debug;
        BuildBbt(173);
        usage.clear();
        rig.state.evtlog.clear();
        std::vector<uint8_t> info(2048, 0);
        ASSERT_EQ(ReadBack({{{0, 2}, p}, {{1, 2}, p}, {{2, 2}, p}, {{3, 2}, p}}, info.data()), 1);
        EXPECT_EQ(info[6], 0xF);
        EXPECT_EQ(info[2047], 0xF);
        EXPECT_EQ(info[2046], 0);
        if (c.on < 0) {
            EXPECT_TRUE(Set(0, 0).empty() && Set(0, 1).empty());
        } else {
            // The flag goes to block 2047, although the log line names 2046, where the table was
            // found. Each of the four sockets sets it once, hence four equal entries.
            EXPECT_EQ(Set(0, c.on), std::vector<uint32_t>(4, 2047));
            EXPECT_EQ(std::count(rig.state.evtlog.begin(), rig.state.evtlog.end(), std::string(c.line)), 1);
        }
        // All four sockets have a table, so none is failed for being mixed with new chips.
        EXPECT_TRUE(fails.empty());
    }
}

}  // namespace
