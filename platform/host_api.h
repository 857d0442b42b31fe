// The programmer host's interface as the module sees it: ProgAPI and
// FlashProgAPI (virtual operations in the host's table order), the window
// record, the shared enumerations and the host's error type.
//
// Units: `BusAddr` values are 32-bit bus addresses (see platform.h); image
// offsets and block numbers are 32-bit, as on the target.
#pragma once

#include <cstdint>

#include "platform.h"

class AlgorithmTypes {
public:
    enum ALGO_TYPE_E : uint32_t {
        ALGO_TYPE_BASE = 1,
        ALGO_TYPE_FLASH = 2,
        ALGO_TYPE_FLASH64 = 5,
    };
    static constexpr uint32_t ALGO_TYPE_IN_POOL = 0x80000000u;

    enum ALG_SUPPORT_QUERY_E : int32_t {
        ALG_SUPPORT_IMAGE_PAGING = 0,
        ALG_SUPPORT_SV_MODE = 2,
    };

    enum DEV_OP_E : int32_t {
        IDCHECK = 0,
        BLANKCHECK = 1,
        ERASE = 2,
        PROGRAM = 3,
        PROTECT = 4,
        VERIFY = 5,
        READ = 6,
        POWERUP = 7,
        POWERDOWN = 8,
        SECURE = 9,
        PROG_VERIFY_PRE_SEC = 10,
        PROG_VERIFY_POST_SEC = 11,
        STAND_ALONE_VERIFY = 12,
        READ_VERIFY = 13,
        VERIFY_SEC_PROT = 14,
        ALG_FEATURE_QUERY = 15,
        READ_SEC_PROT = 16,
        VERIFY_OTP = 17,
        PROGRAM_OTP = 18,
        PROTECT_OTP = 19,
        BLANKCHECK_OTP = 20,
        READ_OTP = 21,
        DEV_OP_NONE = 22,
    };

    enum OSC_FREQ_E : int32_t {};
};

enum PROG_API_TYPE_E : int32_t {
    PROG_API_TYPE_PROG = 1,
    PROG_API_TYPE_FLASH = 2,
};

enum SKT_STAT_E : int32_t {
    SKT_DISABLE = 0,
    SKT_ENABLE = 1,
    SKT_UNUSABLE = 2,
    SKT_DEV_OP_DISABLE = 3,
    SKT_IN_FREEZE_MODE = 4,
    SKT_QUERY = 5,
    SKT_EMPTY_DISABLE = 6,
};

// Name texts of DEV_OP_E (23) and SKT_STAT_E (7), index = value.
inline constexpr const char* DevopStrings[23] = {
    "IDCHECK", "BLANKCHECK", "ERASE", "PROGRAM", "PROTECT", "VERIFY", "READ", "POWERUP",
    "POWERDOWN", "SECURE", "PROG_VERIFY_PRE_SEC", "PROG_VERIFY_POST_SEC", "STAND_ALONE_VERIFY",
    "READ_VERIFY", "VERIFY_SEC_PROT", "ALG_FEATURE_QUERY", "READ_SEC_PROT", "VERIFY_OTP",
    "PROGRAM_OTP", "PROTECT_OTP", "BLANKCHECK_OTP", "READ_OTP", "DEV_OP_NONE"};
inline constexpr const char* SktStatStrings[7] = {
    "SKT_DISABLE", "SKT_ENABLE", "SKT_UNUSABLE", "SKT_DEV_OP_DISABLE",
    "SKT_IN_FREEZE_MODE", "SKT_QUERY", "SKT_EMPTY_DISABLE"};

enum PIN_LEVEL_E : int32_t { PIN_LOW = 0, PIN_HIGH = 1 };
// Host pin identifiers; codes 160-191 are control-register bits on the
// standard controller.
using PIN_NAME_E = uint32_t;
using PIN_TYPE_E = uint32_t;

// Board register numbers for FlashProgAPI::RegisterAddrGet.
enum HWREG_E : int {
    HWREG_DUT_WRITE = 0,  // 0-3: per-DUT write registers
    HWREG_FPGA_CONTROL = 4,
    HWREG_SOCKET_MODE = 5,
    HWREG_SOCKET_SELECT = 6,  // active-DUT mask in bits 12-15, read DUT in 8-9
    HWREG_7 = 7,              // write select
    HWREG_OSC_CONTROL = 8,
    HWREG_9 = 9,
    HWREG_FPGA_VERSION = 12,
    HWREG_DUT_READ = 13,  // 13-16: per-DUT read registers
    HWREG_OSC_FREQ = 21,
    HWREG_NAND_MODE = 26,
};

