/*
 * Finds the blocks of a program list that the image does not reach, and throws a JobError naming
 * them when the job programs.
 */
#include "program_reach.h"

namespace runner {

std::string blocks_past_image(const std::vector<uint32_t>& program_list, uint32_t image_blocks) {
    std::string out;
    for (size_t i = 0; i < program_list.size(); ++i) {
        // With 10 image blocks, the list 8, 9, 10, 11, 12, 20 skips 8 and 9 and gives "10-12, 20".
        // Runs are found by comparing neighbours, hence the ascending order.
        if (program_list[i] < image_blocks) continue;
        size_t j = i;
        while (j + 1 < program_list.size() && program_list[j + 1] == program_list[j] + 1) ++j;
        if (!out.empty()) out += ", ";
        out += std::to_string(program_list[i]);
        if (j > i) out += "-" + std::to_string(program_list[j]);
        i = j;
    }
    return out;
}

void refuse_blocks_past_image(const Job& job, const std::vector<uint32_t>& program_list) {
    if (!job.has_op("program")) return;
    const std::string past = blocks_past_image(program_list, job.image_blocks());
    if (past.empty()) return;
    throw JobError(job.file.string() + ": after Initialize the scheme's program list names blocks " + past +
                   ", past the image's " + std::to_string(job.image_blocks()) +
                   " blocks, which this job would leave unwritten; the scheme needs a whole-device image (" +
                   std::to_string(Job::kMaxBlocks) + " blocks of " + std::to_string(Job::kBlockBytes) +
                   " bytes); no chip was changed");
}

}  // namespace runner
