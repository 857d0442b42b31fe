// IDs 152 and 240 (ICERA header copies): the checksum and the two sector
// codes against values worked out by hand, the sector layout, the settings
// and their refusals, the budgets per area, translation, the header and
// bitmap pages per DUT, the table read-back and the buffers the host may
// refuse.
#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BBBch.h"
#include "BBByteOrder.h"
#include "icera_pages.h"
#include "scheme_variant_rig.h"
#include "schemes/relocation/IceraCodes.h"
#include "schemes/relocation/IceraHeaderCopies.h"

using namespace skip2test;
using namespace icerapages;
using ::testing::_;

namespace {

// Most cases below run under both IDs, one after the other on the same fixture. Whatever one pass
// leaves in the rig has to be reset or overwritten before the next, which is why settings, logs
// and failed masks are set again inside the loops.
constexpr int kIds[] = {152, 240};

// ---- pure codes -------------------------------------------------------------------------

TEST(IceraCodes, ChecksumI4) {
    // The sum is taken over groups of four bytes. In a group, byte 1 is the highest, byte 0 the
    // middle and byte 2 the lowest, so 01 02 03 04 reads as 0x020103. The total is folded by ORing
    // its upper half into the lower 16 bits, 0x0103 | 0x02 = 0x0103, and the result is inverted to
    // 0xFFFFFEFC.
    struct Case {
        const char* name;
        Bytes head;  // then zeros up to 56 bytes
        uint32_t want;
    };
    const Case cases[] = {
        {"zeros", {}, 0xFFFFFFFFu},
        {"01 02 03 04", {1, 2, 3, 4}, 0xFFFFFEFCu},
        {"fourth byte takes no part", {0, 0, 0, 0xFF}, 0xFFFFFFFFu},
        // 2 x 0xFFFFFF = 0x1FFFFFE: folded with OR 0xFFFE | 0x1FF = 0xFFFF
        // (an end-around add would give 0x01FE).
        {"OR fold", {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0}, 0xFFFF0000u},
        {"byte order in the group", {0x10, 0x20, 0x30, 0}, 0xFFFFEFCFu},  // 0x201030 folded: 0x1030
    };
    for (const Case& c : cases) {
        Bytes p(56, 0);
        std::copy(c.head.begin(), c.head.end(), p.begin());
        // The padding zeros add nothing to the sum, so the result depends on the head bytes alone.
        EXPECT_EQ(CalculateChecksumI4(p.data(), 56), c.want) << c.name;
    }
    // FC FE FF FF as stored.
    Bytes p(56, 0);
    p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 4;
    uint8_t stored[4];
    // The value is 0xFFFFFEFC, and the header stores it low byte first.
    PutLE32(stored, CalculateChecksumI4(p.data(), 56));
    EXPECT_EQ(Bytes(stored, stored + 4), (Bytes{0xFC, 0xFE, 0xFF, 0xFF}));
    // Only whole groups count.
    Bytes q = {0, 0, 0, 0, 9, 9, 9};
    // With a length of 7 the three nines belong to an unfinished second group. Had they been
    // summed, the result would not be the all-ones value of an empty sum.
    EXPECT_EQ(CalculateChecksumI4(q.data(), 7), 0xFFFFFFFFu);
}

// The code is the XOR of one contribution per set bit, so it is linear. A full 0xFF byte
// contributes column pattern 5 and no offset, since its eight equal offsets cancel. An even number
// of such bytes, 528 here, therefore gives 0.
TEST(IceraCodes, SectorEcc16) {
    Bytes s(528, 0);
    EXPECT_EQ(mphalnand_ECCCalculate(s.data(), 528), 0u);
    EXPECT_EQ(mphalnand_ECCCalculate(Bytes(528, 0xFF).data(), 528), 0u);
    s[5] = 0x01;
    // Byte 5, bit 0: offset 5 in the upper bits gives 0x50, column pattern 0xD in the low four
    // gives 0x5D. Bit 7 has pattern 0x3 and gives 0x53.
    EXPECT_EQ(mphalnand_ECCCalculate(s.data(), 528), 0x5Du);
    s[5] = 0x80;
    EXPECT_EQ(mphalnand_ECCCalculate(s.data(), 528), 0x53u);
    // A single bit k of byte j: the column pattern of k and the offset j.
    const uint32_t column[8] = {0xD, 0x7, 0xC, 0xA, 0x6, 0x9, 0x5, 0x3};
    // The offsets take in both ends of the sector and 300, which needs more than eight bits. The
    // largest, 527, is 0x20F and lands in the code as 0x20F0, so the result stays within 16 bits.
    for (uint32_t j : {0u, 5u, 300u, 527u})
        for (uint32_t k = 0; k < 8; ++k) {
            Bytes one(528, 0);
            one[j] = static_cast<uint8_t>(1u << k);
            EXPECT_EQ(mphalnand_ECCCalculate(one.data(), 528), column[k] | j << 4) << j << " " << k;
            // Over a sector of 0xFF the same flip gives the same code.
            Bytes ff(528, 0xFF);
            // Clearing a bit in a sector of ones changes the same contribution as setting it in a
            // sector of zeros. Both base sectors have code 0, so the expected values agree.
            ff[j] = static_cast<uint8_t>(0xFF ^ (1u << k));
            EXPECT_EQ(mphalnand_ECCCalculate(ff.data(), 528), column[k] | j << 4) << j << " " << k;
        }
    // Two flipped bits: the XOR of their codes.
    s.assign(528, 0);
    s[3] = 0x01, s[9] = 0x02;
    // Columns give 0xD ^ 0x7 = 0xA and offsets give 3 ^ 9 = 0xA, so the expected code is 0xAA.
    EXPECT_EQ(mphalnand_ECCCalculate(s.data(), 528), (0xDu ^ 0x7u) | (3u ^ 9u) << 4);
}

TEST(IceraCodes, ParityOfLittleEndianWords) {
    // One byte at most differs from the fill. The length is part of the case because the parity
    // depends on it: 528 and 520 bytes of 0xFF give different codes. Unlike the 16-bit code, a
    // sector of ones does not give zero here.
    struct Case {
        const char* name;
        uint32_t bytes;
        uint8_t fill;
        int at;  // -1: none
        uint8_t value;
        Bytes want;  // the 8 bytes as stored
    };
    const Case cases[] = {
        {"zeros", 528, 0x00, -1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"0xFF", 528, 0xFF, -1, 0, {0xF8, 0x1F, 0x48, 0x9E, 0xF8, 0x77, 0x0C, 0x00}},
        {"last bit", 528, 0x00, 527, 0x80, {0x00, 0x00, 0x86, 0x8D, 0x79, 0x74, 0x09, 0x00}},
        {"first bit", 528, 0x00, 0, 0x01, {0x08, 0x20, 0xD4, 0xB9, 0xFA, 0x70, 0x06, 0x00}},
        {"520 bytes of 0xFF", 520, 0xFF, -1, 0, {0xB5, 0x1F, 0x3D, 0x12, 0x0A, 0x4C, 0x05, 0x00}},
    };
    for (const Case& c : cases) {
        Bytes s(c.bytes, c.fill);
        // The negative index has to be ruled out before the cast, which would turn -1 into a huge
        // offset.
        if (c.at >= 0) s[static_cast<size_t>(c.at)] = c.value;
        std::vector<uint32_t> words(c.bytes / 4);
        // The function takes 32-bit words but a length in bytes. Words are read low byte first
        // whatever the host's byte order, so byte 527 with value 0x80 becomes bit 31 of word 131,
        // the last bit of the sector.
        for (size_t w = 0; w < words.size(); ++w) words[w] = GetLE32(s.data() + 4 * w);
        // Both words start with a non-zero pattern, so a result word that is only ORed into, or
        // not written at all, shows up even in the case of zeros.
        uint32_t out[2] = {0xDEADBEEF, 0xDEADBEEF};
        CalculateParity(words.data(), static_cast<int>(c.bytes), out);
        // The parity is 52 bits long: 32 in the first word and 20 in the second. The upper 12 bits
        // must be zero, as the second word is stored whole in the spare.
        EXPECT_EQ(out[1] >> 20, 0u) << c.name;
        uint8_t got[8];
        PutLE32(got, out[0]);
        PutLE32(got + 4, out[1]);
        EXPECT_EQ(Bytes(got, got + 8), c.want) << c.name;
    }
}

// ---- scheme fixture ---------------------------------------------------------------------

class IceraTest : public SchemeTest {
protected:
    // Collects the blocks the scheme takes off list 1 while it is being built. Calls for another
    // list, or with a non-zero flag, leave the set unchanged. The default action must be in place
    // before the first Build, because that is when the calls arrive.
    IceraTest() {
        ON_CALL(rig.host, BlockUsageFlagSet(_, _, _)).WillByDefault([this](int list, uint32_t b, int on) {
            if (list == 1 && on == 0) cleared.insert(b);
        });
    }
    // The cast is unchecked: call this only after Build with ID 152 or 240. It reaches the members
    // that the BadBlockMgr interface does not offer.
    IceraHeaderScheme* Icera() { return static_cast<IceraHeaderScheme*>(mgr.get()); }

