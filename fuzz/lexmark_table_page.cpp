// Fuzz target: the Lexmark table page read back from a chip. For any page
// bytes, page geometry and device size the reader stays inside the page and
// the bad-block information, marks only its own socket's bit on blocks of
// the device, refuses a page whose slot does not match its sector, and
// takes every entry of a page whose slot does.
#include <vector>

#include "FuzzInput.h"
#include "schemes/filesystem/BBMgr_Lexmark_RBA.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    lexrba::Layout lay{};
    const bool large = in.Bool();
    if (!lexrba::LayoutFor(large ? 2048 : 512, large ? 64 : 16, 64, &lay)) fuzz::Expect(false, "layout exists");
    const uint32_t dev_blocks = in.Between(1, 70000);
    const uint32_t dut = in.Below(4);
    const bool fix_slot = in.Bool();
    std::vector<uint8_t> page = in.Bytes(lay.page_bytes);
    uint8_t* sector = page.data() + lexrba::kSectorBytes * lay.table_sector;
    uint8_t* slot = page.data() + lay.main_bytes + lexrba::kSlotBytes * lay.table_sector;
    if (fix_slot) lexrba::SectorSlotWrite(sector, slot);
    const bool matches = lexrba::SectorSlotMatches(sector, slot);

    std::vector<uint8_t> info(dev_blocks, 0);
    const bool read = lexrba::TablePageRead(page.data(), lay, dev_blocks, info.data(), dut);
    fuzz::Expect(read == matches, "the page is taken exactly when its slot matches");
    fuzz::Expect(!fix_slot || read, "a page with its own slot is taken");
    for (uint32_t b = 0; b < dev_blocks; ++b)
        fuzz::Expect((info[b] & ~(1u << dut)) == 0, "only the reading socket's bit is set");
    if (!read) {
        for (uint32_t b = 0; b < dev_blocks; ++b) fuzz::Expect(info[b] == 0, "a refused page marks nothing");
        return 0;
    }
    for (uint32_t j = 0; j < lexrba::kTableEntries; ++j) {
        const uint8_t* e = page.data() + lay.table_column + 4 * j;
        if (e + 4 > page.data() + lay.main_bytes || (e[2] == 0xFF && e[3] == 0xFF)) continue;
        const uint32_t b = e[2] + 256u * e[3];
        if (b < dev_blocks) fuzz::Expect(info[b] != 0, "every entry on the device is marked");
    }
    return 0;
}
