// The yardstick and the fallback count for the Avx512 lanes; built for them.
#include "arithmetic/lanes_avx512.h"
#include "sleef_kernel.h"
#include "yardstick.h"

namespace rodalume {
namespace yardstick {
namespace {

struct SleefAvx512 : vector_kernel::Avx512 {
    static Doubles atan2(Doubles y, Doubles x) { return Sleef_atan2d8_u35avx512f(y, x); }
    static void sincos(Doubles x, Doubles& sin, Doubles& cos) {
        const Sleef___m512d_2 r = Sleef_sincosd8_u35avx512f(x);
        sin = r.x;
        cos = r.y;
    }
};

}  // namespace

void sleef_reciprocal_avx512(const float* in, float* out, std::size_t n_terms, float final_factor,
                             const WaterLevel& water) {
    sleef_kernel::reciprocal<SleefAvx512>(in, out, n_terms, final_factor, water);
}

std::size_t redone_avx512(const float* in, std::size_t n_terms, const WaterLevel& water) {
    return vector_kernel::count_redone<vector_kernel::Avx512>(in, n_terms, water);
}

}  // namespace yardstick
}  // namespace rodalume
