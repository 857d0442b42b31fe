#include "chips.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace runner {
namespace fs = std::filesystem;
namespace {

fs::path chip_path(const Job& job, int socket) { return job.chips / ("socket" + std::to_string(socket) + ".nand"); }

std::string list_text(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    std::string s = "[";
    for (uint32_t b : v) s += (s.size() > 1 ? ", " : "") + std::to_string(b);
    return s + "]";
}

// The factory_bad line of a facts file (empty when there is none).
std::vector<uint32_t> facts_factory_bad(const fs::path& facts) {
    std::ifstream f(facts);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key != "factory_bad") continue;
        std::vector<uint32_t> out;
        uint32_t b;
        while (in >> b) out.push_back(b);
        return out;
    }
    return {};
}

sim::MarkStyle mark_style(const std::string& s) {
    if (s == "page1") return sim::MarkStyle::Page1;
    if (s == "pages0and1") return sim::MarkStyle::Pages0And1;
    if (s == "pages01zero") return sim::MarkStyle::Pages01Zero;
    return sim::MarkStyle::Page0;
}

sim::ChipOp chip_op(const std::string& s) {
    if (s == "reset") return sim::ChipOp::Reset;
    if (s == "program") return sim::ChipOp::Program;
    if (s == "erase") return sim::ChipOp::Erase;
    return sim::ChipOp::Read;
}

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

}  // namespace

sim::CtrlConfig controller_config(const Job& job) {
    sim::CtrlConfig c;
    if (job.controller == "standard") c.version_reg = 0x00000010;
    else if (job.controller == "streaming") c.version_reg = 0x0200F112;
    else c.version_reg = 0x0500F110;
    c.sockets = 0;
    for (int s = 1; s <= 4; ++s)
        if (job.populated(s)) c.sockets |= uint8_t(1u << (4 - s));
    return c;
}

void check_chip_files(const Job& job) {
    const size_t total = sim::NandGeometry{}.total_bytes();
    std::error_code ec;
    if (fs::exists(job.chips, ec) && !fs::is_directory(job.chips, ec))
        throw JobError("the chips folder " + job.chips.string() + " is not a folder");
    for (int s = 1; s <= 4; ++s) {
        if (!job.populated(s)) continue;
        fs::path p = chip_path(job, s);
        if (!fs::exists(p, ec)) continue;
        if (!fs::is_regular_file(p, ec))
            throw JobError("the chip file " + p.string() + " is not a file");
        uintmax_t size = fs::file_size(p, ec);
        if (ec || size != total)
            throw JobError("the chip file " + p.string() + " is " + std::to_string(size) +
                           " bytes, not a chip: a chip file holds " + std::to_string(total) +
                           " bytes (2048 blocks of 64 pages of 2112 bytes)");
        const auto& want = job.sockets[size_t(s - 1)].factory_bad;
        if (!want) continue;
        std::vector<uint32_t> have = facts_factory_bad(p.string() + ".facts");
        std::vector<uint32_t> w = *want;
        std::sort(have.begin(), have.end());
        std::sort(w.begin(), w.end());
        if (have != w)
            throw JobError("the chip file " + p.string() + " has factory-bad blocks " + list_text(have) +
                           ", but the job gives sockets." + std::to_string(s) + ".factory_bad = " + list_text(w));
    }
}

void fit_chips(const Job& job, sim::Programmer& prog) {
    std::error_code ec;
    fs::create_directories(job.chips, ec);
    if (ec) throw JobError("cannot create the chips folder " + job.chips.string() + ": " + ec.message());
    for (int s = 1; s <= 4; ++s) {
        int d = 4 - s;
        if (!job.populated(s)) {
            prog.controller().remove_chip(d);
            continue;
        }
        const SocketSpec& k = job.sockets[size_t(s - 1)];
        sim::ChipConfig cfg;
        cfg.factory_bad = k.factory_bad.value_or(std::vector<uint32_t>{});
        cfg.mark = mark_style(k.mark_pages);
        if (!k.extra_id.empty()) cfg.extra_id = k.extra_id;
        const ChipTimesSpec& t = job.chip_times;
        if (t.reset_us) cfg.times.reset_ns = uint64_t(*t.reset_us) * 1000;
        if (t.read_us) cfg.times.read_ns = uint64_t(*t.read_us) * 1000;
        if (t.program_us) cfg.times.program_ns = uint64_t(*t.program_us) * 1000;
        if (t.erase_us) cfg.times.erase_ns = uint64_t(*t.erase_us) * 1000;
        std::unique_ptr<sim::ChipStore> store;
        try {
            store = sim::ChipStore::open_file(chip_path(job, s).string());
        } catch (const std::exception& e) {
            throw JobError(e.what());
        }
        prog.controller().install_chip(d, cfg, fault_plan(k), std::move(store));
    }
}

std::vector<uint32_t> chip_factory_bad(sim::Programmer& prog, int socket) {
    sim::NandChip* c = prog.controller().chip(4 - socket);
    return c ? c->store().factory_bad() : std::vector<uint32_t>{};
}

}  // namespace runner
