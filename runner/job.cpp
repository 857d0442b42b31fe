/*
 * Turns the TOML text of a job file into a Job, and later loads the image that job names.
 * parse_job bounds the file and passes its text to parse_job_text, which reads the root table and
 * most subtables through Section objects. A Section records which keys it was asked for, so that
 * its finish can refuse the rest. The values land in the Job's fields, with separate helpers for
 * the socket and host parts. Rules that tie several keys together are checked after the root's
 * finish. Parsing only measures the image; load_image reads its bytes.
 */
#include "job.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <toml++/toml.h>

namespace runner {
namespace fs = std::filesystem;

namespace {

// The one list behind the check of `operations`, the names `stop_at` accepts and
// job_operation_names, so a name added here is accepted in all three.
const std::vector<std::string> kOperations{"idcheck", "erase",   "blankcheck",    "program",    "verify",
                                           "read",    "protect", "verifysecprot", "readsecprot"};

// One table of the job file: typed reads by key, each key taken once; what
// is left at the end is an unknown key.
class Section {
public:
    // The table and the file name are held by reference, so both must outlive the Section;
    // parse_job_text keeps them as locals for the whole parse. The path is held by value because
    // nested readers build it on the fly.
    Section(const toml::table& t, std::string path, const std::string& file)
        : m_t(t), m_path(std::move(path)), m_file(file) {}

    [[noreturn]] void fail(const std::string& key, const std::string& what) const {
        throw JobError(m_file + ": '" + name(key) + "' " + what);
    }
    // Full dotted name for messages: key "id" under path "sockets.1" becomes "sockets.1.id".
    std::string name(const std::string& key) const { return m_path.empty() ? key : m_path + "." + key; }

    // The key counts as used even when it is absent and null comes back, so the caller decides
    // whether it is required. Reading m_t directly instead would make finish report a valid key as
    // unknown.
    const toml::node* take(const std::string& key) {
        m_used.insert(key);
        return m_t.get(key);
    }

