// Qualcomm MSM6100 EFS style (ID 9), the model of the EFS schemes: the gap
// image blocks get no device block; a socket fails when its EFS start block
// is bad or when its bad blocks at or below the EFS start need more than the
// padding. Base of the MSM6280 scheme.
#pragma once

#include "QualcommEFSModel.h"

class BBMgr_QualcommEFS : public QualcommEFSModel {
public:
    BBMgr_QualcommEFS(uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block, uint32_t blk_bad_max,
                      uint32_t page_words, uint32_t spare_words, FlashProgAPI* api, uint8_t width,
                      uint32_t die_start, uint32_t image_die_start, uint32_t die_end, uint32_t image_die_end,
                      uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_QualcommEFS(kMsm6100Descriptor, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words,
                            spare_words, api, width, die_start, image_die_start, die_end, image_die_end, whole_max,
                            mark_offset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_QualcommEFS() override;

    static constexpr Descriptor kMsm6100Descriptor{"..\\BBMgr_QualcommEFS", efsmap::Check::StartAndPadding,
                                                   efsmap::Gap::None};

protected:
    BBMgr_QualcommEFS(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                      uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                      uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                      uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : QualcommEFSModel(desc, dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                           width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset) {}
};
