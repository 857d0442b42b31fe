// The image-paging interface, the 64-bit description interface and
// FlashAlg64, which combines them with FlashAlg. The engine derives from
// FlashAlg64.
//
// Virtual tables are the host's: keep the order of every virtual operation.
// FlashAlg64's first base is AlgImagePaging, so ReadSecProt (FlashAlg64's one
// new virtual operation) follows IsSupported in that table.
//
// Views of one FlashAlg64 object: the host holds the PTAlgorithm view; the
// complete object is static_cast<FlashAlg64*>(static_cast<FlashAlg*>(view))
// and its AlgImagePaging part static_cast<AlgImagePaging*>(that). These are
// fixed offsets, valid across the module boundary without run-time type
// information.
//
// Destructors on the destruction path may reach the host's error service,
// which throws; they are noexcept(false).
#pragma once

#include "FlashAlg.h"

class AlgImagePaging {
public:
    virtual ~AlgImagePaging() noexcept(false) = default;
    virtual int Program(ImagePageInfo& window) = 0;
    virtual int Verify(ImagePageInfo& window) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& window) = 0;
    // Sets *out (when out is not null) to null; true for
    // ALG_SUPPORT_IMAGE_PAGING only.
    virtual bool IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out);
};

class Alg64 {
public:
    virtual DEVSECTORGROUPS* GetDevSectorGroups();
    virtual DEVPARMS_64* GetDevParms64();
    virtual ~Alg64() noexcept(false) = default;

protected:
    DEVSECTORGROUPS* m_devsectorgroups_p = nullptr;  // empty in this module
    DEVPARMS_64* m_devparms64_p = nullptr;           // empty in this module
};

// Not-supported defaults (error 33, answer in brackets) for every device
// operation except FlashAlg's Program(), Verify() and Read(), which keep
// FlashAlg's. The kind word stays FlashAlg's until a derived class sets it.
class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);
    // Defaulted out of line: clang takes an in-class default here for a use
    // of the exception specification before the class is complete.
    ~FlashAlg64() noexcept(false) override;

    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;

    // AlgImagePaging
    int Program(ImagePageInfo& window) override;  // [2]
    int Verify(ImagePageInfo& window) override;   // [2]
    int VerifySecProt() override;                 // [2]
    int Read(ImagePageInfo& window) override;     // [2]
    virtual int ReadSecProt();                    // [2]

    // FlashAlg
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;                         // [0]
    int BlankCheck() override;                      // [2]
    int Erase() override;                           // [2]
    int Protect() override;                         // [2]
    int Function1(void* arg, int len) override;     // [0]
    int Function2(void* arg, int len) override;     // [0]
    int Function3(void* arg, int len) override;     // [0]
    int Op1(void* arg, int len) override;           // [0]
    int Op2(void* arg, int len) override;           // [0]
    int Op3(void* arg, int len) override;           // [0]
    int EraseBlock(int block) override;             // [0]
    int ProgramBlock(int block) override;           // [0]
    int ProtectBlock(int block) override;           // [0]
};
