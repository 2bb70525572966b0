#pragma once
// Windows command lines: a program receives one string and splits it into arguments by
// the rules of CommandLineToArgvW and the C runtime (quotes group, backslashes escape a
// quote only when they precede one).

#include <string>
#include <vector>

namespace testsupport {

class CommandLine {
  public:
    // arg as one quoted argument that those rules split back into exactly arg.
    static std::wstring quote(const std::wstring& arg);
    // program and args as one command line, each quoted.
    static std::wstring join(const std::vector<std::wstring>& args);
};

}  // namespace testsupport
