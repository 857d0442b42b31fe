/*
 * Keeps the chips of a job as files and fits them into the simulated programmer. The folder lock
 * has to come first, because making a chip uses a fixed temporary name that two jobs would share.
 * check_chip_files then reads the facts of existing chips, which fit_chips does not look at again
 * before it makes what is missing and installs everything. write_chip_facts covers only chips
 * already installed, so it comes after that. Sockets are numbered 1 to 4 here, while the
 * controller is addressed by 4 - socket, so socket 1 is position 3 and socket 4 is position 0.
 */
#include "chips.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "run.h"

namespace runner {
namespace fs = std::filesystem;
namespace {

fs::path chip_path(const Job& job, int socket) { return job.chips / ("socket" + std::to_string(socket) + ".nand"); }
fs::path facts_path(const fs::path& chip) { return chip.string() + ".facts"; }
// Where a chip file is made before it is renamed into place; only a job that
// holds the folder's lock touches it, so a leftover is from a job cut short.
fs::path making_path(const fs::path& chip) {
    // Stays in the chip's own folder so that the final rename never crosses a file system:
    // socket2.nand is made as .socket2.nand.making.
    return chip.parent_path() / ("." + chip.filename().string() + ".making");
}

// Takes its list by value, so sorting leaves the caller's order alone. {17, 3} gives "[3, 17]" and
// an empty list "[]"; a length above 1 means a number already follows the bracket.
std::string list_text(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    std::string s = "[";
    for (uint32_t b : v) s += (s.size() > 1 ? ", " : "") + std::to_string(b);
    return s + "]";
}

// Facts file: one fact a line, words separated by spaces.
//   state complete|in-use
//   factory_bad <block> ...
//   erases <block> <count>
//   programs <block> <page> <count>
// What a facts file says, checked line by line.
struct Facts {
    // Block numbers in the order of the file; a later factory_bad line replaces an earlier one.
    std::vector<uint32_t> factory_bad;
    std::string state;  // "complete", "in-use", or empty: an older file without one
};

// Returns only the state and the factory-bad list. The erases and programs lines are checked for
// shape and range, then dropped. The first bad line ends the reading with a JobError.
Facts read_facts(const fs::path& chip) {
    const fs::path p = facts_path(chip);
    std::ifstream f(p);
    if (!f) {
        throw JobError("the chip file " + chip.string() + " has no facts file (" + p.filename().string() +
                       "): it was not made by nandprog, or its making was cut short; delete it and a fresh chip "
                       "is made");
    }
    const sim::NandGeometry g;
    Facts out;
    bool have_bad = false;
    std::string line;
    for (int n = 1; std::getline(f, line); ++n) {
        // Only builds the error with the file and line number; each caller has to throw it.
        auto bad = [&](const std::string& what) {
            return JobError("the facts file " + p.string() + " line " + std::to_string(n) + " " + what +
                            ": the chip " + chip.filename().string() + " cannot be used; delete both files and a "
                            "fresh chip is made");
        };
        std::istringstream in(line);
        std::string key;
        // Blank lines and lines whose first word starts with # are skipped, but still count in the
        // line number.
        if (!(in >> key) || key[0] == '#') continue;
        if (key == "state") {
            // Catches a trailing word: "state complete now" is refused because a third word can be
            // read.
            std::string extra;
            if (!(in >> out.state) || (out.state != "complete" && out.state != "in-use") || (in >> extra))
                throw bad("is not 'state complete' or 'state in-use'");
            continue;
        }
        std::vector<int64_t> v;
        int64_t x;
        while (in >> x) v.push_back(x);
        // The loop above stops at the first word it cannot read. With "factory_bad 3 x" it stops
        // at x before the end of the line, so eof is not set and the line is refused.
        if (!in.eof()) throw bad("has a word that is not a number");
        // Indexes v without a bounds check, so the callers below test v.size() first and rely on
        // || stopping there. The values are signed, so -1 is seen as negative and does not wrap to
        // a large block number.
        auto fits = [&](size_t i, int64_t hi) { return v[i] >= 0 && v[i] < hi; };
        if (key == "factory_bad") {
            for (size_t i = 0; i < v.size(); ++i)
                if (!fits(i, g.blocks)) throw bad("names block " + std::to_string(v[i]) + ", past the chip");
            // Narrowing to 32 bits loses nothing, as each value has just been found to lie within
            // the chip's blocks.
            out.factory_bad.assign(v.begin(), v.end());
            have_bad = true;
        } else if (key == "erases") {
            // The count must be below 2^32, so 4294967295 is the largest accepted.
            if (v.size() != 2 || !fits(0, g.blocks) || !fits(1, int64_t(1) << 32)) throw bad("is not 'erases BLOCK COUNT'");
        } else if (key == "programs") {
            if (v.size() != 3 || !fits(0, g.blocks) || !fits(1, g.pages_per_block) || !fits(2, 256))
                throw bad("is not 'programs BLOCK PAGE COUNT'");
        } else {
            throw bad("has the unknown fact '" + key + "'");
        }
    }
    // A factory_bad line with no numbers is valid and means no bad blocks. Only a missing line is
    // an error, which keeps a truncated file from passing as a chip without bad blocks.
    if (!have_bad)
        throw JobError("the facts file " + p.string() + " has no factory_bad line (cut short?): the chip " +
                       chip.filename().string() + " cannot be used; delete both files and a fresh chip is made");
    return out;
}

// Any other text, including an empty string, falls back to Page0 without an error.
sim::MarkStyle mark_style(const std::string& s) {
    if (s == "page1") return sim::MarkStyle::Page1;
    if (s == "pages0and1") return sim::MarkStyle::Pages0And1;
    if (s == "pages01zero") return sim::MarkStyle::Pages01Zero;
    return sim::MarkStyle::Page0;
}

// Unmatched names become Read, so a misspelt operation has to be caught before it gets here.
sim::ChipOp chip_op(const std::string& s) {
    if (s == "reset") return sim::ChipOp::Reset;
    if (s == "program") return sim::ChipOp::Program;
    if (s == "erase") return sim::ChipOp::Erase;
    return sim::ChipOp::Read;
}

// Copies the socket's injections into one plan. The position of a byte in k.id is the position it
// replaces in the chip's ID, so bytes cannot be skipped.
sim::FaultPlan fault_plan(const SocketSpec& k) {
    sim::FaultPlan p;
    for (size_t i = 0; i < k.id.size(); ++i) p.wrong_id(uint32_t(i), k.id[i]);
    if (k.absent) p.absent();
    if (k.wp_stuck_low) p.wp_stuck_low();
    if (k.stuck_busy) p.stuck_busy(chip_op(k.stuck_busy->op), k.stuck_busy->polls, k.stuck_busy->after);
    for (const auto& f : k.program_fail) p.program_fail(f.block, f.page, f.bit_errors, f.after);
    for (const auto& f : k.erase_fail) p.erase_fail(f.block, f.after);
    for (const auto& f : k.bit_flips) p.read_flip(f.block, f.page, f.byte, f.mask, f.nth_read, f.after);
    for (const auto& f : k.stuck_bits) p.stuck_zero(f.block, f.page, f.byte, f.mask);
    for (const auto& f : k.late_mark) p.mark_appears(f.block, f.after);
    return p;
}

// Used both to make a chip file and to fit it, so marks and times come from the same job fields
// each time. Fields the job leaves unset keep the chip model's defaults.
sim::ChipConfig chip_config(const Job& job, const SocketSpec& k) {
    sim::ChipConfig cfg;
    cfg.factory_bad = k.factory_bad.value_or(std::vector<uint32_t>{});
    cfg.mark = mark_style(k.mark_pages);
    if (!k.extra_id.empty()) cfg.extra_id = k.extra_id;
    const ChipTimesSpec& t = job.chip_times;
    // Widened before multiplying: 5,000,000 us is 5,000,000,000 ns, which no longer fits 32 bits.
    if (t.reset_us) cfg.times.reset_ns = uint64_t(*t.reset_us) * 1000;
    if (t.read_us) cfg.times.read_ns = uint64_t(*t.read_us) * 1000;
    if (t.program_us) cfg.times.program_ns = uint64_t(*t.program_us) * 1000;
    if (t.erase_us) cfg.times.erase_ns = uint64_t(*t.erase_us) * 1000;
    return cfg;
}

// The one way out of a failed making: closes the file, deletes the temporary and throws. Pass -1
// for fd when nothing is open or the descriptor was already closed. The reason arrives as a
// string, so the close and unlink here cannot disturb the errno it came from.
[[noreturn]] void making_failed(const fs::path& chip, const fs::path& tmp, int fd, const std::string& why) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    throw JobError("cannot make the chip file " + chip.string() + ": " + why);
}

// Writes all n bytes or does not return: pwrite may take fewer bytes than asked, so the loop moves
// on by what was written.
void write_all(int fd, const uint8_t* p, size_t n, off_t at, const fs::path& chip, const fs::path& tmp) {
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno and would loop forever, so it is reported as EIO.
        if (w <= 0) making_failed(chip, tmp, fd, std::strerror(w < 0 ? errno : EIO));
        p += w;
        n -= size_t(w);
        at += w;
    }
}

