// Skip MPF BTSS (ID 237): the CRC, the generated list and status pages with
// their BCH spare codes, the pages handed out for block 0, the program list
// and the setting, geometry and work-space errors.
#include <cstring>
#include <string>
#include <vector>

#include "partition_qmp_rig.h"
#include "schemes/partition/BBMgr_Skip_MPF_BTSS.h"
#include "schemes/partition/Bch8192Encoder.h"

using qmprig::kNone;
using qmprig::Part;
using skiprig::RaisedBy;

namespace {

// One page with its spare: 2048 data bytes plus 64 spare bytes. The generated pages lie in the
// work space at multiples of this size.
constexpr uint32_t kF = 2112;
const std::vector<uint8_t> kErasedParity = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65,
                                            0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};

class Btss : public qmprig::QmpTest {
protected:
    Btss() {
        using ::testing::_;
        using ::testing::Invoke;
        // Records every usage flag in call order, so a test can compare the whole sequence and not
        // just the final state.
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault(Invoke([this](int list, uint32_t b, int on) {
            EXPECT_EQ(list, 1);
            flags.emplace_back(b, on);
        }));
        // The buffer and its size are read when the manager asks for them, so a test can resize
        // the work space any time before the build.
        ON_CALL(rig.host, ScratchBufferGet(_)).WillByDefault(Invoke([this](void** p) {
            *p = workspace.data();
            return static_cast<uint32_t>(workspace.size());
        }));
    }
    void Settings(const std::vector<Part>& parts) {
        Parts(parts);
        // All 16 partitions get an attribute, used or not, and each a different one, so a value
        // stored under the wrong index is noticed.
        for (uint32_t n = 1; n <= 16; ++n) rig.state.settings["QMP Partition " + std::to_string(n) + " Attribute"] = n;
    }
    BadBlockMgr& Small() { return Build(237, rig.Params(64, 64, 16)); }
    // Usable only after a build of ID 237, since the result of the cast is dereferenced unchecked.
    BBMgr_MPF_BTTS& B() { return *dynamic_cast<BBMgr_MPF_BTTS*>(mgr.get()); }
    std::vector<uint8_t> Bytes(const uint8_t* p, size_t from, size_t n) { return {p + from, p + from + n}; }

    // 100 bytes more than the minimum, filled with 0x5A, so that a test can see whether the
    // surplus is filled as well.
    std::vector<uint8_t> workspace = std::vector<uint8_t>(BBMgr_MPF_BTTS::kWorkspaceMin + 100, 0x5A);
    std::vector<std::pair<uint32_t, int>> flags;
};

}  // namespace

