#include "chip_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

}  // namespace

// Sparse: the whole array is reserved as address space at once, every block
// on its own run of OS pages; the OS backs only the pages a block touches,
// and an erase hands them back.
ChipStore::ChipStore(NandGeometry g)
    : m_geo(g),
      m_blocks(g.blocks, nullptr),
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
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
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
    void* m = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) throw std::runtime_error("chip image: cannot map " + path);
    ::munmap(s->m_arena, s->m_reserved);
    s->m_arena = nullptr;
    s->m_map = static_cast<uint8_t*>(m);
    s->m_path = path;
    s->m_held = total;
    if (fresh) std::memset(s->m_map, 0xFF, total);
    for (uint32_t b = 0; b < g.blocks; ++b) s->m_blocks[b] = s->m_map + b * g.block_bytes();
    s->m_new = fresh;
    if (!fresh) s->load_facts();
    return s;
}

ChipStore::~ChipStore() {
    if (m_map != nullptr) {
        sync();
        ::munmap(m_map, m_geo.total_bytes());
    } else {
        ::munmap(m_arena, m_reserved);
    }
}

uint8_t* ChipStore::materialise(uint32_t block) {
    uint8_t* b = m_arena + m_stride * block;
    std::memset(b, 0xFF, m_geo.block_bytes());
    m_blocks[block] = b;
    m_held += m_geo.block_bytes();
    return b;
}

void ChipStore::erase_block(uint32_t block) {
    ++m_erases[block];
    m_programs[block].reset();
    if (m_map != nullptr) {
        std::memset(m_blocks[block], 0xFF, m_geo.block_bytes());
    } else if (m_blocks[block] != nullptr) {
        ::madvise(m_blocks[block], m_stride, MADV_DONTNEED);
        m_blocks[block] = nullptr;
        m_held -= m_geo.block_bytes();
    }
}

void ChipStore::erase_pages(uint32_t block, uint32_t first, uint32_t last) {
    if (m_blocks[block] == nullptr) return;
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
    if (p[page] < 255) ++p[page];
    return p[page];
}

void ChipStore::set_factory_bad(std::vector<uint32_t> blocks) {
    std::sort(blocks.begin(), blocks.end());
    blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
    m_factory_bad = std::move(blocks);
    m_new = false;
}

size_t ChipStore::bytes_held() const { return m_held; }

// Facts file: one fact a line, words separated by spaces.
//   factory_bad <block> ...
//   erases <block> <count>
//   programs <block> <page> <count>
void ChipStore::sync() {
    if (m_map == nullptr) return;
    ::msync(m_map, m_geo.total_bytes(), MS_ASYNC);
    if (m_owner_facts) return;
    std::ofstream f(m_path + ".facts", std::ios::trunc);
    f << "# simulated NAND chip facts for " << m_path << "\n";
    f << "factory_bad";
    for (uint32_t b : m_factory_bad) f << ' ' << b;
    f << '\n';
    for (uint32_t b = 0; b < m_geo.blocks; ++b) {
        if (m_erases[b] != 0) f << "erases " << b << ' ' << m_erases[b] << '\n';
        if (!m_programs[b]) continue;
        for (uint32_t p = 0; p < m_geo.pages_per_block; ++p)
            if (m_programs[b][p] != 0) f << "programs " << b << ' ' << p << ' ' << int(m_programs[b][p]) << '\n';
    }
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
