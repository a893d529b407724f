// Two blocks of a kernel's lanes as one: every operation applies to both, so
// that the two blocks' instructions alternate in program order. A block is one
// long chain of dependent operations (square root, quotients, the arctangent's
// polynomial, the checks), too long for the core to overlap two of them when
// they follow each other; alternated, their chains run side by side.
#pragma once

#include <cstddef>

namespace rodalume {
namespace vector_kernel {

template <class V>
struct Paired {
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
    struct Doubles {
        typename V::Doubles first, second;
    };
    struct DoubleMask {
        typename V::DoubleMask first, second;
    };
    struct Parts {
        Floats re, im;
    };

    static Interleaved load(const float* p) { return {V::load(p), V::load(p + 2 * V::lanes)}; }
    static void store(float* p, Interleaved v) {
        V::store(p, v.first);
        V::store(p + 2 * V::lanes, v.second);
    }
    static void store(float* p, Floats v) {
        V::store(p, v.first);
        V::store(p + V::lanes, v.second);
    }
    static Floats load_floats(const float* p) { return {V::load_floats(p), V::load_floats(p + V::lanes)}; }
    static Parts split(Interleaved v) {
        const typename V::Parts first = V::split(v.first), second = V::split(v.second);
        return {{first.re, second.re}, {first.im, second.im}};
    }
    static Interleaved join(Floats re, Floats im) {
        return {V::join(re.first, im.first), V::join(re.second, im.second)};
    }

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
        return each<Floats>(where, yes, no, [](typename V::FloatMask w, typename V::Floats y, typename V::Floats n) {
            return V::select(w, y, n);
        });
    }
    static unsigned bits(FloatMask a) { return both_bits(a, [](typename V::FloatMask x) { return V::bits(x); }); }
    static unsigned outside_normal_range(Floats a) {
        return both_bits(a, [](auto x) { return V::outside_normal_range(x); });
    }
    static unsigned zero(Floats a) { return both_bits(a, [](auto x) { return V::zero(x); }); }
    static unsigned not_finite(Floats a) { return both_bits(a, [](auto x) { return V::not_finite(x); }); }

    // Doubles.
    static Doubles set1(double x) { return {V::set1(x), V::set1(x)}; }
    static Doubles add(Doubles a, Doubles b) {
        return each<Doubles>(a, b, [](auto x, auto y) { return V::add(x, y); });
    }
    static Doubles sub(Doubles a, Doubles b) {
        return each<Doubles>(a, b, [](auto x, auto y) { return V::sub(x, y); });
    }
    static Doubles mul(Doubles a, Doubles b) {
        return each<Doubles>(a, b, [](auto x, auto y) { return V::mul(x, y); });
    }
    static Doubles div(Doubles a, Doubles b) {
        return each<Doubles>(a, b, [](auto x, auto y) { return V::div(x, y); });
    }
    static Doubles fma(Doubles a, Doubles b, Doubles c) {
        return each<Doubles>(a, b, c, [](auto x, auto y, auto z) { return V::fma(x, y, z); });
    }
    static Doubles max(Doubles a, Doubles b) {
        return each<Doubles>(a, b, [](auto x, auto y) { return V::max(x, y); });
    }
    static Doubles min(Doubles a, Doubles b) {
        return each<Doubles>(a, b, [](auto x, auto y) { return V::min(x, y); });
    }
    static Doubles abs(Doubles a) { return each<Doubles>(a, [](typename V::Doubles x) { return V::abs(x); }); }
    static Doubles flip_sign_where_negative(Doubles a, Doubles b) {
        return each<Doubles>(a, b, [](auto x, auto y) { return V::flip_sign_where_negative(x, y); });
    }
    static Doubles atan(Doubles a) { return each<Doubles>(a, [](auto x) { return V::atan(x); }); }
    static Doubles widen(Floats a) { return each<Doubles>(a, [](auto x) { return V::widen(x); }); }
    static Floats narrow(Doubles a) { return each<Floats>(a, [](auto x) { return V::narrow(x); }); }
    static DoubleMask less(Doubles a, Doubles b) {
        return each<DoubleMask>(a, b, [](typename V::Doubles x, typename V::Doubles y) { return V::less(x, y); });
    }
    static DoubleMask less_equal(Doubles a, Doubles b) {
        return each<DoubleMask>(a, b, [](typename V::Doubles x, typename V::Doubles y) { return V::less_equal(x, y); });
    }
    static DoubleMask both(DoubleMask a, DoubleMask b) {
        return each<DoubleMask>(a, b, [](typename V::DoubleMask x, typename V::DoubleMask y) { return V::both(x, y); });
    }
    static DoubleMask differ(DoubleMask a, DoubleMask b) {
        return each<DoubleMask>(a, b, [](auto x, auto y) { return V::differ(x, y); });
    }
    static Doubles select(DoubleMask where, Doubles yes, Doubles no) {
        return each<Doubles>(where, yes, no, [](typename V::DoubleMask w, typename V::Doubles y,
                                                typename V::Doubles n) { return V::select(w, y, n); });
    }
    static Doubles round_to_float(Doubles a) { return each<Doubles>(a, [](auto x) { return V::round_to_float(x); }); }
    static unsigned near_rounding_boundary(Doubles a) {
        return both_bits(a, [](auto x) { return V::near_rounding_boundary(x); });
    }
    static unsigned bits(DoubleMask a) { return both_bits(a, [](typename V::DoubleMask x) { return V::bits(x); }); }
};

}  // namespace vector_kernel
}  // namespace rodalume
