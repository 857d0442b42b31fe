// Shared implementation of the table-block skip schemes (MODE4, MODE5): the
// first `off` good blocks of each socket ("device blocks offset") stay
// unwritten, image block L goes to good block L + off + 1, and when off is 0
// good block 0 holds a table block whose every page is the socket's table
// page (skippages::BuildTableBlockPage). The pages are rebuilt from the lists
// at every list check, for every DUT.
//
// Mend: a socket whose bad blocks leave fewer good blocks than the layout
// occupies (off + 1 + image blocks) is failed at the list check instead of
// raising error 40 for the whole job at its first translation; a DUT that is
// not active gets its (possibly out-of-range) translation without error.
// Mend: an offset or a maximum the device or the page cannot hold is refused
// at Initialize with 553 stating the numbers.
#pragma once

#include <cstdint>

#include "BBMgr_Skip.h"
#include "SkipSchemeMaps.h"
#include "SkipSchemePages.h"
#include "SocketPages.h"

class BBMgr_TableBlock : public BBMgr_Skip {
public:
    struct Descriptor {
        const char* file_name;               // errors carry it
        skippages::TableBlockLayout layout;  // the table page
        bool table_replaces_last;            // MODE5: an image-limited job gives its last block to the table
        bool flag_table_block;               // MODE5: the table block is set in the host's usage lists
    };

    using BBMgr_Skip::BlockNumTranslate;
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_TableBlock() override;

protected:
    BBMgr_TableBlock(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                     uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                     uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                     uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_Skip(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api, width,
                     die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_desc(desc) {}

private:
    skipmaps::TableBlockCounts Counts();
    bool IsTableBlock(uint32_t logical);

    const Descriptor& m_desc;
    SocketPages m_table_page_p;  // per DUT, m_page_sz_bytes bytes
    uint32_t m_dev_blocks_offset = 0;              // "device blocks offset"
};