    // Same page size on a 16-bit bus: (1024 + 32) words of two bytes are 2112 bytes, as in the
    // 8-bit geometry. The parameters come in by value, so the caller's copy keeps its own width.
    static BadBlockMgr::BB_SCHEME_PARAMS Wide(BadBlockMgr::BB_SCHEME_PARAMS p) {
        p.data_width = 16;
        p.page_words = 1024;
        p.spare_words = 32;
        return p;
    }
    // A null pointer means the DUT gets no data for the page. It becomes an empty vector, so a
    // comparison fails with a readable message instead of reading through null.
    Bytes PageBytes(uint8_t* p) { return p ? Bytes(p, p + kPage) : Bytes(); }

    // The page as the engine reads it back: one word per bus word.
    static std::vector<uint16_t> Words(const Bytes& page, bool wide) {
        // On the 8-bit bus each byte fills the low half of its own word, 2112 words in all. On the
        // 16-bit bus two bytes share a word, the first in the high half, which leaves 1056 words.
        std::vector<uint16_t> w(wide ? kPage / 2 : kPage);
        for (size_t i = 0; i < w.size(); ++i) w[i] = wide ? GetBE16(page.data() + 2 * i) : page[i];
        return w;
    }

    // Grows with every Build on this fixture until a test empties it. Being a set, it does not
    // show a block cleared twice.
    std::set<uint32_t> cleared;
};

TEST_F(IceraTest, InitializeRefusals) {
    // A code of -1 with an empty message means that Build raised nothing. These cases sit directly
    // beside a refused one, so the limit is fixed from both sides.
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> settings;
        int code;
        const char* message;
    };
    // With the default of four header copies a tolerance of 2 passes and 3 is refused, so it must
    // stay below H - 1. The wrapping case has 0x40000000 blocks times four copies, which is 0 in
    // 32 bits: a product kept in 32 bits would end the boot area at block 4 and pass. For
    // partitions, 16 + 84 = 100 just fits before a start at 100, while 100 + 101 = 201 runs past a
    // start at 200.
    const Case cases[] = {
        {"tolerance H - 1", {{"ICERA: Max BB in Header Area", 3}}, 553, "Too many BB allowed in header area!"},
        {"H = 1, tolerance 0", {{"ICERA: Header Copies", 1}}, 553, "Too many BB allowed in header area!"},
        {"H = 0", {{"ICERA: Header Copies", 0}}, 553, "ICERA: Header Copies must be at least 1"},
        {"file system inside the boot copies", {{"ICERA: Filesystem Start Block", 7}}, 553,
         "Filesystem start block error"},
        {"boot copies wrapping 32 bits", {{"ICERA: Boot Code Blocks", 0x40000000}}, 553,
         "Filesystem start block error"},
        {"second start inside the first partition", {{"ICERA: Filesystem 2nd Partition Start Block", 100}}, 553,
         "FS partition settings overlapped!"},
        {"third start inside the second partition",
         {{"ICERA: Filesystem 2nd Partition Start Block", 100},
          {"ICERA: Filesystem 1st Partition Blocks", 80},
          {"ICERA: Filesystem 3rd Partition Start Block", 200},
          {"ICERA: Filesystem 2nd Partition Blocks", 101}},
         553, "FS partition settings overlapped!"},
        {"tolerance H - 2", {{"ICERA: Max BB in Header Area", 2}}, -1, ""},
        {"file system right after the boot copies", {{"ICERA: Filesystem Start Block", 8}}, -1, ""},
        {"partitions that leave room",
         {{"ICERA: Filesystem 2nd Partition Start Block", 100}, {"ICERA: Filesystem 1st Partition Blocks", 84}}, -1,
         ""},
    };
    for (int id : kIds)
        for (const Case& c : cases) {
            // Assigning the whole map drops the previous case's settings, so anything a case does
            // not name falls back to its default.
            rig.state.settings = c.settings;
            std::string msg;
            EXPECT_EQ(bbrig::RaisedCode([&] { Build(id); }, &msg), c.code) << id << " " << c.name;
            EXPECT_EQ(msg, c.message) << id << " " << c.name;
        }
    // The device checks.
    rig.state.settings.clear();
    // Block counts of the device and the image, and the bad blocks allowed for. The allowance is
    // taken off the device, so 40 blocks with an allowance of 40 leave nothing for user data.
    struct Device {
        uint32_t dev, image, bad_max;
        const char* message;
    };
    // The last device needs one bitmap bit per block: 20000 / 8 = 2500 bytes, more than the 2112
    // of a whole page.
    const Device devices[] = {
        {2048, 2049, 40, "Image blks exceed device blks"},
        {0, 0, 40, "UBA area exceeds device size."},
        {40, 40, 40, "UBA start block is in RBA area."},
        {20000, 2048, 40, "Page of 2112 bytes (2048 main) cannot hold the header, the sector codes and the bitmap "
                          "of 20000 blocks"},
    };
    for (int id : kIds)
        for (const Device& c : devices) {
            std::string msg;
            EXPECT_EQ(bbrig::RaisedCode([&] { Build(id, rig.Params(c.dev, c.image, c.bad_max)); }, &msg), 553)
                << id << " " << c.message;
            EXPECT_EQ(msg, c.message) << id;
        }
}

