// Storage of one simulated NAND chip's array.
//
// Layout: the raw image of the chip, every page as its data bytes then its
// spare bytes, block after block (2048 x 64 x 2112 = 276,824,064 bytes for the
// default geometry); erased bytes are 0xFF.
//
// Two backings share one fast path (a table of block pointers):
//  - memory: sparse; a block gets its bytes on its first write, an erase gives
//    them back, so an untouched block costs nothing (the array is reserved
//    as address space; the OS backs what is touched, with large pages where
//    it can, so resident memory moves in steps of up to 2 MB);
//  - file: the raw image in a file (state persists from one run to the next,
//    any hex tool can inspect it), plus a small text file beside it
//    ("<image>.facts") with what is not in the array: the factory-bad
//    blocks, erases per block and programs per page since the last erase.
//    The store reads a page, or a block, from the file when the chip first
//    needs it and writes back the blocks it changed at sync(); an erase only
//    marks the block, so a job costs about the bytes it touches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

struct NandGeometry {
    uint32_t blocks = 2048;
    uint32_t pages_per_block = 64;
    uint32_t data_bytes = 2048;
    uint32_t spare_bytes = 64;

    constexpr uint32_t page_bytes() const { return data_bytes + spare_bytes; }
    constexpr size_t block_bytes() const { return size_t(page_bytes()) * pages_per_block; }
    constexpr size_t total_bytes() const { return block_bytes() * blocks; }
};

class ChipStore {
public:
    // Sparse, in memory.
    explicit ChipStore(NandGeometry g = {});
    // File-backed: opens `path` (created erased when missing; a file of the
    // wrong size is refused with std::runtime_error) and its facts file.
    static std::unique_ptr<ChipStore> open_file(const std::string& path, NandGeometry g = {});
    ~ChipStore();
    ChipStore(const ChipStore&) = delete;
    ChipStore& operator=(const ChipStore&) = delete;

    const NandGeometry& geometry() const { return m_geo; }
    // True for a store whose chip has never been set up (its factory marks
    // are not yet written).
    bool is_new() const { return m_new; }
    bool file_backed() const { return m_fd >= 0; }

    // A page's bytes (data then spare). Untouched pages read as erased. The
    // pointer holds until the next call that changes the store.
    const uint8_t* page(uint32_t block, uint32_t page) const {
        const uint8_t* b = m_blocks[block];
        return b ? b + size_t(page) * m_geo.page_bytes() : page_slow(block, page);
    }
    // Writable page bytes; gives the block its memory on first use.
    uint8_t* page_w(uint32_t block, uint32_t page) {
        uint8_t* b = m_wblocks[block];
        if (b == nullptr) b = materialise(block);
        return b + size_t(page) * m_geo.page_bytes();
    }
    // Every page of the block back to 0xFF; counts the erase, clears the
    // page program counts.
    void erase_block(uint32_t block);
    // Sets the pages [first, last) of a block to 0xFF (an aborted erase).
    void erase_pages(uint32_t block, uint32_t first, uint32_t last);

    // Facts beside the array.
    uint32_t erases(uint32_t block) const { return m_erases[block]; }
    uint8_t programs(uint32_t block, uint32_t page) const;
    // Counts one program of the page; answers the new count (saturates at 255).
    uint8_t count_program(uint32_t block, uint32_t page);
    const std::vector<uint32_t>& factory_bad() const { return m_factory_bad; }
    void set_factory_bad(std::vector<uint32_t> blocks);
    // The facts file's text: a comment naming `name`, "state <state>" when
    // `state` is given, the factory-bad blocks and, with `counts`, the erase
    // and program counts.
    std::string facts_text(const std::string& name, const char* state = nullptr, bool counts = true) const;

    // Bytes of array memory held: the blocks written (file: also the blocks
    // read whole).
    size_t bytes_held() const;
    // File-backed: writes the changed blocks and the facts file. Also run by
    // the destructor.
    void sync();
    // File-backed: the owner writes the facts file; sync writes only the
    // changed blocks.
    void leave_facts_to_owner() { m_owner_facts = true; }

private:
    uint8_t* materialise(uint32_t block);
    const uint8_t* page_slow(uint32_t block, uint32_t page) const;
    void read_block(uint32_t block, uint8_t* to) const;
    void release(uint32_t block);
    void sync_blocks();
    void load_facts();

    NandGeometry m_geo;
    // A block's bytes in memory: m_blocks readable, m_wblocks also changed
    // since the last sync (sparse: the same). Null in m_blocks: untouched
    // (sparse), not read whole or erased since the last sync (file).
    mutable std::vector<uint8_t*> m_blocks;
    std::vector<uint8_t*> m_wblocks;
    uint8_t* m_arena = nullptr;           // sparse: the reserved address space
    size_t m_stride = 0, m_reserved = 0;
    std::vector<uint8_t> m_erased;        // one erased page
    std::vector<uint32_t> m_erases;       // per block
    std::vector<std::unique_ptr<uint8_t[]>> m_programs;  // per block, per page; null: none
    std::vector<uint32_t> m_factory_bad;
    mutable size_t m_held = 0;
    bool m_new = true;
    // File backing: the pages read alone of blocks not read whole, the blocks
    // erased since the last sync and not written since.
    int m_fd = -1;
    uint8_t* m_pages = nullptr;  // pages read alone, at their place in the array
    std::string m_path;
    bool m_owner_facts = false;
    mutable std::vector<uint64_t> m_loaded;
    std::vector<uint8_t> m_erase_pending;
    bool m_sync_failed = false;
};

}  // namespace sim
