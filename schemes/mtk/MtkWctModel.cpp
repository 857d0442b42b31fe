/*
 * Reads the settings, partitions and image tables of an MTK WCT job, checks them against the
 * device, and holds a block map per socket. Initialize must come first: it fills the layout
 * members and allocates the buffers into which BadBlocksReadNotify builds the maps once the bad
 * blocks are known. BlockNumTranslate and the ex-header then answer from those maps. The FMD
 * version and the mode choose the path through nearly every step, and the variant selects where
 * flags are committed and how the ex-header is kept. Errors in settings or image are raised,
 * whereas bad-block trouble fails the socket concerned.
 */
#include "schemes/mtk/MtkWctModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "BBByteOrder.h"
#include "SchemeSupport.h"
#include "platform.h"
#include "schemes/mtk/MtkWctTables.h"

namespace {

// Used for bad settings, failed allocations and short image reads alike; 552 is for a page
// geometry that does not fit.
constexpr uint32_t kErrJob = 553;
constexpr uint32_t kErrFormat = 552;
constexpr const char* kNoMemory = "No Enough memory allocated\n";
constexpr const char* kSizeUnmatch = "Size unmatch.\n";

// The replacement records of one socket: as many as it may list bad blocks.
uint32_t RecordBytes(uint32_t blk_bad_max) {
    // At least one record, so the allocation is not empty when no bad block is allowed. Allocation
    // and reset both take their size from here.
    return std::max<uint32_t>(blk_bad_max, 1) * sizeof(mtk::MtkRemapRecord);
}

}  // namespace

// Only sets members. The null pointers matter: AllocateBuffers allocates what is still null, and
// the destructor can run without Initialize having been called.
MtkWctModel::MtkWctModel(const MtkWctVariant& variant, uint32_t dev_blocks, uint32_t image_blocks,
                         uint32_t pages_per_block, uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words,
                         FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_start, uint32_t image_die_start,
                         uint32_t die_end, uint32_t image_die_end, uint32_t whole_max, uint32_t bb_mark_offset)
    : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, flashapi_p,
                     data_width, die_start, image_die_start, die_end, image_die_end, whole_max, bb_mark_offset),
      m_dwPartitionStartBlock{},
      m_dwPartitionSize{},
      m_dwPartitionAttribute{},
      m_dwPartitionMaxblocks{},
      m_ECCVersion(0),
      m_FMDVersion(0),
      m_Feature(0),
      m_num_partitions(0),
      m_num_code_partitions(0),
      m_num_fs_partitions(0),
      m_MapTableOffset(0),
      m_FS_Start_L(0),
      m_FS_Start_P(0),
      m_FS_Blocks_P(0),
      m_region_num(0),
      m_logical_blk_num(0),
      m_header_blks(0),
      m_bFileSystem(0),
      m_ex_header0(0),
      m_ex_header1(0),
      m_ex_addr(0),
      m_UImagePartition(-1),
      m_dwBlockMap{},
      m_dwRemapIdx{},
      m_pPageBuf{},
      m_pattern_data(nullptr),
      m_pExHeader{},
      m_BadBlksInRegion{},
      m_dwReMapIndex{},
      m_logical_remap_blk(nullptr),
      m_ex_image{},
      m_variant(variant),
      m_regions_alloc(0) {
    plat::dbgprintf("%s: construct\n", m_variant.trace);
}

MtkWctModel::~MtkWctModel() {
    // Memory comes from two sources and must go back the same way: what HostAlloc returned through
    // HostMemoryFree, what HeapAlloc returned through delete[].
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (m_dwBlockMap[d]) m_flashapi_p->HostMemoryFree(m_dwBlockMap[d]);
        if (m_dwRemapIdx[d]) m_flashapi_p->HostMemoryFree(m_dwRemapIdx[d]);
        if (m_dwReMapIndex[d]) m_flashapi_p->HostMemoryFree(m_dwReMapIndex[d]);
        delete[] m_pPageBuf[d];
        delete[] m_pExHeader[d];
        delete[] m_BadBlksInRegion[d];
    }
    if (m_logical_remap_blk) m_flashapi_p->HostMemoryFree(m_logical_remap_blk);
    delete[] m_pattern_data;
    plat::dbgprintf("%s: dtor\n", m_variant.trace);
}

// ---- helpers -------------------------------------------------------------------

uint32_t MtkWctModel::Required(const char* name, uint16_t line) {
    uint32_t v = 0;
    SFValueGetPrivate(name, &v, line, m_variant.file);
    return v;
}

uint32_t MtkWctModel::Optional(const char* name, uint32_t fallback) {
    // Preloaded, so the fallback is returned when SFValueGet stores nothing.
    uint32_t v = fallback;
    m_flashapi_p->SFValueGet(name, &v);
    return v;
}

