#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "CommandLine.h"
#else
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace testsupport {
namespace {

constexpr const char* kRoleVariable = "VESSARO_TEST_CHILD_ROLE";
constexpr const char* kArgumentVariable = "VESSARO_TEST_CHILD_ARGUMENT";

// The gtest filter that runs only the current test. A child never starts children: a
// test that forgot its argumentFor check would otherwise start itself without end.
std::string currentTestFilter() {
    if (std::getenv(kRoleVariable) != nullptr) {
        throw std::runtime_error("ChildProcess: a child process cannot start children");
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) throw std::runtime_error("ChildProcess: no test is running");
    return std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
}

#ifdef _WIN32

std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string utf8(const std::wstring& text) {
    const std::u8string u8 = std::filesystem::path(text).u8string();
    return std::string(u8.begin(), u8.end());
}

std::optional<std::string> variable(const char* name) {
    const wchar_t* value = _wgetenv(wide(name).c_str());
    if (value == nullptr) return std::nullopt;
    return utf8(value);
}

// This process's environment block with the child's two variables added.
std::vector<wchar_t> childEnvironment(const std::string& role, const std::string& argument) {
    std::vector<wchar_t> block;
    wchar_t* strings = GetEnvironmentStringsW();
    if (strings == nullptr) throw std::runtime_error("ChildProcess: no environment block");
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        block.insert(block.end(), entry, entry + wcslen(entry) + 1);
    }
    FreeEnvironmentStringsW(strings);
    for (const std::wstring& entry : {wide(kRoleVariable) + L"=" + wide(role),
                                      wide(kArgumentVariable) + L"=" + wide(argument)}) {
        block.insert(block.end(), entry.begin(), entry.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

#else

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

#endif

}  // namespace

#ifdef _WIN32

ChildProcess::ChildProcess(const std::string& role, const std::string& argument) {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (n == 0) throw std::runtime_error("ChildProcess: the program's path is unknown");
        if (n < program.size()) {
            program.resize(n);
            break;
        }
        program.resize(program.size() * 2);
    }
    std::wstring commandLine = CommandLine::join({program, wide(currentTestFilter())});
    std::vector<wchar_t> environment = childEnvironment(role, argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &info)) {
        throw std::runtime_error("ChildProcess: cannot start the child " + role + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    CloseHandle(info.hThread);
    handle_ = info.hProcess;
}

ChildProcess::~ChildProcess() {
    if (!status_) WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
}

int ChildProcess::wait() {
    if (status_) return *status_;
    DWORD code = 0;
    if (WaitForSingleObject(handle_, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(handle_, &code)) {
        throw std::runtime_error("ChildProcess: cannot wait for the child");
    }
    status_ = static_cast<int>(code);
    return *status_;
}

#else

ChildProcess::ChildProcess(const std::string& role, const std::string& argument) {
    const std::string filter = currentTestFilter();
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(kRoleVariable) + "=" + role);
    environment.push_back(std::string(kArgumentVariable) + "=" + argument);
    std::vector<char*> envp;
    envp.reserve(environment.size() + 1);
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::vector<char*> argv{program.data(), const_cast<char*>(filter.c_str()), nullptr};
    pid_t pid = -1;
    const int error =
        posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (error != 0) {
        throw std::runtime_error("ChildProcess: cannot start the child " + role + " (errno " +
                                 std::to_string(error) + ")");
    }
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    if (!status_) {
        int status = 0;
        waitpid(static_cast<pid_t>(pid_), &status, 0);
    }
}

int ChildProcess::wait() {
    if (status_) return *status_;
    int status = 0;
    if (waitpid(static_cast<pid_t>(pid_), &status, 0) != static_cast<pid_t>(pid_)) {
        throw std::runtime_error("ChildProcess: cannot wait for the child");
    }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *status_;
}

#endif

std::optional<std::string> ChildProcess::argumentFor(std::string_view role) {
    const std::optional<std::string> childRole = variable(kRoleVariable);
    if (!childRole || *childRole != role) return std::nullopt;
    return variable(kArgumentVariable).value_or("");
}

void ChildProcess::exit(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace testsupport
