// Scheme registry: selection by the ID setting, its messages and errors, the
// per-file query pattern, the golden table, the pool on a raising constructor.
#include <map>
#include <set>
#include <typeinfo>

#include "BBMgr_None.h"
#include "BBMgr_Qualcomm.h"
#include "BBMgr_Skip.h"
#include "bbmgr_rig.h"
#include "data/bb_scheme_table.h"

using bbrig::RaisedCode;
using bbrig::SchemeHolder;
using ::testing::_;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The settings and the log belong to the rig and start fresh for each test. The registry is
// reached through static functions and is not part of the fixture.
class Registry : public ::testing::Test {
protected:
    bbrig::BBMgrRig rig;
    BadBlockMgr::BB_SCHEME_PARAMS params = rig.Params();

    // Passing null as the setting name selects the default one, which is why the ID is stored
    // under that key. The caller owns the result.
    BadBlockMgr* Build(uint32_t id) {
        rig.state.settings["Bad block handling type"] = id;
        return BadBlockMgr::Construct(&params, nullptr);
    }
};

// Returns null for an ID without a row, so callers have to check before using it.
const GoldenScheme* GoldenRow(int id) {
    for (const GoldenScheme& g : kGoldenSchemes)
        if (g.id == id) return &g;
    return nullptr;
}

}  // namespace

TEST_F(Registry, BaseSchemesAreBuiltByIdWithTheirLogLine) {
    struct Case {
        uint32_t id;
        const char* line;
        // type_info objects cannot be copied, so the case keeps a reference; they live until the
        // program ends.
        const std::type_info& type;
    };
    const Case cases[] = {
        {0, "Bad blocking scheme = None", typeid(BBMgr_None)},
        {1, "Bad blocking scheme = Skip Bad Blocks", typeid(BBMgr_Skip)},
        {6, "Bad blocking scheme = Qualcomm MSM6100 style", typeid(BBMgr_Qualcomm)},
        {181, "Bad blocking scheme = Skip with Atmel BBM Largepage", typeid(BBMgr_Skip)},
    };
    for (const Case& c : cases) {
        rig.state.evtlog.clear();
        SchemeHolder mgr(Build(c.id));
        ASSERT_NE(mgr.get(), nullptr) << c.id;
        // typeid on the dereferenced pointer gives the class actually built. IDs 1 and 181 both
        // build BBMgr_Skip and differ here only in the log line.
        EXPECT_EQ(typeid(*mgr.get()), c.type) << c.id;
        EXPECT_EQ(rig.state.evtlog, std::vector<std::string>{c.line});
        EXPECT_EQ(mgr->m_dev_blocks, 2048u);
        EXPECT_EQ(mgr->m_page_sz_bytes, 2112u);
    }
}

TEST_F(Registry, UnknownIdsAndMissingSettingRaise553) {
    std::string msg;
    EXPECT_EQ(RaisedCode([&] { Build(300); }, &msg), 553);
    // The ID is printed in hex, padded with a blank to two places: 300 appears as 12C and 2 as a
    // blank followed by 2.
    EXPECT_EQ(msg, "Unsupported Bad block handling type ID=0x12C");
    EXPECT_EQ(RaisedCode([&] { Build(2); }, &msg), 553);
    EXPECT_EQ(msg, "Unsupported Bad block handling type ID=0x 2");

    rig.state.settings.clear();
    EXPECT_EQ(RaisedCode([&] { BadBlockMgr::Construct(&params, nullptr); }, &msg), 553);
    EXPECT_EQ(msg, "Missing parameter: Bad block handling type");
    // None of the three failures may leave a scheme line in the log, as no scheme was found.
    EXPECT_TRUE(rig.state.evtlog.empty());
}

TEST_F(Registry, NamedSettingIsTheOnlyOneRead) {
    const std::string long_name(300, 'S');  // longer than any text buffer of old
    // The default setting asks for None and the named one for Skip, so the type built tells which
    // of them was used.
    rig.state.settings["Bad block handling type"] = 0;
    rig.state.settings[long_name] = 1;
    // GMock tries the newest expectation first, so the ban on the default name below takes
    // precedence. This general one is still needed: once a method has expectations, a call that
    // matches none of them is a failure. The rig's default action goes on supplying the values.
    EXPECT_CALL(rig.host, SFValueGet(_, _)).Times(::testing::AnyNumber());
    EXPECT_CALL(rig.host, SFValueGet(::testing::StrEq("Bad block handling type"), _)).Times(0);
    SchemeHolder mgr(BadBlockMgr::Construct(&params, long_name.c_str()));
    EXPECT_EQ(typeid(*mgr.get()), typeid(BBMgr_Skip));

    rig.state.settings.erase(long_name);
    std::string msg;
    // The default setting is still present, so the error also shows that a missing named setting
    // does not fall back to it.
    EXPECT_EQ(RaisedCode([&] { BadBlockMgr::Construct(&params, long_name.c_str()); }, &msg), 553);
    EXPECT_EQ(msg, "Missing parameter: " + long_name);
}

