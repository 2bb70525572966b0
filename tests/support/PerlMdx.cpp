/*
 * Runs a Perl script over an index, captures its printed listing and cuts that text into one map
 * entry per tag. hexBytes gives a test's own key bytes the same spelling, so they can be compared
 * with the listing.
 */
#include "PerlMdx.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace testsupport {

std::string hexBytes(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char would index before the digits; 0x4A gives "4a".
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

std::string perlMdxListing(const std::filesystem::path& mdx) {
#ifdef _WIN32
    throw std::runtime_error("perl cannot be run by the Windows test program (reading " +
                             mdx.string() + ")");
#else
    const char* script = R"PL(
use strict; use XBase::Index;
my ($file) = @ARGV;
my $idx = XBase::Index->new($file) or die XBase::Index->errstr;
my @tags = $idx->tags; @tags = @{$tags[0]} if @tags == 1 && ref $tags[0];
for my $name (@tags) {
  my $tag = XBase::Index->new($file, 'tag' => $name) or die XBase::Index->errstr;
  $tag->prepare_select;
  print "TAG $name\n";
  while (my ($key, $rec) = $tag->fetch) { print "$rec\t", unpack("H*", $key), "\n"; }
}
)PL";
    // Passed through the environment so that the shell does not interpret the script's own quotes
    // and $ signs.
    setenv("VESSARO_PL", script, 1);
    const std::string cmd = "/usr/bin/perl -e \"$VESSARO_PL\" '" + mdx.string() + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run perl");
    std::string out;
    std::array<char, 65536> buf{};
    while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
    // release() keeps the unique_ptr from closing the pipe a second time; the status also tells
    // whether perl failed after printing part of the listing.
    if (pclose(pipe.release()) != 0) throw std::runtime_error("perl failed on " + mdx.string());
    return out;
#endif
}

std::map<std::string, std::string> listingByTag(const std::string& listing) {
    std::map<std::string, std::string> out;
    // Points into the map, whose elements stay put as others are added. Lines before the first TAG
    // line are dropped, and a tag without entries keeps an empty string.
    std::string* current = nullptr;
    std::size_t at = 0;
    while (at < listing.size()) {
        const std::size_t end = listing.find('\n', at);
        const std::string line = listing.substr(at, end - at);
        // A last line without a line break is still taken, and then ends the loop.
        at = end == std::string::npos ? listing.size() : end + 1;
        if (line.rfind("TAG ", 0) == 0)
            current = &out[line.substr(4)];
        else if (current != nullptr)
            *current += line + "\n";
    }
    return out;
}

std::map<std::string, std::string> perlMdxByTag(const std::filesystem::path& mdx) {
    return listingByTag(perlMdxListing(mdx));
}

}  // namespace testsupport
