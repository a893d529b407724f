#include "pieces_data.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "status_messages.h"

namespace rodalume {

namespace {

// The layouts of the bytes of a scan, a plan and counts: the library's own,
// not the header's, so that they may change with a new magic. No padding:
// every byte is a field's, set when the data is made (and the rest of the
// public bytes zero), so copies, hashes and comparisons of the bytes are of
// the data alone.
struct ScanLayout {
    std::uint32_t magic;
    std::uint32_t first_pairs;  // how many merged scans held words 0 and 1
    float first_word;
    float second_word;
    float min_magnitude;
    float max_finite_magnitude;
    std::uint64_t words;          // counted once per scan; UINT64_MAX once past it
    std::uint64_t end;            // one past the highest word scanned
    std::uint64_t boundary_hash;  // see Coverage
    std::uint64_t zero_terms;
    std::uint64_t tiny_terms;
    std::uint64_t huge_terms;
    std::uint64_t nan_words;
    std::uint64_t infinite_words;
};

struct PlanLayout {
    std::uint32_t magic;
    std::uint32_t water_level;  // nonzero when on
    std::uint32_t unscaled;
    float requested_factor;
    float peak;
    float factor;
    float water_level_value;
    float unused;  // 0: keeps the layout free of padding
    double water_level_db;
    std::uint64_t words;  // the whole spectrum's
};

struct CountsLayout {
    std::uint32_t magic;
    std::uint32_t first_pairs;
    std::uint64_t words;
    std::uint64_t end;
    std::uint64_t boundary_hash;
    std::uint64_t nonfinite_words;
    std::uint64_t raised_terms;
    std::uint64_t raised_real_words;
};

static_assert(sizeof(ScanLayout) == 6 * 4 + 8 * 8, "ScanLayout has padding");
static_assert(sizeof(PlanLayout) == 8 * 4 + 2 * 8, "PlanLayout has padding");
static_assert(sizeof(CountsLayout) == 2 * 4 + 6 * 8, "CountsLayout has padding");
static_assert(sizeof(ScanLayout) <= sizeof(rodalume_scan) && sizeof(PlanLayout) <= sizeof(rodalume_plan) &&
                  sizeof(CountsLayout) <= sizeof(rodalume_counts),
              "a layout outgrew the public size");

// "rlS", "rlP" and "rlC" with a layout number: a change to a layout or to
// the meaning of a field takes a new number. Layout 1 of scans and counts
// held a sum of word indices where boundary_hash now is; layouts 2 of scans
// and counts and 1 of plans were public structs of their own size, before
// 1.0.
constexpr std::uint32_t scan_magic = 0x726c5303u;
constexpr std::uint32_t plan_magic = 0x726c5002u;
constexpr std::uint32_t counts_magic = 0x726c4303u;
constexpr std::uint32_t layout_number = 0xffu;  // the low byte of a magic

// The layout held in `data`'s bytes, and back; the bytes past it are zero.
template <class Layout, class Data>
Layout layout_of(const Data& data) {
    Layout layout;
    std::memcpy(&layout, data.bytes, sizeof layout);
    return layout;
}

template <class Data, class Layout>
Data data_of(const Layout& layout) {
    Data data{};
    std::memcpy(data.bytes, &layout, sizeof layout);
    return data;
}

}  // namespace

int check_magic(const unsigned char* data, std::uint32_t expected, const char* function, const char* name,
                const char* made_by) {
    if (!data) return fail(RODALUME_ERROR_NULL, function, std::string(name) + " is null");
    std::uint32_t magic;
    std::memcpy(&magic, data, sizeof magic);
    if (magic == expected) return RODALUME_OK;
    std::string cause = std::string(" was not made by ") + made_by;
    if (magic == __builtin_bswap32(expected)) cause = " was made on a machine of the other byte order";
    const bool same_kind = (magic & ~layout_number) == (expected & ~layout_number);
    if (same_kind && (magic & layout_number) < (expected & layout_number)) {
        cause = " was made by an older version of the library, whose data this one cannot use";
    }
    return fail(RODALUME_ERROR_CORRUPT, function, name + cause);
}

namespace {

// Sticks at UINT32_MAX, as the count itself sticks, rather than wrap to 1.
std::uint32_t first_pairs_data(const Coverage& covered) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(covered.first_pairs, UINT32_MAX));
}

}  // namespace

rodalume_scan scan_data(const SpectrumScan& scan) {
    ScanLayout data{};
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
    return data_of<rodalume_scan>(data);
}

SpectrumScan scan_of(const rodalume_scan& bytes) {
    const auto data = layout_of<ScanLayout>(bytes);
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
    PlanLayout data{};
    data.magic = plan_magic;
    data.water_level = plan.reciprocal.water.on;
    data.unscaled = plan.request.unscaled;
    data.requested_factor = plan.request.requested_factor;
    data.peak = plan.reciprocal.peakout;
    data.factor = plan.reciprocal.final_factor;
    data.water_level_value = plan.reciprocal.water.level;
    data.water_level_db = plan.request.water_level_db.value_or(0.0);
    data.words = plan.words;
    return data_of<rodalume_plan>(data);
}

PlanFacts plan_of(const rodalume_plan& bytes) {
    const auto data = layout_of<PlanLayout>(bytes);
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
    CountsLayout data{};
    data.magic = counts_magic;
    data.first_pairs = first_pairs_data(written.covered);
    data.words = written.covered.words;
    data.end = written.covered.end;
    data.boundary_hash = written.covered.boundary_hash;
    data.nonfinite_words = written.nonfinite_first_pair + written.nonfinite_terms;
    data.raised_terms = written.raised_terms;
    data.raised_real_words = written.raised_real_words;
    return data_of<rodalume_counts>(data);
}

WrittenSpectrum counts_of(const rodalume_counts& bytes) {
    const auto data = layout_of<CountsLayout>(bytes);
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
    return check_magic(data ? data->bytes : nullptr, scan_magic, function, name, "rodalume_scan_words");
}

int check_data(const rodalume_plan* data, const char* function, const char* name) {
    return check_magic(data ? data->bytes : nullptr, plan_magic, function, name, "rodalume_plan_spectrum");
}

int check_data(const rodalume_counts* data, const char* function, const char* name) {
    return check_magic(data ? data->bytes : nullptr, counts_magic, function, name, "rodalume_apply");
}

}  // namespace rodalume
