// Skip-like schemes with a special mark list (see SkipMarkListScheme.h).
#include "SkipMarkListScheme.h"

SkipMarkListScheme::~SkipMarkListScheme() {
    if (m_special_bb_mark_p) m_flashapi_p->HostMemoryFree(m_special_bb_mark_p);
    m_special_bb_mark_p = nullptr;
}
