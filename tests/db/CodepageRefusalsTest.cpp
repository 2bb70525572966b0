// The table of what iconv refuses, which the Windows decoder follows, checked against
// iconv itself byte by byte.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "CodepageRefusals.h"
#include "LanguageDriver.h"

#ifndef _WIN32
#include <iconv.h>
#endif

namespace {

using db::CodepageRefusals;

// Every code page a language driver ID names, as a number (932 for "cp932").
std::set<unsigned> driverCodepages() {
    std::set<unsigned> numbers;
    for (unsigned id = 0; id < 256; ++id) {
        const std::string cp = db::LanguageDriver::codepageOfId(static_cast<std::uint8_t>(id));
        if (!cp.empty()) numbers.insert(static_cast<unsigned>(std::stoul(cp.substr(2))));
    }
    return numbers;
}

#ifndef _WIN32

// iconv's decoding of bytes as UTF-32 (one element per character); nullopt when it
// refuses them or they end inside a character.
std::optional<std::u32string> iconvDecode(unsigned codepage, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-32LE", ("CP" + std::to_string(codepage)).c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is iconv_open's failure value
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char buffer[64];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    bool ok = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok || inLeft != 0) return std::nullopt;
    std::u32string text;
    for (const char* p = buffer; p + 4 <= out; p += 4) {
        char32_t c = 0;
        for (int k = 3; k >= 0; --k) c = c << 8 | static_cast<unsigned char>(p[k]);
        text += c;
    }
    return text;
}

#endif

TEST(CodepageRefusals, KnowsEveryCodepageOfALanguageDriver) {
    for (unsigned cp : driverCodepages()) EXPECT_TRUE(CodepageRefusals::knows(cp)) << cp;
}

// For every byte: refused exactly when iconv decodes neither the byte alone nor any two
// bytes it starts; and no character iconv gives for one or two bytes is taken as refused.
TEST(CodepageRefusals, AgreesWithIconvOnEveryOneAndTwoByteSequence) {
#ifdef _WIN32
    GTEST_SKIP() << "iconv, the decoder this table describes, is Linux's";
#else
    for (unsigned cp : driverCodepages()) {
        SCOPED_TRACE("cp" + std::to_string(cp));
        ASSERT_TRUE(iconvDecode(cp, "A").has_value()) << "iconv has no CP" << cp;
        for (unsigned first = 0; first < 256; ++first) {
            const char b = static_cast<char>(first);
            bool decodes = false;
            auto check = [&](const std::string& bytes) {
                const auto text = iconvDecode(cp, bytes);
                if (!text) return;
                decodes = true;
                for (char32_t c : *text) {
                    EXPECT_FALSE(CodepageRefusals::refusesCharacter(cp, c))
                        << "U+" << std::hex << static_cast<unsigned>(c) << " from byte " << first;
                }
            };
            check(std::string(1, b));
            if (!decodes) {
                for (unsigned second = 0; second < 256; ++second) {
                    check(std::string{b, static_cast<char>(second)});
                }
            }
            EXPECT_EQ(CodepageRefusals::refusesByte(cp, static_cast<unsigned char>(first)),
                      !decodes)
                << "byte " << std::hex << first;
        }
    }
#endif
}

}  // namespace
