// The world angle at small tick counts, after a week and just below the 32-bit wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "render.h"

namespace {

// The angle worked out in long double from the exact product, reduced to one turn.
long double ExactAngle(uint32_t ticks) {
    const long double turn = 6.283185307179586476925286766559L;
    return std::fmod(static_cast<long double>(ticks) * static_cast<long double>(0.001f), turn);
}

TEST(TickAngle, BelowOneTurnIsTheFloatProduct) {
    // The pictures at small tick counts do not change: bit for bit the float product.
    for (uint32_t t = 0; t < 6284; ++t)
        ASSERT_EQ(TickAngle(t), static_cast<float>(t) * 0.001f) << "ticks " << t;
}

TEST(TickAngle, EveryMillisecondMovesAtAnyCount) {
    const uint32_t starts[] = {0u,          1571u,       86400000u,  604800000u,
                               2147483000u, 4294960000u, 4294967000u};
    for (uint32_t start : starts) {
        for (uint32_t k = 0; k < 200 && start + k < UINT32_MAX; ++k) {
            const uint32_t t = start + k;
            const float a = TickAngle(t), b = TickAngle(t + 1);
            ASSERT_GE(a, 0.0f) << t;
            ASSERT_LT(a, 6.2832f) << t;
            EXPECT_NEAR(a, static_cast<double>(ExactAngle(t)), 1e-6) << "ticks " << t;
            // A float near 2pi holds steps of 5e-7, so a millisecond (1e-3) always shows,
            // except where the turn starts again.
            if (ExactAngle(t + 1) > ExactAngle(t)) {
                ASSERT_GT(b, a) << "ticks " << t;
                EXPECT_NEAR(b - a, 0.001, 2e-6) << "ticks " << t;
            }
        }
    }
}

TEST(TickAngle, RotationMatchesTheExactAngle) {
    for (uint32_t t : {1571u, 604800000u, 604800017u, 4294960000u, 4294967295u}) {
        D3DXMATRIX m;
        D3DXMatrixRotationY(&m, TickAngle(t));
        const long double a = ExactAngle(t);
        const double c = static_cast<double>(std::cos(a)), s = static_cast<double>(std::sin(a));
        EXPECT_NEAR(m._11, c, 2e-6) << t;
        EXPECT_NEAR(m._13, -s, 2e-6) << t;
        EXPECT_NEAR(m._31, s, 2e-6) << t;
        EXPECT_NEAR(m._33, c, 2e-6) << t;
    }
}

}  // namespace
