// The normalised coordinates of an absolute move land on the pixel they name, whichever way
// the system maps them back (truncating v * extent / 65536, or rounding v * (extent - 1) /
// 65535), on desks of every size and origin.
#include "platform/DeskCoordinates.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DeskCoordinates, EveryPixelMapsBackToItself)
{
    struct Axis {
        int origin;
        int extent;
    };
    for (const Axis axis : {Axis{0, 1024}, Axis{0, 768}, Axis{-1920, 3840}, Axis{-1080, 2520}, Axis{0, 7680},
                            Axis{0, 2}, Axis{100, 641}}) {
        for (int offset = 0; offset < axis.extent; ++offset) {
            const DWORD v = DeskCoordinates::Normalised(axis.origin + offset, axis.origin, axis.extent);
            ASSERT_LE(v, 65535u);
            const long long truncated = static_cast<long long>(v) * axis.extent / 65536;
            const long long rounded = std::llround(static_cast<double>(v) * (axis.extent - 1) / 65535.0);
            ASSERT_EQ(truncated, offset) << axis.origin << "+" << axis.extent;
            ASSERT_EQ(rounded, offset) << axis.origin << "+" << axis.extent;
        }
    }
}

TEST(DeskCoordinates, EndsAndPointsOffTheDesk)
{
    EXPECT_EQ(DeskCoordinates::Normalised(-1920, -1920, 3840), 0u);
    EXPECT_EQ(DeskCoordinates::Normalised(1919, -1920, 3840), 65535u);
    // Off the desk: the nearest edge.
    EXPECT_EQ(DeskCoordinates::Normalised(-5000, -1920, 3840), 0u);
    EXPECT_EQ(DeskCoordinates::Normalised(5000, -1920, 3840), 65535u);
    // No desk to speak of.
    EXPECT_EQ(DeskCoordinates::Normalised(3, 0, 0), 0u);
    EXPECT_EQ(DeskCoordinates::Normalised(3, 0, 1), 0u);
}

} // namespace
