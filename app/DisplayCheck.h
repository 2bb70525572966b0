#pragma once
// Whether the window can reach a screen, asked before Qt starts: without one, Qt would end the
// program with an abort and a message in English.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class DisplayCheck {
  public:
    // Looks up an environment variable: its value, or nothing when it is not set.
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    // Why the window cannot reach a screen, as the operator reads it (UTF-8), or nothing when
    // one may be there. On Linux and the other X11 or Wayland systems there is none when
    // neither QT_QPA_PLATFORM nor Qt's -platform option (in arguments, the command line
    // without the program's name) picks a platform and neither DISPLAY nor WAYLAND_DISPLAY
    // is set (an empty value counts as unset). On Windows and macOS: always nothing.
    static std::optional<std::string> Problem(const Lookup& lookup,
                                              const std::vector<std::string>& arguments);

    // The process's own environment, for Problem.
    static std::optional<std::string> ProcessEnvironment(const std::string& name);

    // Why Qt could not start its platform plugin, as the operator reads it (UTF-8):
    // displayRefused (Qt's X11 plugin said it could not connect) with DISPLAY set names the
    // display; otherwise the platform asked for (QT_QPA_PLATFORM, or Qt's -platform option in
    // arguments) is named, or, with none asked for, Qt's plugin in general.
    static std::string PlatformFailure(const Lookup& lookup,
                                       const std::vector<std::string>& arguments,
                                       bool displayRefused);

    // The message for a screen the window cannot reach, with its reason (UTF-8).
    static std::string CannotStart(const std::string& reason);
};
