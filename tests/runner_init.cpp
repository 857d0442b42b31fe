// nandprog's hand-shake command end to end.
#include <gtest/gtest.h>

#include "support/run_command.h"

namespace {

using testsupport::run_command;

// Runs nandprog's init command as a separate process and checks the debug text for each stage,
// from the handshake to the destructor, then the refusal of a module path that does not exist.
TEST(RunnerInit, LoadsHandshakesInitializesAndDestroys) {
    auto r = run_command(std::string(NANDPROG_PATH) + " init --debug");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("LmAlgInit():  Sent ptr to PTAlgorithm."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Initialize: completed"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("PTAlg Destruct"), std::string::npos) << r.output;
}

// The message must name the path, so the user can tell which module failed to load.
TEST(RunnerInit, MissingModuleIsExitTwoWithItsName) {
    auto r = run_command(std::string(NANDPROG_PATH) + " init --module /nonexistent/nandalg.so");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("/nonexistent/nandalg.so"), std::string::npos) << r.output;
}

}  // namespace