TEST_F(IceraTest, ProgramListAndPartitionRules) {
    // For partition_of, -1 stands for a block that belongs to no partition. Entries of max_bb
    // beyond the partitions in use are placeholders and are not compared.
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> settings;
        std::set<uint32_t> cleared;
        std::vector<std::pair<uint32_t, int>> partition_of;
        std::array<uint32_t, 5> max_bb;
    };
    // Both ends are included. The third argument is a set to add to, so calls can be nested to
    // join several ranges.
    auto range = [](uint32_t lo, uint32_t hi, std::set<uint32_t> more = {}) {
        for (uint32_t b = lo; b <= hi; ++b) more.insert(b);
        return more;
    };
    // 2048 blocks less the allowance of 40 leave 0 .. 2007. By default the boot copies end at
    // block 7 and the file system starts at 16, so 8 .. 15 are spare blocks and leave the program
    // list. With 80 data blocks from 16, partition 0 ends at 95; 96 .. 99 are its spares and its
    // limit is 100 - 16 - 80 = 4. The last partition has no successor and takes the general limit
    // of 40.
    const Case cases[] = {
        {"defaults", {}, range(8, 15), {{15, -1}, {16, 0}, {2007, 0}, {2008, -1}}, {40, 40, 40, 40, 40}},
        {"file system at H + B x C", {{"ICERA: Filesystem Start Block", 8}}, {}, {{8, 0}}, {40, 40, 40, 40, 40}},
        {"two partitions",
         {{"ICERA: Filesystem 2nd Partition Start Block", 100}, {"ICERA: Filesystem 1st Partition Blocks", 80}},
         range(8, 15, range(96, 99)),
         {{95, 0}, {96, -1}, {99, -1}, {100, 1}, {2007, 1}},
         {4, 40, 40, 40, 40}},
        {"a start not above the previous one ends the list",
         {{"ICERA: Filesystem 2nd Partition Start Block", 100},
          {"ICERA: Filesystem 1st Partition Blocks", 80},
          {"ICERA: Filesystem 3rd Partition Start Block", 100},
          {"ICERA: Filesystem 4th Partition Start Block", 300}},
         range(8, 15, range(96, 99)),
         {{100, 1}, {300, 1}, {2007, 1}},
         {4, 40, 40, 40, 40}},
        {"a start past the blocks programmed is ignored",
         {{"ICERA: Filesystem 2nd Partition Start Block", 2008}},
         range(8, 15),
         {{2007, 0}},
         {40, 40, 40, 40, 40}},
        {"data blocks of the last partition",
         {{"ICERA: Filesystem 2nd Partition Start Block", 100},
          {"ICERA: Filesystem 1st Partition Blocks", 80},
          {"ICERA: Filesystem 2nd Partition Blocks", 50}},
         range(8, 15, range(96, 99, range(150, 2007))),
         {{149, 1}, {150, -1}},
         {4, 40, 40, 40, 40}},
    };
    for (int id : kIds)
        for (const Case& c : cases) {
            rig.state.settings = c.settings;
            // Build adds to this set, so blocks of the previous case would otherwise still be in
            // it.
            cleared.clear();
            Build(id);
            EXPECT_EQ(cleared, c.cleared) << id << " " << c.name;
            for (auto [b, part] : c.partition_of) EXPECT_EQ(Icera()->FindFSPartition(b), part) << c.name << " " << b;
            for (uint32_t i = 0; i < 5; ++i) {
                // A partition counts as used when it has data blocks and starts within the 2008
                // programmed ones. For the others the limit has no meaning and is not checked.
                if (Icera()->m_dwFSPartitionDataBlocks[i] != 0 && Icera()->m_dwFSPartitionStartBlock[i] < 2008) {
                    EXPECT_EQ(Icera()->m_dwFSPartitionMaxBB[i], c.max_bb[i]) << c.name << " " << i;
                }
            }
            EXPECT_EQ(mgr->NumBlocksProgGet(), 2008u);
        }
    // An image shorter than the 2008 usable blocks sets the count: 24 blocks to program and to
    // read.
    Build(152, rig.Params(2048, 24));
    EXPECT_EQ(mgr->NumBlocksProgGet(), 24u);
    EXPECT_EQ(mgr->NumBlocksReadGet(), 24u);
}

