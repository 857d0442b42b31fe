// The job's chips: one file per populated socket (socketN.nand in the chips
// folder, the raw array of the simulated chip, plus its facts file), the
// controller variant, and the run's injections.
#pragma once

#include <vector>

#include "job.h"
#include "nand_ctrl.h"
#include "programmer.h"

namespace runner {

// The controller the job asks for (version register, fitted sockets).
sim::CtrlConfig controller_config(const Job& job);

// Checks, without touching anything, that every existing chip file has the
// right size and that its factory-bad blocks agree with the job's. Throws
// JobError.
void check_chip_files(const Job& job);

// Opens (creating fresh ones) the chip files and fits the chips with the
// run's injections. From here on the files change as real chips would.
void fit_chips(const Job& job, sim::Programmer& prog);

// The factory-bad blocks of the chip in `socket` (empty when none is fitted).
std::vector<uint32_t> chip_factory_bad(sim::Programmer& prog, int socket);

}  // namespace runner
