// Partition setting names and the GBBM v2.2 procedure (see
// XsrPartitionSchemes.h).
#include "XsrPartitionSchemes.h"

#include <algorithm>
#include <cstring>

#include "LM_Phapi.h"
#include "SchemeSupport.h"

using namespace xsr;

const char* const xsr::kPartitionSettingNames[4][kPartInfoMaxEntries] = {
    {
      "Partition 1 ID", "Partition 2 ID", "Partition 3 ID", "Partition 4 ID", "Partition 5 ID", "Partition 6 ID",
      "Partition 7 ID", "Partition 8 ID", "Partition 9 ID", "Partition 10 ID", "Partition 11 ID", "Partition 12 ID",
      "Partition 13 ID", "Partition 14 ID", "Partition 15 ID", "Partition 16 ID", "Partition 17 ID",
      "Partition 18 ID", "Partition 19 ID", "Partition 20 ID", "Partition 21 ID", "Partition 22 ID",
      "Partition 23 ID", "Partition 24 ID", "Partition 25 ID", "Partition 26 ID", "Partition 27 ID",
      "Partition 28 ID", "Partition 29 ID", "Partition 30 ID", "Partition 31 ID",
    },
    {
      "Partition 1 Attribute", "Partition 2 Attribute", "Partition 3 Attribute", "Partition 4 Attribute",
      "Partition 5 Attribute", "Partition 6 Attribute", "Partition 7 Attribute", "Partition 8 Attribute",
      "Partition 9 Attribute", "Partition 10 Attribute", "Partition 11 Attribute", "Partition 12 Attribute",
      "Partition 13 Attribute", "Partition 14 Attribute", "Partition 15 Attribute", "Partition 16 Attribute",
      "Partition 17 Attribute", "Partition 18 Attribute", "Partition 19 Attribute", "Partition 20 Attribute",
      "Partition 21 Attribute", "Partition 22 Attribute", "Partition 23 Attribute", "Partition 24 Attribute",
      "Partition 25 Attribute", "Partition 26 Attribute", "Partition 27 Attribute", "Partition 28 Attribute",
      "Partition 29 Attribute", "Partition 30 Attribute", "Partition 31 Attribute",
    },
    {
      "Partition 1 Start", "Partition 2 Start", "Partition 3 Start", "Partition 4 Start", "Partition 5 Start",
      "Partition 6 Start", "Partition 7 Start", "Partition 8 Start", "Partition 9 Start", "Partition 10 Start",
      "Partition 11 Start", "Partition 12 Start", "Partition 13 Start", "Partition 14 Start", "Partition 15 Start",
      "Partition 16 Start", "Partition 17 Start", "Partition 18 Start", "Partition 19 Start", "Partition 20 Start",
      "Partition 21 Start", "Partition 22 Start", "Partition 23 Start", "Partition 24 Start", "Partition 25 Start",
      "Partition 26 Start", "Partition 27 Start", "Partition 28 Start", "Partition 29 Start", "Partition 30 Start",
      "Partition 31 Start",
    },
    {
      "Partition 1 Length", "Partition 2 Length", "Partition 3 Length", "Partition 4 Length", "Partition 5 Length",
      "Partition 6 Length", "Partition 7 Length", "Partition 8 Length", "Partition 9 Length", "Partition 10 Length",
      "Partition 11 Length", "Partition 12 Length", "Partition 13 Length", "Partition 14 Length",
      "Partition 15 Length", "Partition 16 Length", "Partition 17 Length", "Partition 18 Length",
      "Partition 19 Length", "Partition 20 Length", "Partition 21 Length", "Partition 22 Length",
      "Partition 23 Length", "Partition 24 Length", "Partition 25 Length", "Partition 26 Length",
      "Partition 27 Length", "Partition 28 Length", "Partition 29 Length", "Partition 30 Length",
      "Partition 31 Length",
    },
};

namespace {

constexpr const char* kNumOfPartEntry = "NumOfPartEntry";
constexpr const char* kEpiaId = "EPIAID";
constexpr const char* kEpiaSize = "EPIASize";
constexpr const char* kEpiaInf1 = "EPIAInf1";
constexpr const char* kEpiaInf2 = "EPIAInf2";
constexpr const char* kTableFormat = "Partition Table Format start size";

}  // namespace

// ---- GBBM v2.2 ----------------------------------------------------------------------------------

void Gbbm22Scheme::InitializePartInfo() {
    SFValueGetPrivate(kNumOfPartEntry, &m_NumOfPartEntry, __LINE__, m_row.file);
    if (m_NumOfPartEntry > kPartInfoMaxEntries) {
        BBErrorRaise(553, __LINE__, m_row.file,
                     "\"NumOfPartEntry\" is %u; the partition-information page holds at most %u entries",
                     m_NumOfPartEntry, kPartInfoMaxEntries);
        return;
    }
    for (uint32_t j = 0; j < m_NumOfPartEntry; ++j) {
        SFValueGetPrivate(kPartitionSettingNames[0][j], &m_PartID[j], __LINE__, m_row.file);
        SFValueGetPrivate(kPartitionSettingNames[1][j], &m_PartAttribute[j], __LINE__, m_row.file);
        SFValueGetPrivate(kPartitionSettingNames[2][j], &m_PartStart[j], __LINE__, m_row.file);
        SFValueGetPrivate(kPartitionSettingNames[3][j], &m_PartLength[j], __LINE__, m_row.file);
    }
}