TEST_F(Registry, LookupsByIdNameAndConstructor) {
    BBSchemeCallBack q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(181, &q));
    const char* name = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Skip with Atmel BBM Largepage");
    BadBlockMgr* built = nullptr;
    EXPECT_TRUE(BadBlockMgr::BBSchemeContruct(q, &params, &built));
    // Takes over the scheme, so it is returned to the pool at the end of the test.
    SchemeHolder mgr(built);
    EXPECT_EQ(typeid(*built), typeid(BBMgr_Skip));

    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(300, &q));
    // The pointer still held the function of ID 181 before the failed lookup, so the lookup itself
    // has to clear it.
    EXPECT_EQ(q, nullptr);

    // A query function without a name or a constructor.
    const BBSchemeCallBack empty = [](BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) {
        // Claims success with a null answer for the kinds up to the constructor. The lookups
        // therefore have to test the answer as well as the return value.
        if (k > BadBlockMgr::BB_QUERY_CONSTRUCTOR) return false;
        *a = nullptr;
        return true;
    };
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(empty, &name));
    BadBlockMgr* none = nullptr;
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(empty, &params, &none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(Registry, QueryAnswersOnlyKindsZeroToThree) {
    BBSchemeCallBack q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(1, &q));
    // A recognisable value that must survive the refused query: a kind that is not supported may
    // not touch the slot.
    void* slot = reinterpret_cast<void*>(uintptr_t{0x1234});
    EXPECT_FALSE(q(static_cast<BadBlockMgr::BB_SUPPORT_QUERY_E>(4), &slot));
    EXPECT_EQ(slot, reinterpret_cast<void*>(uintptr_t{0x1234}));
    // The int answer reads back through the helper whatever the slot held before.
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &slot));
    EXPECT_EQ(BBQueryIdRead(&slot), 1);
    // A negative number checks that the sign survives the trip through a slot typed as a pointer.
    BBQueryIdWrite(&slot, -7);
    EXPECT_EQ(BBQueryIdRead(&slot), -7);
}

TEST_F(Registry, SchemesWithoutNameOrConstructorRaise553) {
    // Knows its ID, so selection finds it, but gives a null name and refuses the remaining kinds.
    static const auto no_name = [](BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) {
        if (k == BadBlockMgr::BB_QUERY_UNIQUE_ID) BBQueryIdWrite(a, 250);
        else if (k == BadBlockMgr::BB_QUERY_NAME) *a = nullptr;
        else return false;
        return true;
    };
    // Goes one step further than the entry above: the name is valid and only the constructor is
    // null.
    static const auto no_ctr = [](BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) {
        if (k == BadBlockMgr::BB_QUERY_UNIQUE_ID) BBQueryIdWrite(a, 251);
        else if (k == BadBlockMgr::BB_QUERY_NAME) *a = const_cast<char*>("Nameless");
        else if (k == BadBlockMgr::BB_QUERY_CONSTRUCTOR) *a = nullptr;
        else return false;
        return true;
    };
    // The plus sign turns the lambda into a plain function pointer. A result above zero means the
    // entry was accepted, so the registry must still have room for both.
    ASSERT_GT(BadBlockMgr::AddBBScheme(+no_name), 0);
    ASSERT_GT(BadBlockMgr::AddBBScheme(+no_ctr), 0);
    std::string msg;
    EXPECT_EQ(RaisedCode([&] { Build(250); }, &msg), 553);
    EXPECT_EQ(msg, "Error querying BadBlocking Scheme");
    EXPECT_EQ(RaisedCode([&] { Build(251); }, &msg), 553);
    EXPECT_EQ(msg, "Error constructing BadBlocking Scheme");
    // ID 251 got as far as its name, so the scheme line is logged before the missing constructor
    // raises the error.
    EXPECT_EQ(rig.state.evtlog.back(), "Bad blocking scheme = Nameless");

    // The listing shows the half-answering entries as errors and goes on.
    const int n = BadBlockMgr::GetAllBBSchemes();
    EXPECT_THAT(rig.Debug(), HasSubstr("Registered Bad Blocking schemes are:\n"));
    EXPECT_THAT(rig.Debug(), HasSubstr("Error querying BadBlocking Scheme\n"));
    EXPECT_THAT(rig.Debug(), HasSubstr("    Skip Bad Blocks               \tID=0x 1  FileName=..\\BBMgr_Skip       \n"));
    EXPECT_THAT(rig.Debug(), HasSubstr("\tID=0xB5  FileName=..\\BBMgr_Skip_Atmel_Largepage\n"));
    // At least the four base schemes 0, 1, 6 and 181 plus the two added here.
    EXPECT_GE(n, 6);
}