// The line is the caller's, so the error points at the allocation that failed and not at this
// helper.
void* MtkWctModel::HostAlloc(uint32_t bytes, uint16_t line) {
    void* p = m_flashapi_p->HostMemoryAlloc(bytes);
    if (!p) BBErrorRaise(kErrJob, line, m_variant.file, "%s", kNoMemory);
    return p;
}

uint8_t* MtkWctModel::HeapAlloc(uint32_t bytes, uint16_t line) {
    // The nothrow form lets a failure be raised as the same job error as for host memory, not as
    // std::bad_alloc.
    uint8_t* p = new (std::nothrow) uint8_t[bytes];
    if (!p) BBErrorRaise(kErrJob, line, m_variant.file, "%s", kNoMemory);
    return p;
}

// `bytes` image bytes from raw image offset `offset` (the spare bytes of
// every page counted). A read past the largest image or a short answer
// raises 553 "Size unmatch.\n".
void MtkWctModel::ReadImage(uint64_t offset, uint32_t bytes, uint8_t* dst, uint16_t line) {
    if (!ImageRead(offset, bytes, dst)) BBErrorRaise(kErrJob, line, m_variant.file, "%s", kSizeUnmatch);
}

// Reports failure without raising it, which lets the region reader return its own result first;
// ReadImage is the raising form.
bool MtkWctModel::ImageRead(uint64_t offset, uint32_t bytes, uint8_t* dst) {
    if (bytes == 0) return true;
    const uint64_t image = uint64_t{m_image_blocks} * m_pages_per_block * m_page_sz_bytes;
    // ImageBufGet takes a 32-bit offset, so the limit is capped there even for a larger image. The
    // sum below is 64-bit and cannot wrap past the check.
    const uint64_t limit = std::min<uint64_t>(0xFFFFFFFFu, image);
    if (offset + bytes > limit) return false;
    uint8_t* p = dst;
    return m_flashapi_p->ImageBufGet(static_cast<uint32_t>(offset), &p, bytes) == bytes;
}

// `bytes` image bytes from data address `data_addr` (spare bytes skipped:
// data byte a lies on page a / dp at offset a % dp).
void MtkWctModel::ReadData(uint64_t data_addr, uint32_t bytes, uint8_t* dst, uint16_t line) {
    const uint32_t dp = m_mainarea_sz_bytes;
    while (bytes > 0) {
        const uint32_t off = static_cast<uint32_t>(data_addr % dp);
        // Stops at the end of the page's data so the spare bytes are stepped over. With 2048 data
        // bytes in a 2112-byte page, address 5000 is page 2, offset 904, raw offset 5128, and at
        // most 1144 bytes are read before the next page.
        const uint32_t n = std::min(bytes, dp - off);
        ReadImage(data_addr / dp * m_page_sz_bytes + off, n, dst, line);
        data_addr += n;
        dst += n;
        bytes -= n;
    }
}

uint32_t MtkWctModel::ImageU32(const uint8_t* p) const { return mtk::WctImageU32(p, m_dev_word_size == 2); }

void MtkWctModel::ProgramFlag(uint64_t block, int on) {
    // Blocks past the device are ignored here, so callers may pass sums that run beyond the end.
    if (block < m_dev_blocks) m_flashapi_p->BlockUsageFlagSet(1, static_cast<uint32_t>(block), on);
}

uint32_t MtkWctModel::Phys(uint32_t d, uint64_t l) const {
    // Also answers unmapped while the socket has no map yet.
    return l < m_dev_blocks && m_dwBlockMap[d] ? m_dwBlockMap[d][l] : kUnmapped;
}

// The block number as the ex-header stores it: the physical block, or with FMD 5 the position in
// the map table. Fmd5MapBlocks gives the blocks of partition 0 no position, so they come back as
// unmapped.
uint32_t MtkWctModel::V(uint32_t d, uint64_t l) const {
    if (!Fmd5()) return Phys(d, l);
    return l < m_dev_blocks && m_dwRemapIdx[d] ? m_dwRemapIdx[d][l] : kUnmapped;
}

// A snapshot by value, so the map functions depend on no member of this class. It is complete only
// after Initialize, since the partitions and the region count are filled in there step by step.
mtk::WctLayout MtkWctModel::Layout() const {
    mtk::WctLayout l;
    l.dev_blocks = m_dev_blocks;
    l.prog_blocks = m_dev_blocks - m_blk_bad_max;
    l.mode = Mode();
    l.parts = m_num_partitions;
    l.code_parts = m_num_code_partitions;
    std::copy(m_dwPartitionStartBlock, m_dwPartitionStartBlock + kParts, l.start);
    std::copy(m_dwPartitionSize, m_dwPartitionSize + kParts, l.size);
    std::copy(m_dwPartitionAttribute, m_dwPartitionAttribute + kParts, l.attr);
    std::copy(m_dwPartitionMaxblocks, m_dwPartitionMaxblocks + kParts, l.max_blks);
    l.file_system = m_bFileSystem != 0;
    l.fs_start_l = m_FS_Start_L;
    l.fs_start_p = m_FS_Start_P;
    l.regions = m_region_num;
    l.logical_blks = m_logical_blk_num;
    return l;
}

