// key_count: what counting a tag's keys costs (MdxIndex::countKeys, the check a SELECT
// through the index makes that the tag holds one key per record), timed alone.
//
//   key_count MASTER.MDX [TAG [RUNS]]   TAG defaults to MS_BOOKID, RUNS to 21
//
// Prints the keys counted, the first run's time in milliseconds (what a batch, a fresh
// process, pays: the leaves come from the system's cache into a cold processor cache),
// then the fastest, median and slowest of all runs (later runs find much of the 20 MB of
// a million-key tag still in the processor's cache). The file should be in the system's
// cache (read it once before, as makeregister leaves it).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DbError.h"
#include "MdxIndex.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: key_count MASTER.MDX [TAG [RUNS]]\n");
        return 2;
    }
    const std::string tagName = argc > 2 ? argv[2] : "MS_BOOKID";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 21;
    try {
        db::MdxIndex index = db::MdxIndex::open(argv[1]);
        const auto tag = std::find_if(index.tags().begin(), index.tags().end(),
                                      [&](const db::MdxTag& t) { return t.name == tagName; });
        if (tag == index.tags().end()) {
            std::fprintf(stderr, "key_count: no tag %s\n", tagName.c_str());
            return 1;
        }
        std::vector<double> ms;
        std::uint64_t keys = 0;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            keys = index.countKeys(*tag);
            ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        const double first = ms.front();
        std::sort(ms.begin(), ms.end());
        std::printf(
            "%s: %llu keys; first run %.2f ms; %d runs: min %.2f ms, median %.2f ms, max %.2f ms\n",
            tagName.c_str(), static_cast<unsigned long long>(keys), first, runs, ms.front(),
            ms[ms.size() / 2], ms.back());
    } catch (const db::DbError& e) {
        std::fprintf(stderr, "key_count: %s\n", e.what());
        return 1;
    }
    return 0;
}