// A new chip: the whole array erased, the factory marks where the chip
// model puts them, facts, and only then the file under its own name.
void make_chip(const fs::path& chip, const sim::ChipConfig& cfg, const volatile std::sig_atomic_t* stop) {
    const sim::NandGeometry& g = cfg.geometry;
    const fs::path tmp = making_path(chip);
    // O_TRUNC empties a temporary left by an earlier job, so none of its bytes reach the new chip.
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) making_failed(chip, tmp, -1, std::strerror(errno));
    // The space first: a full disk is an error here, never a fault while the
    // array is mapped.
    if (int e = ::posix_fallocate(fd, 0, off_t(g.total_bytes())); e != 0)
        making_failed(chip, tmp, fd, std::string(std::strerror(e)) + " (a chip file takes " +
                                         std::to_string(g.total_bytes()) + " bytes)");
    // Eight blocks a write, 8 * 64 * 2112 = 1,081,344 bytes, so the 2048 blocks take 256 writes.
    // The stop flag is looked at before each one.
    std::vector<uint8_t> erased(g.block_bytes() * 8, 0xFF);
    for (size_t at = 0; at < g.total_bytes(); at += erased.size()) {
        if (stop != nullptr && *stop) making_failed(chip, tmp, fd, "stopped by a signal");
        write_all(fd, erased.data(), std::min(erased.size(), g.total_bytes() - at), off_t(at), chip, tmp);
    }
    // The chip model marks its factory-bad blocks on a fresh store.
    sim::ChipClock clock;
    sim::NandChip model(clock, cfg);
    // Only marked blocks are copied, since the rest of the file is already 0xFF. Each is read
    // whole from the address of its page 0, which needs a block's pages to lie one after another
    // in the store. Block 3 goes to offset 3 * 135,168 = 405,504.
    for (uint32_t b : model.store().factory_bad())
        write_all(fd, model.store().page(b, 0), g.block_bytes(), off_t(g.block_bytes() * b), chip, tmp);
    // The data must be on disk before the rename, or a power cut could leave the final name on an
    // incomplete array.
    if (::fsync(fd) != 0) making_failed(chip, tmp, fd, std::strerror(errno));
    // Passes -1 because the descriptor must not be closed a second time, even when close reports
    // an error.
    if (::close(fd) != 0) making_failed(chip, tmp, -1, std::strerror(errno));
    try {
        // Written before the rename, so a chip never appears without facts. Facts left without a
        // chip do no harm: check_chip_files skips a socket with no chip file, and the next making
        // replaces them.
        write_file_atomically(facts_path(chip), model.store().facts_text(chip.string(), "complete", false));
    } catch (const std::exception& e) {
        making_failed(chip, tmp, -1, e.what());
    }
    if (::rename(tmp.c_str(), chip.c_str()) != 0) making_failed(chip, tmp, -1, std::strerror(errno));
}

