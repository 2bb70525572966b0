#include "DisplayCheck.h"

#include <cstdlib>

std::optional<std::string> DisplayCheck::Problem(const Lookup& lookup,
                                                 const std::vector<std::string>& arguments) {
#if defined(_WIN32) || defined(__APPLE__)
    static_cast<void>(lookup);
    static_cast<void>(arguments);
    return std::nullopt;
#else
    for (const std::string& argument : arguments)
        if (argument == "-platform" || argument == "--platform") return std::nullopt;
    const auto set = [&lookup](const char* name) {
        const std::optional<std::string> value = lookup(name);
        return value && !value->empty();
    };
    if (set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY")) return std::nullopt;
    return CannotStart("DISPLAY も WAYLAND_DISPLAY も設定されていません");
#endif
}

std::string DisplayCheck::PlatformFailure(const Lookup& lookup,
                                          const std::vector<std::string>& arguments,
                                          bool displayRefused) {
    const std::optional<std::string> display = lookup("DISPLAY");
    if (displayRefused && display && !display->empty())
        return "DISPLAY「" + *display + "」の X サーバーに接続できません";
    std::optional<std::string> platform = lookup("QT_QPA_PLATFORM");
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-platform" || arguments[i] == "--platform")
            platform = arguments[i + 1];
    if (platform && !platform->empty())
        return "Qt の表示プラグイン「" + *platform + "」を使えません";
    return "Qt の表示プラグインを使えません";
}

std::optional<std::string> DisplayCheck::ProcessEnvironment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string DisplayCheck::CannotStart(const std::string& reason) {
    return "画面に接続できないため Vessaro を起動できません (" + reason + ")";
}
