// PTAlgorithm: the host's view of the algorithm object, and its destruction.
#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "LM_Phapi.h"

PTAlgorithm::PTAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : PTAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_BASE, PROG_API_TYPE_PROG) {}

PTAlgorithm::PTAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E kind,
                         PROG_API_TYPE_E api_kind)
    : m_devparms_p(parms), m_devpins_p(pins), m_algo_type(kind), m_api_type(api_kind),
      m_base_gang_addr{} {
    plat::dbgprintf("PTAlgorithm Constructed\n");
}

void PTAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_api_p = api;
    if (APITypeGet() == PROG_API_TYPE_FLASH) LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

void PTAlgorithm::Initialize() {
    if (m_api_p == nullptr) return;
    const uint32_t base = m_api_p->BaseAddrGet();
    const uint32_t gang = m_api_p->GangSktBaseAddrGet();
    for (auto& pair : m_base_gang_addr) {
        pair[0] = base;
        pair[1] = gang;
    }
    m_cmp_reg_p = plat::Reg16(m_api_p->CompareAddrGet());
    m_cmp_mask_reg_p = plat::Reg16(m_api_p->CompareMaskAddrGet());
    plat::dbgprintf("PTAlgorithm Initialized\n");
}

DEVPARMS* PTAlgorithm::GetDevParms() { return m_devparms_p; }
DEVPINS* PTAlgorithm::GetDevPins() { return m_devpins_p; }
uint32_t PTAlgorithm::AlgoTypeGet() { return m_algo_type; }
PROG_API_TYPE_E PTAlgorithm::APITypeGet() { return m_api_type; }

void PTAlgorithm::PowerUp() {
    if (m_api_p == nullptr || m_devparms_p == nullptr) return;
    m_api_p->Supply1Set(m_devparms_p->Supply1, 1);
    m_api_p->Supply2Set(m_devparms_p->Supply2, 1);
    m_api_p->Supply3Set(m_devparms_p->Supply3, 1);
}

void PTAlgorithm::PowerDown() {
    if (m_api_p == nullptr) return;
    m_api_p->Supply1Set(0, 1);
    m_api_p->Supply2Set(0, 1);
    m_api_p->Supply3Set(0, 1);
}

void PTAlgorithm::AlgorithmDestruct(PTAlgorithm* alg) {
    if (alg == nullptr) return;
    switch (alg->AlgoTypeGet()) {
    case 5:
    case 8:
    case 9: {
        // The view is the PTAlgorithm base of the FlashAlg base.
        FlashAlg64* full = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
        if ((full->m_algo_type & AlgorithmTypes::ALGO_TYPE_IN_POOL) != 0) {
            plat::dbgprintf("PTAlg Destruct: manual delete from LM_Phapi buffer\n");
            // The block goes back even when the destructor raises, as a
            // delete expression frees its memory.
            try {
                full->~FlashAlg64();
            } catch (...) {
                LM_Phapi::AlignedBufFree(full);
                throw;
            }
            LM_Phapi::AlignedBufFree(full);
        } else {
            delete full;
        }
        break;
    }
    default:
        // Kinds 3, 4 and 6 belong to algorithm families this module does not
        // contain; no object of theirs can reach here. Other kinds: nothing.
        break;
    }
}