// ---- Initialize ------------------------------------------------------------------

void MtkWctModel::Initialize() {
    BBMgr_Qualcomm::Initialize();
    // The order is binding. ReadSettings fixes the version and mode that the others ask for;
    // ReadPartitions may switch the file system on in mode 1, which ReadMapTable and MakeFSData
    // test; MakeFSData sets the region count that sizes the buffers; and SetProgramList walks the
    // regions it read.
    ReadSettings();
    ReadPartitions();
    CheckGeometry();
    ReadMapTable();
    if (Mode() == 1) ReadExHeaderImage();
    if (Fmd5() && m_bFileSystem) MakeFSData();
    AllocateBuffers();
    SetProgramList();
    if (Mode() == 1) {
        if (m_variant.ex_header == WctExHeaderStep::kPerSocketAtPowerUp) AllocateExHeaders();
        CheckCodeImages();
    }
    Commit(kWctCommitEnd);
}

void MtkWctModel::ReadSettings() {
    const char* f = m_variant.file;
    m_FMDVersion = Required("FMD Version", __LINE__);
    m_ECCVersion = Optional("ECC Version", 0);
    m_Feature = Required("Feature set", __LINE__);
    m_MapTableOffset = Required("Map Table Offset", __LINE__);
    const uint32_t mode = Mode();
    if (!Fmd5() && mode == 1)
        BBErrorRaise(kErrJob, __LINE__, f, "Feature set 0x%X selects mode 1, which needs FMD Version 0x500, not 0x%X.",
                     m_Feature, m_FMDVersion);
    if (!Fmd5() && mode == 0)
        BBErrorRaise(kErrJob, __LINE__, f,
                     "Feature set 0x%X selects mode 0, which maps no code block with FMD Version 0x%X; 0x500 needed.",
                     m_Feature, m_FMDVersion);
    // AllocateBuffers reads the pattern page one raw page before the table offset. This check
    // keeps that subtraction from going below zero.
    if (!Fmd5() && m_MapTableOffset < m_page_sz_bytes)
        BBErrorRaise(kErrJob, __LINE__, f,
                     "Map Table Offset %u is inside the first page: the %u-byte pattern page before it starts before "
                     "the image.",
                     m_MapTableOffset, m_page_sz_bytes);
    // The state without a file-system area, set anew on each Initialize. FL = D lets loops that
    // run up to the file system cover the rest of the device without a special case.
    m_bFileSystem = 0;
    m_FS_Start_L = m_dev_blocks;
    if (mode == 1) {
        const uint32_t blocks = Required("Ex-Header Block", __LINE__);
        // Two block numbers share the setting: 0x00030002 gives m_ex_header0 = 2 and m_ex_header1
        // = 3.
        m_ex_header0 = static_cast<uint16_t>(blocks);
        m_ex_header1 = static_cast<uint16_t>(blocks >> 16);
        m_ex_addr = Required("Ex-Header Addr", __LINE__);
        if (m_variant.ex_header == WctExHeaderStep::kSharedAtPageTime) AllocateExHeaders();
        const uint64_t block_data = uint64_t{m_pages_per_block} * m_mainarea_sz_bytes;
        // The ex-header may cross a page boundary, which ReadData handles, but it has to end
        // inside its block.
        if (uint64_t{m_ex_addr} + kExHeaderBytes > block_data)
            BBErrorRaise(kErrJob, __LINE__, f,
                         "Ex-Header Addr %u: the %u-byte ex-header runs past the %u data bytes of a block.", m_ex_addr,
                         kExHeaderBytes, static_cast<uint32_t>(block_data));
        // Mode 1 takes its file-system area from the partition attributes in ReadPartitions, so
        // the settings below do not apply to it.
        return;
    }
    const uint32_t fl = Required("FielSystem Start Block", __LINE__);
    // All bits set means the job has no file-system area, and the defaults above stay in force.
    if (fl == 0xFFFFFFFFu) return;
    m_bFileSystem = 1;
    m_FS_Start_L = fl;
    uint8_t nl[4];
    // The first word at the table offset is the entry count, which is also the number of
    // file-system blocks.
    ReadImage(m_MapTableOffset, 4, nl, __LINE__);
    m_logical_blk_num = ImageU32(nl);
    m_FS_Start_P = Required("FielSystem Start Physical Block", __LINE__);
    // FMD 5 counts its regions in the image; the physical size is FMD 4's.
    m_FS_Blocks_P = Fmd5() ? Optional("FileSystem Physical number of Blocks", 0)
                           : Required("FileSystem Physical number of Blocks", __LINE__);
    // Widened before adding, because the count comes from the image and a value near 2^32 would
    // otherwise wrap and pass. The checks below also bound the map entries that Fmd4MapBlocks
    // writes for the file system.
    const uint64_t D = m_dev_blocks, FL = m_FS_Start_L, NL = m_logical_blk_num;
    if (Fmd5()) {
        if (FL + NL > D)
            BBErrorRaise(kErrJob, __LINE__, f,
                         "FS area of %u blocks from FielSystem Start Block %u exceeds device size.", m_logical_blk_num,
                         m_FS_Start_L);
        return;
    }
    // Rounds down: 700 physical blocks give 2 regions, and the remaining 188 are not used.
    const uint32_t regions = m_FS_Blocks_P / mtk::kWctRegionBlocks;
    if (regions > mtk::kWctMaxRegions)
        BBErrorRaise(kErrJob, __LINE__, f,
                     "FileSystem Physical number of Blocks %u gives %u regions; at most %u are supported.",
                     m_FS_Blocks_P, regions, mtk::kWctMaxRegions);
    m_region_num = static_cast<uint16_t>(regions);
    if (FL + NL + regions > D)
        BBErrorRaise(kErrJob, __LINE__, f,
                     "FS area of %u blocks and %u pattern blocks from FielSystem Start Block %u exceeds device size.",
                     m_logical_blk_num, regions, m_FS_Start_L);
    // The logical check above does not cover this, since the regions take 256 physical blocks
    // each, however few file-system blocks there are.
    if (uint64_t{m_FS_Start_P} + uint64_t{mtk::kWctRegionBlocks} * regions > D)
        BBErrorRaise(kErrJob, __LINE__, f,
                     "FS area of %u regions from FielSystem Start Physical Block %u exceeds device size.", regions,
                     m_FS_Start_P);
}

