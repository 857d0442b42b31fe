// The ICERA header-copy schemes, shared part (see IceraHeaderCopies.h).
#include "IceraHeaderCopies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "BBByteOrder.h"
#include "IceraCodes.h"
#include "LM_Phapi.h"
#include "SchemeSupport.h"

namespace {

constexpr const char* kNoMemory = "No Enough memory allocated\n";
constexpr const char* kMismatch = "BB_TableAnalyzeResult ECC mismatch!\n";

// Entry 0 is the file-system start; entries 1 to 4 the starts of partitions 1 to 4.
constexpr const char* SPNAMEs_FILESYSTEMPRTs_START_BLK[IceraHeaderScheme::kParts] = {
    "ICERA: Filesystem Start Block",
    "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block",
    "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block",
};
constexpr const char* SPNAMEs_FILESYSTEMPRTs_DATABLKs[IceraHeaderScheme::kParts] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks",
};

// Header page fields (byte layout, u32 little-endian).
constexpr uint32_t kChecksumAt = 0;
constexpr uint32_t kChecksumFrom = 4;
constexpr uint32_t kChecksumBytes = 56;  // bytes 4 to 59
constexpr uint32_t kDevBlocksAt = 16;
constexpr uint32_t kCopyNumberAt = 20;
constexpr uint32_t kBootCopiesAt = 24;  // four fields, copies 0 to 3
constexpr uint32_t kBootCopyFields = 4;
constexpr uint32_t kLastBootBlockAt = 56;
constexpr uint32_t kHeaderBytes = kChecksumFrom + kChecksumBytes;

constexpr uint32_t kLastSectorBytes = 520;  // 240's last sector
constexpr uint32_t kBitmapPage = 1;

}  // namespace

IceraHeaderScheme::~IceraHeaderScheme() {
    m_pHeaderPage.Release(m_flashapi_p);
    m_pBitmapPage.Release(m_flashapi_p);
    m_pEccPage.Release(m_flashapi_p);
    if (m_BadBlockInfo_p) m_flashapi_p->HostMemoryFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

// ---- Initialize ------------------------------------------------------------------------

void IceraHeaderScheme::Initialize() {
    BadBlockMgr::Initialize();
    FlashProgAPI* api = m_flashapi_p;
    const char* file = Desc().file_name;
    CheckGeometry();

    m_dwNumHeaderCpy = 4;
    m_dwMaxBBallowedWithinHeaderArea = 0;
    m_dwBootCodeBlocks = 1;
    m_dwBootCodeCopies = 4;
    m_dwImageFSStartBlock = 16;
    api->SFValueGet("ICERA: Header Copies", &m_dwNumHeaderCpy);
    api->SFValueGet("ICERA: Boot Code Blocks", &m_dwBootCodeBlocks);
    api->SFValueGet("ICERA: Boot Code Copies", &m_dwBootCodeCopies);
    api->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[0], &m_dwImageFSStartBlock);
    api->SFValueGet("ICERA: Max BB in Header Area", &m_dwMaxBBallowedWithinHeaderArea);

    const uint32_t H = m_dwNumHeaderCpy;
    if (H == 0) ExcErrorMsg(553, __LINE__, file, "ICERA: Header Copies must be at least 1");
    if (!(m_dwMaxBBallowedWithinHeaderArea < H - 1))
        ExcErrorMsg(553, __LINE__, file, "Too many BB allowed in header area!");

    const uint32_t N = NumBlocksProgGet();
    ReadPartitions(N);

    // 64-bit, so no setting can wrap the boot area past the start.
    const uint64_t boot_end = uint64_t{H} + uint64_t{m_dwBootCodeBlocks} * m_dwBootCodeCopies;
    if (!(m_dwImageFSStartBlock >= boot_end)) ExcErrorMsg(553, __LINE__, file, "Filesystem start block error");
    m_dwBootAreaSpareBlocks = m_dwImageFSStartBlock - static_cast<uint32_t>(boot_end);

    m_pHeaderPage.Allocate(api, m_page_sz_bytes, file, __LINE__, kNoMemory);
    m_pBitmapPage.Allocate(api, m_page_sz_bytes, file, __LINE__, kNoMemory);
    m_pEccPage.Allocate(api, m_page_sz_bytes, file, __LINE__, kNoMemory);

    // Only blocks the job covers: the rest are never programmed.
    const uint32_t FS = m_dwImageFSStartBlock;
    for (uint32_t b = FS - m_dwBootAreaSpareBlocks; b < std::min(FS, N); ++b) api->BlockUsageFlagSet(1, b, 0);
    for (uint32_t b = FS; b < N; ++b)
        if (FindFSPartition(b) < 0) api->BlockUsageFlagSet(1, b, 0);

    if (m_image_blocks > m_dev_blocks) ExcErrorMsg(553, __LINE__, file, "Image blks exceed device blks");
    if (m_dev_blocks == 0) ExcErrorMsg(553, __LINE__, file, "UBA area exceeds device size.");
    if (m_blk_bad_max == m_dev_blocks) ExcErrorMsg(553, __LINE__, file, "UBA start block is in RBA area.");

    api->BlockUsageCommit();
    if (!m_BadBlockInfo_p) {
        m_BadBlockInfo_p = static_cast<uint8_t*>(api->HostMemoryAlloc(m_dev_blocks));
        if (!m_BadBlockInfo_p) ExcErrorMsg(32, __LINE__, file, "assert failed: m_BadBlockInfo_p");
    }
}

