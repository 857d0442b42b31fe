// The partition family's one table check: its rules as a pure function, and
// every member refusing the malformed layouts at Initialize (553, before any
// chip or host list is of use) while keeping the well-formed ones.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scheme_skip_rig.h"
#include "schemes/partition/PartitionTableCheck.h"

namespace {

using parttable::Entry;
using parttable::Fault;
using skiprig::RaisedBy;

constexpr uint32_t kNone = 0xFFFFFFFFu;

// ---- the rules --------------------------------------------------------------------------

Entry Used(uint32_t start, uint32_t end, uint32_t length) { return {true, start, end, length}; }
const Entry kUnused{};

TEST(PartitionTableCheck, FindsTheFirstFaultInIndexOrder) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        parttable::Rules rules;
        Fault fault;
        uint32_t index, other;
        const char* message;
    };
    parttable::Rules qmp;
    qmp.dev_blocks = 2048;
    qmp.name = "QMP Partition %u";
    qmp.first_number = 1;
    parttable::Rules gap = qmp;
    gap.contiguous = true;
    parttable::Rules header = qmp;
    header.header_blocks = 3;
    parttable::Rules table = qmp;
    table.table_first = 2046;
    table.table_count = 2;
    parttable::Rules strict = qmp;
    strict.end_left_to_map_build = false;
    const char* const names[] = {"Boot region", "EFS region"};
    parttable::Rules named = strict;
    named.names = names;

    const Case cases[] = {
        {"touching partitions", {Used(0, 9, 10), Used(10, 2047, 2000)}, qmp, Fault::None, 0, 0, ""},
        {"data filling the partition", {Used(5, 9, 5)}, qmp, Fault::None, 0, 0, ""},
        {"spare room taking the header", {Used(0, 9, 5), Used(10, 19, 7)}, header, Fault::None, 0, 0, ""},
        {"end below start", {Used(0, 9, 5), Used(30, 20, 0)}, qmp, Fault::EndBelowStart, 1, 0,
         "QMP Partition 2: End block 20 lies below Start block 30"},
        {"data longer than the partition", {Used(10, 19, 11)}, qmp, Fault::LengthOverSize, 0, 0,
         "QMP Partition 1: Length of 11 blocks exceeds the partition's 10 blocks"},
        {"overlap", {Used(10, 29, 10), Used(29, 39, 5)}, qmp, Fault::NotFollowing, 1, 0,
         "QMP Partition 2: Start block 29 does not follow partition 1, which ends at block 29"},
        {"descending", {Used(40, 59, 10), Used(10, 29, 10)}, qmp, Fault::NotFollowing, 1, 0,
         "QMP Partition 2: Start block 10 does not follow partition 1, which ends at block 59"},
        {"an unused one between", {Used(40, 59, 10), kUnused, Used(10, 29, 10)}, qmp, Fault::NotFollowing, 2, 0,
         "QMP Partition 3: Start block 10 does not follow partition 1, which ends at block 59"},
        {"used after unused, no gap rule", {Used(0, 9, 5), kUnused, Used(20, 29, 5)}, qmp, Fault::None, 0, 0, ""},
        {"used after unused, gap rule", {Used(0, 9, 5), kUnused, Used(20, 29, 5)}, gap, Fault::UsedAfterUnused, 2, 1,
         "QMP Partition 3 follows the unused partition 2: this scheme needs its used partitions one after the other "
         "from the first"},
        {"spare room below the header", {Used(0, 9, 5), Used(10, 19, 8)}, header, Fault::HeaderOverSpare, 1, 0,
         "QMP Partition 2: its spare room of 2 blocks cannot take the header of 3 blocks"},
        {"data on the table blocks", {Used(2000, 2047, 47)}, table, Fault::DataOnTable, 0, 0,
         "QMP Partition 1: data blocks 2000 to 2046 reach the table blocks 2046 to 2047"},
        {"spare room on the table blocks", {Used(2000, 2047, 46)}, table, Fault::None, 0, 0, ""},
        // The map build refuses these with error 32 at power-up.
        {"end at the device end", {Used(10, 2048, 5), Used(0, 3, 1)}, qmp, Fault::None, 0, 0, ""},
        {"negative start", {Used(0x80000000u, 20, 5)}, qmp, Fault::None, 0, 0, ""},
        {"end at the device end, checked here", {Used(10, 2048, 5)}, strict, Fault::OffDevice, 0, 0,
         "QMP Partition 1: blocks 10 to 2048 lie past the 2048 device blocks"},
        {"named regions", {Used(0, 909, 900), Used(910, 2047, 1200)}, named, Fault::LengthOverSize, 1, 0,
         "EFS region: Length of 1200 blocks exceeds the partition's 1138 blocks"},
        {"a region's End of -1", {Used(0, kNone, 5)}, strict, Fault::OffDevice, 0, 0,
         "QMP Partition 1: blocks 0 to 4294967295 lie past the 2048 device blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const parttable::Finding f =
            parttable::Find(c.entries.data(), static_cast<uint32_t>(c.entries.size()), c.rules);
        EXPECT_EQ(f.fault, c.fault);
        if (c.fault == Fault::None) continue;
        EXPECT_EQ(f.index, c.index);
        EXPECT_EQ(f.other, c.other);
        EXPECT_EQ(parttable::Message(f, c.entries.data(), c.rules), c.message);
    }
}

