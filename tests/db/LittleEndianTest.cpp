// Little-endian integers: byte order, the high bit of every byte (a signed char must
// never leak into the value), and reads and writes away from the start of a buffer.

#include <gtest/gtest.h>

#include <string>

#include "LittleEndian.h"

using db::LittleEndian;

namespace {

struct Case {
    std::size_t width;
    std::uint64_t value;
    std::string bytes;  // least significant byte first
};

const Case kCases[] = {
    {2, 0, std::string(2, '\0')},
    {2, 0x0102, "\x02\x01"},
    {2, 0x80FF, "\xFF\x80"},
    {2, 0xFFFF, "\xFF\xFF"},
    {4, 0, std::string(4, '\0')},
    {4, 0x01020304, "\x04\x03\x02\x01"},
    {4, 0x7FFFFFFF, "\xFF\xFF\xFF\x7F"},
    {4, 0x80000000, std::string("\0\0\0\x80", 4)},
    {4, 0xFFFFFFFF, "\xFF\xFF\xFF\xFF"},
    {8, 0x0102030405060708, "\x08\x07\x06\x05\x04\x03\x02\x01"},
    {8, 0x8000000000000001, std::string("\x01\0\0\0\0\0\0\x80", 8)},
    {8, 0xFFFFFFFFFFFFFFFF, std::string(8, '\xFF')},
};

std::uint64_t readAt(const std::string& bytes, std::size_t at, std::size_t width) {
    switch (width) {
        case 2:
            return LittleEndian::read16(bytes, at);
        case 4:
            return LittleEndian::read32(bytes, at);
        default:
            return LittleEndian::read64(bytes, at);
    }
}

void writeAt(char* out, std::uint64_t value, std::size_t width) {
    switch (width) {
        case 2:
            return LittleEndian::write16(out, static_cast<std::uint16_t>(value));
        case 4:
            return LittleEndian::write32(out, static_cast<std::uint32_t>(value));
        default:
            return LittleEndian::write64(out, value);
    }
}

void appendTo(std::string& out, std::uint64_t value, std::size_t width) {
    switch (width) {
        case 2:
            return LittleEndian::append16(out, static_cast<std::uint16_t>(value));
        case 4:
            return LittleEndian::append32(out, static_cast<std::uint32_t>(value));
        default:
            return LittleEndian::append64(out, value);
    }
}

}  // namespace

TEST(LittleEndian, ReadsWritesAndAppendsLeastSignificantByteFirst) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " bytes, value " << std::hex << c.value);
        // Surrounded by other bytes, so a read or write that strays past its width shows.
        const std::string framed = "ab" + c.bytes + "yz";
        EXPECT_EQ(readAt(framed, 2, c.width), c.value);

        std::string written = "ab" + std::string(c.width, '?') + "yz";
        writeAt(written.data() + 2, c.value, c.width);
        EXPECT_EQ(written, framed);

        std::string appended = "ab";
        appendTo(appended, c.value, c.width);
        EXPECT_EQ(appended, "ab" + c.bytes);
    }
}
