#pragma once
// Sets or removes an environment variable for the life of the object, and puts back what
// was there before (its value, or its absence).

#include <optional>
#include <string>

namespace testsupport {

class ScopedEnvVar {
  public:
    // value nullopt removes the variable. Throws std::runtime_error when the environment
    // cannot be changed.
    ScopedEnvVar(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvVar();
    ScopedEnvVar(const ScopedEnvVar&) = delete;
    ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

  private:
    void set(const std::optional<std::string>& value) const;

    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace testsupport
