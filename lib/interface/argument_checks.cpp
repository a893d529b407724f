/*
 * Validates the run of float words a call is given before any of it is read or written. It checks
 * that the count and offset are even, that the run fits in memory and in 64 bits, that neither
 * pointer is null, and that in and out overlap only by being the same words. Each refusal goes
 * through fail under the caller's function name.
 */
#include "argument_checks.h"

#include <cstdint>
#include <string>

#include "status_messages.h"

namespace rodalume {

int check_run(const float* in, const float* out, std::uint64_t words, std::uint64_t offset, const char* function) {
    if (words % 2 != 0) {
        return fail(RODALUME_ERROR_WORDS, function,
                    std::to_string(words) + " words split a complex term (an even count is needed)");
    }
    if (offset % 2 != 0) {
        return fail(RODALUME_ERROR_WORDS, function,
                    "offset " + std::to_string(offset) + " splits a complex term (an even offset is needed)");
    }
    // The first test keeps the byte count computed below from overflowing. The second keeps offset
    // + words within 64 bits, so callers may add them afterwards.
    if (words > SIZE_MAX / sizeof(float) || offset > UINT64_MAX - words) {
        return fail(
            RODALUME_ERROR_WORDS, function,
            std::to_string(words) + " words at offset " + std::to_string(offset) + " are more than memory holds");
    }
    // A run of zero words returns before the null checks, so null pointers pass for an empty run.
    if (words == 0) return RODALUME_OK;
    if (!in) return fail(RODALUME_ERROR_NULL, function, "in is null");
    if (!out) return fail(RODALUME_ERROR_NULL, function, "out is null");
    const auto in_first = reinterpret_cast<std::uintptr_t>(in);
    const auto out_first = reinterpret_cast<std::uintptr_t>(out);
    const std::uintptr_t bytes = static_cast<std::uintptr_t>(words) * sizeof(float);
    // The half-open byte ranges intersect, but the starts differ. For example, in at 0x1000 and
    // out at 0x1004 with 2 words (8 bytes) fail, while out at 0x1000 (in place) passes.
    if (in_first != out_first && in_first < out_first + bytes && out_first < in_first + bytes) {
        return fail(RODALUME_ERROR_WORDS, function, "in and out overlap without being the same words");
    }
    return RODALUME_OK;
}

}  // namespace rodalume
