// nandprog run and demo end to end on simulated chips: programming around
// factory-bad blocks, reading a chip back, a failing socket, the operation
// codes of a program-and-verify, every controller variant.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/run_command.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testsupport::quoted;
using testsupport::run_command;
using testsupport::TempDir;

// Runs the nandprog program as a separate process and judges it by exit status, printed text, the
// JSON report and the chip files it leaves. Each test writes an image and a TOML job into its own
// temporary folder, runs the job there, then compares report and chip bytes with values worked out
// from the image and the bad-block lists. Chip files outlive a run, so a second job in the same
// folder sees what the first one programmed. Offsets assume 2112-byte pages, spare included, and
// 64 pages to a block.
constexpr size_t kPage = 2112, kBlock = kPage * 64;

// Each command line starts here, so the module override applies to the tests in this file alike.
// The path is quoted because the result is passed on as one command string.
std::string nandprog() {
    std::string cmd = NANDPROG_PATH;
    // A developer may point the tests at another build of the module.
    if (const char* m = std::getenv("NANDPROG_TEST_MODULE")) cmd += " --module " + quoted(m);
    return cmd;
}

// Leaves the exit status to the caller, since some jobs are meant to fail. The report name is
// fixed, so a second run in the same folder writes to the same report.json.
testsupport::CommandResult run_job(const TempDir& d, const std::string& job, const std::string& name = "job.toml") {
    d.write(name, job);
    return run_command(nandprog() + " run " + quoted((d / name).string()) + " --quiet --report " +
                       quoted((d / "report.json").string()));
}

json report(const TempDir& d) { return json::parse(d.read("report.json")); }

// Bytes [offset, offset + n) of a file.
std::string file_bytes(const std::filesystem::path& p, size_t offset, size_t n) {
    // Binary mode keeps the offsets exact. If the file ends early, the unread tail of the string
    // stays zero, so a comparison with erased 0xFF bytes fails instead of passing by chance.
    std::ifstream in(p, std::ios::binary);
    in.seekg(std::streamoff(offset));
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
    return s;
}

// The i-th good block of a chip with these factory-bad blocks.
uint32_t good_block(uint32_t i, const std::vector<uint32_t>& bad) {
    uint32_t b = 0;
    // Bad blocks are passed over without using up the count. With bad = {2, 3} and i = 2, blocks 0
    // and 1 bring i down to 0, blocks 2 and 3 are skipped and 4 is returned. The search has no
    // upper bound, so callers must ask for a block that exists.
    for (;; ++b) {
        if (std::find(bad.begin(), bad.end(), b) != bad.end()) continue;
        if (i-- == 0) return b;
    }
}

TEST(RunnerEndToEnd, DemoPasses) {
    TempDir d;
    auto r = run_command(nandprog() + " demo --quiet --dir " + quoted((d / "demo").string()));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Skip Bad Blocks"), std::string::npos) << r.output;
    json rep = json::parse(d.read("demo/report.json"));
    for (const char* s : {"1", "2", "3", "4"}) EXPECT_TRUE(rep["sockets"][s]["passed"]) << s;
    // The demo must read back exactly the image it programmed.
    EXPECT_EQ(d.read("demo/read.bin"), d.read("demo/image.bin"));
}

