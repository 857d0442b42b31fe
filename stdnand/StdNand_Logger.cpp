// StdNand_Logger: operation times, chip-ID capture and the per-socket result
// records.
//
// Decisions: "ChipID-Sector" must be a sector the chip announces (below
// DEVPARMS::NumSectors); the announced sector the sector table does not list
// starts at n x the block's bus words, the table's own rule. The 32 chip-ID
// bytes must lie inside the window. A record's text is cut at its capacity
// whatever the job strings hold; socket states outside the known names print
// as "Unknown".
#include "StdNand_Logger.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "LM_Phapi.h"

// Row d belongs to active-mask bit d, which is socket 4 - d. Program fills a row, PowerUp clears
// them all, and RecordBuild prints them at power-down.
uint8_t ChipID_Data[4][kChipIdBytes];
char RawChipPartNumber[kRawChipPartNumberSize];
// Set by Initialize only when chip-ID programming is on; ChipIdOffset and
// IsProgrammingSerialnumber depend on it, and their callers test m_bChipIdProgramming first.
uint32_t secsi_sector_start;

namespace {
constexpr int kJobDescription = 2;
constexpr int kJobAlgorithmId = 17;
constexpr int kBlockListProgram = 1;

// Whole seconds and hundredths, the fraction cut off.
void TimeParts(float t, int* whole, int* hundredths) {
    *whole = static_cast<int>(t);
    *hundredths = static_cast<int>(t * 100) % 100;
}
}  // namespace

// The record owns both buffers, so deleting a record is enough to release them.
DevFactorySN::~DevFactorySN() {
    delete pCapacity;
    delete[] Text;
}

void GetTime(TimePair& t) { plat::os().rtc_get_time(&t.Seconds, &t.Microseconds); }

float GetElapsedTime(TimePair& then) {
    TimePair now;
    GetTime(now);
    // The sum is done in double and narrowed only at the end, since float could not hold large
    // second counts exactly. A negative microsecond difference corrects itself: from 10 s 900000
    // to 12 s 100000 gives 2 + 0.1 - 0.9 = 1.2.
    const double s = (static_cast<double>(now.Seconds) - static_cast<double>(then.Seconds)) +
                     now.Microseconds / 1000000.0 - then.Microseconds / 1000000.0;
    return static_cast<float>(s);
}

// --------------------------------------------------------------------------
// Construction
// --------------------------------------------------------------------------

StdNand_Logger* StdNand_Logger::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors,
                                          StdNandParamsPins* params, uint32_t dieStart, uint32_t imageDieStart,
                                          uint32_t dieEnd, uint32_t imageDieEnd, uint32_t wholeMax,
                                          bool use8BitMarking) {
    // The object is built by placement new in a buffer from LM_Phapi, so plain delete must not be
    // used on it: the destructor is called by hand and the buffer goes back through
    // AlignedBufFree.
    void* block = LM_Phapi::AlignedBufGet(sizeof(StdNand_Logger));
    if (!block) return nullptr;
    auto* e = new (block) StdNand_Logger(parms, pins, sectors, params, dieStart, imageDieStart, dieEnd, imageDieEnd,
                                         wholeMax, use8BitMarking);
    // The constructor reports failure through a flag, so a partly built object still exists here
    // and has to be destroyed before its buffer is freed.
    if (e->m_bCtorFailed) {
        e->~StdNand_Logger();
        LM_Phapi::AlignedBufFree(block);
        return nullptr;
    }
    return e;
}