void Gbbm22Scheme::ReadLayoutSettings() {
    XsrScheme::ReadLayoutSettings();
    SFValueGetPrivate(kEpiaId, &m_EPIAID, __LINE__, m_row.file);
    SFValueGetPrivate(kEpiaSize, &m_EPIASize, __LINE__, m_row.file);
    std::memset(m_EPIAInfo, 0xFF, sizeof m_EPIAInfo);
    ReadEpiaString(kEpiaInf1, m_EPIAInfo);
    ReadEpiaString(kEpiaInf2, m_EPIAInfo + kEpiaInfoBytes);
}

void Gbbm22Scheme::ReadEpiaString(const char* name, uint8_t* to) {
    char* text = nullptr;
    if (m_flashapi_p->SFStringGet(name, &text) == 0 || text == nullptr) return;
    std::memcpy(to, text, strnlen(text, kEpiaInfoBytes));
}

void Gbbm22Scheme::AllocatePageBuffers() {
    void* space = nullptr;
    const uint32_t have = m_flashapi_p->ScratchBufferGet(&space);
    const uint64_t need = uint64_t{kGbbm22WorkSpacePages} * m_page_sz_bytes;
    if (space == nullptr || have < need) {
        ExcErrorMsg(545, __LINE__, m_row.file, "Work Space not large enough, check Database !!!");
        return;
    }
    // Kinds 0 to 6 of DUT 0, then of DUT 1, ...
    uint8_t* at = static_cast<uint8_t*>(space);
    m_kind_pages_borrowed = true;
    for (uint32_t d = 0; d < MAX_SOCKET_NUM; ++d)
        for (uint32_t k = 0; k <= kKindEpia; ++k, at += m_page_sz_bytes) {
            m_page[k][d] = at;
            std::memset(at, 0xFF, m_page_sz_bytes);
        }
    for (uint8_t*& p : m_comp)
        if (p == nullptr) p = NewFilledPageBuffer();
    if (m_ff_page == nullptr) m_ff_page = NewFilledPageBuffer();
}

void Gbbm22Scheme::PreparePartitionEntries() {
    for (uint32_t j = 0; j < m_NumOfPartEntry; ++j)
        m_PartEntries[j] = {m_PartID[j], m_PartAttribute[j], m_PartStart[j], m_PartLength[j]};
    m_PartEntryCount = m_NumOfPartEntry;
}

// ---- partition list read until the first missing setting ---------------------------------------

void XsrPartitionListScheme::InitializePartInfo() {
    FlashProgAPI* api = m_flashapi_p;
    // Entries past those read are all zero, also after an earlier Initialize.
    for (uint32_t* field : {m_PartID, m_PartAttribute, m_PartStart, m_PartLength})
        std::fill_n(field, kPartInfoMaxEntries, 0u);
    uint32_t c = 0;
    for (; c < kPartInfoMaxEntries; ++c) {
        // A missing setting ends the list: asked of the host directly, so
        // that nothing is raised.
        uint32_t v[4] = {};
        bool complete = true;
        for (uint32_t f = 0; f < 4 && complete; ++f) complete = api->SFValueGet(kPartitionSettingNames[f][c], &v[f]) != 0;
        if (!complete) break;
        m_PartID[c] = v[0];
        m_PartAttribute[c] = v[1];
        m_PartStart[c] = v[2];
        m_PartLength[c] = v[3];
    }
    m_PartRead = c;
    if (c < kPartInfoMaxEntries) {
        // Partition c, the last one read; none when c is 0.
        const uint32_t j = c > 0 ? c - 1 : 0;
        const bool any = c > 0;
        SchemePostf(api, "Partition info number is %u \n", c);
        SchemePostf(api, "Last partition info = %u, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n", c,
                    any ? m_PartID[j] : 0, any ? m_PartAttribute[j] : 0, any ? m_PartStart[j] : 0,
                    any ? m_PartLength[j] : 0);
    }
    const uint32_t n = PartitionNum(c);
    if (n > kPartInfoMaxEntries) {
        BBErrorRaise(553, __LINE__, m_row.file, "Partition info: %u entries do not fit the 31-entry page", n);
        return;
    }
    m_partition_num = static_cast<uint8_t>(n);
}

void XsrPartitionListScheme::PreparePartitionEntries() {
    const uint64_t block_bytes = uint64_t{m_pages_per_block} * m_mainarea_sz_bytes;
    for (uint32_t j = 0; j < m_partition_num; ++j) {
        uint32_t in_bytes = 0;
        SFValueGetPrivate(kTableFormat, &in_bytes, __LINE__, m_row.file);
        PartEntry e{m_PartID[j], m_PartAttribute[j], m_PartStart[j], m_PartLength[j]};
        if (in_bytes != 0 && block_bytes != 0) {
            e.start = static_cast<uint32_t>(e.start / block_bytes);
            e.length = static_cast<uint32_t>(e.length / block_bytes);
        }
        m_PartEntries[j] = e;
    }
    m_PartEntryCount = m_partition_num;
}
