#include "ToolRun.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "DbfBuilder.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace {

#ifdef _WIN32
std::string quote(const std::string& arg) { return "\"" + arg + "\""; }

// Starts command (UTF-8) with its standard output read as bytes: the command line goes
// as UTF-16, which the narrow popen would take in the ANSI code page, and the pipe is
// binary, so a CR the program writes is kept.
FILE* openPipe(const std::string& command) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, command.data(),
                                      static_cast<int>(command.size()), nullptr, 0);
    if (n <= 0) throw std::runtime_error("command is not UTF-8: " + command);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, command.data(),
                        static_cast<int>(command.size()), wide.data(), n);
    return _wpopen(wide.c_str(), L"rb");
}
#define pclose _pclose
#else
FILE* openPipe(const std::string& command) { return popen(command.c_str(), "r"); }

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
#endif

}  // namespace

ToolRun ToolRun::run(const std::string& program, const std::vector<std::string>& args) {
    testsupport::TempDir dir;
    const std::string errFile = (dir / "stderr.txt").string();
    std::string command = quote(program);
    for (const std::string& arg : args) command += " " + quote(arg);
    command += " 2>" + quote(errFile);

    FILE* pipe = openPipe(command);
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    ToolRun result;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    int status = pclose(pipe);
#ifdef _WIN32
    result.exitStatus = status;
#else
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    result.err = testsupport::readFileBytes(errFile);
    return result;
}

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