    // A whole number in [lo, hi].
    static std::optional<int64_t> integer(const toml::node* n) {
        // A float such as 64.0 is not an integer node and gives no value, so it is refused rather
        // than rounded.
        if (n == nullptr || !n->is_integer()) return std::nullopt;
        return n->as_integer()->get();
    }
    // A null node gives no value and fails here, which makes a key required when take's result is
    // passed straight in. The cast keeps the value because the callers' bounds lie within 0 to
    // 0xFFFFFFFF; wider bounds would be truncated.
    uint32_t number(const toml::node* n, const std::string& key, int64_t lo, int64_t hi) const {
        auto v = integer(n);
        if (!v || *v < lo || *v > hi)
            fail(key, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
        return uint32_t(*v);
    }
    // Only an absent key gives nullopt. A present key of the wrong type or range is an error, so a
    // caller's default never hides a bad value.
    std::optional<uint32_t> opt_number(const std::string& key, int64_t lo, int64_t hi) {
        const toml::node* n = take(key);
        if (n == nullptr) return std::nullopt;
        return number(n, key, lo, hi);
    }
    std::optional<std::string> opt_string(const std::string& key) {
        const toml::node* n = take(key);
        if (n == nullptr) return std::nullopt;
        if (!n->is_string()) fail(key, "must be a text in double quotes");
        return n->as_string()->get();
    }
    std::string choice(const std::string& key, const std::string& dflt, const std::vector<std::string>& allowed) {
        auto v = opt_string(key);
        // The default is returned without a look at `allowed`, so a caller can pass one from
        // outside the list to recognise an absent key, as the two `op` reads do.
        if (!v) return dflt;
        if (std::find(allowed.begin(), allowed.end(), *v) == allowed.end()) {
            std::string list;
            for (const auto& a : allowed) list += (list.empty() ? "\"" : ", \"") + a + "\"";
            fail(key, "must be one of " + list + " (found \"" + *v + "\")");
        }
        return *v;
    }
    std::optional<bool> opt_bool(const std::string& key) {
        const toml::node* n = take(key);
        if (n == nullptr) return std::nullopt;
        if (!n->is_boolean()) fail(key, "must be true or false");
        return n->as_boolean()->get();
    }
    // The list's order and duplicates are kept as written, and an empty list is accepted here; a
    // caller that needs entries must test for them.
    std::optional<std::vector<uint32_t>> opt_numbers(const std::string& key, int64_t lo, int64_t hi) {
        const toml::node* n = take(key);
        if (n == nullptr) return std::nullopt;
        const toml::array* a = n->as_array();
        if (a == nullptr) fail(key, "must be a list of whole numbers, e.g. [1, 2]");
        std::vector<uint32_t> out;
        for (const toml::node& e : *a) {
            auto v = integer(&e);
            if (!v || *v < lo || *v > hi)
                fail(key, "must list whole numbers from " + std::to_string(lo) + " to " + std::to_string(hi));
            out.push_back(uint32_t(*v));
        }
        return out;
    }
    // A list of tables, each read by `each`.
    template <typename F>
    void tables(const std::string& key, F&& each) {
        const toml::node* n = take(key);
        if (n == nullptr) return;
        const toml::array* a = n->as_array();
        if (a == nullptr) fail(key, "must be a list of tables, e.g. [{ block = 5, page = 0 }]");
        size_t i = 0;
        for (const toml::node& e : *a) {
            const toml::table* t = e.as_table();
            if (t == nullptr) fail(key, "must be a list of tables, e.g. [{ block = 5, page = 0 }]");
            // The index goes into the path, so the second bit_flips entry of socket 1 is named
            // "sockets.1.bit_flips[1]" in messages. Finishing each entry's Section makes a
            // misspelt key inside an entry an error as well.
            Section s(*t, name(key) + "[" + std::to_string(i++) + "]", m_file);
            each(s);
            s.finish();
        }
    }
    // The pointer leads into the parsed tree and is valid only while the root table lives.
    const toml::table* opt_table(const std::string& key) {
        const toml::node* n = take(key);
        if (n == nullptr) return nullptr;
        if (!n->is_table()) fail(key, "must be a table");
        return n->as_table();
    }
    // Must run after the last read through this Section, since a key not yet asked for counts as
    // unknown. It stops at the first such key.
    void finish() const {
        for (const auto& [k, v] : m_t)
            if (!m_used.count(std::string(k.str())))
                throw JobError(m_file + ": unknown key '" + name(std::string(k.str())) + "'");
    }
    const toml::table& table() const { return m_t; }
    const std::string& file() const { return m_file; }

private:
    const toml::table& m_t;
    std::string m_path;
    const std::string& m_file;
    std::set<std::string> m_used;
};

constexpr int64_t kU32 = 0xFFFFFFFFll;

// block, page, byte and mask of a bit-level injection.
template <typename Cell>
void read_cell(Section& t, Cell& f) {
    // All four keys are required, because number refuses the null that take gives for an absent
    // one. The mask starts at 1 since 0 would select no bit.
    f.block = t.number(t.take("block"), "block", 0, Job::kMaxBlocks - 1);
    f.page = t.number(t.take("page"), "page", 0, 63);
    f.byte = t.number(t.take("byte"), "byte", 0, Job::kPageBytes - 1);
    f.mask = uint8_t(t.number(t.take("mask"), "mask", 1, 255));
}

void read_socket_spec(Section& s, SocketSpec& k) {
    uint32_t last_block = Job::kMaxBlocks - 1;
    // Kept as an optional, so a job without the key stays distinct from one with `factory_bad =
    // []`.
    k.factory_bad = s.opt_numbers("factory_bad", 0, last_block);
    k.mark_pages = s.choice("mark_pages", "page0", {"page0", "page1", "pages0and1", "pages01zero"});
    s.tables("program_fail", [&](Section& t) {
        ProgramFail f{};
        f.block = t.number(t.take("block"), "block", 0, last_block);
        f.page = t.number(t.take("page"), "page", 0, 63);
        // 2112 * 8 = 16896 is the number of bits in one page, so a fault cannot ask for more wrong
        // bits than the page has.
        f.bit_errors = t.opt_number("bit_errors", 0, 2112 * 8).value_or(0);
        f.after = t.opt_number("after", 0, kU32).value_or(0);
        k.program_fail.push_back(f);
    });
    s.tables("erase_fail", [&](Section& t) {
        EraseFail f{};
        f.block = t.number(t.take("block"), "block", 0, last_block);
        f.after = t.opt_number("after", 0, kU32).value_or(0);
        k.erase_fail.push_back(f);
    });
    s.tables("bit_flips", [&](Section& t) {
        BitFlip f{};
        read_cell(t, f);
        f.nth_read = t.opt_number("nth_read", 0, kU32).value_or(0);
        f.after = t.opt_number("after", 0, kU32).value_or(0);
        k.bit_flips.push_back(f);
    });
    s.tables("stuck_bits", [&](Section& t) {
        StuckBits f{};
        read_cell(t, f);
        k.stuck_bits.push_back(f);
    });
    if (const toml::table* t = s.opt_table("stuck_busy")) {
        Section b(*t, s.name("stuck_busy"), s.file());
        StuckBusy f;
        f.op = b.choice("op", "", {"reset", "read", "program", "erase"});
        // Reached with choice's default when the key is absent; a text outside the list has
        // already failed inside choice.
        if (f.op.empty()) b.fail("op", "is required: one of \"reset\", \"read\", \"program\", \"erase\"");
        f.polls = b.opt_number("polls", 0, kU32).value_or(0);
        f.after = b.opt_number("after", 0, kU32).value_or(0);
        b.finish();
        k.stuck_busy = f;
    }
    s.tables("late_mark", [&](Section& t) {
        LateMark f{};
        f.block = t.number(t.take("block"), "block", 0, last_block);
        f.after = t.number(t.take("after"), "after", 0, kU32);
        k.late_mark.push_back(f);
    });
    k.wp_stuck_low = s.opt_bool("wp_stuck_low").value_or(false);
    if (auto id = s.opt_numbers("id", 0, 255)) {
        // Since an empty list is refused here, an empty k.id afterwards means that the job did not
        // set the key. The values were checked to be 0 to 255, so narrowing them to bytes loses
        // nothing.
        if (id->empty() || id->size() > 2) s.fail("id", "must list one or two ID bytes (maker, device)");
        k.id.assign(id->begin(), id->end());
    }
    if (auto ex = s.opt_numbers("extra_id", 0, 255)) k.extra_id.assign(ex->begin(), ex->end());
    k.absent = s.opt_bool("absent").value_or(false);
}

void read_host(Section& s, HostSpec& h) {
    if (const toml::table* t = s.opt_table("stop_at")) {
        Section b(*t, s.name("stop_at"), s.file());
        std::vector<std::string> ops = kOperations;
        // A job can also stop in the two power steps, which are not valid in `operations`. They go
        // into a copy, so the shared list stays as it is.
        ops.insert(ops.begin(), {"powerup", "powerdown"});
        h.stop_op = b.choice("op", "", ops);
        if (h.stop_op->empty()) b.fail("op", "is required: the operation to stop in, e.g. \"program\"");
        h.stop_n = b.number(b.take("n"), "n", 1, kU32);
        b.finish();
    }
    // The smallest accepted value is 1, which leaves 0 free to mean that the key is absent.
    h.alloc_fail_at = s.opt_number("alloc_fail_at", 1, kU32).value_or(0);
    h.sys_value_8 = s.opt_number("sys_value_8", 0, kU32).value_or(1);
    h.scratch_bytes = s.opt_number("scratch_bytes", 0, 0x7FFFFFFF);
    h.stream_invalid = s.opt_bool("stream_invalid").value_or(false);
    h.seek_fail = s.opt_bool("seek_fail").value_or(false);
    if (auto e = s.opt_number("load_error", 0, kU32)) {
        // opt_number has only bounded the value; this narrows it to the four accepted ones.
        // Without the key the field keeps its default of 0.
        if (*e != 0 && *e != 0x800 && *e != 0x1000 && *e != 0x2000)
            s.fail("load_error", "must be 0, 0x800, 0x1000 or 0x2000");
        h.load_error = *e;
    }
    h.ring_half = s.opt_bool("ring_half");
}

// A whole-device image is touched once, whole: large pages take a fault per
// 2 MB instead of per 4 KB. Only a hint; the bytes are the same without it.
void advise_large_pages(uint8_t* p, size_t n) {
    // madvise needs a page-aligned start, so the range shrinks to the whole pages inside the
    // buffer. With 4096-byte pages, p = 0x1010 and n = 0x3000, first is 0x2000 and end is 0x4000.
    // A buffer holding no whole page gives end <= first and no call. The result is ignored because
    // the advice is optional.
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(p) + page - 1) / page * page, end = (uintptr_t(p) + n) / page * page;
    if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

const std::vector<std::string>& job_operation_names() { return kOperations; }

bool Job::has_op(const std::string& op) const {
    return std::find(operations.begin(), operations.end(), op) != operations.end();
}

// A job without an image gives an empty vector, not an error.
std::vector<uint8_t> Job::load_image() const {
    if (!image) return {};
    std::ifstream in(*image, std::ios::binary | std::ios::ate);
    if (!in) throw JobError("cannot read the image " + image->string());
    // One read of the whole file: a byte-by-byte copy takes most of a
    // whole-device job in an unoptimised build.
    const std::streamoff size = in.tellg();
    if (size < 0) throw JobError("cannot read the image " + image->string());
    std::vector<uint8_t> bytes;
    // The order matters: reserve allocates without touching the memory, the advice is given, and
    // only then does resize fill the bytes and fault the pages in. resize stays within the
    // reserved capacity, so the buffer does not move after the advice.
    bytes.reserve(static_cast<size_t>(size));
    advise_large_pages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    // A file that became shorter since it was measured makes the read fail, so a partly filled
    // buffer is never returned.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw JobError("cannot read the image " + image->string());
    return bytes;
}

Job parse_job(const fs::path& file) {
    // Only a regular file, and a small one: a FIFO would hang the job and a
    // device could be read for ever.
    constexpr uintmax_t kMaxJobBytes = 1u << 20;
    std::error_code ec;
    // status looks at the file without opening it, which matters because opening a FIFO for
    // reading can block. It follows symbolic links, so a link to a regular file is accepted.
    fs::file_status st = fs::status(file, ec);
    if (ec || !fs::exists(st))
        throw JobError("cannot read the job file " + file.string() + ": " +
                       (ec ? ec.message() : std::string("no such file")));
    if (!fs::is_regular_file(st)) throw JobError("the job file " + file.string() + " is not a regular file");
    uintmax_t size = fs::file_size(file, ec);
    // A failed size query is let through here, because the bounded read below enforces the limit
    // again.
    if (!ec && size > kMaxJobBytes)
        throw JobError("the job file " + file.string() + " is " + std::to_string(size) +
                       " bytes: a job file is at most " + std::to_string(kMaxJobBytes) + " bytes");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw JobError("cannot read the job file " + file.string() + ": " + std::strerror(errno));
    // Asking for one byte more than the limit tells a file of exactly 1048576 bytes, which is
    // accepted, from a longer one, even if the file grew after it was measured.
    std::string text(kMaxJobBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kMaxJobBytes)
        throw JobError("the job file " + file.string() + " is more than " + std::to_string(kMaxJobBytes) + " bytes");
    return parse_job_text(text, file);
}

// Reads the keys first, then checks them against each other. `file` need not exist, as it only
// names the source and anchors relative paths; the image, however, is looked up on disk.
Job parse_job_text(const std::string& text, const fs::path& file) {
    const std::string fname = file.string();
    toml::table root;
    try {
        root = toml::parse(text, fname);
    } catch (const toml::parse_error& e) {
        throw JobError(fname + " line " + std::to_string(e.source().begin.line) + ", column " +
                       std::to_string(e.source().begin.column) + ": " + std::string(e.description()));
    }
    Job job;
    job.file = file;
    // "jobs/a.toml" gives "jobs", while a bare "a.toml" has no parent and gives ".".
    job.dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
    Section s(root, "", fname);

    // The path operator drops the left side when the right side is absolute, so an absolute image
    // path is used as it stands. The same holds for `chips` and `read_into`.
    if (auto img = s.opt_string("image")) job.image = job.dir / *img;
    if (const toml::node* n = s.take("operations")) {
        const toml::array* a = n->as_array();
        if (a == nullptr) s.fail("operations", "must be a list, e.g. [\"erase\", \"program\"]");
        // A given list replaces the default four operations rather than adding to them. An empty
        // list leaves the job with none.
        job.operations.clear();
        for (const toml::node& e : *a) {
            // An entry that is not a text is looked up as an empty name, so it fails with the same
            // message as an unknown operation.
            std::string op = e.is_string() ? e.as_string()->get() : std::string();
            if (std::find(kOperations.begin(), kOperations.end(), op) == kOperations.end()) {
                std::string list;
                for (const auto& o : kOperations) list += (list.empty() ? "" : ", ") + o;
                s.fail("operations", "has \"" + op + "\", which is not an operation (" + list + ")");
            }
            job.operations.push_back(op);
        }
    }
    job.controller = s.choice("controller", "pagelist", {"standard", "pagelist", "streaming"});
    job.source = s.choice("source", "memory", {"memory", "mass-storage"});
    job.pv_order = s.choice("pv_order", "interleaved", {"interleaved", "programs-first"});
    job.window_blocks = s.opt_number("window_blocks", 1, Job::kMaxBlocks).value_or(64);
    job.sets = s.opt_number("sets", 1, 1000).value_or(1);
    job.chips = job.dir / s.opt_string("chips").value_or("chips");
    job.read_into = job.dir / s.opt_string("read_into").value_or("read.bin");
    // Held in locals for now: the default block count depends on the image and the socket must be
    // checked against the populated ones, both known only further down.
    std::optional<uint32_t> read_blocks = s.opt_number("read_blocks", 1, Job::kMaxBlocks);
    std::optional<uint32_t> read_socket = s.opt_number("read_socket", 1, 4);
    job.program_blocks = s.opt_numbers("program_blocks", 0, 2048);
    job.erase_blocks = s.opt_numbers("erase_blocks", 0, 2048);

    if (const toml::table* t = s.opt_table("settings")) {
        // Setting names are free, so this table is walked directly instead of through a Section
        // and has no unknown keys.
        for (const auto& [k, v] : *t) {
            std::string key(k.str());
            if (auto i = Section::integer(&v)) {
                // Signed and unsigned 32-bit values are both accepted and stored as their 32-bit
                // pattern, so -1 is stored as 0xFFFFFFFF.
                if (*i < -0x80000000ll || *i > kU32)
                    throw JobError(fname + ": setting \"" + key + "\" does not fit in 32 bits");
                job.settings[key] = uint32_t(*i);
            } else if (v.is_string()) {
                job.settings[key] = v.as_string()->get();
            } else {
                throw JobError(fname + ": setting \"" + key + "\" must be a whole number or a text");
            }
        }
    }
    if (const toml::table* t = s.opt_table("job")) {
        Section j(*t, "job", fname);
        job.description = j.opt_string("description").value_or(job.description);
        job.identity = j.opt_string("identity").value_or(job.identity);
        if (auto ty = j.opt_number("type", 0, 1)) job.job_type = int(*ty);
        j.finish();
    }
    if (const toml::table* t = s.opt_table("host")) {
        Section h(*t, "host", fname);
        read_host(h, job.host);
        h.finish();
    }
    if (const toml::table* t = s.opt_table("chip_times")) {
        Section c(*t, "chip_times", fname);
        // Ten seconds in microseconds, the longest busy time a job can set.
        constexpr int64_t kMaxUs = 10'000'000;
        job.chip_times.reset_us = c.opt_number("reset_us", 0, kMaxUs);
        job.chip_times.read_us = c.opt_number("read_us", 0, kMaxUs);
        job.chip_times.program_us = c.opt_number("program_us", 0, kMaxUs);
        job.chip_times.erase_us = c.opt_number("erase_us", 0, kMaxUs);
        c.finish();
    }
    if (const toml::table* t = s.opt_table("sockets")) {
        for (const auto& [k, v] : *t) {
            std::string key(k.str());
            // This test also guards the array index below: key "3" gives '3' - '1' = 2, and a
            // longer or different key would lead outside the four entries.
            if (key != "1" && key != "2" && key != "3" && key != "4")
                throw JobError(fname + ": unknown key 'sockets." + key + "' (sockets are 1 to 4)");
            if (!v.is_table()) throw JobError(fname + ": 'sockets." + key + "' must be a table");
            SocketSpec& spec = job.sockets[size_t(key[0] - '1')];
            // The table's presence is what populates a socket, so an empty [sockets.2] is enough.
            spec.populated = true;
            Section ss(*v.as_table(), "sockets." + key, fname);
            read_socket_spec(ss, spec);
            ss.finish();
        }
    }
    // The root keys have all been read by now. A new root key must be taken above this line, or
    // jobs that use it are refused.
    s.finish();

    // Checks across keys.
    if (job.source == "mass-storage" && job.controller != "streaming")
        throw JobError(fname + ": 'source' \"mass-storage\" needs 'controller' \"streaming\"");
    bool any = false;
    for (const SocketSpec& k : job.sockets) any = any || k.populated;
    if (!any) throw JobError(fname + ": no socket is populated: add a [sockets.N] table for N = 1 to 4");
    if (read_socket) {
        if (!job.populated(int(*read_socket)))
            throw JobError(fname + ": 'read_socket' " + std::to_string(*read_socket) + " is not populated");
        job.read_socket = int(*read_socket);
    } else {
        // Picks the lowest populated socket and stops as soon as one is set. The check above
        // guarantees that there is one, so read_socket ends up as 1 to 4.
        for (int sk = 1; sk <= 4 && job.read_socket == 0; ++sk)
            if (job.populated(sk)) job.read_socket = sk;
    }
    if (job.image) {
        std::error_code ec;
        if (!fs::is_regular_file(*job.image, ec))
            throw JobError(fname + ": the image " + job.image->string() + " does not exist");
        job.image_bytes = fs::file_size(*job.image, ec);
        if (ec) throw JobError("cannot read the image " + job.image->string());
        // Whole pages are enough; whole blocks are not needed. An image of 65 pages (137280 bytes)
        // passes and counts as 2 blocks, because image_blocks rounds up.
        if (job.image_bytes % Job::kPageBytes != 0)
            throw JobError("the image " + job.image->string() + " is " + std::to_string(job.image_bytes) +
                           " bytes, not a whole number of 2112-byte pages (2048 data + 64 spare)");
        if (job.image_bytes > uint64_t(Job::kMaxBlocks) * Job::kBlockBytes)
            throw JobError("the image " + job.image->string() + " is " + std::to_string(job.image_bytes) +
                           " bytes, more than the chip's 2048 blocks of 135168 bytes");
        // Zero is a multiple of the page size and below the maximum, so it needs a test of its
        // own.
        if (job.image_bytes == 0) throw JobError("the image " + job.image->string() + " is empty");
    } else if (job.has_op("program") || job.has_op("verify")) {
        throw JobError(fname + ": the operations program and verify need an 'image'");
    }
    // Without the key, a read covers the image's blocks, or the whole chip when there is no image.
    job.read_blocks = read_blocks.value_or(job.image ? job.image_blocks() : Job::kMaxBlocks);
    return job;
}

}  // namespace runner
