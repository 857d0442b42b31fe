// Fuzz target: the Voicemate2 address tables read out of the image and
// rewritten per socket. For any table bytes, block-address unit, device and
// placement, a rewrite changes exactly the words whose block moves, each to
// its moved address with its ECC, and stops only at a word naming a block
// past the device; a redirect changes exactly the words not already aimed
// at the socket's target block.
#include <array>
#include <vector>

#include "BBByteOrder.h"
#include "FuzzInput.h"
#include "schemes/filesystem/Voicemate2Model.h"

namespace {

constexpr int kDuts = 4;

// Per DUT, a block moves by the offset of its residue class (0: stays).
struct Moves {
    uint32_t offset[kDuts][8];
};
void Map(void* ctx, uint32_t block, uint32_t* phys) {
    const Moves& m = *static_cast<const Moves*>(ctx);
    for (int d = 0; d < kDuts; ++d) phys[d] = block + m.offset[d][block % 8];
}

struct Copies {
    std::array<std::vector<uint8_t>, kDuts> table, ecc;
    uint8_t* table_p[kDuts] = {};
    uint8_t* ecc_p[kDuts] = {};
    Copies(fuzz::Input& in, const std::vector<uint8_t>& image) {
        for (int d = 0; d < kDuts; ++d) {
            if (in.U8() % 4 == 0) continue;  // this DUT has no copy
            table[d] = image;
            ecc[d].assign(image.size(), 0xFF);
            table_p[d] = table[d].data();
            ecc_p[d] = ecc[d].data();
        }
    }
};

// DUT d's copy at word `at`: the moved word `want` with its ECC, or the
// image's word with the ECC block untouched.
void ExpectWord(const Copies& c, int d, uint32_t at, uint32_t image_word, bool moved, uint32_t want) {
    if (!c.table_p[d]) return;
    fuzz::Expect(GetBE32(c.table_p[d] + at) == (moved ? want : image_word), "the copy's word");
    uint8_t word[4];
    PutBE32(word, want);
    const uint32_t ecc = moved ? vm2::tools_calculate_ecc(word, 4) : 0xFFFFFFFFu;
    fuzz::Expect(GetBE32(c.ecc_p[d] + at) == ecc, "the copy's ECC word");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint32_t unit = in.Bool() ? 131072 * in.Below(3) : in.U32();
    const uint32_t dev_blocks = in.Between(1, 4096);
    Moves moves{};
    for (auto& dut : moves.offset)
        for (uint32_t& o : dut) o = in.Bool() ? 0 : in.Below(64);
    uint32_t target[kDuts];
    for (uint32_t& t : target) t = in.Below(dev_blocks);
    const std::vector<uint8_t> image = in.Bytes(in.Below(4100));
    const uint32_t bytes = static_cast<uint32_t>(image.size());

    Copies rw(in, image);
    uint32_t bad_block = 0, bad_at = 0;
    const bool ok = vm2::RewriteTable(image.data(), bytes, unit, dev_blocks, Map, &moves, rw.table_p, rw.ecc_p,
                                      &bad_block, &bad_at);
    uint32_t end = bytes / 4 * 4;
    if (!ok && unit != 0) {
        fuzz::Expect(bad_at + 4 <= bytes && bad_at % 4 == 0, "the refused word lies in the table");
        const uint32_t w = GetBE32(image.data() + bad_at);
        fuzz::Expect(w != vm2::kEmptyWord && w / unit == bad_block && bad_block >= dev_blocks,
                     "only a word past the device stops the rewrite");
        end = bad_at;
    }
    for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
        const uint32_t w = GetBE32(image.data() + at);
        if (ok && unit != 0 && w != vm2::kEmptyWord) fuzz::Expect(w / unit < dev_blocks, "accepted words are on the device");
        const bool rewritten = unit != 0 && at < end && w != vm2::kEmptyWord;
        uint32_t phys[kDuts] = {};
        if (rewritten) Map(&moves, w / unit, phys);
        for (int d = 0; d < kDuts; ++d) {
            const bool moved = rewritten && phys[d] != w / unit;
            ExpectWord(rw, d, at, w, moved, moved ? w + (phys[d] - w / unit) * unit : w);
        }
    }

    Copies rd(in, image);
    vm2::RedirectTable(image.data(), bytes, unit, target, rd.table_p, rd.ecc_p);
    for (uint32_t at = 0; at + 4 <= bytes; at += 4) {
        const uint32_t w = GetBE32(image.data() + at);
        for (int d = 0; d < kDuts; ++d) {
            const bool moved = unit != 0 && w != vm2::kEmptyWord && target[d] != w / unit;
            ExpectWord(rd, d, at, w, moved, moved ? w % unit + target[d] * unit : w);
        }
    }
    return 0;
}
