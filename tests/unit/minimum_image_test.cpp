// Minimum images in normalised coordinates (period 2), by hand.
#include <gtest/gtest.h>

#include "core/minimum_image.hpp"

namespace vitrel::core {
namespace {

TEST(MinimumImage, WrapAndFoldByHand) {
  struct Case {
    double x, wrapped;
    int image;
  };
  const Case cases[] = {
      {0.5, 0.5, 0},    {0.0, 0.0, 0},     {-1.0, -1.0, 0}, {1.0, -1.0, 1},  // [-1, 1): the upper face wraps
      {1.5, -0.5, 1},   {-1.5, 0.5, -1},   {2.0, 0.0, 1},   {-2.0, 0.0, -1},  //
      {4.25, 0.25, 2},  {-3.5, 0.5, -2},   {-5.0, -1.0, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    int image = 99;
    EXPECT_EQ(wrap_normalised(c.x, image), c.wrapped);
    EXPECT_EQ(image, c.image);
    EXPECT_EQ(wrap_normalised(c.x), c.wrapped);
    // The analyses' fold is the same rule down to -3 ...
    if (c.x >= -3.0) {
      EXPECT_EQ(fold_normalised(c.x), c.wrapped);
    }
  }
  // ... and below it keeps its own result: (-3.5 + 3) / 2 = -0.25, trunc 0 -> -1.5.
  EXPECT_EQ(fold_normalised(-3.5), -1.5);
}

}  // namespace
}  // namespace vitrel::core