// Within an area, a logical block moves up by one for each bad block met since the start of that
// area. Counting starts afresh at the boot area, at the file system and at each further partition,
// so a bad block in one area does not shift the next.
TEST_F(IceraTest, Translation) {
    // The tolerance of 1 is needed because the third DUT lists header block 2; with the default of
    // 0 that socket would fail at power-up.
    rig.state.settings = {{"ICERA: Filesystem 2nd Partition Start Block", 100},
                          {"ICERA: Filesystem 1st Partition Blocks", 80},
                          {"ICERA: Max BB in Header Area", 1}};
    for (int id : kIds) {
        Build(id);
        ASSERT_FALSE(PowerUp({{}, {5}, {2, 20, 100}, {}}));
        EXPECT_TRUE(rig.state.failed_masks.empty());
        EXPECT_EQ(Map(2), (Phys{2, 2, 2, 2})) << id;  // header blocks never move
        EXPECT_EQ(Map(5), (Phys{5, 6, 5, 5})) << id;
        // The boot area's shift also applies to its spare blocks, so its last block, 15, lands on
        // 16 on the DUT where block 5 is bad.
        EXPECT_EQ(Map(15), (Phys{15, 16, 15, 15})) << id;
        EXPECT_EQ(Map(19), (Phys{19, 19, 19, 19})) << id;  // from FS: the boot area's bad blocks do not count
        EXPECT_EQ(Map(20), (Phys{20, 20, 21, 20})) << id;
        EXPECT_EQ(Map(97), (Phys{97, 97, 98, 97})) << id;   // no partition: from FS
        // Only bad block 100 counts here. If 20 were counted as well, the result would be 102
        // instead of 101.
        EXPECT_EQ(Map(100), (Phys{100, 100, 101, 100})) << id;  // partition 1 from its start
        EXPECT_EQ(Map(101), (Phys{101, 101, 102, 101})) << id;
    }
}

