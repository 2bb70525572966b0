#pragma once
// The command line and standard streams of a support tool, set up so the tool behaves
// alike on Linux and Windows. On Windows:
//  - the arguments are read from the UTF-16 command line and handed on as UTF-8 (main's
//    own are in the ANSI code page, which cannot hold every file name);
//  - standard output and error are in binary mode, so a line ends in "\n" alone, as on
//    Linux;
//  - where standard output or error is a console, std::cout or std::cerr writes to it as
//    UTF-16 (WriteConsoleW), so Japanese text reads correctly whatever the console's code
//    page; redirected to a file or pipe they write the UTF-8 bytes unchanged.
// Elsewhere the arguments, streams and bytes are left exactly as they are.

#include <filesystem>
#include <functional>
#include <string_view>

class ToolConsole {
  public:
    using Body = std::function<int(int argc, char** argv)>;

    // Runs body with the tool's arguments as UTF-8 and the streams set up as above, and
    // returns its exit status; the streams are flushed and put back before it returns.
    // When the command line cannot be read (an argument that is not whole UTF-16), says
    // why on the error stream and returns 2 without running body. Call it before any
    // output, and after std::ios::sync_with_stdio(false), which replaces the streams'
    // buffers.
    static int run(int argc, char** argv, const Body& body);

    // The path named by UTF-8 text, such as an argument given to body: read as UTF-8 on
    // every system (a std::string turns into a path through the ANSI code page on
    // Windows).
    static std::filesystem::path path(std::string_view utf8);
};
