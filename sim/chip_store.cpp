#include "chip_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace sim {

namespace {

size_t os_page() {
    static const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    return page;
}

// Whole reads and writes at an offset; a short read leaves the rest erased.
void read_at(int fd, uint8_t* to, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pread(fd, to + done, n - done, at + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += size_t(r);
    }
    if (done < n) std::memset(to + done, 0xFF, n - done);
}

bool write_at(int fd, const uint8_t* from, size_t n, off_t at) {
    size_t done = 0;
    while (done < n) {
        const ssize_t r = ::pwrite(fd, from + done, n - done, at + off_t(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

}  // namespace

// The whole array is reserved as address space at once, every block on its
// own run of OS pages; the OS backs only the pages a block touches, and an
// erase hands them back (sparse: the block then reads erased; file: it is
// written erased at the next sync).
ChipStore::ChipStore(NandGeometry g)
    : m_geo(g),
      m_blocks(g.blocks, nullptr),
      m_wblocks(g.blocks, nullptr),
      m_erased(g.page_bytes(), 0xFF),
      m_erases(g.blocks, 0),
      m_programs(g.blocks) {
    m_stride = (g.block_bytes() + os_page() - 1) / os_page() * os_page();
    m_reserved = m_stride * g.blocks;
    void* m = ::mmap(nullptr, m_reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) throw std::bad_alloc();
    m_arena = static_cast<uint8_t*>(m);
}

std::unique_ptr<ChipStore> ChipStore::open_file(const std::string& path, NandGeometry g) {
    auto s = std::make_unique<ChipStore>(g);
    const size_t total = g.total_bytes();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("chip image: cannot open " + path);
    struct stat st {};
    ::fstat(fd, &st);
    const bool fresh = st.st_size == 0;
    if (!fresh && size_t(st.st_size) != total) {
        ::close(fd);
        throw std::runtime_error("chip image: " + path + " has " + std::to_string(st.st_size) +
                                 " bytes, expected " + std::to_string(total));
    }
    if (fresh && ::ftruncate(fd, off_t(total)) != 0) {
        ::close(fd);
        throw std::runtime_error("chip image: cannot size " + path);
    }
    // Whole blocks in large pages; pages read alone (a block scan touches
    // every block) in small ones beside them.
    ::madvise(s->m_arena, s->m_reserved, MADV_HUGEPAGE);
    void* m = ::mmap(nullptr, s->m_reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
    if (m == MAP_FAILED) {
        ::close(fd);
        throw std::bad_alloc();
    }
    s->m_pages = static_cast<uint8_t*>(m);
    s->m_fd = fd;
    s->m_path = path;
    s->m_loaded.assign(g.blocks, 0);
    s->m_erase_pending.assign(g.blocks, 0);
    if (fresh) {
        // A new chip is erased on disk at once.
        std::fill(s->m_erase_pending.begin(), s->m_erase_pending.end(), 1);
        s->sync_blocks();
        if (s->m_sync_failed) throw std::runtime_error("chip image: cannot write " + path);
    }
    s->m_new = fresh;
    if (!fresh) s->load_facts();
    return s;
}

ChipStore::~ChipStore() {
    sync();
    if (m_fd >= 0) ::close(m_fd);
    if (m_pages != nullptr) ::munmap(m_pages, m_reserved);
    ::munmap(m_arena, m_reserved);
}

void ChipStore::read_block(uint32_t block, uint8_t* to) const {
    read_at(m_fd, to, m_geo.block_bytes(), off_t(block) * off_t(m_geo.block_bytes()));
}

const uint8_t* ChipStore::page_slow(uint32_t block, uint32_t page) const {
    if (m_fd < 0 || m_erase_pending[block]) return m_erased.data();
    uint8_t* alone = m_pages + m_stride * block;
    const size_t at = size_t(page) * m_geo.page_bytes();
    uint64_t& loaded = m_loaded[block];
    const uint64_t bit = page < 64 ? uint64_t(1) << page : 0;
    if (bit != 0 && (loaded & bit) != 0) return alone + at;
    // A block scan reads a page or two of every block; a block read further
    // is read whole.
    if (bit == 0 || std::popcount(loaded) >= 3) {
        uint8_t* b = m_arena + m_stride * block;
        read_block(block, b);
        m_blocks[block] = b;
        m_held += m_geo.block_bytes();
        return b + at;
    }
    read_at(m_fd, alone + at, m_geo.page_bytes(), off_t(block) * off_t(m_geo.block_bytes()) + off_t(at));
    loaded |= bit;
    return alone + at;
}

uint8_t* ChipStore::materialise(uint32_t block) {
    uint8_t* b = m_arena + m_stride * block;
    if (m_blocks[block] == nullptr) {
        // Sparse, or erased since the last sync: 0xFF; else the file's bytes
        // (pages read alone stay unchanged copies of them).
        if (m_fd < 0 || m_erase_pending[block]) std::memset(b, 0xFF, m_geo.block_bytes());
        else read_block(block, b);
        m_blocks[block] = b;
        m_held += m_geo.block_bytes();
    }
    if (m_fd >= 0) m_erase_pending[block] = 0;  // the block is written whole at sync
    m_wblocks[block] = b;
    return b;
}

// Hands a block's memory back.
void ChipStore::release(uint32_t block) {
    if (m_blocks[block] != nullptr) {
        m_held -= m_geo.block_bytes();
        ::madvise(m_arena + m_stride * block, m_stride, MADV_DONTNEED);
    }
    m_blocks[block] = m_wblocks[block] = nullptr;
    if (m_fd >= 0 && m_loaded[block] != 0) {
        ::madvise(m_pages + m_stride * block, m_stride, MADV_DONTNEED);
        m_loaded[block] = 0;
    }
}

void ChipStore::erase_block(uint32_t block) {
    ++m_erases[block];
    m_programs[block].reset();
    release(block);
    if (m_fd >= 0) m_erase_pending[block] = 1;
}

void ChipStore::erase_pages(uint32_t block, uint32_t first, uint32_t last) {
    if (m_fd < 0 && m_blocks[block] == nullptr) return;
    for (uint32_t p = first; p < last; ++p) std::memset(page_w(block, p), 0xFF, m_geo.page_bytes());
}

uint8_t ChipStore::programs(uint32_t block, uint32_t page) const {
    return m_programs[block] ? m_programs[block][page] : 0;
}

uint8_t ChipStore::count_program(uint32_t block, uint32_t page) {
    auto& p = m_programs[block];
    if (!p) {
        p = std::make_unique<uint8_t[]>(m_geo.pages_per_block);
        std::memset(p.get(), 0, m_geo.pages_per_block);
    }
    // Stops at 255; wrapping to 0 would make a much-programmed page look unprogrammed.
    if (p[page] < 255) ++p[page];
    return p[page];
}

void ChipStore::set_factory_bad(std::vector<uint32_t> blocks) {
    std::sort(blocks.begin(), blocks.end());
    // unique() drops only adjacent duplicates, hence the sort: 7, 3, 7 becomes 3, 7.
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    m_factory_bad = std::move(blocks);
    m_new = false;
}

size_t ChipStore::bytes_held() const { return m_held; }

// The blocks changed since the last sync back to the file: written ones from
// memory, erased ones as 0xFF.
void ChipStore::sync_blocks() {
    const size_t bytes = m_geo.block_bytes();
    std::vector<uint8_t> erased;
    for (uint32_t b = 0; b < m_geo.blocks; ++b) {
        const off_t at = off_t(b) * off_t(bytes);
        if (m_wblocks[b] != nullptr) {
            if (!write_at(m_fd, m_wblocks[b], bytes, at)) m_sync_failed = true;
            m_wblocks[b] = nullptr;
        } else if (m_erase_pending[b]) {
            if (erased.empty()) erased.assign(bytes, 0xFF);
            if (!write_at(m_fd, erased.data(), bytes, at)) m_sync_failed = true;
            m_erase_pending[b] = 0;
        }
    }
}

// Facts file: one fact a line, words separated by spaces.
//   factory_bad <block> ...
//   erases <block> <count>
//   programs <block> <page> <count>
void ChipStore::sync() {
    if (m_fd < 0) return;
    sync_blocks();
    if (m_owner_facts) return;
    const std::string text = facts_text(m_path);
    std::ofstream(m_path + ".facts", std::ios::trunc | std::ios::binary)
        .write(text.data(), std::streamsize(text.size()));
}

// Built as one text and written at once: a whole-device job leaves a line
// per page.
std::string ChipStore::facts_text(const std::string& name, const char* state, bool counts) const {
    std::string text = "# simulated NAND chip facts for " + name + "\n";
    if (state) text += std::string("state ") + state + "\n";
    text += "factory_bad";
    auto put = [&text](uint32_t n) {
        char buf[12];
        buf[0] = ' ';
        const auto r = std::to_chars(buf + 1, buf + sizeof buf, n);
        text.append(buf, size_t(r.ptr - buf));
    };
    for (uint32_t b : m_factory_bad) put(b);
    text += '\n';
    if (!counts) return text;
    for (uint32_t b = 0; b < m_geo.blocks; ++b) {
        if (m_erases[b] != 0) {
            text += "erases";
            put(b);
            put(m_erases[b]);
            text += '\n';
        }
        if (!m_programs[b]) continue;
        for (uint32_t p = 0; p < m_geo.pages_per_block; ++p)
            if (m_programs[b][p] != 0) {
                text += "programs";
                put(b);
                put(p);
                put(m_programs[b][p]);
                text += '\n';
            }
    }
    return text;
}

void ChipStore::load_facts() {
    std::ifstream f(m_path + ".facts", std::ios::binary);
    std::ostringstream whole;
    if (f) whole << f.rdbuf();
    const std::string text = whole.str();
    const char* p = text.data();
    const char* const end = p + text.size();
    // The next whitespace-separated word of the line, or false at its end.
    auto word = [&](std::string_view& w) {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
        const char* b = p;
        while (p != end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
        w = std::string_view(b, size_t(p - b));
        return !w.empty();
    };
    auto number = [&](uint32_t& n) {
        std::string_view w;
        if (!word(w)) return false;
        const auto r = std::from_chars(w.data(), w.data() + w.size(), n);
        return r.ec == std::errc() && r.ptr == w.data() + w.size();
    };
    while (p != end) {
        std::string_view key;
        word(key);
        if (key == "factory_bad") {
            uint32_t b;
            while (number(b))
                if (b < m_geo.blocks) m_factory_bad.push_back(b);
        } else if (key == "erases") {
            uint32_t b = 0, n = 0;
            if (number(b) && number(n) && b < m_geo.blocks) m_erases[b] = n;
        } else if (key == "programs") {
            uint32_t b = 0, pg = 0, n = 0;
            if (number(b) && number(pg) && number(n) && b < m_geo.blocks && pg < m_geo.pages_per_block)
                for (uint32_t i = 0; i < n && i < 255; ++i) count_program(b, pg);
        }
        while (p != end && *p++ != '\n') {
        }
    }
}

}  // namespace sim
