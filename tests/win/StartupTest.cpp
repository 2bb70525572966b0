// Start-up of the Win32 program: the window, the loop until it closes, the error box for a
// failed start, and 0 on every path.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FakeServices.h"
#include "Startup.h"
#include "ufrmVessaroTool.h"

namespace {

TEST(StartupTest, LoopRunsUntilTheWindowIsClosed) {
    wintest::FakeServices fake;
    std::vector<std::string> startErrors;
    HWND handle = nullptr;
    const int result = win::Startup::Run(
        [&] {
            auto form = std::make_unique<TForm1>(GetModuleHandleW(nullptr),
                                                 [&](TForm1&) { return fake.Services(); });
            handle = form->Handle();
            // The operator closes the window once the loop runs.
            PostMessageW(handle, WM_CLOSE, 0, 0);
            return form;
        },
        [&](const std::string& message) { startErrors.push_back(message); });
    EXPECT_EQ(result, 0);
    EXPECT_NE(handle, nullptr);
    EXPECT_FALSE(IsWindow(handle));
    EXPECT_TRUE(startErrors.empty());
    EXPECT_TRUE(fake.errors.empty());
}

TEST(StartupTest, FailedStartShowsTheErrorAndReturnsZero) {
    std::vector<std::string> startErrors;
    const auto record = [&](const std::string& message) { startErrors.push_back(message); };

    EXPECT_EQ(win::Startup::Run(
                  []() -> std::unique_ptr<TForm1> {
                      throw std::runtime_error("ウィンドウを作成できません");
                  },
                  record),
              0);
    EXPECT_EQ(win::Startup::Run([]() -> std::unique_ptr<TForm1> { throw 42; }, record), 0);
    EXPECT_EQ(startErrors, (std::vector<std::string>{"ウィンドウを作成できません", ""}));
}

}  // namespace
