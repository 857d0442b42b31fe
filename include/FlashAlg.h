// The algorithm base classes the host drives: PTAlgorithm (the view the host
// holds) and FlashAlg (the flash device operations).
//
// The host calls these through their virtual tables, so the order of the
// virtual operations below is the host's and must not change; add nothing
// virtual in between. Neither class has a virtual destructor: the host never
// deletes through them (see PTAlgorithm::AlgorithmDestruct).
//
// Device operations answer 0 for success or a failure code (1 stopped,
// 2 address set-up failure, 3 blank check, 6 program, 10 erase, 11 verify,
// 12 read); IDCheck answers 1 when the sockets left passed, 0 when none is.
#pragma once

#include <cstdint>

#include "dev_types.h"
#include "host_api.h"
#include "reg.h"

class PTAlgorithm {
public:
    // Kind ALGO_TYPE_BASE, host kind PROG_API_TYPE_PROG.
    PTAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    PTAlgorithm(DEVPARMS* parms, DEVPINS* pins, AlgorithmTypes::ALGO_TYPE_E kind,
                PROG_API_TYPE_E api_kind);

    // Stores the host object; for host kind PROG_API_TYPE_FLASH also registers
    // it with LM_Phapi, whose first registration initialises the layer at
    // once (it queries the host and detects the board, and may raise 37).
    virtual void ProgApiPtrSet(ProgAPI* api);
    // With a host: caches the port and compare-register addresses.
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    // The whole kind word, ALGO_TYPE_IN_POOL included.
    virtual uint32_t AlgoTypeGet();
    virtual PROG_API_TYPE_E APITypeGet();
    // The three supplies of DEVPARMS on (PowerUp) or off (PowerDown).
    virtual void PowerUp();
    virtual void PowerDown();

    // Destroys the object the host holds, by its kind; pool objects return
    // their block to LM_Phapi's pool. Null: nothing.
    static void AlgorithmDestruct(PTAlgorithm* alg);

protected:
    ~PTAlgorithm() noexcept(false) = default;

    ProgAPI* m_api_p = nullptr;
    DEVPARMS* m_devparms_p;
    DEVPINS* m_devpins_p;
    // ALGO_TYPE_E in the low 16 bits; bit 31 (ALGO_TYPE_IN_POOL) when the
    // object lives in LM_Phapi's buffer pool.
    uint32_t m_algo_type;
    PROG_API_TYPE_E m_api_type;
    // {BaseAddrGet, GangSktBaseAddrGet} three times; nothing reads them.
    uint32_t m_base_gang_addr[3][2];
    plat::Reg16 m_cmp_reg_p;
    plat::Reg16 m_cmp_mask_reg_p;
};

class FlashAlg : public PTAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

    // Stores the host object (m_api_p and m_flashapi_p) before registering
    // it, so the object stays usable when the registration raises.
    void ProgApiPtrSet(ProgAPI* api) override;
    // Not supported here: error 33.
    void PowerUp() override;
    void PowerDown() override;

    // Every device operation below reports error 33 (not supported) unless a
    // derived class overrides it, and answers the value in brackets should
    // the host's error service return.
    virtual int IDCheck();     // [0]
    virtual int BlankCheck();  // [2]
    virtual int Erase();       // [2]
    virtual int Program();     // [2]
    virtual int Protect();     // [2]
    virtual int Verify();      // [2]
    virtual DEVSECTORS* GetDevSectors();
    // The sector count of DEVPARMS (one more than the DEVSECTORS entries).
    virtual uint32_t GetNumSectors();
    virtual int Read();                         // [2]
    virtual int Function1(void* arg, int len);  // [0]
    virtual int Function2(void* arg, int len);  // [0]
    virtual int Function3(void* arg, int len);  // [0]
    virtual int Op1(void* arg, int len);        // [0]
    virtual int Op2(void* arg, int len);        // [0]
    virtual int Op3(void* arg, int len);        // [0]
    virtual int EraseBlock(int block);          // [0]
    virtual int ProgramBlock(int block);        // [0]
    virtual int ProtectBlock(int block);        // [0]

protected:
    ~FlashAlg() noexcept(false) = default;

    // Error 33 with a null message to the host (to the debug console when no
    // host is known yet), from `file` at `line`.
    void NotSupported(uint16_t line, const char* file);

    FlashProgAPI* m_flashapi_p = nullptr;
    uint32_t m_flash_reserved[6] = {};  // not used by FlashAlg
    DEVSECTORS* m_devsectors_p;
};