void IceraHeaderScheme::CheckGeometry() {
    const uint32_t sectors = m_page_sz_bytes / kIceraSectorBytes;
    const uint32_t code_bytes = Desc().code == SectorCode::Bch4 ? 8 : 2;
    const uint64_t codes_end =
        uint64_t{m_mainarea_sz_bytes} + kIceraCodeAt + uint64_t{kIceraCodeStride} * (sectors - 1) + code_bytes;
    const bool fits = sectors >= 1 && codes_end <= m_page_sz_bytes && m_mainarea_sz_bytes >= kHeaderBytes &&
                      uint64_t{m_mainarea_sz_bytes} * 8 >= m_dev_blocks &&
                      (Desc().code != SectorCode::Bch4 || m_page_sz_bytes % 4 == 0);
    if (!fits)
        BBErrorRaise(553, __LINE__, Desc().file_name,
                     "Page of %u bytes (%u main) cannot hold the header, the sector codes and the bitmap of %u blocks",
                     m_page_sz_bytes, m_mainarea_sz_bytes, m_dev_blocks);
}

void IceraHeaderScheme::ReadPartitions(uint32_t N) {
    FlashProgAPI* api = m_flashapi_p;
    uint32_t* start = m_dwFSPartitionStartBlock;
    uint32_t* data = m_dwFSPartitionDataBlocks;
    for (uint32_t i = 0; i < kParts; ++i) {
        if (i == 0) {
            start[i] = m_dwImageFSStartBlock;
        } else {
            // A start that does not rise above the previous one is ignored,
            // and then every later one too.
            start[i] = N;
            uint32_t v = 0;
            if (api->SFValueGet(SPNAMEs_FILESYSTEMPRTs_START_BLK[i], &v) && start[i - 1] < v && v < N) start[i] = v;
        }
        data[i] = start[i] < N ? N - start[i] : 0;
        uint32_t v = 0;
        if (api->SFValueGet(SPNAMEs_FILESYSTEMPRTs_DATABLKs[i], &v) && v != 0 && v < data[i]) data[i] = v;
    }
    for (uint32_t j = 0; j < kParts; ++j) {
        m_dwFSPartitionMaxBB[j] = m_blk_bad_max;
        if (!PartitionPresent(j)) continue;
        for (uint32_t k = 0; k < kParts; ++k) {
            if (!(start[k] < N && start[j] < start[k])) continue;
            const int64_t spare = int64_t{start[k]} - (int64_t{start[j]} + data[j]);
            if (spare < 0) ExcErrorMsg(553, __LINE__, Desc().file_name, "FS partition settings overlapped!");
            m_dwFSPartitionMaxBB[j] = static_cast<uint32_t>(spare);
            break;
        }
    }
}

uint32_t IceraHeaderScheme::ProgBlocks() const {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_image_blocks < room ? m_image_blocks : room;
}

