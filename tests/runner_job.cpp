// nandprog run: job files that cannot run are refused with exit status 2, a
// message naming the file and the problem, and every file left as it was.
#include <gtest/gtest.h>

#include <map>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using testsupport::quoted;
using testsupport::run_command;
using testsupport::TempDir;

// Feeds nandprog run with jobs it must refuse and checks three things: exit status 2, a message
// pointing at the cause, and a folder left exactly as it was. The first test varies the job file
// and compares snapshots of the whole folder; the second varies the chip file already on disk and
// compares its size, time stamp and facts file. Each case gets a fresh temporary folder, so
// nothing carries over from one to the next.
struct BadJob {
    const char* name;
    std::string job;
    const char* message;
};

// Every file of the folder with its bytes.
std::map<std::string, std::string> snapshot(const TempDir& d) {
    // Keys are paths relative to the folder, so comparing two maps shows added, removed and
    // changed files. Directories are not recorded, so an empty one would go unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(d.path()))
        if (e.is_regular_file()) files[e.path().lexically_relative(d.path()).string()] = d.read(e.path().lexically_relative(d.path()).string());
    return files;
}

TEST(RunnerJob, JobsThatCannotRunAreRefusedAndTouchNothing) {
    const BadJob cases[] = {
        {"syntax", "image = \n", "job.toml line 1"},
        {"unknown key", "image = \"image.bin\"\nwindo_blocks = 3\n[sockets.1]\n", "unknown key 'windo_blocks'"},
        {"unknown socket key", "image = \"image.bin\"\n[sockets.2]\nfactory_badd = [3]\n",
         "unknown key 'sockets.2.factory_badd'"},
        {"socket 5", "image = \"image.bin\"\n[sockets.5]\n", "'sockets.5'"},
        {"short image", "image = \"short.bin\"\n[sockets.1]\n", "not a whole number of 2112-byte pages"},
        {"missing image", "image = \"none.bin\"\n[sockets.1]\n", "none.bin does not exist"},
        {"no socket", "image = \"image.bin\"\n", "no socket is populated"},
        {"operation", "image = \"image.bin\"\noperations = [\"erase\", \"progam\"]\n[sockets.1]\n", "\"progam\""},
        {"window", "image = \"image.bin\"\nwindow_blocks = 0\n[sockets.1]\n", "'window_blocks' must be"},
        {"mass storage", "image = \"image.bin\"\nsource = \"mass-storage\"\n[sockets.1]\n", "needs 'controller'"},
        {"read socket", "image = \"image.bin\"\nread_socket = 2\n[sockets.1]\n", "'read_socket' 2 is not populated"},
        {"chip time", "image = \"image.bin\"\n[chip_times]\nerase_us = -1\n[sockets.1]\n", "'chip_times.erase_us' must be"},
        {"fault table", "image = \"image.bin\"\n[sockets.1]\nprogram_fail = [{ block = 3 }]\n",
         "'sockets.1.program_fail[0].page'"},
    };
    for (const BadJob& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        d.write("image.bin", testsupport::test_image(64));
        d.write("short.bin", testsupport::test_image(2).substr(0, 3000));
        d.write("job.toml", c.job);
        auto before = snapshot(d);
        auto r = run_command(std::string(NANDPROG_PATH) + " run " + quoted((d / "job.toml").string()) +
                             " --report " + quoted((d / "report.json").string()));
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(snapshot(d), before);
    }
}

}  // namespace

namespace {

TEST(RunnerJob, WrongChipFilesAreRefusedAndKept) {
    struct Case {
        const char* name;
        std::string socket_keys;
        const char* facts;
        uint64_t size;
        const char* message;
    };
    // The second size is a whole chip, 2048 blocks of 64 pages of 2112 bytes, so that only the
    // bad-block lists disagree.
    const Case cases[] = {
        {"short chip", "", nullptr, 1000, "is 1000 bytes, not a chip"},
        {"other bad blocks", "factory_bad = [4]\n", "factory_bad 3 7\n", 276824064,
         "has factory-bad blocks [3, 7], but the job gives sockets.1.factory_bad = [4]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        d.write("image.bin", testsupport::test_image(64));
        d.write("job.toml", "image = \"image.bin\"\n[sockets.1]\n" + c.socket_keys);
        std::filesystem::create_directory(d / "chips");
        // The comma expression creates the empty file first, because resize_file needs an existing
        // one; growing it fills it with zeros.
        std::filesystem::resize_file((d.write("chips/socket1.nand", ""), d / "chips/socket1.nand"), c.size);
        if (c.facts) d.write("chips/socket1.nand.facts", c.facts);
        // Read before the run, so even rewriting the chip with the same bytes is likely to show.
        auto stamp = std::filesystem::last_write_time(d / "chips/socket1.nand");
        auto r = run_command(std::string(NANDPROG_PATH) + " run " + quoted((d / "job.toml").string()));
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(std::filesystem::file_size(d / "chips/socket1.nand"), c.size);
        EXPECT_EQ(std::filesystem::last_write_time(d / "chips/socket1.nand"), stamp);
        // The short chip was given no facts file, so this read must come back empty.
        EXPECT_EQ(d.read("chips/socket1.nand.facts"), c.facts ? c.facts : "");
        // Socket 2 is not in the job and must not get a chip file.
        EXPECT_FALSE(std::filesystem::exists(d / "chips/socket2.nand"));
    }
}

}  // namespace
