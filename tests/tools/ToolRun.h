#pragma once
// Runs a command-line program for a test and collects what it printed.

#include <string>
#include <vector>

struct ToolRun {
    int exitStatus = -1;
    std::string out;  // standard output
    std::string err;  // standard error

    // Runs program with args (each passed as one argument). Throws std::runtime_error
    // when the program cannot be started.
    static ToolRun run(const std::string& program, const std::vector<std::string>& args);

    // Standard output split into lines (without the line ends).
    std::vector<std::string> lines() const;
};