TEST_F(Registry, FullRegistryRefusesThe257th) {
    const BBSchemeCallBack dummy = [](BadBlockMgr::BB_SUPPORT_QUERY_E, void**) { return false; };
    int last = 0;
    // Stops once the returned count reaches the limit, however many schemes were registered
    // before. The bound on n keeps the loop finite if that count is never returned.
    for (int n = 0; n < BadBlockMgr::BBQ_MAX_ENTRIES && last != BadBlockMgr::BBQ_MAX_ENTRIES; ++n)
        last = BadBlockMgr::AddBBScheme(dummy);
    ASSERT_EQ(last, BadBlockMgr::BBQ_MAX_ENTRIES);
    EXPECT_EQ(BadBlockMgr::AddBBScheme(dummy), -1);
    EXPECT_THAT(rig.Debug(), HasSubstr("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n"));
    // The schemes registered at load are still found.
    SchemeHolder mgr(Build(1));
    EXPECT_EQ(typeid(*mgr.get()), typeid(BBMgr_Skip));
    // The count takes in the dummy entries too, although they refuse every query.
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), BadBlockMgr::BBQ_MAX_ENTRIES);
}

TEST_F(Registry, EveryRegisteredSchemeMatchesTheGoldenTable) {
    std::set<int> golden_ids;
    // insert reports false for an ID that is already in the set, which exposes duplicate rows in
    // the golden table.
    for (const GoldenScheme& g : kGoldenSchemes) EXPECT_TRUE(golden_ids.insert(g.id).second) << g.id;
    EXPECT_EQ(kGoldenSchemeCount, 104u);

    std::set<int> seen;
    for (int id = 0; id < 1024; ++id) {
        BBSchemeCallBack q = nullptr;
        // Unregistered IDs are passed over, so golden rows without a scheme are accepted; only a
        // registered scheme without a row is an error.
        if (!BadBlockMgr::GetBBSchemeCallBack(id, &q)) continue;
        seen.insert(id);
        const GoldenScheme* row = GoldenRow(id);
        ASSERT_NE(row, nullptr) << "ID " << id << " is not in the golden table";
        void* name = nullptr;
        void* file = nullptr;
        void* ctr = nullptr;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &name) && q(BadBlockMgr::BB_QUERY_FILE_NAME, &file) &&
                    q(BadBlockMgr::BB_QUERY_CONSTRUCTOR, &ctr));
        EXPECT_STREQ(static_cast<const char*>(name), row->name) << id;
        EXPECT_STREQ(static_cast<const char*>(file), row->file_name) << id;
        EXPECT_NE(ctr, nullptr) << id;
    }
    EXPECT_THAT(seen, ::testing::IsSupersetOf({0, 1, 6, 181}));

    // No ID is registered twice: count the IDs of the registry's listing.
    BadBlockMgr::GetAllBBSchemes();
    std::map<int, int> listed;
    const std::string& text = rig.Debug();
    for (size_t at = text.find("\tID=0x"); at != std::string::npos; at = text.find("\tID=0x", at + 1))
        ++listed[static_cast<int>(std::stoul(text.substr(at + 6, 8), nullptr, 16))];
    for (auto [id, times] : listed) {
        EXPECT_EQ(times, 1) << "ID " << id << " is registered " << times << " times";
        // The scan above ends at 1023, so a listed ID beyond that range would be caught here.
        EXPECT_EQ(seen.count(id), 1u) << id;
    }
}

TEST_F(Registry, RaisingConstructorReturnsItsPoolBlock) {
    rig.state.settings["Bad Block Marker Offset"] = 1;
    // An offset setting of 1 is accepted with pages of 2048 words but refused with 1024, which
    // makes the constructor raise after its pool block has been taken.
    params.page_words = 1024;
    // Taking and freeing a small block records where the pool stands. Had the failed build kept
    // its memory, the next block would start elsewhere.
    void* before = LM_Phapi::AlignedBufGet(16);
    LM_Phapi::AlignedBufFree(before);
    std::string msg;
    EXPECT_EQ(RaisedCode([&] { Build(0); }, &msg), 553);
    EXPECT_EQ(msg, "Invalid setting for \"BB Marker Offset\"");
    // The pool is back where it was: the next block starts at the same place.
    void* after = LM_Phapi::AlignedBufGet(16);
    EXPECT_EQ(after, before);
    LM_Phapi::AlignedBufFree(after);
}

TEST_F(Registry, DeleteObjRunsTheDestructorChainAndFreesThePoolBlock) {
    void* top = LM_Phapi::AlignedBufGet(16);
    LM_Phapi::AlignedBufFree(top);
    // Held as a bare pointer because the test deletes the scheme itself; a holder would delete it
    // a second time.
    BadBlockMgr* mgr = Build(6);
    // The scheme occupies the block just probed, so getting that address again after the deletion
    // shows its memory was returned.
    EXPECT_EQ(static_cast<void*>(mgr), top);
    mgr->Initialize();
    BadBlockMgr::DeleteObj(mgr);
    // Destructors run from the derived class to the base. The complete chain shows that deleting
    // through a base pointer reaches the Qualcomm class first.
    EXPECT_THAT(rig.Debug(), HasSubstr("BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"));
    void* again = LM_Phapi::AlignedBufGet(16);
    EXPECT_EQ(again, top);
    LM_Phapi::AlignedBufFree(again);
}