// A window of the image handed in by the host; field order is the host's.
struct ImagePageInfo {
    uint8_t* beg_data_p;   // first byte of the window in memory
    uint8_t* end_data_p;   // last byte, inclusive
    uint32_t beg_addr;     // low word of the image byte address of beg_data_p
    uint32_t start_sector; // first sector (block) of the window
    uint32_t num_sectors;
    uint8_t host_bytes[7]; // the host's; not read by the module
    uint32_t beg_addr_hi;  // high word of the image byte address
    uint32_t data_source;  // 4: image held in the programmer's mass storage
    uint32_t unused;
    uint32_t stream_pos_hi; // 64-bit stream position of beg_data_p;
    uint32_t stream_pos_lo; // both all ones: the image address
};

// One socket's result record (see the logger). Owned by the module.
struct DevFactorySN {
    virtual ~DevFactorySN();
    uint16_t RecordType;
    uint16_t SocketNo;
    uint32_t* pCapacity;
    char* Text;
};

// The host's error: ExceptionThrow never returns, it throws this, and the
// throw unwinds to the host's wrapper around the module call. Module code may
// catch it by type.
struct HostError {
    uint32_t code;
    uint16_t line;
    const char* file;     // the raiser's file-name literal
    const char* message;  // may be null
};

class ProgAPI {
public:
    virtual void Supply1Set(uint16_t level, int apply) = 0;
    virtual void Supply2Set(uint16_t level, int apply) = 0;
    virtual void Supply3Set(uint16_t level, int apply) = 0;
    virtual void PinSet(PIN_NAME_E pin, int level, int a, int b) = 0;
    // Nonzero: the operator asked to stop.
    virtual int SysEvtChk() = 0;
    virtual void PinConfigSet(PIN_NAME_E pin, PIN_TYPE_E type, int level) = 0;
    virtual void DelayLong(uint32_t n) = 0;   // milliseconds
    virtual void DelayShort(uint32_t n) = 0;  // microseconds
    virtual plat::BusAddr BaseAddrGet() = 0;
    virtual plat::BusAddr GangSktBaseAddrGet() = 0;
    virtual plat::BusAddr CompareAddrGet() = 0;
    virtual plat::BusAddr CompareMaskAddrGet() = 0;

protected:
    ~ProgAPI() = default;
};

class FlashProgAPI : public ProgAPI {
public:
    // 2 description, 17 algorithm identity, 18 image size in decimal.
    virtual const char* JobStringGet(int id) = 0;
    virtual uint32_t SysValueGet(int id) = 0;
    virtual plat::BusAddr SingleSktBaseAddrGet() = 0;
    virtual void PinsInit(int n) = 0;
    // Answers 0 when no socket is left.
    virtual int SocketFail(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t data) = 0;
    virtual int BlockUsageFlagGet(int list, uint32_t block) = 0;
    virtual void BlockUsageFlagSet(int list, uint32_t block, int on) = 0;
    virtual void BusTimingSet(uint32_t value) = 0;
    virtual void* HostMemoryAlloc(uint32_t bytes) = 0;
    virtual void HostMemoryFree(void* block) = 0;
    // Nonzero when the setting exists; *value untouched otherwise.
    virtual int SFValueGet(const char* name, uint32_t* value) = 0;
    virtual int SFStringGet(const char* name, char** text) = 0;
    virtual void Post2EvtLog(const char* line) = 0;
    virtual int PinAvailableGet(PIN_NAME_E pin) = 0;
    // Reports an error; never returns (throws HostError).
    virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message) = 0;
    virtual void SktStatusSet(SKT_STAT_E state, int socket) = 0;
    virtual void CurrentOperationGet(AlgorithmTypes::DEV_OP_E* op) = 0;
    virtual SKT_STAT_E SktStatusGet(int socket) = 0;
    virtual uint32_t ScratchBufferGet(void** buffer) = 0;
    virtual uint32_t ImageBufGet(uint32_t offset, uint8_t** buffer, uint32_t bytes) = 0;
    virtual plat::BusAddr RegisterAddrGet(int id) = 0;
    virtual void BBScanStateSet(int done) = 0;
    virtual void PowerStateSet(int on) = 0;
    virtual void BlockUsageCommit() = 0;
    virtual int JobTypeGet() = 0;
    virtual void DevFactorySNSet(DevFactorySN* record) = 0;
    // Image stream: 1 query, 2 advance, 3 seek (answers 0 on failure).
    virtual int MassStorageCtrl(int cmd, uint32_t* a, uint64_t* b, uint32_t* c) = 0;

protected:
    ~FlashProgAPI() = default;
};