void MtkWctModel::ReadPartitions() {
    const char* f = m_variant.file;
    const uint32_t P = Optional("Max Partitions", 0);
    m_num_partitions = P;
    if (P == 0) BBErrorRaise(kErrJob, __LINE__, f, "Image Error: Number of Partitions set to 0.");
    if (P > kParts)
        BBErrorRaise(kErrJob, __LINE__, f, "Max Partitions %u exceeds the %u partitions supported.", P, kParts);
    // Entries past P read 0 (the list page's tags read up to partition 11).
    std::fill(m_dwPartitionStartBlock, m_dwPartitionStartBlock + kParts, 0u);
    std::fill(m_dwPartitionSize, m_dwPartitionSize + kParts, 0u);
    std::fill(m_dwPartitionAttribute, m_dwPartitionAttribute + kParts, 0u);
    std::fill(m_dwPartitionMaxblocks, m_dwPartitionMaxblocks + kParts, 0u);
    for (uint32_t i = 0; i < P; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "MTK Partition %u Start", i);
        m_dwPartitionStartBlock[i] = Required(name, __LINE__);
        std::snprintf(name, sizeof name, "MTK Partition %u Size", i);
        m_dwPartitionSize[i] = Required(name, __LINE__);
        std::snprintf(name, sizeof name, "MTK Partition %u Attribute", i);
        m_dwPartitionAttribute[i] = Optional(name, 0);
        std::snprintf(name, sizeof name, "MTK Partition %u Max Blks", i);
        m_dwPartitionMaxblocks[i] = Optional(name, 0);
        const uint32_t start = m_dwPartitionStartBlock[i];
        // A start with all bits set is let through as a partition without a place. A start equal
        // to the device size passes this test, but the next one then allows only size 0.
        if (start != kUnmapped && start > m_dev_blocks)
            BBErrorRaise(kErrJob, __LINE__, f, "Partition Address exceeds device size.");
        if (start != kUnmapped && uint64_t{start} + m_dwPartitionSize[i] > m_dev_blocks)
            BBErrorRaise(kErrJob, __LINE__, f, "MTK Partition %u: %u blocks from block %u exceed device size.", i,
                         m_dwPartitionSize[i], start);
    }
    // Has to wait until the attributes of all partitions are in.
    CodePartitionCount();
    // The flag is set only when a file-system partition was found, so the index is below P here.
    // Without that test, N = P = 16 would read past the array.
    if (Mode() == 1 && m_bFileSystem && Fmd5()) m_FS_Start_L = m_dwPartitionStartBlock[m_num_code_partitions];
    m_header_blks = m_dwPartitionStartBlock[0];
    m_num_fs_partitions = P - m_num_code_partitions;
}

// N: P in modes 0, 2 and 3; in mode 1 the index of the first partition
// whose attribute has bit 2, which also opens the file-system area, and P
// when there is none.
void MtkWctModel::CodePartitionCount() {
    const uint32_t P = m_num_partitions;
    m_num_code_partitions = P;
    if (Mode() != 1) return;
    for (uint32_t i = 0; i < P; ++i)
        if (m_dwPartitionAttribute[i] & mtk::kWctFileSystem) {
            m_num_code_partitions = i;
            m_bFileSystem = 1;
            return;
        }
}

