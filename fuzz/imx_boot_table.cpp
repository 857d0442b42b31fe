// Fuzz target: the iMX boot table read out of the image (both layouts), the
// per-socket copy patched from it, the table block found in its entries,
// and the bad-block table page. For any table bytes, device and reserve an
// accepted table names only blocks on the device outside the reserve
// without placement; a patch writes only the socket fields and the used
// entries' blocks; the table page stays inside its 538 bytes.
#include <cstring>
#include <vector>

#include "BBByteOrder.h"
#include "FuzzInput.h"
#include "schemes/relocation/ImxBootTable.h"

namespace {

constexpr uint32_t kBbtPageBytes = imxboot::kBbtCoveredBytes + 14;

}  // namespace

// Input: layout, device blocks, reserve, whether the table is cut short
// (and where), the table bytes, then the socket's map, fields and bad list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const imxboot::Layout& l = in.Bool() ? imxboot::kMx51Layout : imxboot::kMx31Layout;
    const uint32_t dev = 1 + in.U16() % 4096;
    const uint32_t bad_max = in.U8();
    const bool cut = in.U8() == 1;
    const uint32_t bytes = cut ? in.Below(l.bytes) : l.bytes;
    // The entries lie in the first 900 bytes; the rest as the image would
    // hold it past the input.
    std::vector<uint8_t> table = in.Bytes(900);
    table.resize(bytes ? bytes : 1, 0xFF);

    imxboot::Entry entries[imxboot::kEntries];
    std::memset(entries, 0xA5, sizeof entries);
    const imxboot::ReadVerdict v = imxboot::BootTableRead(table.data(), bytes, l, dev, bad_max, entries);
    if (v.result != imxboot::ReadResult::Ok) {
        fuzz::Expect(v.result != imxboot::ReadResult::Short || bytes < l.bytes, "only a short table is short");
        fuzz::Expect(entries[0].tag == 0xA5A5A5A5u, "a refused table writes no entry");
        return 0;
    }
    fuzz::Expect(bytes >= l.bytes && std::memcmp(table.data(), imxboot::kSignature, 4) == 0, "a whole, signed table");
    for (const imxboot::Entry& e : entries) {
        if (e.tag == imxboot::kTagEmpty) continue;
        fuzz::Expect(e.logical < dev, "a used entry names a block on the device");
        if (dev >= 5) fuzz::Expect(e.logical + bad_max < dev || e.logical > dev - 5, "and none in the reserve");
    }
    const uint32_t bbt = imxboot::BbtBlockFind(entries);
    bool named = bbt == imxboot::kNoBlock;
    for (const imxboot::Entry& e : entries) named |= bbt != 0 && e.logical == bbt;
    fuzz::Expect(named, "the table block is one an entry names");

    // One socket's copy.
    const uint32_t map_blocks = in.Below(dev + 1);
    std::vector<uint32_t> map(map_blocks);
    for (uint32_t i = 0; i < map_blocks; ++i) map[i] = i + in.U8();
    const uint32_t first_after_data = in.U32(), listed = in.U32();
    std::vector<uint8_t> copy = table;
    imxboot::BootTablePatch(copy.data(), l, entries, map.data(), map_blocks, first_after_data, listed);
    std::vector<bool> may_change(copy.size());
    for (uint32_t i = 0; i < 4; ++i)
        may_change[imxboot::kFieldFirstAfterData + i] = may_change[imxboot::kFieldListed + i] = true;
    fuzz::Expect(GetLE32(&copy[imxboot::kFieldFirstAfterData]) == first_after_data &&
                     GetLE32(&copy[imxboot::kFieldListed]) == listed,
                 "the socket fields");
    for (uint32_t e = 0; e < imxboot::kEntries; ++e) {
        const uint32_t at = imxboot::EntryOffset(l, e) + 8;
        if (entries[e].tag == imxboot::kTagEmpty || entries[e].logical >= map_blocks) continue;
        fuzz::Expect(GetLE32(&copy[at]) == map[entries[e].logical], "a used entry's block is the socket's");
        for (uint32_t i = 0; i < 4; ++i) may_change[at + i] = true;
    }
    for (size_t i = 0; i < copy.size(); ++i)
        fuzz::Expect(may_change[i] || copy[i] == table[i], "nothing else of the copy changes");

    // The table page.
    const uint32_t n = in.Below(2 * imxboot::kBbtMaxBlocks);
    std::vector<uint32_t> bad(n);
    for (uint32_t& b : bad) b = in.Below(dev);
    std::vector<uint8_t> page(kBbtPageBytes, 0x5A);
    imxboot::BbtPageFill(page.data(), bad.data(), n);
    fuzz::Expect(GetLE32(&page[4]) == n && imxboot::BbtSignatureMismatch(page.data()) == 0xF,
                 "the count, and the signature bytes left as they were");
    return 0;
}
