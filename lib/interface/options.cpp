#include "options.h"

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

#include "status_messages.h"

namespace rodalume {

namespace {

// The byte order as the integer the caller stored. C lets an enum hold any
// value of its integer type, such as 7; in C++ reading a value beyond the
// enumerators' bits as the enum is undefined, so it is read as the integer.
std::underlying_type_t<rodalume_byte_order> stored_byte_order(const rodalume_options& options) {
    std::underlying_type_t<rodalume_byte_order> value;
    std::memcpy(&value, &options.byte_order, sizeof value);
    return value;
}

// Whether every reserved member is zero: an option of a later version set by
// a newer program is refused, never ignored.
template <class Member, std::size_t n>
bool all_zero(const Member (&reserved)[n]) {
    for (const Member& member : reserved) {
        if (member) return false;
    }
    return true;
}

int fail_reserved(const char* function, const char* what) {
    return fail(RODALUME_ERROR_OPTIONS, function,
                std::string(what) +
                    " has reserved members that are not zero: set by a program built for a newer "
                    "library, whose option this one does not know, or never initialized (rodalume_options_init)");
}

}  // namespace

int check_options(const rodalume_options* options, const char* function, RunSettings& settings) {
    rodalume_options defaults;
    if (!options) {
        rodalume_options_init(&defaults);
        options = &defaults;
    }
    if (!all_zero(options->reserved)) return fail_reserved(function, "options");
    if (options->unscaled && !(options->factor == 1.0f)) {
        return fail(RODALUME_ERROR_OPTIONS, function,
                    "unscaled asks for a final factor of exactly 1, so the factor must be left at 1, not " +
                        decimal(options->factor));
    }
    if (options->water_level && !(std::isfinite(options->water_level_db) && options->water_level_db >= 0.0)) {
        return fail(
            RODALUME_ERROR_OPTIONS, function,
            "the water level must be a finite number of decibels, 0 or more, not " + decimal(options->water_level_db));
    }
    if (options->threads > RODALUME_MAX_THREADS) {
        return fail(RODALUME_ERROR_OPTIONS, function,
                    "threads must be 0 (one per core) to " + std::to_string(RODALUME_MAX_THREADS) + ", not " +
                        std::to_string(options->threads));
    }
    const auto byte_order = stored_byte_order(*options);
    if (byte_order != RODALUME_BYTE_ORDER_NATIVE && byte_order != RODALUME_BYTE_ORDER_BIG &&
        byte_order != RODALUME_BYTE_ORDER_LITTLE) {
        return fail(RODALUME_ERROR_OPTIONS, function,
                    "the byte order must be native, big or little, not " + std::to_string(byte_order));
    }
    settings = RunSettings{};
    settings.plan.requested_factor = options->factor;
    settings.plan.unscaled = options->unscaled != 0;
    if (options->water_level) settings.plan.water_level_db = options->water_level_db;
    settings.threads = options->threads;
    settings.byte_order = byte_order == RODALUME_BYTE_ORDER_BIG      ? ByteOrder::big
                          : byte_order == RODALUME_BYTE_ORDER_LITTLE ? ByteOrder::little
                                                                     : ByteOrder::native;
    settings.sync = options->sync != 0;
    settings.strict = options->strict != 0;
    return RODALUME_OK;
}

int check_callbacks(const rodalume_callbacks* callbacks, const char* function) {
    if (callbacks && !all_zero(callbacks->reserved)) return fail_reserved(function, "callbacks");
    return RODALUME_OK;
}

}  // namespace rodalume

extern "C" rodalume_status rodalume_options_init(rodalume_options* options) {
    if (!options) {
        return static_cast<rodalume_status>(
            rodalume::fail(RODALUME_ERROR_NULL, "rodalume_options_init", "options is null"));
    }
    // Every option but the factor is off at zero, as every later one will be.
    *options = rodalume_options{};
    options->factor = 1.0f;
    return RODALUME_OK;
}