// Refuses pages the generated formats do not fit (the boot record's 512
// bytes, the spare fields of the layout).
void MtkWctModel::CheckGeometry() const {
    // Needs the ECC version from ReadSettings: version 2 is passed on as 2, any other value as 1.
    const uint32_t spare_need = mtk::MtkSpareBytesNeeded(SpareParams(), m_ECCVersion == 2 ? 2 : 1);
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < spare_need)
        BBErrorRaise(kErrFormat, __LINE__, m_variant.file,
                     "Page of %u data and %u spare bytes is too small for the WCT pages (512 and %u needed)",
                     m_mainarea_sz_bytes, m_spare_sz_bytes, spare_need);
}

// FMD 4: the NL positions at raw image offsets behind the count. FMD 5: the
// count at the raw offset and the entries at data addresses behind it.
void MtkWctModel::ReadMapTable() {
    const char* f = m_variant.file;
    // Entries are appended or replaced below, so a repeated Initialize must not start from the old
    // table.
    m_map_table.clear();
    if (!Fmd5()) {
        if (!m_bFileSystem) return;
        // ReadSettings has already held this count against the device size, which bounds the
        // buffer.
        std::vector<uint8_t> raw(uint64_t{m_logical_blk_num} * 4);
        ReadImage(uint64_t{m_MapTableOffset} + 4, static_cast<uint32_t>(raw.size()), raw.data(), __LINE__);
        for (uint32_t j = 0; j < m_logical_blk_num; ++j) m_map_table.push_back(ImageU32(&raw[4 * j]));
        return;
    }
    uint32_t count = m_logical_blk_num;
    // With a file system outside mode 1 the count was read by ReadSettings from the same offset.
    // In the other cases it has not been read yet, although the code partitions need the table
    // even without a file system.
    if (!m_bFileSystem || Mode() == 1) {
        uint8_t c[4];
        ReadImage(m_MapTableOffset, 4, c, __LINE__);
        count = ImageU32(c);
    }
    // Checked before the buffer is sized from it, as the number comes straight from the image.
    if (count > m_dev_blocks)
        BBErrorRaise(kErrJob, __LINE__, f, "Map table count %u exceeds the %u device blocks.", count, m_dev_blocks);
    std::vector<uint8_t> raw(uint64_t{count} * 4);
    ReadData(uint64_t{m_MapTableOffset} + 4, static_cast<uint32_t>(raw.size()), raw.data(), __LINE__);
    std::string why;
    if (!mtk::WctReadMapTable(raw.data(), count, m_dev_blocks, m_dev_word_size == 2, m_map_table, why))
        BBErrorRaise(kErrJob, __LINE__, f, "%s", why.c_str());
}

// The FMD 5 region walk: the disks are partitions N .. P - 1 in mode 1,
// else one disk of NL blocks from FL; each region's header and table are
// read and checked, and the next region starts behind its data blocks.
void MtkWctModel::MakeFSData() {
    std::vector<mtk::WctDisk> disks;
    if (Mode() == 1) {
        for (uint32_t i = m_num_code_partitions; i < m_num_partitions; ++i)
            disks.push_back({m_dwPartitionStartBlock[i], m_dwPartitionSize[i]});
    } else {
        disks.push_back({m_FS_Start_L, m_logical_blk_num});
    }
    // Adapter that lets the region reader fetch raw image bytes through this object. It uses
    // ImageRead, not ReadImage, so that a short read comes back as kShort and is raised below with
    // its own message.
    class Image : public mtk::WctImage {
    public:
        explicit Image(MtkWctModel& m) : m_m(m) {}
        bool Read(uint64_t offset, uint32_t bytes, uint8_t* dst) override { return m_m.ImageRead(offset, bytes, dst); }

    private:
        MtkWctModel& m_m;
    } image(*this);
    // Both block sizes are handed over: the raw one with the spare bytes and the one counting data
    // bytes only.
    const mtk::WctTableGeometry g{m_dev_blocks, uint64_t{m_pages_per_block} * m_page_sz_bytes,
                                  uint64_t{m_pages_per_block} * m_mainarea_sz_bytes, Mode() == 1, m_dev_word_size == 2};
    std::string why;
    switch (mtk::WctReadRegions(image, disks, g, m_regions, why)) {
        case mtk::WctRead::kOk:
            break;
        case mtk::WctRead::kShort:
            BBErrorRaise(kErrJob, __LINE__, m_variant.file, "%s", kSizeUnmatch);
            break;
        case mtk::WctRead::kRefused:
            BBErrorRaise(kErrJob, __LINE__, m_variant.file, "%s", why.c_str());
            break;
    }
    // For FMD 5 the number of regions follows from the image and not from a setting, so it is
    // known only now.
    m_region_num = static_cast<uint16_t>(m_regions.size());
}

