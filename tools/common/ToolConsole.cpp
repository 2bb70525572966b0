#include "ToolConsole.h"

#include <string>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ConsoleStreamBuf.h"
#endif

namespace {

#ifdef _WIN32

// text as UTF-8; throws std::runtime_error when it is not whole UTF-16 (a lone
// surrogate), which UTF-8 cannot hold.
std::string utf8Of(const wchar_t* text) {
    const int n =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) throw std::runtime_error("Unicode として読めない文字があります");
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating NUL
    return out;
}

// The command line's arguments as UTF-8, the program's name first.
std::vector<std::string> utf8Arguments() {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) throw std::runtime_error("コマンドラインを読めません");
    std::vector<std::string> out;
    try {
        for (int i = 0; i < count; ++i) {
            try {
                out.push_back(utf8Of(wide[i]));
            } catch (const std::runtime_error& e) {
                throw std::runtime_error("引数 " + std::to_string(i) +
                                         " を読めません: " + e.what());
            }
        }
    } catch (...) {
        LocalFree(wide);
        throw;
    }
    LocalFree(wide);
    return out;
}

// A buffer writing to the console behind handle, when that is a console.
std::unique_ptr<ConsoleStreamBuf> consoleBuffer(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode))
        return nullptr;
    return std::make_unique<ConsoleStreamBuf>([handle](std::u16string_view text) {
        static_assert(sizeof(wchar_t) == sizeof(char16_t));
        // In pieces the console takes at once, never splitting a surrogate pair.
        constexpr std::size_t kPiece = 8192;
        while (!text.empty()) {
            std::size_t n = std::min(text.size(), kPiece);
            if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
            DWORD written = 0;
            if (!WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text.data()),
                               static_cast<DWORD>(n), &written, nullptr) ||
                written == 0)
                return false;
            text.remove_prefix(written);
        }
        return true;
    });
}

// Routes stream through buffer (when there is one) while it lives.
class Redirect {
  public:
    Redirect(std::ostream& stream, std::unique_ptr<ConsoleStreamBuf> buffer)
        : stream_(stream), buffer_(std::move(buffer)) {
        if (buffer_) old_ = stream_.rdbuf(buffer_.get());
    }
    ~Redirect() {
        if (!buffer_) return;
        stream_.flush();
        stream_.rdbuf(old_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

  private:
    std::ostream& stream_;
    std::unique_ptr<ConsoleStreamBuf> buffer_;
    std::streambuf* old_ = nullptr;
};

#endif

}  // namespace

int ToolConsole::run(int argc, char** argv, const Body& body) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const Redirect out(std::cout, consoleBuffer(STD_OUTPUT_HANDLE));
    const Redirect err(std::cerr, consoleBuffer(STD_ERROR_HANDLE));
    std::vector<std::string> arguments;
    try {
        arguments = utf8Arguments();
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 2;
    }
    std::vector<char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return body(static_cast<int>(arguments.size()), pointers.data());
#else
    return body(argc, argv);
#endif
}

std::filesystem::path ToolConsole::path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
