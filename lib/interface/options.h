// The options of the C interface, checked and turned into the run's own
// settings: the one place an option of rodalume_options is read.
#pragma once

#include "rodalume.h"
#include "runs/run_settings.h"

namespace rodalume {

// Checks `options` (null for the defaults) into `settings`; on a bad option,
// or reserved words that are not zero, fails as `function` with
// RODALUME_ERROR_OPTIONS.
int check_options(const rodalume_options* options, const char* function, RunSettings& settings);

// Fails as `function` with RODALUME_ERROR_OPTIONS when `callbacks` (which may
// be null) has reserved members that are not null.
int check_callbacks(const rodalume_callbacks* callbacks, const char* function);

}  // namespace rodalume
