#pragma once
// A production index (.MDX) as Perl's XBase::Index reads it: the independent reader the
// index tests compare the engine's files with. Linux only (see OracleSkip.h).

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

// Every tag as XBase::Index walks it, in the order it lists the tags: "TAG name", then
// one "record<TAB>key in hex" line per entry. Throws std::runtime_error when perl fails
// (the file refused) and on Windows, where perl cannot be run.
std::string perlMdxListing(const std::filesystem::path& mdx);

// A listing as perlMdxListing() gives it, cut into each tag's lines ("record<TAB>key in hex"
// each with its line break) by tag name.
std::map<std::string, std::string> listingByTag(const std::string& listing);
// perlMdxListing(mdx) cut by tag (listingByTag).
std::map<std::string, std::string> perlMdxByTag(const std::filesystem::path& mdx);

// Bytes as lower-case hex, as the listing shows keys.
std::string hexBytes(const std::string& bytes);

}  // namespace testsupport
