// AlgImagePaging, Alg64 and FlashAlg64's not-supported defaults.
#include "FlashAlg64.h"

namespace {
// Reports carry this name with the line number, so the stubs repeated here from FlashAlg can be
// told apart from those of the base class.
constexpr const char* kFile = "SW\\SRC\\include\\FlashAlg64";
}  // namespace

// Clears the caller's pointer for every query, including the supported one, so a true answer comes
// with no object attached. A null out is accepted.
bool AlgImagePaging::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) *out = nullptr;
    return query == AlgorithmTypes::ALG_SUPPORT_IMAGE_PAGING;
}

DEVSECTORGROUPS* Alg64::GetDevSectorGroups() { return m_devsectorgroups_p; }
DEVPARMS_64* Alg64::GetDevParms64() { return m_devparms64_p; }

// FlashAlg registers the plain flash kind, so a class built on this one has to put the 64-bit kind
// into m_algo_type in its own constructor.
FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : FlashAlg(parms, pins, sectors) {}

// Takes a window of image pages and is a separate overload from FlashAlg::Program without
// arguments; an engine that works by windows overrides this one. The window is not touched here.
int FlashAlg64::Program(ImagePageInfo&) {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg64::Verify(ImagePageInfo&) {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg64::VerifySecProt() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg64::Read(ImagePageInfo&) {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg64::ReadSecProt() {
    NotSupported(__LINE__, kFile);
    return 2;
}

// Overriding again changes only the file and line in the report, not the behaviour.
void FlashAlg64::PowerUp() { NotSupported(__LINE__, kFile); }
void FlashAlg64::PowerDown() { NotSupported(__LINE__, kFile); }

int FlashAlg64::IDCheck() {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::BlankCheck() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg64::Erase() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg64::Protect() {
    NotSupported(__LINE__, kFile);
    return 2;
}
int FlashAlg64::Function1(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::Function2(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::Function3(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::Op1(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::Op2(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::Op3(void*, int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::EraseBlock(int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::ProgramBlock(int) {
    NotSupported(__LINE__, kFile);
    return 0;
}
int FlashAlg64::ProtectBlock(int) {
    NotSupported(__LINE__, kFile);
    return 0;
}

FlashAlg64::~FlashAlg64() noexcept(false) = default;
