#include "RunHost.h"

#include <filesystem>

#include "PathText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

#ifdef _WIN32

namespace {

// UTF-16 text from the system as UTF-8.
std::string utf8(const wchar_t* text) { return db::pathText(std::filesystem::path(text)); }

}  // namespace

std::string RunHost::ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? utf8(name) : std::string();
}

std::string RunHost::UserName() {
    wchar_t name[256 + 1];
    DWORD size = 256 + 1;
    return GetUserNameW(name, &size) ? utf8(name) : std::string();
}

#else

std::string RunHost::ComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string RunHost::UserName() {
    // The account's name; the login's variables only when it has none.
    if (const passwd* account = getpwuid(geteuid()); account && account->pw_name)
        return account->pw_name;
    for (const char* variable : {"USER", "LOGNAME"})
        if (const char* name = std::getenv(variable)) return name;
    return {};
}

#endif
