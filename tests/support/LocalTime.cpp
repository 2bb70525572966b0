/*
 * Converts a time with the platform's reentrant call; the two variants take their arguments in
 * opposite order and report failure differently.
 */
#include "LocalTime.h"

#include <stdexcept>

namespace testsupport {

std::tm localTime(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    const bool ok = localtime_s(&local, &when) == 0;
#else
    const bool ok = localtime_r(&when, &local) != nullptr;
#endif
    if (!ok) throw std::runtime_error("the local time cannot be computed");
    return local;
}

}  // namespace testsupport
