/*
 * Checks a piecewise-linear taper built from (param, value) points. paramToValue interpolates
 * along the table and gives 0 outside it or for NaN. valueToParam interpolates back and gives the
 * first point's param when no segment holds the value. The tests also pin down which segment wins
 * when two overlap, tables of zero or one point, flat segments, and that construction copies the
 * points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/PotTableTaper.h"

namespace
{
const double notANumber = std::numeric_limits<double>::quiet_NaN();

struct Case
{
    double argument;
    double expected;
};

PotTableTaper makeTaper(const std::vector<TaperPoint>& table)
{
    return PotTableTaper(table.data(), static_cast<int>(table.size()));
}

const std::vector<TaperPoint> fallingTable{{0.0, 100.0}, {0.5, 40.0}, {1.0, 10.0}};
} // namespace

TEST(PotTableTaper, ParamToValueInterpolatesAndIsZeroOutsideTable)
{
    const auto taper = makeTaper(fallingTable);
    // Worked case: 0.25 lies halfway along the segment from (0, 100) to (0.5, 40), so 100 + 0.5 *
    // (40 - 100) = 70.
    const Case cases[] = {{0.0, 100.0}, {0.25, 70.0}, {0.5, 40.0}, {0.75, 25.0},
                          {1.0, 10.0},  {1.25, 0.0},  {-0.5, 0.0}, {notANumber, 0.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(taper.paramToValue(c.argument), c.expected) << "param " << c.argument;
}

TEST(PotTableTaper, ValueToParamInterpolatesAndGivesFirstPositionOutsideTable)
{
    const auto taper = makeTaper(fallingTable);
    const Case cases[] = {{100.0, 0.0}, {70.0, 0.25}, {40.0, 0.5},  {25.0, 0.75},
                          {10.0, 1.0},  {5.0, 0.0},   {150.0, 0.0}, {notANumber, 0.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(taper.valueToParam(c.argument), c.expected) << "value " << c.argument;
}

TEST(PotTableTaper, FirstSegmentHoldingTheArgumentWins)
{
    // Value 5 lies in both segments, at 0.4 on the rising one and 0.8 on the falling one, and the
    // first is expected. 20 lies in neither, so the first param, 0.2, comes back.
    const auto risingThenFalling = makeTaper({{0.2, 0.0}, {0.6, 10.0}, {1.0, 0.0}});
    EXPECT_DOUBLE_EQ(risingThenFalling.valueToParam(5.0), 0.4);
    EXPECT_DOUBLE_EQ(risingThenFalling.valueToParam(20.0), 0.2);
    EXPECT_DOUBLE_EQ(risingThenFalling.paramToValue(0.1), 0.0);

    // Params need not rise: 0.25 is three quarters of the way from 1.0 to 0.0, giving 0.75 * 10 =
    // 7.5.
    const auto fallingPositions = makeTaper({{1.0, 0.0}, {0.0, 10.0}});
    EXPECT_DOUBLE_EQ(fallingPositions.paramToValue(0.25), 7.5);
}

TEST(PotTableTaper, ShortTables)
{
    const auto onePoint = makeTaper({{0.3, 7.0}});
    const auto empty = makeTaper({});
    for (double x : {-1.0, 0.0, 0.3, 7.0, 1.0})
    {
        EXPECT_EQ(onePoint.paramToValue(x), 0.0);
        EXPECT_EQ(onePoint.valueToParam(x), 0.3);
        EXPECT_EQ(empty.paramToValue(x), 0.0);
        EXPECT_EQ(empty.valueToParam(x), 0.0);
    }
}

TEST(PotTableTaper, FlatSegmentGivesItsStartInsteadOfNaN)
{
    // Here the first segment has a zero value difference to divide by.
    const auto taper = makeTaper({{0.0, 5.0}, {0.5, 5.0}, {1.0, 1.0}});
    EXPECT_EQ(taper.valueToParam(5.0), 0.0);
}

TEST(PotTableTaper, CopiesTheTableInOrder)
{
    std::vector<TaperPoint> table = fallingTable;
    const auto taper = makeTaper(table);
    table[1].value = -1.0; // the taper must not see later changes to the source
    ASSERT_EQ(taper.points.size(), 3);
    EXPECT_EQ(taper.points[1].param, 0.5);
    EXPECT_EQ(taper.points[1].value, 40.0);
}
