// Fuzz target: the DPS boot record read out of the image and rewritten for a
// socket's bad blocks. For any page and any ascending list the patch stays
// inside the page and leaves each sector's code matching its data.
#include <vector>

#include "FuzzInput.h"
#include "SkipSchemePages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    std::vector<uint32_t> blocks(in.Below(41));  // a socket lists at most 40 bad blocks
    uint32_t b = 0;
    for (uint32_t& x : blocks) x = b += in.Between(1, 64);
    if (!blocks.empty() && in.Bool()) blocks.back() = 0xFFFFFFFFu;  // ascending to the top
    std::vector<uint8_t> page = in.Bytes(skippages::kDpsPageBytes);
    skippages::PatchDpsBootPage(page.data(), blocks.data(), static_cast<uint32_t>(blocks.size()));
    for (uint32_t s = 0; s < 4; ++s) {
        const uint8_t* sector = page.data() + 528 * s;
        const uint32_t ecc = skippages::DpsSectorEcc(sector);
        fuzz::Expect(sector[518] == (ecc & 0xFF) && sector[519] == (ecc >> 8 & 0xFF) && sector[520] == (ecc >> 16),
                     "each sector's code matches its data");
    }
    return 0;
}