TEST(RunnerEndToEnd, ProgramsAroundFactoryBadBlocksAndReadsBack) {
    TempDir d;
    const std::string image = testsupport::test_image(6 * 64 + 10);  // the last block is short
    d.write("image.bin", image);
    // One list per socket, each placing its bad blocks differently among the seven image blocks.
    // For socket 4, image blocks 4, 5 and 6 move to 6, 7 and 8, while bad block 1000 lies beyond
    // the programmed range and only has to show up in the report.
    const std::vector<std::vector<uint32_t>> bad = {{1}, {2, 3}, {6}, {4, 5, 1000}};
    std::string job = "image = \"image.bin\"\nwindow_blocks = 3\n[settings]\n\"Bad block handling type\" = 1\n";
    for (int s = 1; s <= 4; ++s) {
        job += "[sockets." + std::to_string(s) + "]\nfactory_bad = [";
        for (size_t i = 0; i < bad[size_t(s - 1)].size(); ++i) job += (i ? ", " : "") + std::to_string(bad[size_t(s - 1)][i]);
        job += "]\n";
    }
    auto r = run_job(d, job);
    ASSERT_EQ(r.status, 0) << r.output;
    json rep = report(d);
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        const auto& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["passed"]);
        EXPECT_EQ(sock["bad_blocks"].get<std::vector<uint32_t>>(), bad[size_t(s - 1)]);
        EXPECT_EQ(sock["chip_bad_blocks"].get<std::vector<uint32_t>>(), bad[size_t(s - 1)]);
        auto chip = d / ("chips/socket" + std::to_string(s) + ".nand");
        for (uint32_t b = 0; b < 7; ++b) {
            // Full blocks compare 135168 bytes; the seventh has only ten pages, so n is 21120
            // there.
            size_t n = std::min(kBlock, image.size() - b * kBlock);
            EXPECT_EQ(file_bytes(chip, good_block(b, bad[size_t(s - 1)]) * kBlock, n), image.substr(b * kBlock, n))
                << "image block " << b;
        }
    }
    // The chips keep their contents: a second job reads socket 2 back.
    std::remove((d / "report.json").c_str());
    // This job gives no factory_bad list for socket 2, so blocks 2 and 3 must be known from the
    // kept chip for the seven blocks to come back in image order.
    r = run_job(d, "operations = [\"read\"]\nread_blocks = 7\nread_socket = 2\nread_into = \"back.bin\"\n"
                   "[settings]\n\"Bad block handling type\" = 1\n[sockets.2]\n[sockets.3]\n", "read.toml");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string back = d.read("back.bin");
    ASSERT_EQ(back.size(), 7 * kBlock);
    EXPECT_EQ(back.substr(0, image.size()), image);
    // The 54 pages after the end of the image were not programmed and must read as erased.
    EXPECT_EQ(back.substr(image.size()), std::string(7 * kBlock - image.size(), '\xFF'));
    // Calls 0 and 1 are Initialize and PowerUp, so the first operation call has index 2.
    EXPECT_EQ(report(d)["calls"][2]["op"], "READ");
}

TEST(RunnerEndToEnd, InjectedProgramFailureFailsOnlyItsSocket) {
    TempDir d;
    d.write("image.bin", testsupport::test_image(4 * 64));
    // The standard path checks each page's program status (the page-list
    // path leaves a failed page to the verify).
    auto r = run_job(d, "image = \"image.bin\"\ncontroller = \"standard\"\noperations = [\"erase\", \"program\"]\n"
                        "[settings]\n\"Bad block handling type\" = 1\n"
                        "[sockets.1]\n[sockets.3]\nfactory_bad = [1]\nprogram_fail = [{ block = 3, page = 5 }]\n");
    // Status 1 means the job ran and something failed; a job that is refused before it runs gives
    // 2.
    EXPECT_EQ(r.status, 1) << r.output;
    json rep = report(d);
    EXPECT_TRUE(rep["sockets"]["1"]["passed"]);
    const auto& s3 = rep["sockets"]["3"];
    EXPECT_FALSE(s3["passed"]);
    EXPECT_EQ(s3["state"], "SKT_DEV_OP_DISABLE");
    ASSERT_TRUE(s3["fail"].is_object());
    EXPECT_EQ(s3["fail"]["op"], "PROGRAM");
    // The failing page is in image block 2 (device block 3 on this socket).
    uint32_t block = s3["fail"]["address"].get<uint32_t>() >> 12;
    EXPECT_TRUE(block == 2 || block == 3) << block;
    // One failure entry with a single mask bit shows that socket 1 was not drawn into the failure.
    ASSERT_EQ(rep["socket_fail"].size(), 1u);
    EXPECT_EQ(rep["socket_fail"][0]["mask"], 1 << 1);  // DUT 1 is socket 3
    EXPECT_NE(r.output.find("FAIL    PROGRAM, block"), std::string::npos) << r.output;
}

