// The arctangent of a reduced argument on vector lanes, for the vector
// kernels' phase: atan(u) for |u| <= tan(pi/8), in double.
//
// atan(u) = u + u z Q(z), z = u^2, with Q of degree 8. The coefficients were
// fitted once, by weighted least squares in long double refined towards the
// minimax (Lawson's iteration) for the relative error of atan over
// 0 <= u <= tan(pi/8) (1 + 1e-12), then rounded to double. Evaluated as below
// (with fused multiply-adds), the relative error is below 2^-48.7 on that
// interval; the kernels' rounding checks assume 2^-47, and kernel_margin_test
// checks that bound over 2^24 points.
#pragma once

namespace rodalume {
namespace vector_kernel {

constexpr double atan_coefficients[] = {
    -0x1.555555555763cp-2, 0x1.9999999a98922p-3,  -0x1.249248dbc8029p-3, 0x1.c71c3805b60f2p-4,  -0x1.745595047b2bfp-4,
    0x1.3a919f2f1773fp-4,  -0x1.0bf3746fcd09fp-4, 0x1.a48ba888a5075p-5,  -0x1.b5737621de6c8p-6,
};

// The bound on |atan_reduced(u) / atan(u) - 1| that the kernels rely on.
constexpr double atan_relative_error = 0x1p-47;

// tan(pi/8) rounded to double: the largest |u| the polynomial is fitted for.
constexpr double tan_pi_8 = 0x1.a827999fcef32p-2;

// atan(u) for |u| <= tan(pi/8); `V` provides Doubles, set1, mul and fma.
// Q is evaluated by Estrin's scheme: pairs of coefficients side by side, then
// pairs of pairs, a chain of five products instead of Horner's nine.
template <class V>
typename V::Doubles atan_reduced(typename V::Doubles u) {
    static_assert(sizeof atan_coefficients / sizeof atan_coefficients[0] == 9, "Q is of degree 8");
    const auto c = [](int k) { return V::set1(atan_coefficients[k]); };
    const auto z = V::mul(u, u);
    const auto z2 = V::mul(z, z);
    const auto z4 = V::mul(z2, z2);
    const auto q01 = V::fma(c(1), z, c(0)), q23 = V::fma(c(3), z, c(2));
    const auto q45 = V::fma(c(5), z, c(4)), q67 = V::fma(c(7), z, c(6));
    const auto q03 = V::fma(q23, z2, q01);
    const auto q48 = V::fma(c(8), z4, V::fma(q67, z2, q45));
    const auto q = V::fma(q48, z4, q03);
    return V::fma(V::mul(u, z), q, u);
}

}  // namespace vector_kernel
}  // namespace rodalume
