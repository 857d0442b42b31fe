// FlashAlg: the flash device operations and their not-supported defaults.
#include "FlashAlg.h"

#include "LM_Phapi.h"

namespace {
constexpr const char* kFile = "SW\\SRC\\include\\FlashAlg";
// Every stub in this file reports this one code, so a caller tells a missing operation from a
// failed one by 33 alone.
constexpr uint32_t kErrNotSupported = 33;
}  // namespace

// The base class is told the plain flash kind; a derived class with another kind sets m_algo_type
// itself afterwards. The sector table is kept as a pointer, so it must outlive this object.
FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : PTAlgorithm(parms, pins, AlgorithmTypes::ALGO_TYPE_FLASH, PROG_API_TYPE_FLASH),
      m_devsectors_p(sectors) {}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    // Both pointers first: registering may raise (unknown board), and the
    // object must stay usable after that error is caught.
    m_api_p = api;
    // The cast is unchecked: the object passed in must really be a FlashProgAPI.
    m_flashapi_p = static_cast<FlashProgAPI*>(api);
    PTAlgorithm::ProgApiPtrSet(api);
}

// Reports through this object's own host when one is set, otherwise through LM_Phapi, which prints
// to the debug output if it has no host either. In that last case the call returns, so each stub
// still needs a return value. Callers pass their own __LINE__ so that the report points at the
// operation that was called.
void FlashAlg::NotSupported(uint16_t line, const char* file) {
    if (m_flashapi_p != nullptr)
        m_flashapi_p->ExceptionThrow(kErrNotSupported, line, file, nullptr);
    else
        LM_Phapi::ExceptionThrow(kErrNotSupported, line, file, nullptr);
}

void FlashAlg::PowerUp() { NotSupported(__LINE__, kFile); }
void FlashAlg::PowerDown() { NotSupported(__LINE__, kFile); }

int FlashAlg::IDCheck() {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::BlankCheck() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg::Erase() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg::Program() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg::Protect() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg::Verify() {
    NotSupported(__LINE__, kFile);
    return 2;
}

DEVSECTORS* FlashAlg::GetDevSectors() { return m_devsectors_p; }
// The parameter table may be null, as in the framework-only object, and then counts as zero
// sectors.
uint32_t FlashAlg::GetNumSectors() { return m_devparms_p != nullptr ? m_devparms_p->NumSectors : 0; }

int FlashAlg::Read() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg::Function1(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::Function2(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::Function3(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::Op1(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::Op2(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::Op3(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::EraseBlock(int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::ProgramBlock(int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg::ProtectBlock(int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
