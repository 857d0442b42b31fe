// What the XSR/GBBM family's jobs check on every socket: the chip's
// programmed logical blocks on their physical blocks, and no other block
// programmed than those and the control blocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <vector>

#include "scheme_job_rig.h"

namespace xsrjob {

struct SocketWant {
    int socket;
    std::vector<uint32_t> bad;
    std::vector<uint32_t> ctrl;              // UPCB1 ... then LPCB1 ...
    std::map<uint32_t, uint32_t> placed;     // logical block -> physical block
    std::vector<std::pair<uint32_t, uint32_t>> unlocked, locked;  // map entries {bad, offset from R}
};

struct Layout {
    uint32_t u, rba, r, uba;  // "Unlocked area: Start block", RBA size, R, "UBA area: Start block"
};

// The six-control-block layouts of 95, 112 and 77 on four sockets with
// different bad blocks, N = 16: the UBA at 0 (RBA from block 16), and at
// 2000 (RBA from 2016, a bad block below the UBA on socket 3).
struct SixBlockJob {
    Layout l;
    std::vector<SocketWant> sockets;
};
const SixBlockJob& SixBlocksUbaAtZero();
const SixBlockJob& SixBlocksUbaAbove();

// image.bin of `blocks` blocks of image pages, extended by a hole to the
// whole device (which a program list reaching past the image needs).
void WholeDeviceImage(skip2job::SchemeJob& job, uint32_t blocks);

// Logical blocks `from` to n - 1 from the UBA start one to one, listed
// ones on their replacements.
std::map<uint32_t, uint32_t> OneToOne(uint32_t n, uint32_t uba, const std::map<uint32_t, uint32_t>& repl,
                                      uint32_t from = 0);

std::map<int, std::vector<uint32_t>> BadBlocks(const std::vector<SocketWant>& sockets);

// The socket passed; page 0 and the last page of every placed block hold
// their image pages; the blocks programmed (each page once) are exactly the
// placed and the control blocks.
void ExpectPlaced(skip2job::SchemeJob& job, const skip2job::JobResult& r, const SocketWant& s);

}  // namespace xsrjob