// What a job killed midway leaves in the chips folder: a chip being made,
// facts being written. Only the lock holder writes them, so they are stale.
void remove_leftovers(const fs::path& chips) {
    // Errors land in ec and are ignored; usually there is simply nothing to delete.
    std::error_code ec;
    for (int s = 1; s <= 4; ++s) {
        const fs::path chip = chips / ("socket" + std::to_string(s) + ".nand");
        fs::remove(making_path(chip), ec);
        const std::string facts_part = "." + facts_path(chip).filename().string() + ".part-";
        // rfind with position 0 can match only at the start of the name, so this picks names
        // beginning with, say, ".socket1.nand.facts.part-".
        for (const auto& e : fs::directory_iterator(chips, ec))
            if (e.path().filename().string().rfind(facts_part, 0) == 0) fs::remove(e.path(), ec);
    }
}

// The process holding a lock on the file `st` describes, from the kernel's
// list of locks ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"); 0
// when it cannot be told.
long lock_holder(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream in(line);
        std::string n, kind, mode, access, id;
        long pid = 0;
        if (!(in >> n >> kind)) continue;
        // A waiter's line has "->" before the kind, which shifts the later words by one.
        if (kind == "->") in >> kind;  // a waiter
        if (!(in >> mode >> access >> pid >> id) || kind != "FLOCK") continue;
        unsigned maj = 0, min = 0;
        unsigned long long ino = 0;
        // The device numbers are hexadecimal and the inode decimal: "08:01:5678" gives 8, 1 and
        // 5678. Inodes repeat across devices, so all three must match.
        if (std::sscanf(id.c_str(), "%x:%x:%llu", &maj, &min, &ino) != 3) continue;
        if (ino == st.st_ino && maj == major(st.st_dev) && min == minor(st.st_dev)) return pid;
    }
    return 0;
}

}  // namespace

