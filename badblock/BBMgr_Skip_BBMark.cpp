// Skip with Specail Bad Block Mark (ID 60): the plain skip mapping; writes
// nothing of its own. Bad blocks are found through a special mark list of 32
// entries built at the first Initialize: spare words 0, 5 and "Bad Block
// Marker Offset" checked (8-bit bus: the low byte; 16-bit bus: the part that
// "Bad Block Mark Masks" names, 0 word, 1 low, 2 high byte, any other value
// none), a block being good when any of them is erased. On a 16-bit bus an
// offset of 1 to 4 is cleared again and has no effect (kept as the target's
// lists are).
//
// Mend: an offset of 31 or more, which would overwrite the end code or lie
// outside the list, is refused at Initialize with 553; a host allocation of
// the list that fails raises 553; the destructor returns the list.
#include "LM_Phapi.h"
#include "SchemeSupport.h"
#include "SkipMarkListScheme.h"
#include "SkipVariantRules.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_BBMark";
constexpr const char* kOffsetSetting = "Bad Block Marker Offset";
constexpr uint32_t kEntries = 32;
constexpr uint32_t kEndAt = 31;  // entry 31 holds the end code
}  // namespace

class BBMgr_Skip_BBMark : public SkipMarkListScheme {
public:
    using SkipMarkListScheme::SkipMarkListScheme;
    const char* FileName() const override { return kFile; }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return BBSchemeBuild<BBMgr_Skip_BBMark>(p, 0); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_special_bb_mark_p) return;  // built by the first Initialize; the settings are not read again

        uint32_t off = 0;
        SFValueGetPrivate(kOffsetSetting, &off, __LINE__, kFile);
        uint32_t masks = 0;
        m_flashapi_p->SFValueGet("Bad Block Mark Masks", &masks);
        if (off >= kEndAt)
            BBErrorRaise(553, __LINE__, kFile, "Invalid setting for \"%s\": %u (must be below %u)", kOffsetSetting,
                         off, kEndAt);

        uint16_t code = SPBM_LOW_BYTE_ANY;
        uint32_t npos = 3;
        if (m_dev_word_size == 2) {
            static constexpr uint16_t kByMasks[3] = {SPBM_WORD_ANY, SPBM_LOW_BYTE_ANY, SPBM_HIGH_BYTE_ANY};
            code = masks < 3 ? kByMasks[masks] : uint16_t{SPBM_SKIP};
            npos = masks < 3 ? 3 : 0;
            if (off >= 1 && off <= 4) off = 0;  // written, then cleared with entries 1 to 4
        } else if (m_dev_word_size != 1) {
            ExcErrorMsg(553, __LINE__, kFile, "device data width specified niether 16 nor 8!?");
        }
        const uint32_t positions[3] = {0, 5, off};
        m_special_bb_mark_p = MarkListBuild(m_flashapi_p, kEntries, kEndAt, positions, npos, code, kFile, __LINE__);
    }

    ~BBMgr_Skip_BBMark() override { plat::dbgprintf("BBMgr_Skip_BBMark: dtor\n"); }
};

namespace {
constexpr BBSchemeInfo kScheme{60, "Skip with Specail Bad Block Mark", kFile, &BBMgr_Skip_BBMark::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
