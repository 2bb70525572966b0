#pragma once
// The independent readers some tests compare the engine's files with (python3-dbfread,
// Perl's XBase, small python3 scripts) are programs of the Linux build machine: the
// Windows test program, run under wine or on Windows, cannot start them. A test that
// checks with one begins with SKIP_WITHOUT_ORACLE("name"), which skips it on Windows,
// naming the reader, and does nothing elsewhere.

#include <gtest/gtest.h>

#ifdef _WIN32
#define SKIP_WITHOUT_ORACLE(reader)                                                     \
    GTEST_SKIP() << "checks with " << (reader) << ", a Linux program the Windows test " \
                 << "program cannot run"
#else
#define SKIP_WITHOUT_ORACLE(reader) static_cast<void>(0)
#endif
