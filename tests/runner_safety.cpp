// nandprog under faults and misuse, end to end: outputs aimed at its inputs,
// chip files cut short or without facts, a full disk, stop signals, two jobs
// on one chips folder, every socket failed, and the command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/run_command.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::quoted;
using testsupport::run_command;
using testsupport::TempDir;

constexpr size_t kChipBytes = 276824064;

const char* kSkip = "[settings]\n\"Bad block handling type\" = 1\n";

// A job on socket 1 with a two-block image.
std::string job_text(const std::string& extra = "") {
    return "image = \"image.bin\"\noperations = [\"erase\", \"program\", \"verify\", \"read\"]\n" + extra + kSkip +
           "[sockets.1]\nfactory_bad = [4]\n";
}

void write_job(const TempDir& d, const std::string& text = job_text()) {
    d.write("image.bin", testsupport::test_image(2 * 64));
    d.write("job.toml", text);
}

std::string nandprog_cmd(const std::string& args) { return std::string(NANDPROG_PATH) + " " + args; }

// nandprog started in the background, its output to a file, TMPDIR set to
// `tmp` (where the module's private copy goes).
class Background {
public:
    Background(const std::vector<std::string>& args, const fs::path& out, const fs::path& tmp) {
        std::vector<std::string> argv{NANDPROG_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        std::vector<std::string> env{"TMPDIR=" + tmp.string()};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
        std::vector<char*> ep;
        for (auto& s : env) ep.push_back(s.data());
        ep.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        posix_spawn(&m_pid, a[0], &fa, nullptr, a.data(), ep.data());
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Background() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return m_pid; }
    void signal(int sig) const { ::kill(m_pid, sig); }
    // The exit status, or 128 + the signal that ended it.
    int wait() {
        int st = 0;
        ::waitpid(m_pid, &st, 0);
        m_done = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

private:
    pid_t m_pid = -1;
    bool m_done = false;
};

// Waits (up to 60 s) until `ready` holds.
template <typename F>
bool wait_for(F ready) {
    for (int i = 0; i < 6000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Contents and modification times of every file under a folder.
std::map<std::string, std::pair<std::string, int64_t>> snapshot(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, int64_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        // The chips by size and time; the small files by their bytes too.
        std::string digest = std::to_string(st.st_size);
        if (st.st_size < (1 << 24)) digest += "/" + std::to_string(std::hash<std::string>{}(file_text(e.path())));
        out[e.path().string()] = {digest, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

TEST(RunnerSafety, OutputsAimedAtInputsAreRefusedWithNothingChanged) {
    TempDir d;
    write_job(d);
    auto first = run_command(nandprog_cmd("run -q " + quoted((d / "job.toml").string())));
    ASSERT_EQ(first.status, 0) << first.output;
    struct Case {
        const char* read_into;  // null: the default
        std::string report;     // empty: none
        std::string says;
    };
    const std::string dir = d.path().string();
    const Case cases[] = {
        {nullptr, dir + "/job.toml", "the report " + dir + "/job.toml is the job file"},
        {nullptr, dir + "/image.bin", "is the image"},
        {nullptr, dir + "/chips/socket1.nand", "is a chip file"},
        {nullptr, dir + "/chips/socket1.nand.facts", "is a chip's facts file"},
        {nullptr, dir + "/chips/report.json", "is inside the chips folder"},
        {nullptr, dir + "/missing/report.json", "the folder " + dir + "/missing does not exist"},
        {nullptr, dir, "cannot write the report " + dir + ": it is a folder"},
        {nullptr, dir + "/read.bin", "read_into " + dir + "/read.bin is also the report"},
        {"image.bin", "", "read_into " + dir + "/image.bin is the image"},
        {"chips/socket1.nand", "", "is a chip file"},
        {"job.toml", "", "is the job file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::string job = job_text(c.read_into ? "read_into = \"" + std::string(c.read_into) + "\"\n" : "");
        d.write("job.toml", job);
        const auto before = snapshot(d.path());
        std::string args = "run " + quoted((d / "job.toml").string());
        if (!c.report.empty()) args += " --report=" + quoted(c.report);
        auto r = run_command(nandprog_cmd(args));
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_TRUE(contains(r.output, c.says)) << r.output;
        EXPECT_FALSE(contains(r.output, "Initialize")) << r.output;
        EXPECT_EQ(snapshot(d.path()), before);
    }
}

TEST(RunnerSafety, ChipFilesThatAreNotWholeChipsAreNeverTakenAsChips) {
    // A chip whose making was killed, and chips whose facts are missing or
    // damaged; `then` is the next job's status and what it says.
    struct Case {
        const char* name;
        bool after_a_job;  // else on an empty chips folder
        std::function<void(const TempDir&)> make;
        int then;
        const char* says;
    };
    auto facts = [](const char* text) {
        return [text](const TempDir& d) { d.write("chips/socket1.nand.facts", text); };
    };
    const Case cases[] = {
        {"killed while made", false,
         [](const TempDir& d) {
             Background job({"run", "-q", (d / "job.toml").string()}, d / "out.txt", d.path());
             const fs::path making = d / "chips/.socket1.nand.making";
             ASSERT_TRUE(wait_for([&] {
                 std::error_code ec;
                 return fs::exists(making, ec) && fs::file_size(making, ec) == kChipBytes;
             }));
             job.signal(SIGKILL);
             job.wait();
             EXPECT_FALSE(fs::exists(d / "chips/socket1.nand"));
         },
         0, "PASS 1/1"},
        {"no facts", false,
         [](const TempDir& d) {
             int fd = ::open((d / "chips/socket1.nand").c_str(), O_WRONLY | O_CREAT, 0644);
             ASSERT_EQ(::ftruncate(fd, off_t(kChipBytes)), 0);
             ::close(fd);
         },
         2, "socket1.nand has no facts file"},
        {"facts cut short", true, facts("# simulated NAND chip facts\nstate complete\n"), 2, "has no factory_bad line"},
        {"facts damaged", true, facts("state complete\nfactory_bad 4\nerases 7 x\n"), 2, "line 3 has a word that is not a number"},
        {"last job cut short", true, facts("state in-use\nfactory_bad 4\n"), 0, "last job was cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        write_job(d);
        if (c.after_a_job) {
            auto r = run_command(nandprog_cmd("run -q " + quoted((d / "job.toml").string())));
            ASSERT_EQ(r.status, 0) << r.output;
        } else {
            fs::create_directories(d / "chips");
        }
        c.make(d);
        auto r = run_command(nandprog_cmd("run -q " + quoted((d / "job.toml").string())));
        EXPECT_EQ(r.status, c.then) << r.output;
        EXPECT_TRUE(contains(r.output, c.says)) << r.output;
        if (c.then == 0) {
            EXPECT_EQ(d.read("read.bin"), d.read("image.bin"));
        }
    }
}

TEST(RunnerSafety, AFullDiskIsAClearErrorAndLeavesNoChip) {
    TempDir d;
    write_job(d);
    // A file-size limit below a chip's size stands for the full disk.
    auto r = run_command("ulimit -f 100000 && " + nandprog_cmd("run -q " + quoted((d / "job.toml").string())));
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_TRUE(contains(r.output, "cannot make the chip file " + (d / "chips/socket1.nand").string() +
                                       ": File too large"))
        << r.output;
    EXPECT_FALSE(contains(r.output, ".making")) << r.output;
    EXPECT_TRUE(fs::is_empty(d / "chips"));
    // Without the limit the next job makes the chip and passes.
    r = run_command(nandprog_cmd("run -q " + quoted((d / "job.toml").string())));
    EXPECT_EQ(r.status, 0) << r.output;
}

TEST(RunnerSafety, StopSignalsEndTheJobCleanlyAndOneJobHoldsTheChips) {
    // SIGINT while the first job runs; SIGTERM after a second job on the same
    // chips was turned away.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir d;
        // Chip sets enough for the job to run until the signal comes.
        write_job(d, job_text("sets = 200\n"));
        fs::create_directories(d / "tmp");
        const fs::path facts = d / "chips/socket1.nand.facts";
        Background job({"run", (d / "job.toml").string(), "--report", (d / "report.json").string()}, d / "out.txt",
                       d / "tmp");
        // Signalled once the first chip set has powered up and erased.
        ASSERT_TRUE(wait_for([&] { return contains(file_text(d / "out.txt"), "set 1 Erase"); }))
            << file_text(d / "out.txt");
        EXPECT_TRUE(contains(file_text(facts), "state in-use"));
        if (sig == SIGTERM) {
            auto second = run_command(nandprog_cmd("run " + quoted((d / "job.toml").string())));
            EXPECT_EQ(second.status, 2) << second.output;
            EXPECT_TRUE(contains(second.output, "chips in use: another job (process " + std::to_string(job.pid()) + ")"))
                << second.output;
        }
        job.signal(sig);
        EXPECT_EQ(job.wait(), 1) << file_text(d / "out.txt");
        const std::string out = file_text(d / "out.txt");
        EXPECT_TRUE(contains(out, "STOPPED by the operator")) << out;
        json rep = json::parse(d.read("report.json"));
        ASSERT_FALSE(rep["calls"].empty());
        EXPECT_EQ(rep["calls"].back()["call"], "PowerDown");
        EXPECT_TRUE(contains(file_text(facts), "state complete"));
        EXPECT_FALSE(fs::exists(d / "read.bin"));
        EXPECT_TRUE(fs::is_empty(d / "tmp")) << "the module's copy was left behind";
    }
}

TEST(RunnerSafety, NoSocketLeftSkipsTheRestAndWritesNoReadBack) {
    TempDir d;
    write_job(d, job_text() + "absent = true\n");
    auto r = run_command(nandprog_cmd("run -q " + quoted((d / "job.toml").string()) + " --report " +
                                      quoted((d / "report.json").string())));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "skipped (no socket left)")) << r.output;
    EXPECT_TRUE(contains(r.output, "\nFAIL 1/1: socket 1")) << r.output;
    EXPECT_FALSE(fs::exists(d / "read.bin"));
    json rep = json::parse(d.read("report.json"));
    for (const json& c : rep["calls"]) EXPECT_NE(c["call"], "Read") << c;
    EXPECT_FALSE(rep["skipped"].empty());
    EXPECT_EQ(rep["calls"].back()["call"], "PowerDown");
}

TEST(RunnerSafety, CommandLine) {
    TempDir d;
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"run", 2, "nandprog: JOB is required (see 'nandprog run --help')"},
        {"schemes --quiet", 2, "--quiet"},
        {"run job.toml --report", 2, "--report"},
        {"demo --report x.json", 2, "--report"},
        {"", 2, "give a command"},
        {"run --help", 0, "--report FILE"},
        {"--version", 0, "Builddate="},
        {"run " + quoted((d / "fifo").string()), 2, "is not a regular file"},
        {"run /dev/zero", 2, "is not a regular file"},
    };
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = run_command(nandprog_cmd(c.args));
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_TRUE(contains(r.output, c.says)) << r.output;
        // A usage error is one line.
        if (c.status == 2) {
            EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        }
    }
}

}  // namespace
