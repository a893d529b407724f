// Two blocks of a kernel's float lanes as one, for the float stages of the
// vector kernel (see kernel_vector.h) where the instruction set has no wider
// vectors: every operation applies to both, so each step takes twice the terms
// and the two blocks' instructions alternate in program order.
#pragma once

#include <cstddef>

namespace rodalume {
namespace vector_kernel {

// V is a lane set that provides lanes, the vector types and the per-block operations called below.
// Each Paired operation calls the matching operation of V once per block, first and then second.
template <class V>
struct Paired {
    // Twice the terms of V, so a V of four lanes gives eight.
    static constexpr std::size_t lanes = 2 * V::lanes;
    // Distinct types even where V's coincide (AVX2's masks are vectors), so
    // that each operation keeps its one meaning.
    struct Interleaved {
        typename V::Interleaved first, second;
    };
    struct Floats {
        typename V::Floats first, second;
    };
    struct FloatMask {
        typename V::FloatMask first, second;
    };
    struct Parts {
        Floats re, im;
    };

    // Each term is two floats, so the second block starts 2 * V::lanes floats later. With four
    // lanes, the blocks read floats 0 to 7 and 8 to 15.
    static Interleaved load(const float* p) { return {V::load(p), V::load(p + 2 * V::lanes)}; }
    static void store(float* p, Interleaved v) {
        V::store(p, v.first);
        V::store(p + 2 * V::lanes, v.second);
    }
    static void store(float* p, Floats v) {
        V::store(p, v.first);
        // One part holds one float per term, so here the second block starts V::lanes floats
        // later, not twice that.
        V::store(p + V::lanes, v.second);
    }
    static Floats load_floats(const float* p) { return {V::load_floats(p), V::load_floats(p + V::lanes)}; }
    static Parts split(Interleaved v) {
        const typename V::Parts first = V::split(v.first), second = V::split(v.second);
        // Term order is kept across the blocks: re.first holds the real parts of the first
        // V::lanes terms, and re.second holds those of the next V::lanes terms.
        return {{first.re, second.re}, {first.im, second.im}};
    }
    static Interleaved join(Floats re, Floats im) {
        return {V::join(re.first, im.first), V::join(re.second, im.second)};
    }

    // Applies op to the first members and then to the second. A braced list evaluates left to
    // right, so the two calls stay in that order, and R picks the pair type that is built.
    template <class R, class T, class Op>
    static R each(T a, Op op) {
        return {op(a.first), op(a.second)};
    }
    template <class R, class T, class U, class Op>
    static R each(T a, U b, Op op) {
        return {op(a.first, b.first), op(a.second, b.second)};
    }
    template <class R, class T, class U, class W, class Op>
    static R each(T a, U b, W c, Op op) {
        return {op(a.first, b.first, c.first), op(a.second, b.second, c.second)};
    }
    template <class T, class Op>
    static unsigned both_bits(T a, Op op) {
        // A shift binds tighter than OR, so the bits of the second block land above those of the
        // first and bit i stays term i. With four lanes, a first result of 0b0001 and a second of
        // 0b0100 give 0x41.
        return op(a.first) | op(a.second) << V::lanes;
    }

    // Floats.
    static Floats set1(float x) { return {V::set1(x), V::set1(x)}; }
    static Floats add(Floats a, Floats b) { return each<Floats>(a, b, [](auto x, auto y) { return V::add(x, y); }); }
    static Floats mul(Floats a, Floats b) { return each<Floats>(a, b, [](auto x, auto y) { return V::mul(x, y); }); }
    static Floats div(Floats a, Floats b) { return each<Floats>(a, b, [](auto x, auto y) { return V::div(x, y); }); }
    static Floats sqrt(Floats a) { return each<Floats>(a, [](auto x) { return V::sqrt(x); }); }
    static Floats abs(Floats a) { return each<Floats>(a, [](typename V::Floats x) { return V::abs(x); }); }
    static Floats copy_sign(Floats a, Floats b) {
        return each<Floats>(a, b, [](auto x, auto y) { return V::copy_sign(x, y); });
    }
    static Floats min_skipping_nan(Floats a, Floats b) {
        return each<Floats>(a, b, [](auto x, auto y) { return V::min_skipping_nan(x, y); });
    }
    static Floats max_skipping_nan(Floats a, Floats b) {
        return each<Floats>(a, b, [](auto x, auto y) { return V::max_skipping_nan(x, y); });
    }
    static Floats finite_or_zero(Floats a) { return each<Floats>(a, [](auto x) { return V::finite_or_zero(x); }); }
    static FloatMask less(Floats a, Floats b) {
        // Comparisons yield FloatMask pairs, which both, either, but_not, select and bits below
        // take as input.
        return each<FloatMask>(a, b, [](typename V::Floats x, typename V::Floats y) { return V::less(x, y); });
    }
    static FloatMask less_equal(Floats a, Floats b) {
        return each<FloatMask>(a, b, [](typename V::Floats x, typename V::Floats y) { return V::less_equal(x, y); });
    }
    static FloatMask negative(Floats a) { return each<FloatMask>(a, [](auto x) { return V::negative(x); }); }
    static FloatMask is_zero(Floats a) { return each<FloatMask>(a, [](auto x) { return V::is_zero(x); }); }
    static FloatMask is_infinite(Floats a) { return each<FloatMask>(a, [](auto x) { return V::is_infinite(x); }); }
    static FloatMask is_nan(Floats a) { return each<FloatMask>(a, [](auto x) { return V::is_nan(x); }); }
    static FloatMask both(FloatMask a, FloatMask b) {
        return each<FloatMask>(a, b, [](typename V::FloatMask x, typename V::FloatMask y) { return V::both(x, y); });
    }
    static FloatMask either(FloatMask a, FloatMask b) {
        return each<FloatMask>(a, b, [](auto x, auto y) { return V::either(x, y); });
    }
    static FloatMask but_not(FloatMask a, FloatMask b) {
        return each<FloatMask>(a, b, [](auto x, auto y) { return V::but_not(x, y); });
    }
    static Floats select(FloatMask where, Floats yes, Floats no) {
        // Each block's mask, yes and no go together to V::select, so the three-argument each keeps
        // them aligned block by block.
        return each<Floats>(where, yes, no, [](typename V::FloatMask w, typename V::Floats y, typename V::Floats n) {
            return V::select(w, y, n);
        });
    }
    // bits, outside_normal_range, zero and not_finite all merge the per-block masks through
    // both_bits, so the lanes of the second block start at bit V::lanes.
    static unsigned bits(FloatMask a) { return both_bits(a, [](typename V::FloatMask x) { return V::bits(x); }); }
    static unsigned outside_normal_range(Floats a) {
        return both_bits(a, [](auto x) { return V::outside_normal_range(x); });
    }
    static unsigned zero(Floats a) { return both_bits(a, [](auto x) { return V::zero(x); }); }
    static unsigned not_finite(Floats a) { return both_bits(a, [](auto x) { return V::not_finite(x); }); }
};

}  // namespace vector_kernel
}  // namespace rodalume