// ---- every member -----------------------------------------------------------------------

struct Part {
    uint32_t start, end, length;  // blocks; start kNone: unused
};
using Settings = std::map<std::string, uint32_t>;
using Writer = std::function<void(Settings&, const std::vector<Part>&)>;

// "<prefix> Partition N Start / End / Length", N from 1, all 16 given.
Writer Literal(const std::string& prefix, bool attribute = false) {
    return [prefix, attribute](Settings& s, const std::vector<Part>& parts) {
        for (uint32_t n = 0; n < 16; ++n) {
            const Part p = n < parts.size() ? parts[n] : Part{kNone, kNone, 0};
            const std::string base = prefix + " Partition " + std::to_string(n + 1) + " ";
            s[base + "Start"] = p.start;
            s[base + "End"] = p.end;
            s[base + "Length"] = p.length;
            if (attribute) s[base + "Attribute"] = 0;
        }
    };
}

// "QMP Partition %d ...", %d from 0, behind a header of no blocks.
void Indexed(Settings& s, const std::vector<Part>& parts) {
    s["QMP Max Partitions"] = static_cast<uint32_t>(parts.size());
    s["QMP Data Offset"] = 0;
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::string base = "QMP Partition " + std::to_string(n) + " ";
        s[base + "Start"] = parts[n].start;
        s[base + "End"] = parts[n].end;
        s[base + "Length"] = parts[n].length;
    }
}

// "SMP Partition N ..." in pages (no partition is unused there).
void Pages(Settings& s, const std::vector<Part>& parts) {
    s["SMP Partition Number"] = static_cast<uint32_t>(parts.size());
    for (size_t n = 0; n < parts.size(); ++n) {
        const std::string base = "SMP Partition " + std::to_string(n + 1) + " ";
        s[base + "Start"] = parts[n].start * 64;
        s[base + "End"] = parts[n].end * 64 + 63;
        s[base + "Length"] = parts[n].length * 64;
    }
}

// Only the used partitions given: Start / End / Length, N from 1.
void UsedOnly(Settings& s, const std::vector<Part>& parts) {
    for (size_t n = 0; n < parts.size(); ++n) {
        if (parts[n].start == kNone) continue;
        const std::string base = "QMP Partition " + std::to_string(n + 1) + " ";
        s[base + "Start"] = parts[n].start;
        s[base + "End"] = parts[n].end;
        s[base + "Length"] = parts[n].length;
    }
}

// Start, Length and Size, %d from 0.
void Mbbs(Settings& s, const std::vector<Part>& parts) {
    for (size_t n = 0; n < parts.size(); ++n) {
        if (parts[n].start == kNone) continue;
        const std::string base = "ALG_MBBS: Partition " + std::to_string(n) + " ";
        s[base + "Start"] = parts[n].start;
        s[base + "Length"] = parts[n].length;
        s[base + "Size"] = parts[n].end - parts[n].start + 1;
    }
}

// Device start and data size in bytes, %d from 0; the region is the data.
void Bytes(Settings& s, const std::vector<Part>& parts) {
    for (size_t n = 0; n < parts.size(); ++n) {
        if (parts[n].start == kNone) continue;
        s["Partition " + std::to_string(n) + " Physical Start"] = parts[n].start * 131072;
        s["Partition " + std::to_string(n) + " Data Size"] = parts[n].length * 131072;
    }
}

enum Shape { kOverlap, kDescending, kLonger, kEndBelowStart, kUsedAfterUnused, kOffDevice, kOnTable, kShapes };

