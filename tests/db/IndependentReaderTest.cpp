// Tables we append to must read back the same in other programs' readers: Python's
// dbfread and Perl's XBase (both from Debian). Each prints every record as one line of
// tokens: "-" for null or blank, hex bytes for text and memos, numbers with four
// decimals, T/F, dates as YYYYMMDD.

#include <gtest/gtest.h>

#include <cstdio>

#include "DbfBuilder.h"
#include "DbfTable.h"
#include "OracleSkip.h"

namespace {

// Reading and re-encoding as latin-1 maps each byte to itself, so cp932 text prints as its stored
// bytes in hex. Stripping a memo's trailing spaces means the test's memos must not end in a space.
const char* kPython = R"(import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='latin-1')
def tok(f, v):
    if v is None or v == '': return '-'
    if f.type == 'C': return v.encode('latin-1').hex()
    # dbfread takes the dBASE IV memo length as excluding the 8-byte block header, so
    # it returns 8 bytes of the block's padding (spaces) after the value.
    if f.type == 'M': return v.rstrip(' ').encode('latin-1').hex()
    if f.type in 'NF': return '%.4f' % v
    if f.type == 'L': return 'T' if v else 'F'
    if f.type == 'D': return v.strftime('%Y%m%d')
    return '?'
for r in t:
    print(' '.join(tok(f, r[f.name]) for f in t.fields))
)";

// last_record is the highest record index, so the range includes it. A stored 0 is not equal to
// the empty string and prints as 0.0000, while a blank prints as "-".
const char* kPerl = R"(use XBase;
my $t = XBase->new(name => $ARGV[0], ChopBlanks => 1) or die XBase->errstr;
my @types = $t->field_types;
for my $i (0 .. $t->last_record) {
    my ($deleted, @v) = $t->get_record($i);
    next if $deleted;
    my @out;
    for my $k (0 .. $#v) {
        my ($x, $ty) = ($v[$k], $types[$k]);
        if (!defined $x || $x eq '') { push @out, '-'; }
        elsif ($ty =~ /[CM]/) { push @out, unpack('H*', $x); }
        elsif ($ty =~ /[NF]/) { push @out, sprintf('%.4f', $x); }
        elsif ($ty eq 'L') { push @out, $x ? 'T' : 'F'; }
        else { push @out, $x; }
    }
    print join(' ', @out), "\n";
}
)";

// Returns what the command printed on its standard output. A failure is added as text, so a reader
// that prints the right lines and then fails still differs from the expected string.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return "popen failed";
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    if (status != 0) out += "exit status " + std::to_string(status);
    return out;
}

std::string hex(const std::string& s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    // The unsigned char keeps bytes from 0x80 up from giving a negative index: 0x8F gives d[8] and
    // d[15], "8f". Lower case matches what both scripts print.
    for (unsigned char c : s) h += {d[c >> 4], d[c & 15]};
    return h;
}

TEST(IndependentReader, AppendedRecordsReadTheSameInDbfreadAndXBase) {
    SKIP_WITHOUT_ORACLE("python3-dbfread and Perl's XBase");
    // The full path matters because Debian's package serves the system interpreter; another
    // python3 earlier in PATH could lack dbfread.
    if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0 ||
        std::system("perl -MXBase -e 1 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dbfread or libdbd-xbase-perl is not installed";
    const std::string kanji = "\x8F\x91\x96\xBC\x82\xA0";  // 書名あ in cp932
    // 710 bytes with a line break and a two-byte character, so the memo runs past 512 bytes.
    const std::string memo = "line 1\r\n\x82\xA0" + std::string(700, 'x');
    for (std::uint8_t version : {0x83, 0x8B, 0x03}) {
        SCOPED_TRACE(int(version));
        testsupport::TempDir dir;
        std::vector<testsupport::FieldDescriptor> cols = {
            {"MS_BOOKID", 'C', 13}, {"AMT", 'N', 10, 2}, {"CNT", 'N', 6},
            {"FLAG", 'L'},          {"DAY", 'D'},        {"F", 'F', 12, 4}};
        if (version != 0x03) cols.push_back({"NOTE", 'M'});
        testsupport::DbfBuilder(version, cols).write(dir / "JOSEKI.DBF");
        const bool withMemo = version != 0x03;
        // The note goes last because NOTE is the last column; without that column it is dropped,
        // so the values still match the columns in number.
        auto row = [&](std::vector<db::Value> v, db::Value note) {
            if (withMemo) v.push_back(std::move(note));
            return v;
        };
        std::string expected;
        {
            // The inner block destroys t before either reader opens the file.
            auto t = db::DbfTable::open(dir.path(), "JOSEKI.DBF", db::DbfTable::Access::ReadWrite);
            t->append(row(
                {db::Text{kanji}, -12.5, std::int64_t{32767}, true, db::Date{2024, 2, 29}, 0.0625},
                db::Text{memo}));
            expected += hex(kanji) + " -12.5000 32767.0000 T 20240229 0.0625" +
                        (withMemo ? " " + hex(memo) : "") + "\n";
            // Zero and false must stay distinct from blank, and -32768 fills all six characters of
            // CNT.
            t->append(row({db::Text{"B-1"}, std::int64_t{0}, std::int64_t{-32768}, false,
                           db::Date{1999, 12, 31}, -1234.5},
                          db::Text{"second"}));
            expected += hex("B-1") + " 0.0000 -32768.0000 F 19991231 -1234.5000" +
                        (withMemo ? " " + hex("second") : "") + "\n";
            // Empty values must come back as blanks: five dashes for AMT to F, and one more for
            // NOTE where it exists.
            t->append(row({db::Text{"C"}, {}, {}, {}, {}, {}}, {}));
            expected += hex("C") + " - - - - -" + (withMemo ? " -" : "") + "\n";
        }
        const std::string table = (dir / "JOSEKI.DBF").string();
        testsupport::writeFileBytes(dir / "read.py", kPython);
        testsupport::writeFileBytes(dir / "read.pl", kPerl);
        EXPECT_EQ(run("/usr/bin/python3 " + (dir / "read.py").string() + " " + table), expected);
        EXPECT_EQ(run("perl " + (dir / "read.pl").string() + " " + table), expected);
    }
}

}  // namespace