StdNand_Logger::StdNand_Logger(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                               uint32_t dieStart, uint32_t imageDieStart, uint32_t dieEnd, uint32_t imageDieEnd,
                               uint32_t wholeMax, bool use8BitMarking)
    : StdNand(parms, pins, sectors, params, dieStart, imageDieStart, dieEnd, imageDieEnd, wholeMax, use8BitMarking),
      m_pRecord{},
      m_RecordCapacity(kRecordCapacity),
      m_bChipIdProgramming(0),
      m_EraseTime(0),
      m_BlankCheckTime(0),
      m_ProgramTime(0),
      m_VerifyTime(0) {
    for (int d = 0; d < 4; ++d) {
        auto* r = new (std::nothrow) DevFactorySN();
        if (!r) {
            m_bCtorFailed = true;
            break;
        }
        // Stored before its buffers are allocated, so that the destructor finds and frees the
        // record even when a later allocation fails. Slots not reached stay null from the
        // initializer, and deleting null does nothing.
        m_pRecord[d] = r;
        r->RecordType = 1;
        r->SocketNo = static_cast<uint16_t>(4 - d);
        r->pCapacity = new (std::nothrow) uint32_t(m_RecordCapacity);
        r->Text = new (std::nothrow) char[m_RecordCapacity];
        // Tested only after both allocations, so both pointers have been assigned by the time the
        // record can be destroyed.
        if (!r->pCapacity || !r->Text) {
            m_bCtorFailed = true;
            break;
        }
        std::memset(r->Text, 0, m_RecordCapacity);
    }
    if (m_bCtorFailed) plat::dbgprintf("StdNand_Logger: no memory for the result records\n");
}

StdNand_Logger::~StdNand_Logger() {
    for (DevFactorySN*& r : m_pRecord) {
        delete r;
        r = nullptr;
    }
}

// --------------------------------------------------------------------------
// Operations
// --------------------------------------------------------------------------

void StdNand_Logger::Initialize() {
    plat::dbgprintf("StdNand_Logger: Initialize\n");
    StdNand::Initialize();
    Post("Alg Build %s %s", __DATE__, __TIME__);
    bool have = false;
    const uint32_t on = Setting("ChipID-Programming", 0, &have);
    // The feature is on only if the setting exists and is nonzero. Everything below is skipped
    // otherwise, so a job without it needs neither a sector setting nor a description.
    m_bChipIdProgramming = have && on != 0;
    if (!m_bChipIdProgramming) return;

    const uint32_t sector = Setting("ChipID-Sector", 0, &have);
    if (!have) Raise(552, __LINE__, "Missing SF: ChipID-Sector");
    // With this chip's NumSectors of 2049, sector 2048 is accepted although the sector table ends
    // at 2047, and 2049 is refused.
    if (sector >= m_devparms_p->NumSectors)
        Raise(552, __LINE__, "Invalid SF: ChipID-Sector %u (the device has %u sectors)", (unsigned)sector,
              (unsigned)m_devparms_p->NumSectors);
    secsi_sector_start = sector;
    Post("ChipID dummy sector: #%d", (int)sector);

    const char* desc = m_flashapi_p->JobStringGet(kJobDescription);
    if (!desc) desc = "";
    const size_t n = std::strlen(desc);
    // The limit leaves room for the terminator, which the copy of n + 1 bytes includes. The copy
    // relies on Raise not returning.
    if (n >= static_cast<size_t>(kRawChipPartNumberSize)) Raise(552, __LINE__, "Invalid JOB_DESCRIPTION");
    std::memcpy(RawChipPartNumber, desc, n + 1);

    // "Using RawChipPartNumber " + "%02X " per character + " \"...\"".
    char line[24 + 3 * (kRawChipPartNumberSize - 1) + 3 + kRawChipPartNumberSize];
    size_t at = static_cast<size_t>(std::snprintf(line, sizeof line, "Using RawChipPartNumber "));
    for (size_t i = 0; i < n; ++i)
        at += static_cast<size_t>(std::snprintf(line + at, sizeof line - at, "%02X ",
                                                static_cast<unsigned char>(RawChipPartNumber[i])));
    std::snprintf(line + at, sizeof line - at, " \"%s\"", RawChipPartNumber);
    m_flashapi_p->Post2EvtLog(line);
}

