// Navigation skip schemes (see SkipNav.h).
#include "SkipNav.h"

#include "SchemeSupport.h"

namespace {
constexpr uint32_t kMarkEntries = 64;
constexpr uint32_t kMarkPosition = 5;
constexpr uint32_t kMarkEndFrom = 63;
}  // namespace

void SkipNavScheme::Initialize() {
    if (Desc().mark_at_spare_byte_5 && !m_special_bb_mark_p) {
        // The list names spare byte 5 of an 8-bit bus only.
        if (m_dev_word_size != 1)
            ExcErrorMsg(553, __LINE__, FileName(), "device data width specified niether 16 nor 8!?");
        m_special_bb_mark_p = MarkListBuild(m_flashapi_p, kMarkEntries, kMarkEndFrom, &kMarkPosition, 1,
                                            SPBM_LOW_BYTE_ANY, FileName(), __LINE__);
    }
    BadBlockMgr::Initialize();
}

SkipNavScheme::~SkipNavScheme() {
    if (m_special_bb_mark_p) m_flashapi_p->HostMemoryFree(m_special_bb_mark_p);
    m_special_bb_mark_p = nullptr;
}
