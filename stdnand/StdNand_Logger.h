// StdNand_Logger: the module's algorithm class. A StdNand that times the
// device operations and, with the job's "ChipID-Programming", takes each
// socket's chip ID from the image instead of programming it and hands one
// result record per socket to the host at power-down.
//
// DUT d (0-3) is host socket 4 - d; record d belongs to DUT d.
#pragma once

#include <cstdint>

#include "stdnand.h"

// A stamp of the OS real-time clock.
struct TimePair {
    uint32_t Seconds;
    uint32_t Microseconds;
};
void GetTime(TimePair& t);
// Seconds since `then`.
float GetElapsedTime(TimePair& then);

// Per-DUT chip IDs taken from the image, cleared at every power-up.
inline constexpr int kChipIdBytes = 32;
extern uint8_t ChipID_Data[4][kChipIdBytes];
// The job description, NUL-terminated.
inline constexpr int kRawChipPartNumberSize = 80;
extern char RawChipPartNumber[kRawChipPartNumberSize];
// The image sector that carries the chip IDs ("ChipID-Sector").
extern uint32_t secsi_sector_start;

class StdNand_Logger : public StdNand {
public:
    static constexpr uint32_t kRecordCapacity = 600;  // characters of a record's text

    // A pool block of this class's size, constructed in place; null when the
    // construction check failed.
    static StdNand_Logger* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                                     uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd,
                                     uint32_t imageDieEnd, uint32_t wholeMax, bool use8BitMarking);

    StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                   uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd,
                   uint32_t wholeMax, bool use8BitMarking);
    ~StdNand_Logger() override;

    void Initialize() override;
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Program(ImagePageInfo& window) override;
    int Verify(ImagePageInfo& window) override;
    int Read(ImagePageInfo& window) override;

    // True when `window` is the chip-ID window of a single active socket;
    // *dut := the highest active DUT.
    bool IsProgrammingSerialnumber(FlashProgAPI* host, ImagePageInfo& window, int& dut);

    DevFactorySN* m_pRecord[4];
    uint32_t m_RecordCapacity;
    uint8_t m_bChipIdProgramming;
    float m_EraseTime;
    float m_BlankCheckTime;
    float m_ProgramTime;
    float m_VerifyTime;

private:
    // Appends to record d's text; never writes past its capacity.
    void RecordAppend(int d, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void RecordBuild(int d, const char* algorithmId);
    // Byte offset of the chip-ID bytes in `window`; raises 552 when the 32
    // bytes do not lie inside it.
    uint64_t ChipIdOffset(const ImagePageInfo& window);
};
