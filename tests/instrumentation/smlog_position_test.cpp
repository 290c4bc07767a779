// tests/instrumentation/smlog_position_test.cpp: the log's fixed-point position against the
// closed forms round(deg / 90 x 2^23) and round(deg / 180 x 2^23) (within 2 units) over a grid of
// degrees, minutes and ten-thousandths, and the fixed points the log must hit exactly.
#include <gtest/gtest.h>

#include <cmath>

#include "instrumentation/smlog.h"

namespace {

TEST(SmlogPosition, FixedPointsAndTheClosedForms) {
    EXPECT_EQ(smlog_latitude_units(90, 0, 0), 0x7FFFFFu);
    EXPECT_EQ(smlog_latitude_units(45, 30, 5000), 0x40B914u);
    EXPECT_NEAR(static_cast<double>(smlog_longitude_units(45, 30, 5000)), 0x205C8A, 2);
    for (u32 d = 0; d < 180; d += 7) {
        for (u32 m = 0; m < 60; m += 11) {
            for (u32 f = 0; f < 10000; f += 2499) {
                const double deg = d + (m + f / 10000.0) / 60.0;
                if (d < 90) {
                    EXPECT_NEAR(static_cast<double>(smlog_latitude_units(d, m, f)),
                                std::round(deg / 90.0 * 8388608.0), 2)
                        << d << " " << m << " " << f;
                }
                EXPECT_NEAR(static_cast<double>(smlog_longitude_units(d, m, f)),
                            std::round(deg / 180.0 * 8388608.0), 2)
                    << d << " " << m << " " << f;
            }
        }
    }
}

}  // namespace