struct ShapeLayout {
    const char* name;
    std::vector<Part> parts;
};
const ShapeLayout kShapeLayouts[kShapes] = {
    {"overlapping", {{10, 29, 10}, {20, 39, 10}}},
    {"descending", {{40, 59, 10}, {10, 29, 10}}},
    {"data longer than its partition", {{10, 19, 12}}},
    {"End below Start", {{30, 20, 1}}},
    {"used after an unused one", {{10, 29, 10}, {kNone, kNone, 0}, {40, 59, 10}}},
    {"data past the device", {{2040, 2055, 16}}},
    {"data on the table blocks", {{2000, 2047, 47}}},
};

enum class Want : uint8_t {
    Refused,   // 553 at Initialize
    Accepted,  // well-formed for this member
    Skip,      // the member's settings cannot say it, or the shape means nothing to it
    MapBuild,  // Initialize passes, the map build raises 32 at power-up (the member's own answer)
};
constexpr Want R = Want::Refused, A = Want::Accepted, S = Want::Skip, M = Want::MapBuild;

struct Member {
    int id;
    Writer write;
    Want want[kShapes];  // overlap, descending, longer, end below start, used after unused, past device, on table
};

class FamilyCheck : public skiprig::SchemeTest {
protected:
    FamilyCheck() {
        using ::testing::_;
        scratch.assign(140000, 0xFF);
        ON_CALL(rig.host, ScratchBufferGet(_)).WillByDefault([this](void** b) {
            *b = scratch.data();
            return static_cast<uint32_t>(scratch.size());
        });
        ON_CALL(rig.host, ImageBufGet(_, _, _)).WillByDefault([](uint32_t, uint8_t**, uint32_t n) { return n; });
    }
    std::vector<uint8_t> scratch;
};

}  // namespace

TEST_F(FamilyCheck, EveryMemberRefusesTheMalformedLayoutsAtInitialize) {
    const Member members[] = {
        {26, Literal("QMP"), {R, R, R, R, R, R, S}},
        {105, Literal("QMP"), {R, R, R, R, R, R, S}},
        {136, Literal("IMP"), {R, R, R, R, R, R, S}},
        {153, Literal("QMP"), {R, R, R, R, R, R, S}},
        {190, Literal("QMP"), {R, R, R, R, R, R, S}},
        {217, Literal("QMP"), {R, R, R, R, R, R, S}},
        {219, Literal("QMP"), {R, R, R, R, R, R, S}},
        {221, Literal("QMP"), {R, R, R, R, R, R, S}},
        {231, Literal("QMP"), {R, R, R, R, R, R, S}},
        {86, Literal("QMP"), {R, R, R, R, R, R, S}},
        {116, Literal("QMP"), {R, R, R, R, A, R, S}},
        {114, Literal("QMP"), {R, R, R, R, A, R, S}},
        {129, Literal("QMP"), {R, R, R, R, A, R, S}},
        {160, Literal("QMP"), {R, R, R, R, A, R, S}},
        {184, Literal("QMP"), {R, R, R, R, A, R, R}},
        {237, Literal("QMP", true), {R, R, R, R, A, R, S}},
        {220, Literal("QMP"), {R, R, R, R, R, R, S}},
        {173, Literal("QMP"), {R, R, R, R, R, R, S}},
        {115, Indexed, {R, R, R, R, A, R, S}},
        {182, Indexed, {R, R, R, R, A, R, S}},
        {66, Pages, {R, R, R, R, S, R, S}},
        {120, Pages, {R, R, A, R, S, R, S}},  // the boot area's Length is its size less one, whatever is set
        {149, Pages, {R, R, R, R, S, R, S}},
        {215, Pages, {R, R, R, R, S, R, S}},
        {156, UsedOnly, {R, R, R, R, A, R, S}},
        {243, Mbbs, {R, R, R, S, R, M, S}},
        {213, Bytes, {S, R, S, S, A, R, S}},  // the data are the region: overlap in the next test
    };
    for (const Member& m : members)
        for (int shape = 0; shape < kShapes; ++shape) {
            const Want want = m.want[shape];
            if (want == Want::Skip) continue;
            SCOPED_TRACE(::testing::Message() << "ID " << m.id << ", " << kShapeLayouts[shape].name);
            rig.state.settings.clear();
            rig.state.failed_masks.clear();
            SetActive(0xF);
            m.write(rig.state.settings, kShapeLayouts[shape].parts);
            const skiprig::Raised r = RaisedBy([&] { Build(m.id); });
            if (want == Want::Refused) {
                EXPECT_EQ(r.code, 553) << r.message;
                EXPECT_FALSE(r.message.empty());
                continue;
            }
            ASSERT_EQ(r.code, -1) << r.message;
            const skiprig::Raised p = RaisedBy([&] { PowerUp({{}, {}, {}, {}}); });
            EXPECT_EQ(p.code, want == Want::MapBuild ? 32 : -1) << p.message;
        }
}