void MtkWctModel::AllocateBuffers() {
    const uint32_t D = m_dev_blocks;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Existing buffers are kept when Initialize runs again; their sizes depend on the device,
        // not on the job's tables.
        if (!m_dwBlockMap[d]) {
            m_dwBlockMap[d] = static_cast<uint32_t*>(HostAlloc(D * 4, __LINE__));
            // Until the first power-up builds a map, Phys therefore answers unmapped.
            std::fill(m_dwBlockMap[d], m_dwBlockMap[d] + D, kUnmapped);
        }
        if (!m_pPageBuf[d]) {
            m_pPageBuf[d] = HeapAlloc(m_page_sz_bytes, __LINE__);
            std::memset(m_pPageBuf[d], 0xFF, m_page_sz_bytes);
        }
        if (Fmd5() && !m_dwRemapIdx[d]) {
            m_dwRemapIdx[d] = static_cast<uint32_t*>(HostAlloc(D * 4, __LINE__));
            std::fill(m_dwRemapIdx[d], m_dwRemapIdx[d] + D, kUnmapped);
        }
    }
    if (!Fmd5() && !m_pattern_data) {
        m_pattern_data = HeapAlloc(m_page_sz_bytes, __LINE__);
        // The pattern page sits directly before the map table in the raw image, spare bytes
        // included.
        ReadImage(uint64_t{m_MapTableOffset} - m_page_sz_bytes, m_page_sz_bytes, m_pattern_data, __LINE__);
    }
    // The arrays below may stay null without a file-system area, since the map functions touch
    // them only when there is one.
    if (!m_bFileSystem) return;
    const uint32_t R = m_region_num;
    // A later Initialize with more regions gets arrays that fit them.
    const bool grow = R > m_regions_alloc;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        if (Fmd5() && !m_dwReMapIndex[d]) {
            const uint32_t bytes = RecordBytes(m_blk_bad_max);
            m_dwReMapIndex[d] = static_cast<mtk::MtkRemapRecord*>(HostAlloc(bytes, __LINE__));
            std::memset(m_dwReMapIndex[d], 0xFF, bytes);
        }
        if (!Fmd5() && (!m_BadBlksInRegion[d] || grow)) {
            delete[] m_BadBlksInRegion[d];
            // Cleared before the new allocation, so that a failure raised there leaves no freed
            // pointer for the destructor to free again.
            m_BadBlksInRegion[d] = nullptr;
            m_BadBlksInRegion[d] = reinterpret_cast<uint32_t*>(HeapAlloc(std::max<uint32_t>(R, 1) * 4, __LINE__));
            std::fill(m_BadBlksInRegion[d], m_BadBlksInRegion[d] + std::max<uint32_t>(R, 1), 0u);
        }
    }
    if (Fmd5() && (!m_logical_remap_blk || grow)) {
        // A single table serves all sockets, because it describes the image and not the device.
        if (m_logical_remap_blk) m_flashapi_p->HostMemoryFree(m_logical_remap_blk);
        m_logical_remap_blk = nullptr;
        const uint32_t bytes = std::max<uint32_t>(R, 1) * sizeof(LogicalRemapBlk);
        m_logical_remap_blk = static_cast<LogicalRemapBlk*>(HostAlloc(bytes, __LINE__));
        std::memset(m_logical_remap_blk, 0xFF, bytes);
    }
    // Refilled on each Initialize, even when the old array is still large enough, as the regions
    // may have changed.
    if (Fmd5())
        for (uint32_t r = 0; r < R; ++r) m_logical_remap_blk[r] = {m_regions[r].MapBlock(), m_regions[r].table_size};
    // Keeps the largest count so far: after 5 regions and then 3, a later job with 5 reuses the
    // arrays.
    m_regions_alloc = std::max(m_regions_alloc, R);
}