TEST(RunnerEndToEnd, ProgramAndVerifyRunUnderOneOperationCode) {
    for (const char* order : {"interleaved", "programs-first"}) {
        SCOPED_TRACE(order);
        TempDir d;
        d.write("image.bin", testsupport::test_image(3 * 64));
        // Three image blocks in windows of two need two windows, so every operation shows up as
        // two calls. The list also holds three verifies: one right after program, one after read
        // and one after another verify, because the operation code passed depends on what came
        // before.
        auto r = run_job(d, std::string("image = \"image.bin\"\nwindow_blocks = 2\npv_order = \"") + order +
                                "\"\noperations = [\"program\", \"verify\", \"read\", \"verify\", \"verify\"]\n"
                                "[settings]\n\"Bad block handling type\" = 1\n[sockets.4]\n");
        ASSERT_EQ(r.status, 0) << r.output;
        std::vector<std::string> seen;
        const json rep = report(d);
        for (const auto& c : rep["calls"]) seen.push_back(c["call"].get<std::string>() + " " + c["op"].get<std::string>());
        const std::string pv = "Program PROG_VERIFY_PRE_SEC", vv = "Verify PROG_VERIFY_PRE_SEC";
        std::vector<std::string> want = {"Initialize DEV_OP_NONE", "PowerUp POWERUP"};
        // Interleaved order verifies each window before programming the next; programs-first
        // finishes both windows before the first verify. Both use the same operation code
        // throughout.
        if (std::string(order) == "interleaved") want.insert(want.end(), {pv, vv, pv, vv});
        else want.insert(want.end(), {pv, pv, vv, vv});
        want.insert(want.end(), {"Read READ", "Read READ", "Verify READ_VERIFY", "Verify READ_VERIFY",
                                 "Verify STAND_ALONE_VERIFY", "Verify STAND_ALONE_VERIFY", "PowerDown POWERDOWN"});
        EXPECT_EQ(seen, want);
    }
}

TEST(RunnerEndToEnd, EveryControllerVariantProgramsVerifiesAndReads) {
    for (const char* variant : {"standard", "pagelist", "streaming", "streaming-mass"}) {
        SCOPED_TRACE(variant);
        TempDir d;
        const std::string image = testsupport::test_image(2 * 64);
        d.write("image.bin", image);
        std::string v = variant;
        // "streaming-mass" is only this test's label; the job spells it as the streaming
        // controller with mass-storage as its source.
        std::string keys = v == "streaming-mass" ? "controller = \"streaming\"\nsource = \"mass-storage\"\n"
                                                 : "controller = \"" + v + "\"\n";
        auto r = run_job(d, "image = \"image.bin\"\n" + keys +
                                "operations = [\"erase\", \"blankcheck\", \"program\", \"verify\", \"read\"]\n"
                                "[settings]\n\"Bad block handling type\" = 1\n[sockets.2]\nfactory_bad = [1]\n");
        EXPECT_EQ(r.status, 0) << r.output;
        // Block 1 is bad, so the two image blocks sit in device blocks 0 and 2, and the read must
        // skip the same block to return the image unchanged.
        EXPECT_EQ(d.read("read.bin"), image);
        EXPECT_TRUE(report(d)["violations"].empty()) << report(d)["violations"].dump();
    }
}

}  // namespace

namespace {

// The number in the listing is the one the jobs here give as "Bad block handling type".
TEST(RunnerEndToEnd, SchemesListsTheRegistry) {
    auto r = run_command(nandprog() + " schemes");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("  1  Skip Bad Blocks"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("..\\BBMgr_Skip"), std::string::npos) << r.output;
}

}  // namespace

