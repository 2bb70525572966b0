// The calendar rules of Date and DateTime at their edges, checked both on the types and
// through the field codec, which reads and writes D and @ columns with them: a date the
// rules refuse is never written, and a stored one they refuse is never read. And the one
// reading of a D field's bytes, shared by the table and the expressions of index tags.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Date.h"
#include "DbError.h"
#include "ExpectError.h"
#include "FieldCodec.h"
#include "KeyExpression.h"
#include "TableInfo.h"

using db::Date;
using db::DateTime;
using testsupport::expectThrowsWith;

namespace {

const std::filesystem::path kTable = "T.DBF";
const db::FieldCodec kCodec(kTable, 0x8C);
const db::FieldDef kDateField{"DAY", 'D', 8, 0, 1};
const db::FieldDef kStampField{"TS", '@', 8, 0, 1};

std::string yyyymmdd(const Date& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d%02d", d.year, d.month, d.day);
    return text;
}

// An @ column's bytes for ms milliseconds: the double's bits, most significant first.
std::string stampBytes(double ms) {
    std::uint64_t u = 0;
    std::memcpy(&u, &ms, sizeof u);
    std::string out(8, '\0');
    for (std::size_t i = 8; i-- > 0; u >>= 8) out[i] = static_cast<char>(u & 0xFF);
    return out;
}

constexpr double kMsPerDay = 86400000.0;

}  // namespace

