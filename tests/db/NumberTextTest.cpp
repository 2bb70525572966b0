// Numbers in N and F columns are text: they must be written with '.' whatever the
// process's locale, and read without losing digits a double cannot hold.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ScopedEnvVar.h"

using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::TempDir;

namespace {

// Switches LC_NUMERIC to a decimal-comma locale, as a desktop toolkit does from the
// environment; restores "C" afterwards. On Linux the locale is built into a temporary
// folder (localedef, LOCPATH); Windows has German built in (the C runtime msvcrt.dll
// knows it by its English name, not as "de-DE").
class CommaLocale {
  public:
    CommaLocale() {
#ifdef _WIN32
        active_ = std::setlocale(LC_NUMERIC, "German_Germany.1252") != nullptr;
#else
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir_ / "de_DE.UTF-8")) return;
        locpath_.emplace("LOCPATH", dir_.path().string());
        active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
#endif
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

  private:
    TempDir dir_;
    std::optional<testsupport::ScopedEnvVar> locpath_;
    bool active_ = false;
};

}  // namespace

TEST(NumberText, WrittenWithAPointUnderADecimalCommaLocale) {
    CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no de_DE locale here (Linux: localedef, locales)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale switch did not take";

    TempDir dir;
    DbfBuilder(0x03, {{"PRICE", 'N', 10, 2}}).write(dir / "T.DBF");
    auto table = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadWrite);
    table->append({1234.5});
    const std::string record = table->readRecord(1);
    EXPECT_EQ(record.substr(1), "   1234.50");
    EXPECT_EQ(std::get<double>(table->decode(0, record)), 1234.5);
}

TEST(NumberText, DigitsADoubleCannotHoldAreRefusedNotChanged) {
    struct Case {
        const char* column;
        int width, decimals;
        const char* text;
        bool readable;
    };
    const Case cases[] = {
        {"N20.2 17+2 digits", 20, 2, "12345678901234567.89", false},
        {"N20.0 beyond int64", 20, 0, "12345678901234567890", false},
        {"N20.0 within int64", 20, 0, "1234567890123456789", true},
        {"N20.2 15 digits", 20, 2, "1234567890123.45", true},
        {"N20.4 trailing zeros", 20, 4, "1234567890.1200", true},
        {"N20.2 exactly representable", 20, 2, "9007199254740992.00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.column);
        TempDir dir;
        DbfBuilder(0x03, {{"AMOUNT", 'N', c.width, c.decimals}})
            .record({Cell(c.text)})
            .write(dir / "T.DBF");
        auto table = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadOnly);
        const std::string record = table->readRecord(1);
        if (!c.readable) {
            const std::string error =
                testsupport::messageOf<db::DbError>([&] { table->decode(0, record); });
            EXPECT_NE(error.find("AMOUNT"), std::string::npos) << error;
            continue;
        }
        const db::Value v = table->decode(0, record);
        // Written back to a column of the same shape, the text is the same.
        DbfBuilder(0x03, {{"AMOUNT", 'N', c.width, c.decimals}}).write(dir / "U.DBF");
        auto copy = db::DbfTable::open(dir.path(), "U.DBF", db::DbfTable::Access::ReadWrite);
        copy->append({v});
        EXPECT_EQ(copy->readRecord(1), record);
    }
}