bool IceraHeaderScheme::PartitionPresent(uint32_t i) const {
    return m_dwFSPartitionStartBlock[i] < ProgBlocks() && m_dwFSPartitionDataBlocks[i] != 0;
}

int IceraHeaderScheme::FindFSPartition(uint32_t block) const {
    for (uint32_t i = 0; i < kParts; ++i) {
        const uint64_t start = m_dwFSPartitionStartBlock[i];
        if (PartitionPresent(i) && start <= block && block < start + m_dwFSPartitionDataBlocks[i])
            return static_cast<int>(i);
    }
    return -1;
}

// ---- mapping ---------------------------------------------------------------------------

void IceraHeaderScheme::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) phys[d] = logical;
    if (logical < m_dwNumHeaderCpy) return;
    if (logical < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logical, phys, m_dwNumHeaderCpy);
        return;
    }
    const int i = FindFSPartition(logical);
    BlockNumTranslate_Skip(logical, phys, i >= 0 ? m_dwFSPartitionStartBlock[i] : m_dwImageFSStartBlock);
}

void IceraHeaderScheme::BootCopyBlock(uint64_t logical, uint32_t* phys) {
    if (logical > 0xFFFFFFFFu) ExcErrorMsg(40, __LINE__, Desc().file_name, nullptr);
    BlockNumTranslate_Skip(static_cast<uint32_t>(logical), phys, m_dwNumHeaderCpy);
}

// ---- generated pages -------------------------------------------------------------------

void IceraHeaderScheme::ExchangeBusBytes(uint8_t* page) { BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 0); }

void IceraHeaderScheme::BuildHeaderPage(uint32_t blk, const uint8_t* image) {
    const uint32_t H = m_dwNumHeaderCpy;
    const uint64_t B = m_dwBootCodeBlocks;
    uint32_t copies[kBootCopyFields][MAX_SOCKET_NUM];
    for (uint32_t k = 0; k < kBootCopyFields; ++k) BootCopyBlock(H + k * B, copies[k]);
    uint32_t last[MAX_SOCKET_NUM] = {};
    if (Desc().last_boot_block_field) BootCopyBlock(H + kBootCopyFields * B - 1, last);
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* page = m_pHeaderPage[d];
        std::memcpy(page, image, m_page_sz_bytes);
        ExchangeBusBytes(page);
        PutLE32(page + kDevBlocksAt, m_dev_blocks);
        PutLE32(page + kCopyNumberAt, blk & 0xFFu);
        for (uint32_t k = 0; k < kBootCopyFields; ++k) PutLE32(page + kBootCopiesAt + 4 * k, copies[k][d]);
        if (Desc().last_boot_block_field) PutLE32(page + kLastBootBlockAt, last[d]);
        PutLE32(page + kChecksumAt, CalculateChecksumI4(page + kChecksumFrom, static_cast<int>(kChecksumBytes)));
        ExchangeBusBytes(page);
    }
}

void IceraHeaderScheme::BuildBitmapPage() {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        uint8_t* page = m_pBitmapPage[d];
        std::memset(page, 0, m_mainarea_sz_bytes);
        std::memset(page + m_mainarea_sz_bytes, 0xFF, m_page_sz_bytes - m_mainarea_sz_bytes);
        const uint32_t listed = std::min(m_numBadListed[d], m_blk_bad_max);
        for (uint32_t i = 0; i < listed; ++i) {
            const uint32_t b = m_pBadBlkTable[d][i].bad_blk;
            if (b / 8 < m_mainarea_sz_bytes) page[b / 8] = static_cast<uint8_t>(page[b / 8] | 1u << (b % 8));
        }
        ExchangeBusBytes(page);
    }
}

void IceraHeaderScheme::CodeSectors(uint8_t* page) {
    if (Desc().code == SectorCode::Bch4) {
        Calculate4bitECC(page);
        return;
    }
    ExchangeBusBytes(page);
    const uint32_t sectors = m_page_sz_bytes / kIceraSectorBytes;
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t* code = page + m_mainarea_sz_bytes + kIceraCodeAt + kIceraCodeStride * s;
        PutLE16(code, 0);
        PutLE16(code, mphalnand_ECCCalculate(page + kIceraSectorBytes * s, kIceraSectorBytes));
    }
    ExchangeBusBytes(page);
}