TEST(DateRules, DatesAtTheEdgesOfMonthsYearsAndTheRange) {
    struct Case {
        Date date;
        bool valid;
    };
    const Case cases[] = {
        {{1, 1, 1}, true},      {{9999, 12, 31}, true}, {{0, 12, 31}, false},
        {{10000, 1, 1}, false}, {{2024, 0, 10}, false}, {{2024, 13, 1}, false},
        {{2024, 1, 0}, false},  {{2024, 1, 31}, true},  {{2024, 1, 32}, false},
        {{2024, 4, 30}, true},  {{2024, 4, 31}, false}, {{2024, 2, 29}, true},
        {{2023, 2, 29}, false}, {{2000, 2, 29}, true},  {{1900, 2, 29}, false},
        {{2100, 2, 28}, true},  {{2023, 2, 30}, false}, {{2024, 12, 31}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(yyyymmdd(c.date));
        EXPECT_EQ(c.date.isValid(), c.valid);
        const std::string text = yyyymmdd(c.date);
        if (c.valid) {
            EXPECT_EQ(kCodec.encode(kDateField, c.date), text);
            EXPECT_EQ(kCodec.decode(kDateField, text), db::Value(c.date));
        } else {
            expectThrowsWith([&] { kCodec.encode(kDateField, c.date); }, "DAY: 日付が範囲外です");
            if (text.size() == 8)  // a year past 9999 cannot be stored at all
                expectThrowsWith([&] { kCodec.decode(kDateField, text); },
                                 "DAY: 日付として正しくない値です");
        }
    }
}

TEST(DateRules, DateTimesAtTheEdgesOfTheDay) {
    struct Case {
        DateTime stamp;
        bool valid;
    };
    const Case cases[] = {
        {{{1, 1, 1}, 0, 0, 0, 0}, true},         {{{9999, 12, 31}, 23, 59, 59, 999}, true},
        {{{2024, 2, 29}, 12, 30, 0, 500}, true}, {{{2023, 2, 29}, 0, 0, 0, 0}, false},
        {{{2024, 1, 1}, 24, 0, 0, 0}, false},    {{{2024, 1, 1}, 0, 60, 0, 0}, false},
        {{{2024, 1, 1}, 0, 0, 60, 0}, false},  // no leap second
        {{{2024, 1, 1}, 0, 0, 0, 1000}, false},  {{{2024, 1, 1}, -1, 0, 0, 0}, false},
        {{{2024, 1, 1}, 0, -1, 0, 0}, false},    {{{2024, 1, 1}, 0, 0, -1, 0}, false},
        {{{2024, 1, 1}, 0, 0, 0, -1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp.toIso() + "." + std::to_string(c.stamp.millisecond));
        EXPECT_EQ(c.stamp.isValid(), c.valid);
        if (c.valid) {
            const db::Bytes bytes = kCodec.encode(kStampField, c.stamp);
            EXPECT_EQ(kCodec.decode(kStampField, bytes), db::Value(c.stamp));
        } else {
            expectThrowsWith([&] { kCodec.encode(kStampField, c.stamp); }, "TS: 日時が範囲外です");
        }
    }
}

TEST(DateRules, StoredTimestampsOutsideTheCalendarAreRefused) {
    // An @ value counts milliseconds from one day before 0001-01-01.
    const double first = kMsPerDay;
    const double end = (static_cast<double>(Date{9999, 12, 31}.toDayNumber()) + 2) * kMsPerDay;
    EXPECT_EQ(kCodec.decode(kStampField, stampBytes(first)),
              db::Value(DateTime{{1, 1, 1}, 0, 0, 0, 0}));
    EXPECT_EQ(kCodec.decode(kStampField, stampBytes(end - 1)),
              db::Value(DateTime{{9999, 12, 31}, 23, 59, 59, 999}));
    for (const double ms : {first - 1, end, -kMsPerDay}) {
        SCOPED_TRACE(ms);
        expectThrowsWith([&] { kCodec.decode(kStampField, stampBytes(ms)); },
                         "TS: 日時として読めない値です");
    }
}

TEST(DateRules, TodayIsTheLocalDateOfTheSystemClock) {
    // UTC's day number now (0001-01-01 is day 0).
    const auto utcDay = [] {
        const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
        return Date{1970, 1, 1}.toDayNumber() + days.time_since_epoch().count();
    };
    const std::int64_t before = utcDay();
    const Date today = Date::today();
    const std::int64_t after = utcDay();
    ASSERT_TRUE(today.isValid()) << today.toIso();
    // The local date lies within a day of UTC's in every time zone (the day asked on each
    // side, in case UTC's midnight passes between).
    const std::int64_t local = today.toDayNumber();
    EXPECT_TRUE(std::abs(local - before) <= 1 || std::abs(local - after) <= 1) << today.toIso();
}

// A D field's bytes read the same way by the table and by a tag's key and FOR
// expressions: blank (blanks or NULs) and 00000000 are a blank date, so a DTOS() key is 8
// blanks for both and EMPTY() is true; a valid date is that day; anything else is refused
// by both.
TEST(DateRules, AFieldReadAndAnExpressionReadADateAlike) {
    db::TableInfo table;
    table.codepage = "cp932";
    table.languageDriver = 0x13;
    table.recordLength = 9;
    table.fields = {kDateField};
    const db::KeyExpression day = db::KeyExpression::compile("DAY", table);
    const db::KeyExpression key = db::KeyExpression::compile("DTOS(DAY)", table);
    const db::KeyExpression blankFor = db::KeyExpression::compile("DTOS(DAY) = ' '", table);
    const db::KeyExpression empty = db::KeyExpression::compile("EMPTY(DAY)", table);
    struct Case {
        std::string bytes;
        const char* read;     // the date read, "" for blank, or the codec's refusal
        const char* keyText;  // DTOS(DAY), or nullptr when the expressions refuse
        std::int64_t julianDay;
    };
    const Case cases[] = {
        {"        ", "", "        ", 0},
        {"00000000", "", "        ", 0},
        {std::string(8, '\0'), "", "        ", 0},
        {"20240131", "2024-01-31", "20240131", 2460341},
        {"00010101", "0001-01-01", "00010101", 1721426},
        {"20230230", "DAY: 日付として正しくない値です (20230230)", nullptr, 0},
        {"00000001", "DAY: 日付として正しくない値です (00000001)", nullptr, 0},
        {"0000    ", "DAY: 日付として読めない値です", nullptr, 0},
        {"2024-1-1", "DAY: 日付として読めない値です", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string record = " " + c.bytes;
        if (c.keyText == nullptr) {
            expectThrowsWith([&] { kCodec.decode(kDateField, c.bytes); }, c.read);
            for (const auto* e : {&day, &key, &blankFor, &empty})
                expectThrowsWith([&] { e->evaluate(record, 1); },
                                 "フィールド DAY の値 \"" + c.bytes + "\" は日付ではありません");
            continue;
        }
        const db::Value read = kCodec.decode(kDateField, c.bytes);
        const auto* date = std::get_if<Date>(&read);
        EXPECT_EQ(date != nullptr ? date->toIso() : (db::isNull(read) ? "" : "?"), c.read);
        const db::ExprValue value = day.evaluate(record, 1);
        EXPECT_EQ(value.day.has_value(), date != nullptr);
        EXPECT_EQ(value.day.value_or(0), c.julianDay);
        EXPECT_EQ(key.evaluate(record, 1).text, c.keyText);
        EXPECT_EQ(blankFor.evaluate(record, 1).logical, date == nullptr);
        EXPECT_EQ(empty.evaluate(record, 1).logical, date == nullptr);
    }
}