void MtkWctModel::SetProgramList() {
    const uint64_t D = m_dev_blocks;
    // Blocks before partition 0 are switched off, matching the maps, which give them no physical
    // block.
    for (uint64_t b = 0; b < m_header_blks && b < D; ++b) ProgramFlag(b, 0);
    Commit(kWctCommitLeadBlocks);
    if (m_bFileSystem && Fmd5()) {
        for (const mtk::WctRegion& rg : m_regions) {
            // The lead blocks, the header's among them, only describe the region and are switched
            // off. The map block behind them is switched on explicitly.
            for (uint64_t b = rg.first_block; b < rg.MapBlock(); ++b) ProgramFlag(b, 0);
            Commit(kWctCommitRegionLead);
            ProgramFlag(rg.MapBlock(), 1);
            Commit(kWctCommitRegionMap);
        }
    } else if (m_bFileSystem) {
        // The pattern blocks follow the file-system blocks logically, at the same places where
        // Fmd4MapBlocks enters them in the map. What lies behind them is switched off.
        const uint64_t first = uint64_t{m_FS_Start_L} + m_logical_blk_num;
        for (uint32_t k = 0; k < m_region_num; ++k) ProgramFlag(first + k, 1);
        Commit(kWctCommitPatternBlocks);
        for (uint64_t b = first + m_region_num; b < D; ++b) ProgramFlag(b, 0);
        Commit(kWctCommitFsTail);
    }
    const uint32_t N = m_num_code_partitions;
    for (uint32_t i = 0; i < N; ++i) {
        ProgramFlag(m_dwPartitionStartBlock[i], 1);
        // The gap after a code partition is switched off up to the next one, or up to the file
        // system for the last. A partition of 4 blocks at 10 followed by one at 20 turns off 14 to
        // 19.
        const uint64_t next = i + 1 < N ? m_dwPartitionStartBlock[i + 1] : m_FS_Start_L;
        for (uint64_t b = uint64_t{m_dwPartitionStartBlock[i]} + m_dwPartitionSize[i]; b < next && b < D; ++b)
            ProgramFlag(b, 0);
        Commit(kWctCommitCodePartition);
    }
}

void MtkWctModel::Commit(WctCommitPoint point) {
    // The walk is the same for all variants; the mask decides at which of its points the flags are
    // committed.
    if (m_variant.commit_points & point) m_flashapi_p->BlockUsageCommit();
}

// Code partitions 0 .. N - 2 in order. kBImageLast: a B-Image there is
// refused first; a U-Image needs a B-Image last and is recorded (a later one
// wins).
void MtkWctModel::CheckCodeImages() {
    const bool b_last = LastCodeHas(mtk::kWctBImage);
    // Written as i + 1 < N so that N = 0 does not wrap. The last code partition is left out
    // because both image kinds are allowed there.
    for (uint32_t i = 0; i + 1 < m_num_code_partitions; ++i) {
        const uint32_t a = m_dwPartitionAttribute[i];
        if (m_variant.image_check == WctImageCheckStep::kBImageLast) {
            if (a & mtk::kWctBImage)
                BBErrorRaise(kErrJob, __LINE__, m_variant.file, "B-Image is not the last code image");
            if ((a & mtk::kWctUImage) && b_last) {
                m_UImagePartition = static_cast<int32_t>(i);
                // Skips the refusal below: with a B-Image at the end, a U-Image may stand earlier.
                continue;
            }
        }
        if (a & mtk::kWctUImage) BBErrorRaise(kErrJob, __LINE__, m_variant.file, "U-Image is not the last code image");
    }
}

// The ex-header's 128 image bytes: data address m_ex_addr of block
// m_ex_header0, running on into the next page's data.
void MtkWctModel::ReadExHeaderImage() {
    ReadData(uint64_t{m_ex_header0} * m_pages_per_block * m_mainarea_sz_bytes + m_ex_addr, kExHeaderBytes, m_ex_image,
             __LINE__);
    // Swapped once here, before PatchExHeader writes its little-endian fields into copies of these
    // bytes.
    if (m_dev_word_size == 2) BBMgr_SwapEndian(m_ex_image, kExHeaderBytes, nullptr, 16);
}

// Per socket: four zeroed buffers. Shared: one buffer, 0xFF.
void MtkWctModel::AllocateExHeaders() {
    const bool shared = m_variant.ex_header == WctExHeaderStep::kSharedAtPageTime;
    // The shared form uses slot 0 only and leaves the others null, so readers have to go through
    // ExHeaderOf and not index by socket.
    for (uint32_t d = 0; d < (shared ? 1 : MAX_SOCKET_NUM); ++d)
        if (!m_pExHeader[d]) {
            m_pExHeader[d] = HeapAlloc(kExHeaderBytes, __LINE__);
            std::memset(m_pExHeader[d], shared ? 0xFF : 0, kExHeaderBytes);
        }
}

// ---- translation and power-up ------------------------------------------------------

void MtkWctModel::BlockNumTranslate(uint32_t logical, uint32_t* phys) {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        const uint32_t m = Phys(d, logical);
        // An unmapped block is sent to the last device block, so phys holds a valid block number
        // for each socket. This is why the map functions report code blocks that do not fit: they
        // would land there unnoticed.
        phys[d] = m == kUnmapped ? m_dev_blocks - 1 : m;
    }
}

// Leaves room for the permitted bad blocks. Layout passes the same number to the maps, which use
// it to tell whether a block past the device would be programmed.
uint32_t MtkWctModel::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

