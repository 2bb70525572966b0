#include <gtest/gtest.h>

#include <string>

#include "CommandLine.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>
#endif

namespace {

using testsupport::CommandLine;

// The forms the splitting rules give (backslashes double only before a quote).
TEST(CommandLine, QuotesSoThatTheRulesSplitBackTheArgument) {
    const struct {
        std::wstring arg, quoted;
    } cases[] = {
        {L"", L"\"\""},
        {L"plain", L"\"plain\""},
        {L"with space", L"\"with space\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"C:\\dir\\file", L"\"C:\\dir\\file\""},
        {L"a\\\"b", L"\"a\\\\\\\"b\""},
        {L"ends\\", L"\"ends\\\\\""},
        {L"ends\\\\", L"\"ends\\\\\\\\\""},
        {L"\u8868 \u8a18", L"\"\u8868 \u8a18\""},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandLine::quote(c.arg), c.quoted);
    EXPECT_EQ(CommandLine::join({L"p q", L"x"}), L"\"p q\" \"x\"");
}

#ifdef _WIN32
// The system's own splitter gives every argument back unchanged.
TEST(CommandLine, CommandLineToArgvWSplitsItBack) {
    const std::vector<std::wstring> args = {
        L"C:\\prog dir\\p.exe", L"",      L"a\"b", L"x\\", L"x\\\\\"",
        L"\\\\server\\share\\", L"\u8868"};
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(CommandLine::join(args).c_str(), &count);
    ASSERT_NE(argv, nullptr);
    ASSERT_EQ(static_cast<std::size_t>(count), args.size());
    for (std::size_t i = 0; i < args.size(); ++i) EXPECT_EQ(argv[i], args[i]) << i;
    LocalFree(argv);
}
#endif

}  // namespace