// The boot area may lose as many blocks as it has spares: 16 - (4 + 4) = 8 by default, none when
// the file system starts at 8. A partition's limit is likewise the gap between its data blocks and
// the next start. Bad blocks among the spares count too, as they cannot serve as replacements.
TEST_F(IceraTest, BudgetsPerArea) {
    const std::map<std::string, uint32_t> two_parts = {{"ICERA: Filesystem 2nd Partition Start Block", 100},
                                                       {"ICERA: Filesystem 1st Partition Blocks", 80}};
    // Takes the map by value and returns the changed copy, so two_parts stays as it is for the
    // other cases and calls can be nested.
    auto with = [](std::map<std::string, uint32_t> s, const std::string& k, uint32_t v) {
        s[k] = v;
        return s;
    };
    // The list index is the DUT's bit in the failed mask, while the messages count the other way
    // round: list 0 is mask 0x1 and DUT4, list 3 is mask 0x8 and DUT1.
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> settings;
        std::vector<uint32_t> lists[4];
        std::vector<uint8_t> failed;
        std::vector<std::string> lines;
    };
    // Partition checks go on after a failure, so one DUT can be failed twice: with a third start
    // at 200 and 99 blocks in the second partition, 200 - 100 - 99 = 1 spare is left for two bad
    // blocks. A header failure ends the checks for that DUT: in the last case the nine bad boot
    // blocks 4 .. 12 would exceed the limit of 8, yet only the header line is expected.
    const Case cases[] = {
        {"defaults, no bad block", {}, {{}, {}, {}, {}}, {}, {}},
        {"a header block with tolerance 0",
         {},
         {{1}, {}, {}, {}},
         {0x1},
         {"There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"}},
        {"header blocks within the tolerance", {{"ICERA: Max BB in Header Area", 1}}, {{1}, {}, {}, {}}, {}, {}},
        {"a header block is not in the boot area",
         {{"ICERA: Max BB in Header Area", 1}, {"ICERA: Filesystem Start Block", 8}},
         {{}, {3}, {}, {}},
         {},
         {}},
        {"header blocks over the tolerance",
         {{"ICERA: Max BB in Header Area", 1}},
         {{}, {}, {1, 3}, {}},
         {0x4},
         {"There are too many bad blocks(2) within header copy area on DUT2, only #1 BB allowed\n"}},
        {"boot area without spare blocks",
         {{"ICERA: Filesystem Start Block", 8}},
         {{}, {}, {}, {5}},
         {0x8},
         {"There are too many bad blocks(1) within boot code copy area on DUT1, only #0 BB allowed\n"}},
        {"boot area full", {}, {{}, {4, 5, 6, 7, 8, 9, 10, 11}, {}, {}}, {}, {}},
        {"boot area over",
         {},
         {{}, {4, 5, 6, 7, 8, 9, 10, 11, 15}, {}, {}},
         {0x2},
         {"There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB allowed\n"}},
        {"partition 0 with its spare blocks full", two_parts, {{20, 30, 96, 99}, {}, {}, {}}, {}, {}},
        {"five bad blocks in partition 0 with four spares",
         two_parts,
         {{}, {20, 30, 40, 50, 60}, {}, {}},
         {0x2},
         {"There are too many bad blocks(5) within FS partition(0) on DUT3, only #4 BB allowed\n"}},
        {"the spare blocks count in the partition",
         two_parts,
         {{20, 30, 40, 96, 99}, {}, {}, {}},
         {0x1},
         {"There are too many bad blocks(5) within FS partition(0) on DUT4, only #4 BB allowed\n"}},
        {"failed once per partition",
         with(with(two_parts, "ICERA: Filesystem 3rd Partition Start Block", 200),
              "ICERA: Filesystem 2nd Partition Blocks", 99),
         {{}, {}, {20, 30, 40, 50, 60, 150, 160}, {}},
         {0x4, 0x4},
         {"There are too many bad blocks(5) within FS partition(0) on DUT2, only #4 BB allowed\n",
          "There are too many bad blocks(2) within FS partition(1) on DUT2, only #1 BB allowed\n"}},
        {"the header area is checked first",
         {},
         {{1, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {}, {}, {}},
         {0x1},
         {"There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n"}},
    };
    for (int id : kIds)
        for (const Case& c : cases) {
            rig.state.settings = c.settings;
            Build(id);
            // Emptied after Build, so that what is compared comes from this power-up alone.
            rig.state.failed_masks.clear();
            rig.state.evtlog.clear();
            // A failed socket does not stop the run as long as others remain, so the answer is
            // false in the failing cases too.
            EXPECT_FALSE(PowerUp(c.lists)) << id << " " << c.name;
            EXPECT_EQ(rig.state.failed_masks, c.failed) << id << " " << c.name;
            std::vector<std::string> lines;
            for (const std::string& l : rig.state.evtlog)
                if (l.rfind("There are too many", 0) == 0) lines.push_back(l);
            EXPECT_EQ(lines, c.lines) << id << " " << c.name;
        }
    // No socket left: the scheme says so and fails no further DUT.
    rig.state.settings.clear();
    Build(152);
    rig.state.failed_masks.clear();
    // The host now answers 0 to a failed socket, meaning that none is left. Power-up must then
    // return true at once: the second DUT also has a bad header block, but its mask 0x2 must not
    // appear.
    rig.state.socket_fail_answer = 0;
    EXPECT_TRUE(PowerUp({{1}, {2}, {}, {}}));
    EXPECT_EQ(rig.state.failed_masks, (std::vector<uint8_t>{0x1}));
}

TEST_F(IceraTest, HeaderPagesPerDut) {
    // The expected fields are the physical first blocks of four boot copies, then the physical
    // last block of the last copy. They differ per DUT because they follow that DUT's bad blocks.
    struct Case {
        const char* name;
        std::map<std::string, uint32_t> settings;
        std::vector<uint32_t> lists[4];
        HeaderFields fields[4];
    };
    const HeaderFields plain{{4, 5, 6, 7}, 7};
    // With 4 and 7 bad, logical 4, 5, 6, 7 land on 5, 6, 8, 9. With two blocks per copy the copies
    // start at logical 4, 6, 8 and 10; a bad block 5 moves the later three to 7, 9 and 11 and the
    // last block from 11 to 12.
    const Case cases[] = {
        {"defaults", {}, {{}, {}, {}, {}}, {plain, plain, plain, plain}},
        {"a bad block at 5", {}, {{}, {5}, {}, {}}, {plain, {{4, 6, 7, 8}, 8}, plain, plain}},
        {"bad blocks at 4 and 7", {}, {{}, {}, {}, {4, 7}}, {plain, plain, plain, {{5, 6, 8, 9}, 9}}},
        // Copy 3's last block is logical 11, from block 4.
        {"two blocks per copy",
         {{"ICERA: Boot Code Blocks", 2}},
         {{5}, {}, {}, {}},
         {{{4, 7, 9, 11}, 12}, {{4, 6, 8, 10}, 11}, {{4, 6, 8, 10}, 11}, {{4, 6, 8, 10}, 11}}},
        // All four fields whatever the number of copies.
        {"one copy",
         {{"ICERA: Boot Code Copies", 1}, {"ICERA: Filesystem Start Block", 6}},
         {{}, {}, {}, {}},
         {plain, plain, plain, plain}},
    };
    for (int id : kIds)
        for (const Case& c : cases) {
            rig.state.settings = c.settings;
            Build(id);
            // The window has to reach block 4, since a page of the first boot block is asked for
            // below.
            ImageWindow w(0, 5);
            // The pattern makes neighbouring bytes differ, so image bytes that the header should
            // keep but which were moved or overwritten are noticed.
            for (uint32_t i = 0; i < kPage; ++i) w.Page(2, 0)[i] = static_cast<uint8_t>(i * 29 + 3);
            ASSERT_FALSE(PowerUp(c.lists)) << c.name;
            // Ask for the page after power-up only: the fields are worked out from the bad-block
            // lists handed over there.
            const PageAnswer a = Page(2, 0, w);
            ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
            for (int d = 0; d < 4; ++d)
                EXPECT_EQ(PageBytes(a.data[d]), ExpectedHeader(id, w.Page(2, 0), 2, c.fields[d]))
                    << id << " " << c.name << " DUT " << d;
            // Other pages of a header block, and other blocks, are the image's.
            EXPECT_EQ(Page(2, 2, w).data[0], w.Page(2, 2));
            EXPECT_EQ(Page(3, 63, w).data[0], w.Page(3, 63));
            // A boot block needs nothing specific to a DUT. It comes in common mode, and the
            // pointer leads straight into the image window rather than to a copy.
            const PageAnswer boot = Page(4, 0, w);
            EXPECT_EQ(boot.mode, BadBlockMgr::DATA_MODE_COMMON);
            EXPECT_EQ(boot.data[0], w.Page(4, 0));
        }
}

