// The runner pages the image in windows over the image's own blocks only: a
// job whose program list (after the scheme's Initialize) names blocks past
// the image would leave them unwritten and still pass. Such a job is refused
// before any chip is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job.h"

namespace runner {

// The blocks of `program_list` (ascending) at or past the image's end, as
// "a-b, c" runs; empty when there are none.
std::string blocks_past_image(const std::vector<uint32_t>& program_list, uint32_t image_blocks);

// Throws JobError naming those blocks when the job programs and there are any.
void refuse_blocks_past_image(const Job& job, const std::vector<uint32_t>& program_list);

}  // namespace runner
