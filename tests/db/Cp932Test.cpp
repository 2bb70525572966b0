// The cp932 byte classes at the edges of their ranges: a byte taken for a lead byte
// wrongly swallows the next character (a table name's separator, a list entry's last
// byte); one missed leaves a trail byte such as 0x5C to be read as a backslash.

#include <gtest/gtest.h>

#include "Cp932.h"

using db::Cp932;

TEST(Cp932, LeadBytesAre81To9FAndE0ToFC) {
    struct Case {
        unsigned char byte;
        bool lead;
    };
    // 0xA1-0xDF: single-byte half-width katakana.
    const Case cases[] = {
        {0x00, false}, {0x40, false}, {0x5C, false}, {0x7F, false}, {0x80, false}, {0x81, true},
        {0x9F, true},  {0xA0, false}, {0xA1, false}, {0xB1, false}, {0xDF, false}, {0xE0, true},
        {0xFB, true},  {0xFC, true},  {0xFD, false}, {0xFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp932::isLeadByte(c.byte), c.lead) << std::hex << int{c.byte};
}

TEST(Cp932, TrailBytesAre40To7EAnd80ToFC) {
    struct Case {
        unsigned char byte;
        bool trail;
    };
    const Case cases[] = {
        {0x00, false}, {0x3F, false}, {0x40, true}, {0x5C, true},  {0x7E, true},  {0x7F, false},
        {0x80, true},  {0xA0, true},  {0xFC, true}, {0xFD, false}, {0xFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp932::isTrailByte(c.byte), c.trail) << std::hex << int{c.byte};
}
