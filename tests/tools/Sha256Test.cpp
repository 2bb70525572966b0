/*
 * Checks the digest two ways: whole inputs against fixed lowercase hex values, then the same input
 * fed in two pieces against the one-call result. The second test compares the class with itself,
 * so it relies on the first to show that the one-call result is right.
 */
#include <gtest/gtest.h>

#include <string>

#include "Sha256.h"

namespace {

// Known vectors from FIPS 180-4 examples and common test suites, around the 55/56/64
// byte padding boundaries.
TEST(Sha256Test, KnownVectors) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // With 55 bytes, the 0x80 mark and the 8-byte length just fill one 64-byte block (55 + 1 + 8);
    // 56 bytes spill into a second.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // 56 bytes
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string("\0\xFF", 2),
         "06eb7d6a69ee19e5fbdf749018d3d2abfa04bcbd1365db312eb86dc7169389b8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        EXPECT_EQ(Sha256::of(c.input), c.digest);
    }
}

TEST(Sha256Test, PiecewiseEqualsWhole) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7);
    // Cut 0 makes the first update empty, while 63, 64 and 65 leave a block one byte short,
    // exactly full and one byte over.
    for (std::size_t cut : {0u, 1u, 63u, 64u, 65u, 500u}) {
        Sha256 hash;
        hash.update(std::string_view(text).substr(0, cut));
        hash.update(std::string_view(text).substr(cut));
        EXPECT_EQ(hash.hexDigest(), Sha256::of(text)) << cut;
    }
}

}  // namespace
