#include "pieces_data.h"

#include <algorithm>
#include <string>

#include "status_messages.h"

namespace rodalume {

namespace {

// No padding: every byte of the data is a field's, set when it is made, so
// copies, hashes and comparisons of the bytes are of the data alone.
static_assert(sizeof(rodalume_scan) == 6 * 4 + 8 * 8, "rodalume_scan has padding");
static_assert(sizeof(rodalume_plan) == 8 * 4 + 2 * 8, "rodalume_plan has padding");
static_assert(sizeof(rodalume_counts) == 2 * 4 + 6 * 8, "rodalume_counts has padding");

// "rlS", "rlP" and "rlC" with a layout number: a change to a struct's layout
// or to the meaning of a field takes a new number. Layout 1 of scans and
// counts held a sum of word indices where boundary_hash now is.
constexpr std::uint32_t scan_magic = 0x726c5302u;
constexpr std::uint32_t plan_magic = 0x726c5001u;
constexpr std::uint32_t counts_magic = 0x726c4302u;
constexpr std::uint32_t layout_number = 0xffu;  // the low byte of a magic

int check_magic(const void* data, std::uint32_t magic, std::uint32_t expected, const char* function,
                const char* name, const char* made_by) {
    if (!data) return fail(RODALUME_ERROR_NULL, function, std::string(name) + " is null");
    if (magic == expected) return RODALUME_OK;
    std::string cause = std::string(" was not made by ") + made_by;
    if (magic == __builtin_bswap32(expected)) cause = " was made on a machine of the other byte order";
    const bool same_kind = (magic & ~layout_number) == (expected & ~layout_number);
    if (same_kind && (magic & layout_number) < (expected & layout_number)) {
        cause = " was made by an older version of the library, whose data this one cannot use";
    }
    return fail(RODALUME_ERROR_CORRUPT, function, name + cause);
}

// Sticks at UINT32_MAX, as the count itself sticks, rather than wrap to 1.
std::uint32_t first_pairs_data(const Coverage& covered) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(covered.first_pairs, UINT32_MAX));
}

}  // namespace

rodalume_scan scan_data(const SpectrumScan& scan) {
    rodalume_scan data{};
    data.magic = scan_magic;
    data.first_pairs = first_pairs_data(scan.covered);
    data.first_word = scan.first_word;
    data.second_word = scan.second_word;
    data.min_magnitude = scan.terms.min_magden;
    data.max_finite_magnitude = scan.terms.max_finite_magden;
    data.words = scan.covered.words;
    data.end = scan.covered.end;
    data.boundary_hash = scan.covered.boundary_hash;
    data.zero_terms = scan.terms.zero_terms;
    data.tiny_terms = scan.terms.tiny_terms;
    data.huge_terms = scan.terms.huge_terms;
    data.nan_words = scan.terms.nan_words;
    data.infinite_words = scan.terms.infinite_words;
    return data;
}

SpectrumScan scan_of(const rodalume_scan& data) {
    SpectrumScan scan;
    scan.covered.first_pairs = data.first_pairs;
    scan.first_word = data.first_word;
    scan.second_word = data.second_word;
    scan.terms.min_magden = data.min_magnitude;
    scan.terms.max_finite_magden = data.max_finite_magnitude;
    scan.covered.words = data.words;
    scan.covered.end = data.end;
    scan.covered.boundary_hash = data.boundary_hash;
    scan.terms.zero_terms = data.zero_terms;
    scan.terms.tiny_terms = data.tiny_terms;
    scan.terms.huge_terms = data.huge_terms;
    scan.terms.nan_words = data.nan_words;
    scan.terms.infinite_words = data.infinite_words;
    return scan;
}

rodalume_plan plan_data(const PlanFacts& plan) {
    rodalume_plan data{};
    data.magic = plan_magic;
    data.water_level = plan.reciprocal.water.on;
    data.unscaled = plan.request.unscaled;
    data.requested_factor = plan.request.requested_factor;
    data.peak = plan.reciprocal.peakout;
    data.factor = plan.reciprocal.final_factor;
    data.water_level_value = plan.reciprocal.water.level;
    data.water_level_db = plan.request.water_level_db.value_or(0.0);
    data.words = plan.words;
    return data;
}

PlanFacts plan_of(const rodalume_plan& data) {
    PlanFacts plan;
    plan.reciprocal.peakout = data.peak;
    plan.reciprocal.final_factor = data.factor;
    plan.reciprocal.water = WaterLevel{data.water_level != 0, data.water_level_value};
    plan.request.requested_factor = data.requested_factor;
    plan.request.unscaled = data.unscaled != 0;
    if (data.water_level) plan.request.water_level_db = data.water_level_db;
    plan.words = data.words;
    return plan;
}

rodalume_counts counts_data(const WrittenSpectrum& written) {
    rodalume_counts data{};
    data.magic = counts_magic;
    data.first_pairs = first_pairs_data(written.covered);
    data.words = written.covered.words;
    data.end = written.covered.end;
    data.boundary_hash = written.covered.boundary_hash;
    data.nonfinite_words = written.nonfinite_first_pair + written.nonfinite_terms;
    data.raised_terms = written.raised_terms;
    data.raised_real_words = written.raised_real_words;
    return data;
}

WrittenSpectrum counts_of(const rodalume_counts& data) {
    WrittenSpectrum written;
    written.covered.first_pairs = data.first_pairs;
    written.covered.words = data.words;
    written.covered.end = data.end;
    written.covered.boundary_hash = data.boundary_hash;
    // Only their sum is ever reported.
    written.nonfinite_terms = data.nonfinite_words;
    written.raised_terms = data.raised_terms;
    written.raised_real_words = data.raised_real_words;
    return written;
}

int check_data(const rodalume_scan* data, const char* function, const char* name) {
    return check_magic(data, data ? data->magic : 0, scan_magic, function, name, "rodalume_scan_words");
}

int check_data(const rodalume_plan* data, const char* function, const char* name) {
    return check_magic(data, data ? data->magic : 0, plan_magic, function, name, "rodalume_plan_spectrum");
}

int check_data(const rodalume_counts* data, const char* function, const char* name) {
    return check_magic(data, data ? data->magic : 0, counts_magic, function, name, "rodalume_apply");
}

}  // namespace rodalume
