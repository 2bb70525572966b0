#pragma once
// Calendar date and date-time values as the dBASE D and @ columns hold them.

#include <compare>
#include <cstdint>
#include <string>

namespace db {

struct Date {
    int year = 0;   // 1..9999 when valid
    int month = 0;  // 1..12
    int day = 0;    // 1..days in month

    // True for a real proleptic Gregorian date with 1 <= year <= 9999.
    bool isValid() const;
    // Days since 0001-01-01 (that day is 0). Precondition: isValid().
    std::int64_t toDayNumber() const;
    // Inverse of toDayNumber().
    static Date fromDayNumber(std::int64_t days);
    // The Julian day number (0001-01-01 is 1721426, 2000-01-01 is 2451545), as dBASE
    // counts days in D keys and expressions. Precondition: isValid().
    std::int64_t toJulianDay() const { return toDayNumber() + kJulianDayOf0001; }
    // Inverse of toJulianDay().
    static Date fromJulianDay(std::int64_t julianDay) {
        return fromDayNumber(julianDay - kJulianDayOf0001);
    }
    static constexpr std::int64_t kJulianDayOf0001 = 1721426;  // proleptic Gregorian
    // "YYYY-MM-DD".
    std::string toIso() const;
    // Today's date in the system's local time zone.
    static Date today();

    auto operator<=>(const Date&) const = default;
};

struct DateTime {
    Date date;
    int hour = 0, minute = 0, second = 0, millisecond = 0;

    // True for a valid date (Date::isValid) at a time of day from 00:00:00.000 to
    // 23:59:59.999 (no leap second).
    bool isValid() const;
    // "YYYY-MM-DDTHH:MM:SS" (milliseconds are not shown).
    std::string toIso() const;

    auto operator<=>(const DateTime&) const = default;
};

}  // namespace db
