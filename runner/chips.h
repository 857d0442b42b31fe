// The job's chips: one file per populated socket (socketN.nand in the chips
// folder, the raw array of the simulated chip, plus its facts file), the
// controller variant, and the run's injections.
//
// A chip file is made under a temporary name with its space reserved, filled
// erased with its factory marks, given its facts, then renamed into place: a
// socketN.nand always has its whole array and its facts. The facts file
// (socketN.nand.facts) is always replaced whole; its state line says whether
// the chip's last job ended ("complete") or was cut short ("in-use").
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "job.h"
#include "nand_ctrl.h"
#include "programmer.h"

namespace runner {

// The controller the job asks for (version register, fitted sockets).
sim::CtrlConfig controller_config(const Job& job);

// An exclusive lock on a chips folder, held from take() for the life of the
// object. The lock is on the folder itself, so taking it writes nothing.
class ChipsLock {
public:
    explicit ChipsLock(std::filesystem::path chips) : m_chips(std::move(chips)) {}
    ~ChipsLock();
    ChipsLock(const ChipsLock&) = delete;
    ChipsLock& operator=(const ChipsLock&) = delete;

    // Creates the folder when missing, then locks it (once). Throws JobError
    // ("chips in use", with the holder's process id) when another job holds
    // it.
    void take();

private:
    std::filesystem::path m_chips;
    int m_fd = -1;
};

// Checks, without touching anything, every existing chip file: its size, its
// facts (present and well-formed) and that its factory-bad blocks agree with
// the job's. Throws JobError. Answers a warning line for every chip whose
// last job was cut short.
std::vector<std::string> check_chip_files(const Job& job);

// Makes the missing chip files (stopping early, with JobError, once `*stop`
// is set), opens them all and fits the chips with the run's injections. From
// here on the files change as real chips would.
void fit_chips(const Job& job, sim::Programmer& prog, const volatile std::sig_atomic_t* stop);

// Writes every fitted chip's facts: in use while a job runs on them,
// complete at its end. Throws JobError.
void write_chip_facts(const Job& job, sim::Programmer& prog, bool complete);

// The factory-bad blocks of the chip in `socket` (empty when none is fitted).
std::vector<uint32_t> chip_factory_bad(sim::Programmer& prog, int socket);

// The chip and facts files of the job's populated sockets.
std::vector<std::filesystem::path> chip_files(const Job& job);

}  // namespace runner