void StdNand_Logger::PowerUp() {
    m_EraseTime = m_BlankCheckTime = m_ProgramTime = m_VerifyTime = 0;
    // Cleared before the base class powers up, so a failure recorded during that step is kept for
    // the result record.
    LM_Phapi::SocketFailStatusClear();
    StdNand::PowerUp();
    // RecordAppend writes after the existing text, so each run has to start from empty records or
    // it would extend the previous run's.
    for (DevFactorySN* r : m_pRecord)
        if (r && r->Text) std::memset(r->Text, 0, m_RecordCapacity);
    // Without this, a socket that gets no chip ID in this run would report the one from an earlier
    // run.
    std::memset(ChipID_Data, 0, sizeof ChipID_Data);
}

int StdNand_Logger::IDCheck() { return StdNand::IDCheck(); }

int StdNand_Logger::Erase() {
    TimePair t;
    GetTime(t);
    const int answer = StdNand::Erase();
    // Assigned, not added: the erase and blank-check times cover the last call, while program and
    // verify times add up over the windows since power-up.
    m_EraseTime = GetElapsedTime(t);
    return answer;
}

int StdNand_Logger::BlankCheck() {
    if (m_bChipIdProgramming) {
        // A blank-check failure is forgotten when the next blank check starts.
        for (int d = 0; d < 4; ++d) {
            AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
            unsigned long long at = 0;
            LM_Phapi::SocketFailStatusGet(d, op, at);
            // Only a blank-check failure is dropped. One recorded by another operation stays and
            // still reaches the DeviceError line.
            if (op == AlgorithmTypes::BLANKCHECK)
                LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_NONE, static_cast<unsigned char>(1u << d), 0);
        }
    }
    TimePair t;
    GetTime(t);
    const int answer = StdNand::BlankCheck();
    m_BlankCheckTime = GetElapsedTime(t);
    return answer;
}

// Gives the byte offset, within the window's data, of the chip-ID bytes. Sector addresses count
// bus words, so they are scaled by the bus width in bytes before being compared with the window.
// For sector 2048 on this 8-bit chip, 2048 x 64 x 2112 gives 0x10800000, one past the last listed
// address; a window starting there yields offset 0.
uint64_t StdNand_Logger::ChipIdOffset(const ImagePageInfo& w) {
    const uint32_t bb = BusBytes();
    uint32_t listed = 0;
    // The one announced sector the table omits follows the table's rule.
    const uint64_t first = SectorFirstAddrGet(secsi_sector_start, &listed)
                               ? listed
                               : static_cast<uint64_t>(secsi_sector_start) * m_PagesPerBlock * m_PageTotalWords;
    const uint64_t image = static_cast<uint64_t>(w.beg_addr_hi) << 32 | w.beg_addr;
    const uint64_t from = first * bb;
    // Rounds the window address down to a whole bus word.
    const uint64_t base = image / bb * bb;
    // end_data_p points at the last byte, hence the + 1. A window without data, or with its ends
    // reversed, counts as size 0 and fails the check below.
    const uint64_t size =
        w.beg_data_p && w.end_data_p >= w.beg_data_p ? static_cast<uint64_t>(w.end_data_p - w.beg_data_p) + 1 : 0;
    // The first test must come first: with unsigned values, from - base would wrap to a huge
    // number if the sector began before the window.
    if (from < base || from - base + kChipIdBytes > size)
        Raise(552, __LINE__, "ChipID bytes of sector #%d outside the image window", (int)secsi_sector_start);
    return from - base;
}

