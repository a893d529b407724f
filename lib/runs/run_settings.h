// A run's settings: the one form in which the file run, the run in memory
// and the pieces take what they were asked for. The C interface fills them
// in one place (interface/options.cpp) from rodalume_options, so an option
// is added there, here and where it is used.
#pragma once

#include "arithmetic/spectrum_steps.h"
#include "files/spectrum_file.h"
#include "spectrum_passes.h"

namespace rodalume {

struct RunSettings {
    PlanRequest plan;                          // how the final factor and the water level are chosen
    unsigned threads = 0;                      // 0: one per core
    ByteOrder byte_order = ByteOrder::native;  // of files' words; no run in memory uses it
    bool sync = false;                         // file runs: flush the output and its directory
    bool strict = false;                       // file runs: a warning strict refuses fails the run, nothing replaced
};

// The passes' settings of a run asked for as `settings`: the fastest kernel
// this CPU runs, the threads asked for (one per core for 0), and whether the
// files' words are in the other byte order.
PassSettings pass_settings(const RunSettings& settings);

}  // namespace rodalume
