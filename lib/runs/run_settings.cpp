/*
 * Derives the settings each pass reads from a run's settings, resolving the thread default at call
 * time.
 */
#include "run_settings.h"

#include "arithmetic/kernel.h"
#include "parallel_chunks.h"

namespace rodalume {

PassSettings pass_settings(const RunSettings& settings) {
    // A thread count of 0 becomes default_thread_count(); words_done, cancelled and first_chunk
    // stay unset.
    return PassSettings{&best_kernel(), settings.threads ? settings.threads : default_thread_count(),
                        byte_order_differs(settings.byte_order)};
}

}  // namespace rodalume
