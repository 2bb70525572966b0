/*
 * Sets the override on construction and clears it with nullopt on destruction, without saving an
 * override that was there before.
 */
#include "ScopedAlias.h"

#include <optional>

#include "AliasResolver.h"

namespace testsupport {

ScopedAlias::ScopedAlias(std::string alias, const std::filesystem::path& folder)
    : alias_(std::move(alias)) {
    db::AliasResolver::setOverride(alias_, folder);
}

ScopedAlias::~ScopedAlias() { db::AliasResolver::setOverride(alias_, std::nullopt); }

}  // namespace testsupport