// A window holding the chip-ID sector is not programmed: its 32 ID bytes are saved for the result
// record and logged, and success is returned without calling the base class or adding to the
// program time. Other windows are programmed and timed as usual.
int StdNand_Logger::Program(ImagePageInfo& window) {
    int d = 0;
    if (m_bChipIdProgramming && IsProgrammingSerialnumber(m_flashapi_p, window, d)) {
        plat::dbgprintf("Programming SecSi sector Skt%d (Sector# %d)\n", 4 - d, (int)window.start_sector);
        const uint64_t at = ChipIdOffset(window);
        std::memcpy(ChipID_Data[d], window.beg_data_p + at, kChipIdBytes);
        char line[32 + 3 * kChipIdBytes];
        size_t n = static_cast<size_t>(std::snprintf(line, sizeof line, "ChipID programmed in Skt%d: ", 4 - d));
        for (int i = 0; i < kChipIdBytes; ++i)
            n += static_cast<size_t>(std::snprintf(line + n, sizeof line - n, "%02X ", ChipID_Data[d][i]));
        m_flashapi_p->Post2EvtLog(line);
        plat::dbgprintf("%s\n", line);
        return 0;
    }
    TimePair t;
    GetTime(t);
    const int answer = StdNand::Program(window);
    m_ProgramTime += GetElapsedTime(t);
    return answer;
}

int StdNand_Logger::Verify(ImagePageInfo& window) {
    int d = 0;
    // Program only captured this window's ID bytes and wrote nothing to the device, so there is
    // nothing to compare. The test has to match the one in Program.
    if (m_bChipIdProgramming && IsProgrammingSerialnumber(m_flashapi_p, window, d)) {
        plat::dbgprintf("Skipping Verify of SecSi Sector\n");
        return 0;
    }
    TimePair t;
    GetTime(t);
    const int answer = StdNand::Verify(window);
    m_VerifyTime += GetElapsedTime(t);
    return answer;
}

int StdNand_Logger::Read(ImagePageInfo& window) { return StdNand::Read(window); }

// True when exactly one device is active, the host's program list includes the chip-ID sector, and
// the window covers it. The ID is specific to one device, so a pass with several active is treated
// as ordinary data. Mask 0x4 gives dut 2, socket 2; mask 0x6 gives false. dut is also written on
// some false answers, so use it only after true.
bool StdNand_Logger::IsProgrammingSerialnumber(FlashProgAPI* host, ImagePageInfo& window, int& dut) {
    const uint16_t mask = LM_Phapi::ActiveDUTMaskGet();
    int count = 0;
    for (int d = 0; d < 4; ++d) {
        if (mask & (1u << d)) {
            ++count;
            dut = d;
        }
    }
    // Subtracting after the lower-bound test avoids the overflow that start_sector + num_sectors
    // could have.
    return count == 1 && host->BlockUsageFlagGet(kBlockListProgram, secsi_sector_start) &&
           window.start_sector <= secsi_sector_start && secsi_sector_start - window.start_sector < window.num_sectors;
}

// --------------------------------------------------------------------------
// Result records
// --------------------------------------------------------------------------

void StdNand_Logger::RecordAppend(int d, const char* fmt, ...) {
    char* text = m_pRecord[d]->Text;
    const size_t used = strnlen(text, m_RecordCapacity);
    // Stops once only the terminator's place is left. Before that, vsnprintf cuts the text to the
    // remaining room and still terminates it, so callers need not check for space.
    if (used + 1 >= m_RecordCapacity) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text + used, m_RecordCapacity - used, fmt, ap);
    va_end(ap);
}

