// The scan, plan and counts of the C interface as plain data, and back: each
// marked with a magic number so that data not made by this library (or made
// on a machine of the other byte order) is refused rather than used.
#pragma once

#include <cstdint>

#include "rodalume.h"
#include "arithmetic/spectrum_steps.h"

namespace rodalume {

rodalume_scan scan_data(const SpectrumScan& scan);
SpectrumScan scan_of(const rodalume_scan& data);

// What a plan holds besides the arithmetic's own plan.
struct PlanFacts {
    SpectrumReciprocal reciprocal;
    PlanRequest request;
    std::uint64_t words = 0;  // the whole spectrum's
};
rodalume_plan plan_data(const PlanFacts& plan);
PlanFacts plan_of(const rodalume_plan& data);

rodalume_counts counts_data(const WrittenSpectrum& written);
WrittenSpectrum counts_of(const rodalume_counts& data);

// Fails as `function` unless `data`, called `name` in the message, is there
// and begins with the 32-bit magic `expected`, saying why: null, made on a
// machine of the other byte order, by an older layout of the library, or not
// by `made_by` at all. Every kind of the library's plain data (scans, plans,
// counts, and the range parts' keys, identities and shares) is checked here.
int check_magic(const unsigned char* data, std::uint32_t expected, const char* function, const char* name,
                const char* made_by);

// Each fails as `function` when `data`, called `name` in the message, is null
// or not marked as its kind.
int check_data(const rodalume_scan* data, const char* function, const char* name);
int check_data(const rodalume_plan* data, const char* function, const char* name);
int check_data(const rodalume_counts* data, const char* function, const char* name);

}  // namespace rodalume
