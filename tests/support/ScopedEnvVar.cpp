#include "ScopedEnvVar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

ScopedEnvVar::ScopedEnvVar(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    set(value);
}

ScopedEnvVar::~ScopedEnvVar() {
    try {
        set(previous_);
    } catch (const std::runtime_error& e) {
        ADD_FAILURE() << e.what();  // a destructor cannot throw: the test fails instead
    }
}

void ScopedEnvVar::set(const std::optional<std::string>& value) const {
#ifdef _WIN32
    // An empty value removes the variable (the C runtime has no empty variables).
    const bool ok = _putenv_s(name_.c_str(), value ? value->c_str() : "") == 0;
#else
    const bool ok =
        value ? setenv(name_.c_str(), value->c_str(), 1) == 0 : unsetenv(name_.c_str()) == 0;
#endif
    if (!ok) throw std::runtime_error("cannot set the environment variable " + name_);
}

}  // namespace testsupport