TEST_F(IceraTest, BitmapPagesPerDut) {
    // One bit per block, lowest bit first, set for a bad block: 100 is bit 4 of byte 12, 2047 is
    // bit 7 of byte 255. The last list has seven bad boot-area blocks, within the limit of 8, so
    // power-up still passes.
    const std::vector<uint32_t> lists[4] = {{13}, {}, {5, 100, 2047}, {4, 8, 9, 10, 11, 12, 14}};
    for (int id : kIds) {
        Build(id);
        ImageWindow w(0, 4);
        ASSERT_FALSE(PowerUp(lists));
        // The bitmap sits on page 1 of all four header blocks with the same content, so any copy
        // can serve when the table is read back.
        for (uint32_t blk = 0; blk < 4; ++blk) {
            const PageAnswer a = Page(blk, 1, w);
            ASSERT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
            for (int d = 0; d < 4; ++d)
                EXPECT_EQ(PageBytes(a.data[d]), ExpectedBitmap(id, lists[d])) << id << " " << blk << " DUT " << d;
            // Bad block 13 is bit 5 of byte 1.
            EXPECT_EQ(a.data[0][1], 0x20);
        }
    }
}

TEST_F(IceraTest, SixteenBitBusPages) {
    for (int id : kIds) {
        // On this bus the two bytes of each pair are exchanged in the buffers, while fields and
        // codes are defined on the layout before the exchange. The expected pages are built in
        // that layout and exchanged last.
        Build(id, Wide(rig.Params()));
        ImageWindow w(0, 4);
        for (uint32_t i = 0; i < kPage; ++i) w.Page(1, 0)[i] = static_cast<uint8_t>(i * 7 + 1);
        const std::vector<uint32_t> lists[4] = {{}, {5}, {13}, {}};
        ASSERT_FALSE(PowerUp(lists));
        const HeaderFields plain{{4, 5, 6, 7}, 7};
        const PageAnswer h = Page(1, 0, w);
        EXPECT_EQ(PageBytes(h.data[1]), ExpectedHeader(id, w.Page(1, 0), 1, {{4, 6, 7, 8}, 8}, true)) << id;
        EXPECT_EQ(PageBytes(h.data[0]), ExpectedHeader(id, w.Page(1, 0), 1, plain, true)) << id;
        // The copy number's byte in bus form.
        EXPECT_EQ(h.data[0][20], 0x00);
        EXPECT_EQ(h.data[0][21], 0x01);
        const PageAnswer b = Page(1, 1, w);
        EXPECT_EQ(PageBytes(b.data[2]), ExpectedBitmap(id, {13}, true)) << id;
        EXPECT_EQ(b.data[2][0], 0x20);  // bus form of byte 1
    }
}

