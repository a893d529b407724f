#include "reciprocal.h"
#include <gtest/gtest.h>
TEST(Reciprocal, Placeholder) { EXPECT_EQ(rodalume::peaknum, 1.0f); }