namespace {

// The job's chip times set each call's device time: the busy times of its
// operations (the sockets in parallel) and its bus accesses.
TEST(RunnerEndToEnd, DeviceTimesFollowTheJobsChipTimes) {
    TempDir d;
    d.write("image.bin", testsupport::test_image(64));
    auto r = run_job(d, "image = \"image.bin\"\noperations = [\"erase\", \"program\", \"verify\"]\n"
                        "[chip_times]\nerase_us = 2000\nprogram_us = 1000\nread_us = 100\n"
                        "[settings]\n\"Bad block handling type\" = 1\n[sockets.1]\n[sockets.3]\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const json rep = report(d);
    std::map<std::string, double> device;
    double sum = 0, wall = 0;
    for (const auto& c : rep["calls"]) {
        device[c["call"].get<std::string>()] += c["device_s"].get<double>();
        sum += c["device_s"].get<double>();
        wall += c["wall_s"].get<double>();
    }
    EXPECT_GE(device["Erase"], 2048 * 2e-3);
    EXPECT_LT(device["Erase"], 2048 * 2e-3 * 1.1);
    EXPECT_GE(device["Program"], 64 * 1e-3);
    EXPECT_LT(device["Program"], 64 * 1e-3 * 1.25);
    EXPECT_GE(device["Verify"], 64 * 1e-4);
    EXPECT_NEAR(rep["total"]["device_s"].get<double>(), sum, 1e-6);
    EXPECT_NEAR(rep["total"]["wall_s"].get<double>(), wall, 1e-6);
    EXPECT_NE(r.output.find("device s"), std::string::npos) << r.output;
}

// A stop is not a chip fault, yet the job must end with status 1 and the socket must not count as
// passed. The chip still has to be powered down, and the requested verify must not run.
TEST(RunnerEndToEnd, OperatorStopEndsTheJobWithStatusOne) {
    TempDir d;
    d.write("image.bin", testsupport::test_image(2 * 64));
    auto r = run_job(d, "image = \"image.bin\"\noperations = [\"erase\", \"program\", \"verify\"]\n"
                        "[settings]\n\"Bad block handling type\" = 1\n[host]\nstop_at = { op = \"program\", n = 1 }\n"
                        "[sockets.2]\n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("the operator stopped the job"), std::string::npos) << r.output;
    const json rep = report(d);
    const json& calls = rep["calls"];
    // Guards the size() - 2 index below, which would wrap round on a shorter array.
    ASSERT_GE(calls.size(), 2u);
    // The stopped program call returns 1 and is followed directly by PowerDown.
    EXPECT_EQ(calls[calls.size() - 2]["op"], "PROG_VERIFY_PRE_SEC");
    EXPECT_EQ(calls[calls.size() - 2]["result"], 1);
    EXPECT_EQ(calls.back()["call"], "PowerDown");
    EXPECT_FALSE(rep["sockets"]["2"]["passed"]);
}

}  // namespace

namespace {

TEST(RunnerEndToEnd, SeveralChipSetsInOneLoadWithTheJobsBlockLists) {
    TempDir d;
    d.write("image.bin", testsupport::test_image(2 * 64));
    // The erase list is wider than the program list, so that block 1 is erased but gets no data
    // although the image has a second block.
    auto r = run_job(d, "image = \"image.bin\"\nsets = 2\nprogram_blocks = [0]\nerase_blocks = [0, 1, 2]\n"
                        "[settings]\n\"Bad block handling type\" = 1\n[sockets.1]\n");
    ASSERT_EQ(r.status, 0) << r.output;
    const json rep = report(d);
    int powerups = 0, loads = 0;
    for (const auto& c : rep["calls"]) {
        // Each comparison adds 0 or 1. Two sets mean two power-ups under a single Initialize.
        powerups += c["call"] == "PowerUp";
        loads += c["call"] == "Initialize";
    }
    EXPECT_EQ(powerups, 2);
    EXPECT_EQ(loads, 1);
    // Block lists are reported as ranges with both ends included: [0, 1, 2] becomes [[0, 2]] and
    // the single block 0 becomes [[0, 0]].
    EXPECT_EQ(rep["block_usage"]["before"]["program"], json::parse("[[0, 0]]"));
    EXPECT_EQ(rep["block_usage"]["before"]["erase"], json::parse("[[0, 2]]"));
    // Only block 0 is in the program list: block 1 stays erased.
    auto chip = d / "chips/socket1.nand";
    EXPECT_EQ(file_bytes(chip, 0, kBlock), d.read("image.bin").substr(0, kBlock));
    EXPECT_EQ(file_bytes(chip, kBlock, kBlock), std::string(kBlock, '\xFF'));
}

}  // namespace