int IceraHeaderScheme::Calculate4bitECC(uint8_t* page) {
    // The target runs the code over its native 32-bit words after reversing
    // every 4 bytes, so each word holds 4 page bytes little-endian. The word
    // values are loaded here as the target does (big-endian) from the
    // reversed bytes, and the parity words stored back the same way.
    ExchangeBusBytes(page);
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 32);
    const uint32_t sectors = m_page_sz_bytes / kIceraSectorBytes;
    uint32_t words[kIceraSectorBytes / 4];
    for (uint32_t s = 0; s < sectors; ++s) {
        const uint32_t bytes = s + 1 == sectors ? kLastSectorBytes : kIceraSectorBytes;
        const uint8_t* at = page + kIceraSectorBytes * s;
        for (uint32_t w = 0; w < bytes / 4; ++w) words[w] = GetBE32(at + 4 * w);
        uint32_t parity[2];
        CalculateParity(words, static_cast<int>(bytes), parity);
        uint8_t* code = page + m_mainarea_sz_bytes + kIceraCodeAt + kIceraCodeStride * s;
        PutBE32(code, parity[0]);
        PutBE32(code + 4, parity[1]);
    }
    BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 32);
    ExchangeBusBytes(page);
    return 0;
}

void IceraHeaderScheme::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data,
                                    ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    if (blk >= m_dwNumHeaderCpy) return;
    if (page == 0 || page == kBitmapPage) {
        mode = DATA_MODE_PER_SOCKET;
        const SocketPages& built = page == 0 ? m_pHeaderPage : m_pBitmapPage;
        if (page == 0) {
            BuildHeaderPage(blk, data[0]);
        } else {
            BuildBitmapPage();
        }
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            std::memcpy(m_pEccPage[d], built[d], m_page_sz_bytes);
            CodeSectors(m_pEccPage[d]);
            data[d] = m_pEccPage[d];
        }
    }
    // A header block bad on a socket (as the tolerance allows) is left
    // unprogrammed there.
    if (m_dwMaxBBallowedWithinHeaderArea != 0)
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
            if (DutListed(*this, d, blk)) {
                mode = DATA_MODE_PER_SOCKET;
                data[d] = nullptr;
            }
}

// ---- power-up --------------------------------------------------------------------------

bool IceraHeaderScheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const uint32_t H = m_dwNumHeaderCpy, FS = m_dwImageFSStartBlock;
    bool none_left = false;
    char line[160];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM && !none_left; ++d) {
        const int skt = static_cast<int>(SocketNumChange(d + 1));
        uint32_t header = 0, boot = 0, part[kParts] = {};
        const uint32_t listed = std::min(m_numBadListed[d], m_blk_bad_max);
        for (uint32_t n = 0; n < listed; ++n) {
            const uint32_t b = m_pBadBlkTable[d][n].bad_blk;
            if (b < H) ++header;
            else if (b < FS) ++boot;
            for (uint32_t i = 0; i < kParts; ++i) {
                const uint64_t start = m_dwFSPartitionStartBlock[i];
                if (PartitionPresent(i) && start <= b &&
                    b < start + m_dwFSPartitionDataBlocks[i] + m_dwFSPartitionMaxBB[i])
                    ++part[i];
            }
        }
        if (header > m_dwMaxBBallowedWithinHeaderArea) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%d) within header copy area on DUT%d, only #%d BB allowed\n",
                          static_cast<int>(header), skt, static_cast<int>(m_dwMaxBBallowedWithinHeaderArea));
            none_left = SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        } else if (boot > m_dwBootAreaSpareBlocks) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks(%d) within boot code copy area on DUT%d, only #%d BB "
                          "allowed\n",
                          static_cast<int>(boot), skt, static_cast<int>(m_dwBootAreaSpareBlocks));
            none_left = SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        } else {
            // A socket is failed once for every partition it overruns.
            for (uint32_t i = 0; i < kParts && !none_left; ++i) {
                if (!PartitionPresent(i) ||
                    !(static_cast<int32_t>(part[i]) > static_cast<int32_t>(m_dwFSPartitionMaxBB[i])))
                    continue;
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks(%d) within FS partition(%d) on DUT%d, only #%d BB "
                              "allowed\n",
                              static_cast<int>(part[i]), static_cast<int>(i), skt,
                              static_cast<int>(m_dwFSPartitionMaxBB[i]));
                none_left = SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
            }
        }
    }
    return none_left;
}

