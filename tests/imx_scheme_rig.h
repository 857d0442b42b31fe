// Fixture for the iMX boot schemes (IDs 134, 177, 197): the skip-scheme rig
// plus a host work space, an image of which only the bytes at one offset
// exist (the boot table), and the host's per-block lists kept as data.
#pragma once

#include <map>
#include <vector>

#include "scheme_skip_rig.h"

namespace imxrig {

class ImxSchemeTest : public skiprig::SchemeTest {
protected:
    ImxSchemeTest();

    // The image bytes `bytes` lie at image offset `offset`; reads elsewhere
    // answer 0 bytes.
    void ImageAt(uint64_t offset, std::vector<uint8_t> bytes) {
        image_offset = offset;
        image = std::move(bytes);
    }
    // Program-list flag of `block` as last set (-1: never set by the scheme).
    int ProgramFlag(uint32_t block) const {
        auto it = program.find(block);
        return it == program.end() ? -1 : it->second;
    }
    std::vector<uint8_t> workspace = std::vector<uint8_t>(90000, 0xA5);
    std::vector<uint8_t> image;
    uint64_t image_offset = 0;
    uint32_t image_reads = 0;
    std::map<uint32_t, int> program;  // list 1 as the scheme set it
    int commits = 0;
};

}  // namespace imxrig