// Writes the whole text record of device d as key=value lines, from the times, ID bytes, fail
// status and bad-block table gathered during the run. It appends, so it relies on PowerUp having
// emptied the text.
void StdNand_Logger::RecordBuild(int d, const char* algorithmId) {
    const int socket = 4 - d;
    RecordAppend(d, "Socket=%d\n", socket);
    const SKT_STAT_E state = m_flashapi_p->SktStatusGet(socket);
    // The range test keeps an unexpected host value from indexing outside the string table.
    const bool known = state >= SKT_DISABLE && state <= SKT_EMPTY_DISABLE;
    RecordAppend(d, "SktStatus=%s\n", known ? SktStatStrings[state] : "Unknown");
    RecordAppend(d, "AlgorithmID=%s\n", algorithmId);

    const uint8_t* id = ChipID_Data[d];
    RecordAppend(d, "ChipID-Raw=");
    for (int i = 0; i < kChipIdBytes; ++i) RecordAppend(d, "%02X ", id[i]);
    RecordAppend(d, "\n");
    // 0xFF bytes end the text as 0x00 does; at most 32 characters.
    char chip[kChipIdBytes + 1] = {};
    for (int i = 0; i < kChipIdBytes; ++i) chip[i] = id[i] == 0xFF ? '\0' : static_cast<char>(id[i]);
    // The ID is valid if it is non-empty and alphanumeric up to its end. "AB12" followed by 0xFF
    // prints as AB12; a leading 0xFF or 0x00, or a dash within the text, prints as Invalid ChipID.
    // The raw line above shows the bytes either way.
    bool valid = chip[0] != '\0';
    for (int i = 0; valid && i < kChipIdBytes && chip[i]; ++i)
        valid = std::isalnum(static_cast<unsigned char>(chip[i])) != 0;
    RecordAppend(d, "ChipID=%s\n", valid ? chip : "Invalid ChipID");

    int s, h;
    TimeParts(m_EraseTime, &s, &h);
    RecordAppend(d, "EraseTime=%d.%02d\n", s, h);
    TimeParts(m_BlankCheckTime, &s, &h);
    RecordAppend(d, "BlankcheckTime=%d.%02d\n", s, h);
    TimeParts(m_ProgramTime, &s, &h);
    RecordAppend(d, "ProgramTime=%d.%02d\n", s, h);
    TimeParts(m_VerifyTime, &s, &h);
    RecordAppend(d, "VerifyTime=%d.%02d\n", s, h);

    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::DEV_OP_NONE;
    unsigned long long at = 0;
    LM_Phapi::SocketFailStatusGet(d, op, at);
    if (op == AlgorithmTypes::DEV_OP_NONE) {
        RecordAppend(d, "DeviceError=None\n");
    } else {
        const bool named = op >= AlgorithmTypes::IDCHECK && op < AlgorithmTypes::DEV_OP_NONE;
        RecordAppend(d, "DeviceError=%s 0x%08X%08X\n", named ? DevopStrings[op] : "Unknown",
                     static_cast<unsigned>(at >> 32), static_cast<unsigned>(at & 0xFFFFFFFFu));
    }

    uint32_t* table = nullptr;
    const uint32_t count = m_bb_mgr_p->GetBadBlockTable(static_cast<uint32_t>(d), &table);
    if (!table) Raise(32, __LINE__, "assert failed: bbTable_p!=NULL");
    RecordAppend(d, "BadBlockCount=%3d\n", (int)count);
    RecordAppend(d, "BadBlockList=");
    // An entry of up to five digits takes 6 characters, so the 10 kept free let it and the closing
    // newline fit whole. A long list therefore ends early without a cut number, while
    // BadBlockCount still gives the full total.
    for (uint32_t i = 0; i < count; ++i)
        if (strnlen(m_pRecord[d]->Text, m_RecordCapacity) < m_RecordCapacity - 10)
            RecordAppend(d, "%5d,", (int)table[i]);
    RecordAppend(d, "\n");
}

void StdNand_Logger::PowerDown() {
    // The base class runs first, and the records are built afterwards from m_bb_mgr_p, so its
    // bad-block tables must outlive the base PowerDown.
    StdNand::PowerDown();
    if (!m_bChipIdProgramming) return;
    // Counting down from 3 hands the records to the host in socket order 1 to 4.
    for (int d = 3; d >= 0; --d) {
        const char* id = m_flashapi_p->JobStringGet(kJobAlgorithmId);
        if (!id || !*id) Raise(553, __LINE__, "JobStringGet failed");
        RecordBuild(d, id);
        m_flashapi_p->DevFactorySNSet(m_pRecord[d]);
    }
}
