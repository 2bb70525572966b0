// The arena's views must stay valid and unchanged while it grows block after block
// (records kept by a select, copied records kept for the delete), and after a move.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "ByteArena.h"

namespace {

// A recognisable string of n bytes for the i-th copy.
std::string pattern(std::size_t i, std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t k = 0; k < n; ++k) s[k] = static_cast<char>('A' + (i * 7 + k) % 26);
    return s;
}

TEST(ByteArena, ViewsStayValidAcrossBlocksAndMoves) {
    // Record-sized copies past several blocks (64 KiB up to 4 MiB, mapped from 1 MiB),
    // empty ones, and one larger than the largest block.
    struct Case {
        std::size_t count;
        std::size_t size;
    };
    for (const Case c : {Case{20000, 1298}, Case{3, 0}, Case{2, std::size_t{5} * 1024 * 1024}}) {
        SCOPED_TRACE(c.size);
        db::ByteArena arena;
        std::vector<db::BytesView> views;
        for (std::size_t i = 0; i < c.count; ++i) {
            const std::string bytes = pattern(i, c.size);
            views.push_back(arena.keep(bytes));
            ASSERT_EQ(views.back(), bytes);
        }
        db::ByteArena moved = std::move(arena);
        for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(views[i], pattern(i, c.size)) << i;
        char* room = moved.take(4);
        std::fill(room, room + 4, 'x');  // fresh room must not overlap a kept copy
        EXPECT_EQ(views.front(), pattern(0, c.size));
        moved.clear();
        EXPECT_EQ(moved.keep("again"), "again");
    }
}

}  // namespace