TEST_F(IceraTest, SectorLayoutOf240) {
    Build(240);
    Bytes layout(kPage);
    // The shifted term changes the pattern every 128 bytes, so the sectors have different content
    // and a code put in another sector's place does not match.
    for (uint32_t i = 0; i < kPage; ++i) layout[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
    Bytes page = layout;
    // Works in place: the parities are written into the spare area of the buffer passed in. Sector
    // s has its 8 bytes at 2056 + 16 * s.
    Icera()->Calculate4bitECC(page.data());
    EXPECT_EQ(page, Coded(240, layout, false));
    // The last sector covers the parities before it: a change in sector 0's
    // data changes parities 0 and 3 only.
    Bytes flipped = layout;
    flipped[100] ^= 0x04;
    Icera()->Calculate4bitECC(flipped.data());
    // The comparison must be true for sectors 1 and 2 and false for 0 and 3. It also fixes the
    // order of work: parity 3 has to be calculated last, because the earlier parities are part of
    // its input.
    for (uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ(Bytes(page.begin() + 2056 + 16 * s, page.begin() + 2064 + 16 * s) ==
                      Bytes(flipped.begin() + 2056 + 16 * s, flipped.begin() + 2064 + 16 * s),
                  s == 1 || s == 2)
            << s;
    // The last byte of sector 3 is spare byte 55, its parity starts at 56.
    flipped = page;
    // 2103 is 2048 + 55, the last byte ahead of the final parity. The flip starts from an already
    // coded page, so the other parities should come out unchanged.
    flipped[2103] ^= 0x80;
    Icera()->Calculate4bitECC(flipped.data());
    EXPECT_NE(Bytes(page.begin() + 2104, page.end()), Bytes(flipped.begin() + 2104, flipped.end()));
    // The range stops before byte 2103, which differs because it was flipped here and not because
    // of the calculation.
    EXPECT_EQ(Bytes(page.begin(), page.begin() + 2104 - 1), Bytes(flipped.begin(), flipped.begin() + 2104 - 1));

    // In bus form on a 16-bit bus the code is that of the exchanged layout.
    Build(240, Wide(rig.Params()));
    Bytes bus = layout;
    Exchange(bus);
    Icera()->Calculate4bitECC(bus.data());
    EXPECT_EQ(bus, Coded(240, layout, true));
}

TEST_F(IceraTest, HeaderBlockBadOnASocketUnderTolerance) {
    // One bad header block is allowed, so the socket stays in the run although one of its header
    // blocks cannot be written.
    rig.state.settings = {{"ICERA: Max BB in Header Area", 1}};
    for (int id : kIds) {
        Build(id);
        // The answer depends on the settings alone and is there before power-up: 1 with a
        // tolerance above zero, 0 with the default checked at the end.
        EXPECT_EQ(mgr->BBMDisturbBlankCheck(), 1);
        ImageWindow w(0, 4);
        ASSERT_FALSE(PowerUp({{2}, {}, {}, {}}));
        // Page 5 is a plain image page. It still has to come per socket, as common data would also
        // be written to the DUT whose block is bad.
        for (uint32_t p : {0u, 1u, 5u}) {
            const PageAnswer a = Page(2, p, w);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_SOCKET) << p;
            EXPECT_EQ(a.data[0], nullptr) << id << " page " << p;
            for (int d = 1; d < 4; ++d) EXPECT_NE(a.data[d], nullptr) << id << " page " << p;
        }
        // The other DUTs get the image page itself, without a copy.
        EXPECT_EQ(Page(2, 5, w).data[1], w.Page(2, 5));
        for (int d = 0; d < 4; ++d) EXPECT_NE(Page(3, 0, w).data[d], nullptr);
    }
    rig.state.settings.clear();
    Build(152);
    EXPECT_EQ(mgr->BBMDisturbBlankCheck(), 0);
}

TEST_F(IceraTest, TableReadBack) {
    const std::vector<uint32_t> lists[4] = {{13, 100}, {}, {100, 2047}, {5}};
    // Each change is made on one DUT's page in the third copy only. OtherBitmap replaces the page
    // with a well-formed one that lists block 40, so its codes match and it must be accepted.
    enum Change { None, ParityByte, LastSectorSpare, BitmapByte, Blank, OtherBitmap };
    struct Case {
        const char* name;
        Change change;
        int dut;          // where the change is made
        uint16_t active;  // DUT mask
        bool passes;
    };
    const Case cases[] = {
        {"as written", None, 0, 0xF, true},
        {"copies ORed", OtherBitmap, 3, 0xF, true},
        {"a parity byte", ParityByte, 1, 0xF, false},
        {"a spare byte inside the last sector", LastSectorSpare, 3, 0xF, false},
        {"a bitmap byte", BitmapByte, 2, 0xF, false},
        {"a blank page", Blank, 0, 0xF, false},
        {"a change on an inactive DUT", ParityByte, 1, 0xD, true},
    };
    for (bool wide : {false, true})
        for (int id : kIds)
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(id) + (wide ? " x16" : " x8"));
                // The previous case may have left a DUT inactive. The pages are built with all
                // four active, and the case's own mask is set only for the read-back.
                rig.SetActiveDuts(0xF);
                Build(id, wide ? Wide(rig.Params()) : rig.Params());
                ImageWindow w(0, 4);
                ASSERT_FALSE(PowerUp(lists));
                std::vector<uint16_t> words[4][4];  // [copy][DUT]
                for (uint32_t blk = 0; blk < 4; ++blk) {
                    const PageAnswer a = Page(blk, 1, w);
                    for (int d = 0; d < 4; ++d) {
                        // A copy, so the changes below do not reach the scheme's own page buffer.
                        Bytes page = PageBytes(a.data[d]);
                        if (blk == 2 && d == c.dut) {
                            // Byte offsets in the layout; on a 16-bit bus the
                            // byte of the pair.
                            auto at = [&](size_t i) -> uint8_t& { return page[wide ? i ^ 1u : i]; };
                            if (c.change == ParityByte) at(2056 + 16 * 2) ^= 0x10;  // sector 2's code
                            // Byte 2098 lies between the parity of sector 2 and the final one. It
                            // carries no bitmap data, but the last sector's code covers it.
                            if (c.change == LastSectorSpare) at(2048 + 50) ^= 0x01;
                            // Bit 6 of byte 12 would mark block 102 as bad. The codes are left as
                            // they were, so the page must be rejected and not believed.
                            if (c.change == BitmapByte) at(12) ^= 0x40;
                            if (c.change == Blank) page.assign(kPage, 0xFF);
                            if (c.change == OtherBitmap) page = ExpectedBitmap(id, {40}, wide);
                        }
                        words[blk][d] = Words(page, wide);
                    }
                }
                rig.SetActiveDuts(c.active);
                rig.state.evtlog.clear();
                EXPECT_EQ(mgr->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
                // One page per header copy, four by default. The calls that follow keep the
                // engine's order: initial handling, then query and analyze copy by copy, then the
                // result.
                EXPECT_EQ(mgr->BB_TableGetNumPages(), 4);
                EXPECT_EQ(mgr->BB_InitialHandleBBMark(), 1);
                // As the engine does: copies in order until one answers 0.
                int read = 0;
                for (int i = 0; i < 4; ++i) {
                    int block = -1, page = -1;
                    ASSERT_EQ(mgr->BB_TableQueryPage(i, block, page), 1);
                    EXPECT_EQ(block, i);
                    EXPECT_EQ(page, 1);
                    // Until the last copy is read there is no answer.
                    std::vector<uint8_t> info(2048, 0xAA);
                    // Asked before copy i is analyzed, so even after three good copies the answer
                    // is still 0. The result becomes available with the fourth.
                    EXPECT_EQ(mgr->BB_GetBadBlockInfo(info.data()), 0);
                    uint16_t* bufs[4] = {words[i][0].data(), words[i][1].data(), words[i][2].data(),
                                         words[i][3].data()};
                    // 0 means that a code did not match on an active DUT. The engine stops there
                    // and does not go on to the remaining copies.
                    if (!mgr->BB_TableAnalyzeResult(i, bufs)) break;
                    ++read;
                }
                int block = -1, page = -1;
                EXPECT_EQ(mgr->BB_TableQueryPage(4, block, page), 0);
                // The damaged copy has index 2, so two good copies are counted before the loop
                // ends.
                EXPECT_EQ(read, c.passes ? 4 : 2);
                // The buffer starts as 0xAA so that bytes of good blocks count as written only
                // when the scheme sets them to zero.
                std::vector<uint8_t> info(2048, 0xAA);
                EXPECT_EQ(mgr->BB_GetBadBlockInfo(info.data()), c.passes ? 1 : 0);
                if (c.passes) {
                    // One byte per block, one bit per DUT. Block 100 is bad on the first and third
                    // DUT and gives 0x05; 2047 gives 0x04. Inactive DUTs add nothing.
                    std::vector<uint8_t> want(2048, 0);
                    for (int d = 0; d < 4; ++d)
                        if (c.active >> d & 1)
                            for (uint32_t b : lists[d]) want[b] = static_cast<uint8_t>(want[b] | 1u << d);
                    // Copies are joined, not compared: block 40 is listed in one of the four
                    // copies and still ends up in the result.
                    if (c.change == OtherBitmap) want[40] = static_cast<uint8_t>(want[40] | 1u << c.dut);
                    EXPECT_EQ(info, want);
                    EXPECT_TRUE(rig.state.evtlog.empty());
                } else {
                    EXPECT_THAT(rig.state.evtlog, ::testing::Contains("BB_TableAnalyzeResult ECC mismatch!\n"));
                }
                EXPECT_EQ(mgr->BB_GetBadBlockInfo(nullptr), 0);
            }
}