sim::CtrlConfig controller_config(const Job& job) {
    sim::CtrlConfig c;
    // Any name other than the two tested gets the last value.
    if (job.controller == "standard") c.version_reg = 0x00000010;
    else if (job.controller == "streaming") c.version_reg = 0x0200F112;
    else c.version_reg = 0x0500F110;
    c.sockets = 0;
    // Socket 1 sets bit 3 and socket 4 bit 0; a job with sockets 1 and 3 gives 1010 binary, 0x0A.
    for (int s = 1; s <= 4; ++s)
        if (job.populated(s)) c.sockets |= uint8_t(1u << (4 - s));
    return c;
}

void ChipsLock::take() {
    // A second call on an object that already holds the lock does nothing.
    if (m_fd >= 0) return;
    std::error_code ec;
    if (fs::exists(m_chips, ec) && !fs::is_directory(m_chips, ec))
        throw JobError("the chips folder " + m_chips.string() + " is not a folder");
    fs::create_directories(m_chips, ec);
    if (ec) throw JobError("cannot create the chips folder " + m_chips.string() + ": " + ec.message());
    m_fd = ::open(m_chips.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) throw JobError("cannot lock the chips folder " + m_chips.string() + ": " + std::strerror(errno));
    // LOCK_NB makes a busy folder fail at once instead of waiting for the other job. Leftovers may
    // be deleted only once the lock is held, as before that they could belong to a running job.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        remove_leftovers(m_chips);
        return;
    }
    // Saved at once, because fstat and close may overwrite errno. fstat also has to come before
    // close, as it needs the descriptor.
    const int e = errno;
    struct stat st {};
    ::fstat(m_fd, &st);
    ::close(m_fd);
    // Keeps the destructor from closing the number again and lets take() be tried anew.
    m_fd = -1;
    if (e != EWOULDBLOCK)
        throw JobError("cannot lock the chips folder " + m_chips.string() + ": " + std::strerror(e));
    const long holder = lock_holder(st);
    throw JobError("chips in use: another job" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : "") +
                   " is running on the chips folder " + m_chips.string());
}

ChipsLock::~ChipsLock() {
    // Closing the descriptor releases the lock; no explicit unlock is needed.
    if (m_fd >= 0) ::close(m_fd);
}

