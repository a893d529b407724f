// Floats as their bit patterns, for comparing results bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace test_bits {

inline std::uint32_t bits_of(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline float float_of(std::uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// The bit pattern, with every NaN made one: payloads are not compared.
inline std::uint32_t uniform_bits_of(float x) { return std::isnan(x) ? 0x7fc00000u : bits_of(x); }

}  // namespace test_bits