int IceraHeaderScheme::BB_InitialHandleBBMark() {
    m_dwLastTablePage = 0xFFFFFFFFu;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int IceraHeaderScheme::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_dwNumHeaderCpy) return 0;
    block = i;
    page = static_cast<int>(kBitmapPage);
    return 1;
}

void IceraHeaderScheme::ReadBackPage(const uint16_t* words, uint8_t* page) const {
    // The engine's bus words by value: the byte of an 8-bit bus, the two
    // bytes of a 16-bit word high first, as the page was handed out.
    std::memset(page, 0xFF, m_page_sz_bytes);
    for (uint32_t w = 0; w < m_page_total_words; ++w) {
        if (m_dev_word_size == 2) {
            PutBE16(page + 2 * w, words[w]);
        } else {
            page[w] = static_cast<uint8_t>(words[w]);
        }
    }
}

bool IceraHeaderScheme::SectorsCheck(uint8_t* page, uint8_t* spare_copy) {
    uint8_t* spare = page + m_mainarea_sz_bytes;
    if (Desc().code == SectorCode::Bch4) {
        std::memcpy(spare_copy, spare, m_spare_sz_bytes);
        Calculate4bitECC(page);
        return std::memcmp(spare_copy, spare, m_spare_sz_bytes) == 0;
    }
    ExchangeBusBytes(page);
    const uint32_t sectors = m_page_sz_bytes / kIceraSectorBytes;
    for (uint32_t s = 0; s < sectors; ++s) {
        uint8_t* code = spare + kIceraCodeAt + kIceraCodeStride * s;
        const uint32_t stored = GetLE16(code);
        PutLE16(code, 0);
        if (mphalnand_ECCCalculate(page + kIceraSectorBytes * s, kIceraSectorBytes) != stored) return false;
        PutLE16(code, stored);
    }
    return true;
}

int IceraHeaderScheme::BB_TableAnalyzeResult(int i, uint16_t** data) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_dwNumHeaderCpy || !data || !m_BadBlockInfo_p) return 0;
    uint8_t* work = nullptr;
    if (Desc().code == SectorCode::Bch4) {
        work = static_cast<uint8_t*>(m_flashapi_p->HostMemoryAlloc(m_spare_sz_bytes));
        if (!work) ExcErrorMsg(553, __LINE__, Desc().file_name, kNoMemory);
    }
    const uint16_t active = LM_Phapi::ActiveDUTMaskGet();
    bool good = true;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM && good; ++d) {
        if (!(active >> d & 1u)) continue;
        uint8_t* page = m_pEccPage[d];
        if (!data[d]) {
            good = false;
            break;
        }
        ReadBackPage(data[d], page);
        if (!SectorsCheck(page, work)) {
            m_flashapi_p->Post2EvtLog(kMismatch);
            good = false;
            break;
        }
        ReadBackPage(data[d], page);
        ExchangeBusBytes(page);
        // Bits of blocks past the device are ignored.
        for (uint32_t j = 0; j < m_mainarea_sz_bytes && uint64_t{8} * j < m_dev_blocks; ++j)
            for (uint32_t k = 0; k < 8; ++k)
                if ((page[j] >> k & 1u) && 8 * j + k < m_dev_blocks)
                    m_BadBlockInfo_p[8 * j + k] = static_cast<uint8_t>(m_BadBlockInfo_p[8 * j + k] | 1u << d);
    }
    if (work) m_flashapi_p->HostMemoryFree(work);
    if (!good) return 0;
    m_dwLastTablePage = static_cast<uint32_t>(i);
    return 1;
}

int IceraHeaderScheme::BB_GetBadBlockInfo(uint8_t* bad_block_info) {
    if (!bad_block_info || !m_BadBlockInfo_p || m_dwLastTablePage != m_dwNumHeaderCpy - 1) return 0;
    std::memcpy(bad_block_info, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
