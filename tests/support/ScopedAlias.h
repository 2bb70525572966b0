#pragma once
// Points a database alias at a folder for the life of the object (an AliasResolver
// override) and removes the override afterwards, also when an assertion ends the test
// early. One alias has one override at a time: scopes of the same alias do not nest.

#include <filesystem>
#include <string>

namespace testsupport {

class ScopedAlias {
  public:
    ScopedAlias(std::string alias, const std::filesystem::path& folder);
    ~ScopedAlias();
    ScopedAlias(const ScopedAlias&) = delete;
    ScopedAlias& operator=(const ScopedAlias&) = delete;

  private:
    std::string alias_;
};

}  // namespace testsupport
