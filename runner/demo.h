// nandprog demo: writes a demonstration job (generated image, job file, four
// fresh chips with a few factory-bad blocks each) into a new folder and runs
// it.
#pragma once

#include <optional>
#include <string>

#include "run.h"

namespace runner {

// `dir`: the folder to write (must not exist or be empty); default: a new
// folder under the temporary directory. Answers the job's exit status.
int run_demo(std::optional<std::string> dir, RunOptions opt);

}  // namespace runner