TEST_F(FamilyCheck, RefusalsNameThePartitionAndTheNumbers) {
    struct Case {
        int id;
        Writer write;
        std::vector<Part> parts;
        const char* message;
    };
    const Case cases[] = {
        {26, Literal("QMP"), {{10, 29, 10}, {20, 39, 10}},
         "QMP Partition 2: Start block 20 does not follow partition 1, which ends at block 29"},
        {86, Literal("QMP"), {{10, 29, 10}, {kNone, kNone, 0}, {40, 59, 10}},
         "QMP Partition 3 follows the unused partition 2: this scheme needs its used partitions one after the "
         "other from the first"},
        {136, Literal("IMP"), {{10, 19, 12}}, "IMP Partition 1: Length of 12 blocks exceeds the partition's 10 blocks"},
        {116, Literal("QMP"), {{30, 20, 1}}, "QMP Partition 1: End block 20 lies below Start block 30"},
        {184, Literal("QMP"), {{0, 9, 5}, {2000, 2047, 47}},
         "QMP Partition 2: data blocks 2000 to 2046 reach the table blocks 2046 to 2047"},
        {115, Indexed, {{0, 9, 5}, {5, 19, 5}},
         "QMP Partition 1: Start block 5 does not follow partition 0, which ends at block 9"},
        {66, Pages, {{40, 59, 10}, {10, 29, 10}},
         "SMP Partition 2: Start block 10 does not follow partition 1, which ends at block 59"},
        {213, Bytes, {{2040, 0, 16}}, "Partition 0: blocks 2040 to 2055 lie past the 2048 device blocks"},
        {213, Bytes, {{10, 0, 10}, {15, 0, 10}},
         "Partition 1: Start block 15 does not follow partition 0, which ends at block 19"},
        {156, UsedOnly, {{10, 29, 10}, {20, 39, 10}},
         "QMP Partition 2: Start block 20 does not follow partition 1, which ends at block 29"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        rig.state.settings.clear();
        c.write(rig.state.settings, c.parts);
        const skiprig::Raised r = RaisedBy([&] { Build(c.id); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST_F(FamilyCheck, FixedRegionsAndStylesTheSchemesCannotHonour) {
    struct Case {
        const char* name;
        int id;
        Settings settings;
        const char* message;
        uint32_t image_blocks = 2048;
    };
    const Case cases[] = {
        {"EFS region longer than the blocks above its device start", 9,
         {{"EFS: Boot/Code Partition Size", 900}, {"EFS: Image Start block", 900}, {"EFS: Device Start block", 1100}},
         "EFS region: Length of 1108 blocks exceeds the partition's 948 blocks"},
        {"the same under ID 43", 43,
         {{"EFS: Boot/Code Partition Size", 900}, {"EFS: Image Start block", 900}, {"EFS: Device Start block", 1100}},
         "EFS region: Length of 1108 blocks exceeds the partition's 948 blocks"},
        {"Palm budgets taking the OS image region of a long image past the device", 93,
         {{"PMP: BootCode Parition MaxBB", 30},
          {"PMP: Tokens Parition MaxBB", 20},
          {"PMP: Tokens Parition Physical Block starts", 100},
          {"PMP: OS Image Parition Physical Block starts", 200}},
         "PMP: OS Image Parition: Length of 1858 blocks exceeds the partition's 1848 blocks", 4096},
        {"unknown style", 156,
         {{"QMP Partition 1 Start", 0}, {"QMP Partition 1 End", 9}, {"QMP Partition 1 Length", 5},
          {"QMP Partition 2 Start", 10}, {"QMP Partition 2 End", 19}, {"QMP Partition 2 Length", 5},
          {"QMP Partition 2 Style", 7}},
         "QMP Partition 2 Style 7 is not supported (styles 0 to 3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.state.settings = c.settings;
        const skiprig::Raised r = RaisedBy([&] { Build(c.id, rig.Params(2048, c.image_blocks)); });
        EXPECT_EQ(r.code, 553);
        EXPECT_EQ(r.message, c.message);
    }
}