TEST_F(IceraTest, BuffersTheHostRefuses) {
    using ::testing::Invoke;
    // The size picks out which buffer fails, the ordinal how many of that size are granted first.
    struct Case {
        const char* name;
        uint32_t bytes;  // allocations of this size fail ...
        int from;        // ... from the n-th on (1-based)
        int code;
        const char* message;
    };
    // Failing at the twelfth request shows that the check covers the later page buffers as well as
    // the first. The bad-block information has one byte per block, hence 2048, and is refused
    // through an assertion with code 32.
    const Case cases[] = {
        {"first page buffer", kPage, 1, 553, "No Enough memory allocated\n"},
        {"twelfth page buffer", kPage, 12, 553, "No Enough memory allocated\n"},
        {"bad-block information", 2048, 1, 32, "assert failed: m_BadBlockInfo_p"},
    };
    for (int id : kIds)
        for (const Case& c : cases) {
            int seen = 0;
            // The action refers to this pass's counter and case, so it has to be installed anew
            // for each case before Build. The counter moves only for requests of the chosen size,
            // because the second half of the condition is skipped for others.
            ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(Invoke([&](uint32_t n) -> void* {
                if (n == c.bytes && ++seen >= c.from) return nullptr;
                return std::calloc(n, 1);
            }));
            std::string msg;
            EXPECT_EQ(bbrig::RaisedCode([&] { Build(id); }, &msg), c.code) << id << " " << c.name;
            EXPECT_EQ(msg, c.message) << id << " " << c.name;
        }
    // 240's read-back work buffer (the spare area's 64 bytes).
    ON_CALL(rig.host, HostMemoryAlloc(_)).WillByDefault(Invoke([](uint32_t n) -> void* {
        return n == 64 ? nullptr : std::calloc(n, 1);
    }));
    // Build succeeds although requests for 64 bytes are refused. The buffer is first needed when a
    // page is analyzed, which is where the error must appear.
    Build(240);
    mgr->BB_InitialHandleBBMark();
    std::vector<uint16_t> words[4];
    uint16_t* bufs[4];
    // The pointers lead into the vectors in words, which must outlive both analyses below. A blank
    // page is enough, as only the allocation matters for 240.
    for (int d = 0; d < 4; ++d) bufs[d] = (words[d] = std::vector<uint16_t>(kPage, 0xFF)).data();
    std::string msg;
    EXPECT_EQ(bbrig::RaisedCode([&] { mgr->BB_TableAnalyzeResult(0, bufs); }, &msg), 553);
    EXPECT_EQ(msg, "No Enough memory allocated\n");
    // 152 needs none.
    Build(152);
    mgr->BB_InitialHandleBBMark();
    // The same refusal is still in force for 152. The analysis ends normally with 0, since the
    // blank page fails its code check, and -1 shows that nothing was raised.
    EXPECT_EQ(bbrig::RaisedCode([&] { EXPECT_EQ(mgr->BB_TableAnalyzeResult(0, bufs), 0); }), -1);
}

}  // namespace
