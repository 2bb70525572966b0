/*
 * Runs a program to its end and collects its exit status and both output streams. Standard output
 * comes through a pipe that is read until it closes, while standard error goes to a file in a
 * temporary folder, so the child cannot stall on a second pipe that nobody is reading. The file is
 * read back only after runProgram returns, when the child has finished writing. Windows starts the
 * program directly and other systems go through the shell, so each branch has its own way of
 * keeping an argument whole.
 */
#include "ToolRun.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "DbfBuilder.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "CommandLine.h"
#else
#include <sys/wait.h>
#endif

namespace {

#ifdef _WIN32

// Going through u8string makes the path read the bytes as UTF-8; a plain std::string would be read
// in the system's ANSI code page.
std::wstring wide(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// Closes a handle when it goes out of scope.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        // Both values mean "no handle": CreateFileW fails with INVALID_HANDLE_VALUE, while other
        // calls use null.
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
};

// Starts program (CreateProcessW, no shell in between) with standard output to a pipe
// and standard error to errFile; gives its output and exit status.
int runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& errFile, std::string& out) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle readEnd, writeEnd, err;
    // The attributes make both pipe ends inheritable; the read end is then withdrawn, so the child
    // receives only the end it writes to.
    if (!CreatePipe(&readEnd.h, &writeEnd.h, &inherit, 0) ||
        !SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0)) {
        throw std::runtime_error("cannot make a pipe for " + program);
    }
    err.h = CreateFileW(errFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (err.h == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create " + errFile.string());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd.h;
    startup.hStdError = err.h;
    std::vector<std::wstring> line{wide(program)};
    for (const std::string& arg : args) line.push_back(wide(arg));
    std::wstring commandLine = testsupport::CommandLine::join(line);
    PROCESS_INFORMATION info{};
    // The command line is passed as a writable buffer because CreateProcessW may modify it. The
    // TRUE lets the child inherit the handles named in startup.
    if (!CreateProcessW(line[0].c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
        throw std::runtime_error("cannot run " + program + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    Handle process{info.hProcess}, thread{info.hThread};
    CloseHandle(writeEnd.h);  // only the child writes now: the pipe ends when it does
    writeEnd.h = INVALID_HANDLE_VALUE;
    CloseHandle(err.h);
    err.h = INVALID_HANDLE_VALUE;
    char buffer[65536];
    // The pipe is emptied before the wait: a child with more output than the pipe holds would
    // otherwise block while this side waited for it forever.
    DWORD n = 0;
    while (ReadFile(readEnd.h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    DWORD code = 0;
    if (WaitForSingleObject(process.h, INFINITE) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.h, &code)) {
        throw std::runtime_error("cannot wait for " + program);
    }
    return static_cast<int>(code);
}

#else

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'. An empty argument becomes
// '' and is still passed.
std::string quote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Runs program through the shell with standard error to errFile; gives its output and
// exit status (128 + the signal's number when a signal ended it).
int runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::filesystem::path& errFile, std::string& out) {
    std::string command = quote(program);
    for (const std::string& arg : args) command += " " + quote(arg);
    command += " 2>" + quote(errFile.string());

    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose gives a wait status, not an exit code. If signal 9 ends the process it waited for,
    // this gives 128 + 9 = 137, the value a shell reports for a command killed that way.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

#endif

}  // namespace

ToolRun ToolRun::run(const std::string& program, const std::vector<std::string>& args) {
    testsupport::TempDir dir;
    const std::filesystem::path errFile = dir / "stderr.txt";
    ToolRun result;
    result.exitStatus = runProgram(program, args, errFile, result.out);
    result.err = testsupport::readFileBytes(errFile);
    return result;
}

// A last line without a line end still counts, and a final line end adds no empty line: "a\nb" and
// "a\nb\n" both give two lines. Empty lines in between are kept, and empty output gives none.
std::vector<std::string> ToolRun::lines() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < this->out.size()) {
        std::size_t end = this->out.find('\n', start);
        if (end == std::string::npos) end = this->out.size();
        out.push_back(this->out.substr(start, end - start));
        start = end + 1;
    }
    return out;
}
