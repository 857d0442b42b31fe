// Skip_SG_BBT_MPF (ID 244): up to 16 partitions in blocks, each mapped over
// the bad blocks inside it, and each socket's SG bad-block table
// (SgBbtScheme.h) in its two highest good blocks (logical N - 1 and N - 2,
// top-down). Partition N (1 to 16) is "QMP Partition N Start", "End"
// (inclusive), "Length" (data blocks) and "Attribute" (kept, no effect), all
// required; Start 0xFFFFFFFF marks it unused. A used partition's logical
// blocks Start to End go, in order, onto the socket's good blocks from Start
// up; blocks in no used partition have no map entry. The program list holds
// Start to Start + Length - 1 of each used partition and the two table
// blocks, nothing else.
//
// At power-up a socket with more bad blocks in Start..End than the
// partition's spare blocks (End - Start + 1 - Length) fails ("Not enough
// blocks in partition %d on DUT%d \n", the index from 0); an End at or past
// the device raises 32 "assert failed: endPart<m_dev_blocks" there (an End
// equal to the device's block count passes Initialize).
//
// Mend: refused at Initialize (553): a used partition whose Length exceeds
// End - Start + 1 ("Partition Length is invalid value."), and used
// partitions whose Start to End ranges overlap ("Partition %d overlaps
// partition %d.", the setting numbers).
// Mend: a socket whose program-listed data block lands on one of its table
// blocks fails at power-up ("Data block %d reaches the SG bad-block table on
// DUT%d \n").
// Mend: the maps' host allocations are checked (553 "No Enough memory
// allocated\n"), and the maps are returned at destruction; layouts the table
// pages cannot hold are refused at Initialize (553).
#include <cstdio>

#include "BBSkipRule.h"
#include "SchemeSupport.h"
#include "SgBbtScheme.h"
#include "platform.h"

namespace {
constexpr const char* kFile = "..\\BBMgr_Skip_SG_BBT_MPF";
constexpr uint32_t kParts = 16;
constexpr uint32_t kUnused = 0xFFFFFFFFu;
}  // namespace

class BBMgr_SG_BBT_MPF : public SgBbtScheme {
public:
    using SgBbtScheme::SgBbtScheme;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return Build<BBMgr_SG_BBT_MPF>(p, kFile); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        PartitionsRead();
        LayoutCheck();
        MapsAllocate();
        FlashProgAPI* api = m_flashapi_p;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) api->BlockUsageFlagSet(1, b, 0);
        for (uint32_t i = 0; i < kParts; ++i)
            if (IsPartitionUsed(i))
                for (uint32_t b = m_start[i]; b - m_start[i] < m_length[i] && b < m_dev_blocks; ++b)
                    api->BlockUsageFlagSet(1, b, 1);
        api->BlockUsageFlagSet(1, m_dev_blocks - 1, 1);
        api->BlockUsageFlagSet(1, m_dev_blocks - 2, 1);
        api->BlockUsageCommit();
        WorkspaceGet();
    }
    ~BBMgr_SG_BBT_MPF() override { plat::dbgprintf("BBMgr_SG_BBT_MPF: dtor\n"); }

    bool IsPartitionUsed(uint32_t i) const { return m_start[i] != kUnused; }

private:
    const Descriptor& Desc() const override {
        static constexpr Descriptor kDesc{kFile, false};
        return kDesc;
    }

    void PartitionsRead() {
        char name[48];
        for (uint32_t i = 0; i < kParts; ++i) {
            const uint32_t n = i + 1;
            std::snprintf(name, sizeof name, "QMP Partition %u Start", n);
            SFValueGetPrivate(name, &m_start[i], __LINE__, kFile);
            std::snprintf(name, sizeof name, "QMP Partition %u End", n);
            SFValueGetPrivate(name, &m_end[i], __LINE__, kFile);
            std::snprintf(name, sizeof name, "QMP Partition %u Length", n);
            SFValueGetPrivate(name, &m_length[i], __LINE__, kFile);
            std::snprintf(name, sizeof name, "QMP Partition %u Attribute", n);
            SFValueGetPrivate(name, &m_attribute[i], __LINE__, kFile);

            if (m_end[i] != kUnused && m_end[i] > m_dev_blocks)
                ExcErrorMsg(553, __LINE__, kFile, "Partition End Address exceeds device size.");
            if (!IsPartitionUsed(i)) continue;
            if (static_cast<int32_t>(m_start[i]) < 0 || m_start[i] > m_dev_blocks)
                ExcErrorMsg(553, __LINE__, kFile, "Partition Start Address is invalid value.");
            const uint32_t data_end = m_start[i] + m_length[i];
            const int64_t blocks = int64_t{m_end[i]} - m_start[i] + 1;
            if (static_cast<int32_t>(data_end) < 0 || data_end > m_dev_blocks || int64_t{m_length[i]} > blocks)
                ExcErrorMsg(553, __LINE__, kFile, "Partition Length is invalid value.");
        }
        for (uint32_t i = 0; i < kParts; ++i)
            for (uint32_t j = i + 1; j < kParts; ++j) {
                if (!IsPartitionUsed(i) || !IsPartitionUsed(j) || m_end[i] < m_start[i] || m_end[j] < m_start[j])
                    continue;
                if (m_start[i] <= m_end[j] && m_start[j] <= m_end[i])
                    BBErrorRaise(553, __LINE__, kFile, "Partition %u overlaps partition %u.", i + 1, j + 1);
            }
    }

    bool DataMapsBuild() override {
        bool none_left = false;
        for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d) {
            const BadBlkTable* list = m_pBadBlkTable[d];
            const uint32_t n = m_numBadListed[d];
            for (uint32_t i = 0; i < kParts; ++i) {
                if (!IsPartitionUsed(i)) continue;
                const uint32_t start = m_start[i], end = m_end[i];
                uint32_t bad = 0;
                for (uint32_t k = 0; k < n; ++k)
                    if (list[k].bad_blk >= start && list[k].bad_blk <= end) ++bad;
                if (bad > end - start + 1 - m_length[i]) {
                    char line[96];
                    std::snprintf(line, sizeof line, "Not enough blocks in partition %u on DUT%u \n", i,
                                  SocketNumChange(d + 1));
                    none_left |= SchemeSocketFail(m_flashapi_p, d, line, 0, 1);
                }
                if (end >= m_dev_blocks) ExcErrorMsg(32, __LINE__, kFile, "assert failed: endPart<m_dev_blocks");
                for (uint32_t b = start; b <= end && b >= start; ++b)
                    m_pBlockMap[d][b] = SkipRuleBlock(list, n, b, start);
            }
        }
        return none_left;
    }

    uint32_t m_start[kParts] = {};
    uint32_t m_end[kParts] = {};
    uint32_t m_length[kParts] = {};
    uint32_t m_attribute[kParts] = {};
};

namespace {
constexpr BBSchemeInfo kScheme{244, "Skip_SG_BBT_MPF", kFile, &BBMgr_SG_BBT_MPF::Construct};
bool QueryBBScheme(BadBlockMgr::BB_SUPPORT_QUERY_E k, void** a) { return BBSchemeAnswer(kScheme, k, a); }
const int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);
}  // namespace
