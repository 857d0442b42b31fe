// The EFS partition model shared by the Qualcomm EFS schemes (IDs 9, 43, 56).
//
// The image is a raw device image in two regions: the boot region (image
// blocks 0 .. boot size - 1) and the EFS region (image blocks from the EFS
// image start). On every DUT the boot region fills the good blocks from
// device block 0, the EFS region the good blocks from the EFS device start;
// the image blocks between the regions (the gap) are taken out of the host's
// program list. Device blocks from the boot region's end up to the EFS
// device start are the boot region's padding, which bad blocks may use up.
// Page data come unchanged from the image.
//
// Each member scheme is this model with a descriptor: its socket check and
// its gap rule. Block numbers are 32-bit; maps are per DUT, logical (image)
// block to device block, 0xFFFFFFFF = no device block.
//
// Mend: boot size above the EFS device start (the padding would wrap) and
// an EFS device start outside the device are refused at Initialize with 553
// stating the numbers; every map entry then lies inside the maps.
// Mend: an active DUT whose map places an image block at or beyond the
// device (EFS device start above the EFS image start, or bad blocks pushing
// the region) raises 40 when that block is translated, as the skip rule
// does, instead of having the engine write it elsewhere.
// Mend: absent settings take the built-in defaults at every Initialize, so
// a job does not inherit an earlier job's values.
// Mend: an EFS region whose image blocks cannot fit between the EFS device
// start and the device end is refused at Initialize by the family's table
// check (553), and a socket whose bad blocks push the region past the device
// end fails at power-up with its own line; the other sockets go on.
// Mend (ID 43): a gap block leaves the erase list only when no DUT programs
// the device block of that number (the erase sweep reads the list by device
// block), and one taken out for an earlier set of chips is put back when
// the current chips use it, so a chip the scheme programmed can always be
// erased and programmed again.
#pragma once

#include <cstdint>
#include <vector>

#include "BBMgr_Qualcomm.h"

namespace efsmap {

inline constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

struct Layout {
    uint32_t boot_size;        // image blocks of the boot region
    uint32_t efs_image_start;  // first image block of the EFS region
    uint32_t efs_dev_start;    // device block where the EFS region begins
    uint32_t boot_padding;     // efs_dev_start - boot_size
};

// How the gap image blocks are placed.
enum class Gap : uint8_t {
    None,            // no device block
    BelowEfsStart,   // continue after the boot region while below the EFS device start
};

// Which rule fails a socket.
enum class Check : uint8_t {
    StartAndPadding,  // EFS start block bad, else bad blocks at or below it beyond the padding
    Reserve,          // all listed blocks beyond the padding
    Padding,          // bad blocks at or below the EFS start (itself included) beyond the padding
};

enum class Verdict : uint8_t { Pass, StartBad, Padding, Reserve };

struct CheckResult {
    Verdict verdict;
    uint32_t count;  // the blocks the rule counted
};

// The check of one DUT's listed blocks (ascending).
CheckResult CheckDut(Check rule, const Layout& l, const uint32_t* list, uint32_t n);

// One DUT's map: entries 0 .. max(boot size, gap end, prog) - 1, none at or
// beyond `entries`. `list` ascending, `prog` the scheme's program count.
void MapDut(Gap gap, const Layout& l, const uint32_t* list, uint32_t n, uint32_t prog, uint32_t* map,
            uint32_t entries);

}  // namespace efsmap

class QualcommEFSModel : public BBMgr_Qualcomm {
public:
    struct Descriptor {
        const char* file_name;  // errors carry it
        efsmap::Check check;
        efsmap::Gap gap;
    };

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t* phys) override;
    bool BadBlocksReadNotify() override;
    ~QualcommEFSModel() override;

    using BBMgr_Skip::BlockNumTranslate;

    // Members in the family's order.
    uint32_t m_efs_image_start = kDefaultEfsStart;
    uint32_t m_efs_dev_start = kDefaultEfsStart;
    uint32_t m_boot_padding = 0;
    uint32_t m_boot_size = kDefaultBootSize;
    const char* m_sf_dev_start_name = "EFS: Device Start block";
    const char* m_sf_image_start_name = "EFS: Image Start block";
    const char* m_sf_boot_size_name = "EFS: Boot/Code Partition Size";
    uint32_t* m_blk_map_p[MAX_SOCKET_NUM] = {};

protected:
    QualcommEFSModel(const Descriptor& desc, uint32_t dev_blocks, uint32_t image_blocks, uint32_t pages_per_block,
                     uint32_t blk_bad_max, uint32_t page_words, uint32_t spare_words, FlashProgAPI* api,
                     uint8_t width, uint32_t die_start, uint32_t image_die_start, uint32_t die_end,
                     uint32_t image_die_end, uint32_t whole_max, uint32_t mark_offset)
        : BBMgr_Qualcomm(dev_blocks, image_blocks, pages_per_block, blk_bad_max, page_words, spare_words, api,
                         width, die_start, image_die_start, die_end, image_die_end, whole_max, mark_offset),
          m_desc(desc) {}

    // Rebuilds every DUT's map (active or not) by the descriptor's gap rule;
    // gap blocks left without a device block leave the host's erase list
    // unless a DUT programs that device block.
    void MapBlocks();

private:
    static constexpr uint32_t kDefaultEfsStart = 1023;
    static constexpr uint32_t kDefaultBootSize = 900;

    efsmap::Layout LayoutGet() const { return {m_boot_size, m_efs_image_start, m_efs_dev_start, m_boot_padding}; }
    // First image block of the EFS region (the boot region may reach past the EFS image start).
    uint32_t EfsFirst() const;
    // The two regions through the family's table check: the EFS region's
    // image blocks must fit between its device start and the device end.
    void CheckRegions();
    void EraseListSet(const std::vector<uint8_t>& no_block, uint32_t prog);

    std::vector<uint8_t> m_erase_cleared;  // device blocks this scheme took out of the erase list

    const Descriptor& m_desc;
};
