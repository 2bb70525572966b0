#pragma once
// A second process of the test program, for tests of what two processes do to one table
// at once. The child is this test program started again, running only the current test,
// with its role and argument in its environment: the test, reaching its
// ChildProcess::argumentFor(role) check (the first thing it does), plays the child's part
// and ends the process with ChildProcess::exit. Portable where fork() is not.

#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

class ChildProcess {
  public:
    // Starts the child `role` of the running test with `argument` (UTF-8). Returns at once.
    // Throws std::runtime_error when the process cannot be started or no test is running.
    ChildProcess(const std::string& role, const std::string& argument);
    // Waits for a child that has not been waited for.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the child to end and gives its exit status (on POSIX, 128 + the signal's
    // number for a child ended by a signal). Throws std::runtime_error when waiting fails.
    int wait();

    // In the child of `role`: its argument. nullopt in every other process.
    static std::optional<std::string> argumentFor(std::string_view role);

    // Ends the child at once with status, without running the rest of the test.
    [[noreturn]] static void exit(int status);

  private:
    void* handle_ = nullptr;  // the process handle (Windows)
    long long pid_ = -1;      // the process id (POSIX)
    std::optional<int> status_;
};

}  // namespace testsupport