std::vector<std::string> check_chip_files(const Job& job) {
    const size_t total = sim::NandGeometry{}.total_bytes();
    std::vector<std::string> warnings;
    std::error_code ec;
    if (fs::exists(job.chips, ec) && !fs::is_directory(job.chips, ec))
        throw JobError("the chips folder " + job.chips.string() + " is not a folder");
    for (int s = 1; s <= 4; ++s) {
        if (!job.populated(s)) continue;
        fs::path p = chip_path(job, s);
        // A missing chip is no error here, since fit_chips will make it.
        if (!fs::exists(p, ec)) continue;
        if (!fs::is_regular_file(p, ec))
            throw JobError("the chip file " + p.string() + " is not a file");
        uintmax_t size = fs::file_size(p, ec);
        if (ec || size != total)
            throw JobError("the chip file " + p.string() + " is " + std::to_string(size) +
                           " bytes, not a chip: a chip file holds " + std::to_string(total) +
                           " bytes (2048 blocks of 64 pages of 2112 bytes)");
        if (::access(p.c_str(), R_OK | W_OK) != 0)
            throw JobError("cannot use the chip file " + p.string() + ": " + std::strerror(errno));
        Facts facts = read_facts(p);
        // An empty state, from a file without a state line, also gives the warning.
        if (facts.state != "complete")
            warnings.push_back("the chip file " + p.string() +
                               "'s last job was cut short: it holds what a real chip would after such a stop");
        // The list is zero-based, so socket 1 is entry 0. When the job names no factory-bad
        // blocks, whatever the chip has is accepted.
        const auto& want = job.sockets[size_t(s - 1)].factory_bad;
        if (!want) continue;
        std::vector<uint32_t> have = facts.factory_bad;
        std::vector<uint32_t> w = *want;
        // Both copies are sorted so that [17, 3] agrees with [3, 17].
        std::sort(have.begin(), have.end());
        std::sort(w.begin(), w.end());
        if (have != w)
            throw JobError("the chip file " + p.string() + " has factory-bad blocks " + list_text(have) +
                           ", but the job gives sockets." + std::to_string(s) + ".factory_bad = " + list_text(w));
    }
    return warnings;
}

void fit_chips(const Job& job, sim::Programmer& prog, const volatile std::sig_atomic_t* stop) {
    std::error_code ec;
    // All files are made before any chip is installed, so a stop signal or a full disk during
    // making leaves the programmer as it was.
    for (int s = 1; s <= 4; ++s) {
        if (!job.populated(s)) continue;
        const fs::path p = chip_path(job, s);
        if (!fs::exists(p, ec)) make_chip(p, chip_config(job, job.sockets[size_t(s - 1)]), stop);
    }
    for (int s = 1; s <= 4; ++s) {
        int d = 4 - s;
        if (!job.populated(s)) {
            // Empties the position, so a chip that was there before does not stay in a socket the
            // job leaves out.
            prog.controller().remove_chip(d);
            continue;
        }
        const SocketSpec& k = job.sockets[size_t(s - 1)];
        std::unique_ptr<sim::ChipStore> store;
        try {
            store = sim::ChipStore::open_file(chip_path(job, s).string());
        } catch (const std::exception& e) {
            throw JobError(e.what());
        }
        store->leave_facts_to_owner();
        // Faults are added only now, never while a file is made, so they belong to this run's
        // plan. The store moves to the controller here; later access goes through
        // chip(d)->store().
        prog.controller().install_chip(d, chip_config(job, k), fault_plan(k), std::move(store));
    }
}

void write_chip_facts(const Job& job, sim::Programmer& prog, bool complete) {
    for (int s = 1; s <= 4; ++s) {
        sim::NandChip* c = prog.controller().chip(4 - s);
        if (c == nullptr || !job.populated(s)) continue;
        const fs::path p = chip_path(job, s);
        c->store().sync();  // the array reaches its file before the facts that describe it
        try {
            // Calling this with false before the work and true after it is what makes a killed job
            // visible: "in-use" stays in the file and check_chip_files warns about it next time.
            write_file_atomically(facts_path(p), c->store().facts_text(p.string(), complete ? "complete" : "in-use"));
        } catch (const std::exception& e) {
            throw JobError(std::string("cannot keep the chip's facts: ") + e.what());
        }
    }
}

// Expects a socket from 1 to 4; the number is not checked here.
std::vector<uint32_t> chip_factory_bad(sim::Programmer& prog, int socket) {
    sim::NandChip* c = prog.controller().chip(4 - socket);
    return c ? c->store().factory_bad() : std::vector<uint32_t>{};
}

// Lists each chip followed by its facts, in socket order. The paths are only built, so a listed
// file need not exist yet.
std::vector<fs::path> chip_files(const Job& job) {
    std::vector<fs::path> out;
    for (int s = 1; s <= 4; ++s) {
        if (!job.populated(s)) continue;
        out.push_back(chip_path(job, s));
        out.push_back(facts_path(chip_path(job, s)));
    }
    return out;
}

}  // namespace runner
