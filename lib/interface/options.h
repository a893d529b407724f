// The options of the C interface, checked and turned into the run's own terms.
#pragma once

#include "rodalume.h"
#include "files/spectrum_file.h"
#include "arithmetic/spectrum_steps.h"

namespace rodalume {

struct RunOptions {
    PlanRequest request;
    unsigned threads = 0;  // 0: one per core
    ByteOrder byte_order = ByteOrder::native;
    bool sync = false;
    bool strict = false;
};

// Checks `options` (null for the defaults) into `checked`; on a bad option,
// fails as `function` with RODALUME_ERROR_OPTIONS.
int check_options(const rodalume_options* options, const char* function, RunOptions& checked);

}  // namespace rodalume
