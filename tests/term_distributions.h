// The distributions of terms that the kernel tests check every kernel on and
// the kernel benchmark measures every kernel on: one table, so that what is
// measured is what is proven.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "float_bits.h"

namespace test_terms {

struct Distribution {
    const char* name;
    void (*fill)(std::mt19937& random, float& re, float& im);
};

inline float random_sign(std::mt19937& random, float x) { return random() & 1 ? -x : x; }

inline float log_uniform(std::mt19937& random, float low_exponent, float high_exponent) {
    return std::exp2(std::uniform_real_distribution<float>(low_exponent, high_exponent)(random));
}

inline void gaussian(std::mt19937& random, float& re, float& im) {
    std::normal_distribution<float> part(0.0f, 1.0f);
    re = part(random);
    im = part(random);
}

using test_bits::float_of;

// The distance, relative to x, from x to the middle between the two floats
// around it: small means x nearly rounds the other way.
inline double distance_to_rounding_boundary(double x) {
    const float f = static_cast<float>(x);
    if (!std::isfinite(f) || f == 0.0f) return 1.0;
    const double toward = x > static_cast<double>(f) ? std::nextafter(f, INFINITY) : std::nextafter(f, -INFINITY);
    const double middle = (static_cast<double>(f) + toward) / 2;
    return std::fabs(x - middle) / std::fabs(x);
}

// Whether the term's phase or output words, as the reference forms them in
// double, lie within `near` (relative) of a rounding boundary between floats.
inline bool near_rounding_boundary(float re, float im, double near) {
    const double phase = 0.0 - std::atan2(static_cast<double>(im), static_cast<double>(re));
    const double magnum = 1.0f / static_cast<float>(std::sqrt(static_cast<double>(im * im + re * re)));
    const double phase_f = static_cast<float>(phase);
    return distance_to_rounding_boundary(phase) < near ||
           distance_to_rounding_boundary(std::cos(phase_f) * magnum) < near ||
           distance_to_rounding_boundary(std::sin(phase_f) * magnum) < near;
}

const float special_words[] = {0.0f,
                               -0.0f,
                               INFINITY,
                               -INFINITY,
                               float_of(0x7fc00000),
                               float_of(0xffc00001),
                               float_of(0x7f800001),
                               float_of(0xff812345),
                               FLT_TRUE_MIN,
                               -FLT_MIN,
                               float_of(0x007fffff),
                               FLT_MAX};

// Each has its own hazards: ordinary data (first, for the cases that want
// nothing in particular), magnitudes over many octaves, parts so unequal that
// outputs leave the normal range, IEEE special values among random bit
// patterns and as most terms (the vector kernels' rare lanes, mended on the
// lanes or redone by the reference), phases near the axes and the diagonals
// (octant edges of the kernels' arctangent, exact zero parts), small integers
// (exact phases, zero terms), mostly zero terms, and terms whose phase or
// words lie near a rounding boundary (where the vector kernels' own doubles
// could round apart from the reference's: their checks must catch each).
const Distribution distributions[] = {
    {"gaussian", gaussian},
    {"log_uniform_polar",
     [](std::mt19937& random, float& re, float& im) {
         const double magnitude = log_uniform(random, -20, 20);
         const double angle = std::uniform_real_distribution<double>(-M_PI, M_PI)(random);
         re = static_cast<float>(magnitude * std::cos(angle));
         im = static_cast<float>(magnitude * std::sin(angle));
     }},
    {"log_uniform_parts",
     [](std::mt19937& random, float& re, float& im) {
         re = random_sign(random, log_uniform(random, -60, 60));
         im = random_sign(random, log_uniform(random, -60, 60));
     }},
    {"random_bits_and_specials",
     [](std::mt19937& random, float& re, float& im) {
         re = float_of(random());
         im = float_of(random());
         const std::uint32_t pick = random() % 256;
         constexpr std::uint32_t n_special = sizeof special_words / sizeof special_words[0];
         if (pick < 4) {
             re = random_sign(random, 0.0f);
             im = random_sign(random, 0.0f);
         } else if (pick < 4 + n_special) {
             (random() & 1 ? re : im) = special_words[pick - 4];
         } else if (pick < 4 + 2 * n_special) {
             re = special_words[pick - 4 - n_special];
             im = special_words[random() % n_special];
         }
     }},
    {"near_axes",
     [](std::mt19937& random, float& re, float& im) {
         const float along = std::normal_distribution<float>(0.0f, 1.0f)(random);
         const float across =
             random() % 4 == 0 ? random_sign(random, 0.0f) : random_sign(random, along * log_uniform(random, -40, -5));
         if (random() & 1) {
             re = along;
             im = across;
         } else {
             re = across;
             im = along;
         }
     }},
    {"near_diagonals",
     [](std::mt19937& random, float& re, float& im) {
         const float x = std::normal_distribution<float>(0.0f, 1.0f)(random);
         re = x;
         im = random_sign(random, x * (1.0f + random_sign(random, log_uniform(random, -30, -3))));
     }},
    {"small_integers",
     [](std::mt19937& random, float& re, float& im) {
         re = static_cast<float>(static_cast<int>(random() % 17) - 8);
         im = static_cast<float>(static_cast<int>(random() % 17) - 8);
     }},
    {"mostly_special_values",
     [](std::mt19937& random, float& re, float& im) {
         constexpr std::uint32_t n_special = sizeof special_words / sizeof special_words[0];
         gaussian(random, re, im);
         if (random() % 4 != 0) re = special_words[random() % n_special];
         if (random() % 4 != 0) im = special_words[random() % n_special];
     }},
    {"near_rounding_boundaries",
     [](std::mt19937& random, float& re, float& im) {
         // About one gaussian term in five qualifies.
         do {
             gaussian(random, re, im);
         } while (!near_rounding_boundary(re, im, 0x1p-27));
     }},
    {"nine_tenths_zero",
     [](std::mt19937& random, float& re, float& im) {
         if (random() % 10 != 0) {
             re = im = 0.0f;
         } else {
             gaussian(random, re, im);
         }
     }},
};

// n_terms terms of `distribution`, interleaved re, im; the same on every run.
inline std::vector<float> terms_of(const Distribution& distribution, std::size_t n_terms) {
    std::mt19937 random(12345);
    std::vector<float> terms(2 * n_terms);
    for (std::size_t k = 0; k < n_terms; ++k) distribution.fill(random, terms[2 * k], terms[2 * k + 1]);
    return terms;
}

}  // namespace test_terms
