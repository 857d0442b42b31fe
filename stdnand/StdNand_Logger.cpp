#include "StdNand_Logger.h"

#include "LM_Phapi.h"

StdNand_Logger* StdNand_Logger::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                          StdNandParamsPins* params, uint32_t dieStart, uint32_t imageDieStart,
                                          uint32_t dieEnd, uint32_t imageDieEnd, uint32_t wholeMax,
                                          bool use8BitMarking) {
    void* block = LM_Phapi::AlignedBufGet(sizeof(StdNand_Logger));
    if (!block) return nullptr;
    auto* e = new (block) StdNand_Logger(parms, pins, sectors, params, dieStart, imageDieStart, dieEnd, imageDieEnd,
                                         wholeMax, use8BitMarking);
    if (e->m_bCtorFailed) {
        e->~StdNand_Logger();
        LM_Phapi::AlignedBufFree(block);
        return nullptr;
    }
    return e;
}