bool MtkWctModel::BadBlocksReadNotify() {
    // True means stop: the base class is asked first, and nothing is mapped if it says so.
    if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
    // Plain block numbers for the map functions, which search them by bisection and so rely on the
    // table being in ascending order.
    mtk::WctBadList bad[MAX_SOCKET_NUM];
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        for (uint32_t i = 0; i < m_numBadListed[d] && i < m_blk_bad_max; ++i)
            bad[d].push_back(m_pBadBlkTable[d][i].bad_blk);
    bool none_left = false;
    if (m_bFileSystem && Mode() != 1) {
        // The budget over 256 x R blocks, compared as unsigned numbers: NL
        // above 244 x R wraps it.
        const uint32_t R = m_region_num;
        // Two regions and 480 file-system blocks leave 488 - 480 = 8, so a socket with 9 bad
        // blocks in the area fails.
        const uint32_t budget = R * mtk::kWctRegionCapacity - m_logical_blk_num;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            const uint32_t n = mtk::WctListedIn(bad[d], m_FS_Start_P, m_FS_Start_P + mtk::kWctRegionBlocks * R - 1);
            if (n <= budget) continue;
            char line[128];
            std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                          static_cast<int>(n), static_cast<int>(SocketNumChange(d + 1)), static_cast<int>(budget));
            // Or-ed, not assigned, so that a later socket cannot clear the result and the
            // remaining sockets still get their own check.
            none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
        }
    }
    if (none_left) return true;
    const mtk::WctLayout layout = Layout();
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        mtk::WctSocketMaps out;
        out.map = m_dwBlockMap[d];
        out.remap_idx = m_dwRemapIdx[d];
        out.bad_in_region = m_BadBlksInRegion[d];
        out.records = m_dwReMapIndex[d];
        // The same limit that sized the buffer in AllocateBuffers, so MapRegion stops before
        // writing past it. With a limit of 0, the first listed data block fails the socket.
        out.record_cap = m_blk_bad_max;
        const uint32_t socket = SocketNumChange(d + 1);
        const mtk::WctFailures fails =
            Fmd5() ? mtk::Fmd5MapBlocks(layout, bad[d], m_map_table, m_regions, m_variant.fmd5_code, socket, out)
                   : mtk::Fmd4MapBlocks(layout, bad[d], m_map_table, socket, out);
        for (const std::string& line : fails) none_left |= SchemeSocketFail(m_flashapi_p, d, line.c_str(), 0, 1);
    }
    // Must follow the mapping, since the ex-header carries the positions just computed. The shared
    // form is patched later, on request.
    if (!none_left && Mode() == 1 && m_variant.ex_header == WctExHeaderStep::kPerSocketAtPowerUp)
        BuildExHeadersAtPowerUp();
    return none_left;
}

// ---- the ex-header -----------------------------------------------------------------

// Bytes 32 + 4i: V(s + i) for s + i <= e (i = 0 .. 9); bytes 72..75: V(e);
// e the last block of partition 1, s its first (0 when the ex-header lies
// in block 0).
void MtkWctModel::PatchExHeader(uint32_t d, uint8_t* hdr) const {
    const uint32_t e = m_dwPartitionStartBlock[1] + m_dwPartitionSize[1] - 1;
    // With partition 1 at block 4 and 6 blocks long, e is 9 and s is 4: six values go to bytes
    // 32..55, and bytes 56..71 keep what the image had. Starting from block 0 instead fills the
    // slots with the first blocks of the device.
    const uint64_t s = m_ex_header0 != 0 ? m_dwPartitionStartBlock[1] : 0;
    for (uint32_t i = 0; i < 10; ++i)
        if (s + i <= e) PutLE32(hdr + 32 + 4 * i, V(d, s + i));
    PutLE32(hdr + 72, V(d, e));
}

void MtkWctModel::BuildExHeadersAtPowerUp() {
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
        // Starts from the image bytes each time, so slots that PatchExHeader leaves alone hold no
        // values from an earlier device.
        std::memcpy(m_pExHeader[d], m_ex_image, kExHeaderBytes);
        PatchExHeader(d, m_pExHeader[d]);
    }
}

// Shared: the image's 128 bytes patched for DUT d now, in the one buffer.
const uint8_t* MtkWctModel::ExHeaderOf(uint32_t d) {
    if (m_variant.ex_header == WctExHeaderStep::kPerSocketAtPowerUp) return m_pExHeader[d];
    // The buffer is overwritten by the next call, so a caller must finish with one socket's bytes
    // before asking for another's.
    std::memcpy(m_pExHeader[0], m_ex_image, kExHeaderBytes);
    PatchExHeader(d, m_pExHeader[0]);
    return m_pExHeader[0];
}

void MtkWctModel::ResetRemapRecords() {
    // Covers the whole allocation, and sockets without a record buffer are passed over.
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        if (m_dwReMapIndex[d]) std::memset(m_dwReMapIndex[d], 0xFF, RecordBytes(m_blk_bad_max));
}