TEST(BtssCrc, CheckValues) {
    EXPECT_EQ(BBMgr_MPF_BTTS::Crc16Btss(reinterpret_cast<const uint8_t*>("abc"), 3), 0x6B11);
    EXPECT_EQ(BBMgr_MPF_BTTS::Crc16Btss(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x2771);
}

TEST_F(Btss, IdentityAndNoSpecialMark) {
    skiprig::ExpectIdentity(237, "Skip MPF BTSS", "..\\BBMgr_Skip_MPF_BTSS");
    Settings({{0, 19, 15}});
    Small();
    EXPECT_EQ(mgr->HasSpecialBBmark(), 0);
    EXPECT_EQ(B().m_part_attribute[0], 1u);
    EXPECT_EQ(B().m_part_attribute[15], 16u);
}

TEST_F(Btss, ProgramListHoldsBlockZeroAndTheData) {
    Settings({{0, 19, 15}, {kNone, 5, 5}, {30, 49, 10}});  // unused partitions are not set
    Small();
    // The expected order is part of the check: all 64 blocks are cleared, block 0 is set, then the
    // data blocks of each used partition. Block 0 is set twice because partition 1 starts there,
    // and only the length counts, so blocks 15 to 19 stay clear.
    std::vector<std::pair<uint32_t, int>> want;
    for (uint32_t b = 0; b < 64; ++b) want.emplace_back(b, 0);
    want.emplace_back(0, 1);
    for (uint32_t b = 0; b < 15; ++b) want.emplace_back(b, 1);
    for (uint32_t b = 30; b < 40; ++b) want.emplace_back(b, 1);
    EXPECT_EQ(flags, want);
    EXPECT_EQ(std::count(usage.begin(), usage.end(), qmprig::kCommit), 1);
}

TEST_F(Btss, ListAndStatusPages) {
    Settings({{0, 19, 15}});
    Small();
    EXPECT_FALSE(PowerUp({{}, {7, 300}, {}, {}}));
    // A socket with no listed bad block.
    const uint8_t* lp = B().ListPage(0);
    EXPECT_EQ(lp, workspace.data());
    // Four fixed bytes, a count of zero, and directly behind it the CRC, low byte first. The CRC
    // moves with the number of entries, so the bytes after it are still 0xFF.
    EXPECT_EQ(Bytes(lp, 0, 10), (std::vector<uint8_t>{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7, 0xFF, 0xFF}));
    const uint8_t* sp = B().StatusPage(0);
    EXPECT_EQ(sp, workspace.data() + kF);
    EXPECT_EQ(Bytes(sp, 0, 18), (std::vector<uint8_t>{'S', 'T', 'A', 'T', 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    // Reads one byte more on each side to pin the zero field to exactly bytes 1266 to 1269.
    EXPECT_EQ(Bytes(sp, 1265, 6), (std::vector<uint8_t>{0xFF, 0, 0, 0, 0, 0xFF}));
    EXPECT_EQ(Bytes(sp, 2020, 2), (std::vector<uint8_t>{0xB8, 0x1F}));
    // Bad blocks 7 and 300 on DUT 1: count and the low 16 bits of each, then the CRC.
    const uint8_t* lp1 = B().ListPage(1);
    // Each socket owns two consecutive pages, list then status, so DUT 1 starts at page 2 of the
    // work space.
    EXPECT_EQ(lp1, workspace.data() + 2 * kF);
    // Count and entries are stored high byte first, 300 being 0x012C. Block 300 is listed although
    // the device has only 64 blocks.
    EXPECT_EQ(Bytes(lp1, 4, 6), (std::vector<uint8_t>{0x00, 0x02, 0x00, 0x07, 0x01, 0x2C}));
    const uint16_t crc = BBMgr_MPF_BTTS::Crc16Btss(lp1, 10);
    EXPECT_EQ(Bytes(lp1, 10, 3), (std::vector<uint8_t>{static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), 0xFF}));
    EXPECT_EQ(Bytes(B().StatusPage(1), 4, 2), (std::vector<uint8_t>{0x00, 0x02}));

    // Spare: the BCH parity of each sector at 4 + 14k, everything else 0xFF.
    for (const uint8_t* page : {lp, sp, lp1}) {
        const uint8_t* spare = page + 2048;
        // The 13 parity bytes sit at a stride of 14, which leaves one 0xFF byte behind each group:
        // 17, 31, 45 and 59.
        for (uint32_t k = 0; k < 4; ++k) {
            uint8_t parity[13];
            bch8192::BchRemainder(page + 512 * k, 512, parity);
            EXPECT_EQ(Bytes(spare, 4 + 14 * k, 13), Bytes(parity, 0, 13)) << k;
        }
        for (uint32_t i : {0u, 1u, 2u, 3u, 17u, 31u, 45u, 59u, 63u}) EXPECT_EQ(spare[i], 0xFF) << i;
    }
    // Erased sectors carry the erased parity.
    for (uint32_t k = 1; k < 4; ++k) EXPECT_EQ(Bytes(lp + 2048, 4 + 14 * k, 13), kErasedParity) << k;
    EXPECT_EQ(workspace.back(), 0xFF) << "the whole reported work space is filled";
}

TEST_F(Btss, BlockZeroPagesPerSocket) {
    Settings({{0, 19, 15}});
    Small();
    EXPECT_FALSE(PowerUp({{}, {3}, {}, {}}));
    for (uint32_t pg = 0; pg < 4; ++pg) {
        SCOPED_TRACE(pg);
        const PageData pd = Page(0, pg);
        EXPECT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
        // Pages 0 to 2 are three copies of the socket's list page and page 3 is its status page;
        // from page 4 on the image is served again.
        for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(pd.ptr[d], pg < 3 ? B().ListPage(d) : B().StatusPage(d)) << d;
    }
    const PageData p4 = Page(0, 4);
    EXPECT_EQ(p4.mode, BadBlockMgr::DATA_MODE_COMMON);
    EXPECT_TRUE(IsImagePage(p4.ptr[0], 4));
    EXPECT_TRUE(IsImagePage(Page(1, 0).ptr[0], 0));
    // The QMP walk places the data.
    EXPECT_EQ(Map(3), (std::array<uint32_t, 4>{3, 4, 3, 3}));
}

TEST_F(Btss, PagesAreBuiltEvenWhenNoSocketIsLeft) {
    Settings({{0, 19, 15}});
    Small();
    rig.state.socket_fail_answer = 0;
    // Block 0 is bad everywhere, so every socket fails and the call returns true. The list pages
    // must exist all the same, here with one entry for block 0.
    EXPECT_TRUE(PowerUp({{0}, {0}, {0}, {0}}));
    EXPECT_EQ(Bytes(B().ListPage(3), 4, 4), (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x00}));
}

TEST_F(Btss, ShortPartitionFailsTheSocket) {
    // 18 data blocks in 20 leave two spares. Three bad blocks push the last one from 17 to 20,
    // past the partition end at 19.
    Settings({{0, 19, 18}});
    Small();
    bbrig::BBMgrRig::ReportLists(*mgr.get(), {{}, {}, {}, {4, 5, 6}});
    // Emptied after the lists are reported, so the comparison covers only what the notification
    // itself logs.
    rig.state.evtlog.clear();
    EXPECT_FALSE(mgr->BadBlocksReadNotify());
    EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{"Not enough blocks in partition 0 on DUT1 \n"});
    EXPECT_EQ(rig.state.failed_masks, std::vector<uint8_t>{0x8});
}

TEST_F(Btss, Errors) {
    struct Case {
        const char* name;
        std::vector<Part> parts;
        const char* removed;
        uint32_t workspace_bytes;
        int code;
        const char* message;
    };
    // 16896 bytes are four sockets times two pages of 2112, and 16895 must fail. In the data case
    // the end block 63 is valid, but 20 + 45 = 65 exceeds the 64 blocks.
    const Case cases[] = {
        {"attribute missing", {{0, 19, 15}}, "QMP Partition 1 Attribute", 16896, 553,
         "Missing parameter: QMP Partition 1 Attribute"},
        {"end past the device", {{0, 65, 15}}, nullptr, 16896, 553, "Partition End Address exceeds device size."},
        {"start negative", {{0x80000000u, 20, 5}}, nullptr, 16896, 553, "Partition Start Address is invalid value."},
        {"data one past the device", {{0, 19, 15}, {20, 63, 45}}, nullptr, 16896, 553,
         "Partition Length is invalid value."},
        {"work space one byte short", {{0, 19, 15}}, nullptr, 16895, 545,
         "Work Space not large enough, check Database !!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings.clear();
        Settings(c.parts);
        // Has to follow Settings, which writes all attributes and would put the removed one back.
        if (c.removed) rig.state.settings.erase(c.removed);
        workspace.assign(c.workspace_bytes, 0);
        const skiprig::Raised r = RaisedBy([&] { Small(); });
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.message, c.message);
    }
    // Data ending exactly at the device end is accepted.
    rig.state.settings.clear();
    // The second partition ends at 20 + 44 = 64, exactly the device size.
    Settings({{0, 19, 15}, {20, 63, 44}});
    workspace.assign(16896, 0);
    Small();
}

TEST_F(Btss, OtherPageGeometryIsRefused) {
    Settings({{0, 19, 15}});
    BadBlockMgr::BB_SCHEME_PARAMS p = rig.Params(64, 64, 16);
    p.page_words = 512;
    p.spare_words = 16;
    const skiprig::Raised r = RaisedBy([&] { Build(237, p); });
    EXPECT_EQ(r.code, 553);
    EXPECT_EQ(r.message, "The BTSS pages need 2048 data and 64 spare bytes per page; this device has 512 and 16");
}
