// The summary of a finished run, as the C interface hands it over: the
// figures, and the tool's own warnings and note, with their text.
#pragma once

#include "pieces_data.h"
#include "rodalume.h"
#include "arithmetic/spectrum_steps.h"
#include "runs/warnings.h"

#include <optional>
#include <vector>

namespace rodalume {

// Fills `summary` for the spectrum in memory whose merged scan is `scan`,
// planned as `plan`, and whose application counted `written`; `kernel` ran it
// on `threads` threads (0 when not known). `byte_order_sample` is the one
// rodalume_invert() takes of the words (see byte_order_sample_of()); pieces
// have none.
void fill_summary(const SpectrumScan& scan, const PlanFacts& plan, const WrittenSpectrum& written, const char* kernel,
                  unsigned threads, rodalume_summary& summary,
                  std::optional<ByteOrderSample> byte_order_sample = std::nullopt);

// Fills `summary` for a run that knows `facts`, asked for as `request`, and
// earned `warnings`, in the order given.
void fill_summary(const RunFacts& facts, const PlanRequest& request, const std::vector<Warning>& warnings,
                  const char* kernel, unsigned threads, rodalume_summary& summary);

}  // namespace rodalume
