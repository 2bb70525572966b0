#pragma once
// The local calendar time, as the tests compute it independently of the engine's clock.

#include <ctime>

namespace testsupport {

// The broken-down local time of `when` (localtime_r, or localtime_s on Windows). Throws
// std::runtime_error when the time cannot be converted.
std::tm localTime(std::time_t when);

}  // namespace testsupport
