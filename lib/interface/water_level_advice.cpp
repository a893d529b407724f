// rodalume_suggest_water_level(): the checks on the two spectra, then the
// arithmetic's advice.
#include "arithmetic/water_level_advice.h"

#include <cmath>
#include <string>

#include "rodalume.h"
#include "runs/warnings.h"
#include "status_messages.h"

using namespace rodalume;

namespace {

// The first word of `words` that is not finite, or `count`.
std::uint64_t first_not_finite(const float* words, std::uint64_t count) {
    // Returns `count` when every word is finite, and 0 when `count` is 0.
    std::uint64_t i = 0;
    while (i < count && std::isfinite(words[i])) ++i;
    return i;
}

}  // namespace

// Checks in this order: null pointers, the word count, the finiteness of the recording and then of
// the filter, and a filter that is not all zero. Only then is the advice computed and written; on
// any failure `advice` is left untouched.
extern "C" rodalume_status rodalume_suggest_water_level(const float* recording, const float* filter, uint64_t words,
                                                        rodalume_water_level_advice* advice) {
    const char* function = "rodalume_suggest_water_level";
    return guarded(function, [&] {
        if (!recording || !filter || !advice) {
            return fail(RODALUME_ERROR_NULL, function, "the recording, the filter and the advice must not be null");
        }
        // The count must be even and at least 2, so 0, 1 and 3 all fail.
        if (words < 2 || words % 2 != 0) return fail(RODALUME_ERROR_WORDS, function, not_a_spectrum(words));
        for (const auto& [spectrum, name] : {std::pair{recording, "the recording"}, std::pair{filter, "the filter"}}) {
            const std::uint64_t at = first_not_finite(spectrum, words);
            if (at != words) {
                return fail(RODALUME_ERROR_WORDS, function,
                            std::string(name) + "'s word " + std::to_string(at) + " is not finite");
            }
        }
        bool filter_passes = false;
        // Stops at the first nonzero word; -0.0f compares equal to 0, so a filter of negative
        // zeros fails too.
        for (std::uint64_t i = 0; i < words && !filter_passes; ++i) filter_passes = filter[i] != 0.0f;
        if (!filter_passes) {
            return fail(RODALUME_ERROR_WORDS, function, "the filter's magnitudes are all 0: it has no inverse");
        }
        const WaterLevelAdvice advised = advise_water_level(recording, filter, words);
        *advice = rodalume_water_level_advice{};
        advice->water_level = advised.level;
        advice->water_level_db = advised.level_db;
        advice->noise_floor = advised.noise_floor;
        // Returns an int, like fail(), so that every return in the lambda has the same type.
        return int{RODALUME_OK};
    });
}
