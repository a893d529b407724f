// The yardstick and the fallback count for the Avx2 lanes; built for them.
#include "arithmetic/lanes_avx2.h"
#include "sleef_kernel.h"
#include "yardstick.h"

namespace rodalume {
namespace yardstick {
namespace {

struct SleefAvx2 : vector_kernel::Avx2 {
    static Doubles atan2(Doubles y, Doubles x) { return Sleef_atan2d4_u35avx2(y, x); }
    static void sincos(Doubles x, Doubles& sin, Doubles& cos) {
        const Sleef___m256d_2 r = Sleef_sincosd4_u35avx2(x);
        sin = r.x;
        cos = r.y;
    }
};

}  // namespace

void sleef_reciprocal_avx2(const float* in, float* out, std::size_t n_terms, float final_factor,
                           const WaterLevel& water) {
    sleef_kernel::reciprocal<SleefAvx2>(in, out, n_terms, final_factor, water);
}

std::size_t redone_avx2(const float* in, std::size_t n_terms, const WaterLevel& water) {
    return vector_kernel::count_redone<vector_kernel::Avx2>(in, n_terms, water);
}

}  // namespace yardstick
}  // namespace rodalume
