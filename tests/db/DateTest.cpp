// Day numbers of the proleptic Gregorian calendar: every day of years 1 to 9999 maps to
// its number and back, in order; days outside the calendar or the range are invalid; a
// date-time's ISO text; Julian day numbers.

#include <gtest/gtest.h>

#include <cstdint>

#include "Date.h"

namespace {

using db::Date;
using db::DateTime;

TEST(DateTest, DayNumbersRoundTripOverTheWholeRange) {
    EXPECT_EQ((Date{1, 1, 1}.toDayNumber()), 0);
    EXPECT_EQ((Date{1970, 1, 1}.toDayNumber()), 719162);
    EXPECT_EQ((Date{2000, 3, 1}.toDayNumber() - Date{2000, 2, 28}.toDayNumber()), 2);  // leap
    EXPECT_EQ((Date{1900, 3, 1}.toDayNumber() - Date{1900, 2, 28}.toDayNumber()), 1);  // not leap
    const std::int64_t last = Date{9999, 12, 31}.toDayNumber();
    Date previous{1, 1, 1};
    for (std::int64_t n = 0; n <= last; ++n) {
        const Date d = Date::fromDayNumber(n);
        ASSERT_TRUE(d.isValid()) << n;
        ASSERT_EQ(d.toDayNumber(), n);
        if (n > 0) {
            ASSERT_LT(previous, d);
        }
        previous = d;
    }
    EXPECT_FALSE((Date{2023, 2, 29}.isValid()));
    EXPECT_FALSE((Date{0, 12, 31}.isValid()));
    EXPECT_FALSE((Date{10000, 1, 1}.isValid()));
    EXPECT_EQ((DateTime{{2024, 3, 5}, 7, 8, 9, 10}.toIso()), "2024-03-05T07:08:09");
}

// Julian day numbers, as D keys and expressions count days: known days of the astronomical
// count, and back.
TEST(DateTest, JulianDayNumbersAreTheAstronomicalOnes) {
    const struct {
        Date date;
        std::int64_t julianDay;
    } cases[] = {
        {{1, 1, 1}, 1721426},
        {{1858, 11, 17}, 2400001},  // modified Julian day 0 (JD 2400000.5) begins it
        {{2000, 1, 1}, 2451545},
        {{9999, 12, 31}, 5373484},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date.toIso());
        EXPECT_EQ(c.date.toJulianDay(), c.julianDay);
        EXPECT_EQ(Date::fromJulianDay(c.julianDay), c.date);
    }
}

}  // namespace
