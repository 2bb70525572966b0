// The number grammar shared by N and F columns and by text converted to a number: what is
// a number, and which numbers are plain integers (read as integers when the column has no
// decimals).

#include <gtest/gtest.h>

#include <string>

#include "NumberSyntax.h"

using Form = db::NumberSyntax::Form;

TEST(NumberSyntax, TellsIntegersDecimalsAndTextThatIsNoNumber) {
    struct Case {
        std::string text;
        Form form;
    };
    const Case cases[] = {
        {"0", Form::Integer},
        {"007", Form::Integer},
        {"+5", Form::Integer},
        {"-5", Form::Integer},
        {"-9223372036854775809", Form::Integer},  // the range is the reader's concern
        {"5.", Form::Decimal},
        {".5", Form::Decimal},
        {"-.5", Form::Decimal},
        {"1.25", Form::Decimal},
        {"1e5", Form::Decimal},
        {"1E+5", Form::Decimal},
        {"2.5e-3", Form::Decimal},
        {"", Form::Invalid},
        {"+", Form::Invalid},
        {"-", Form::Invalid},
        {".", Form::Invalid},
        {"-.", Form::Invalid},
        {"+-5", Form::Invalid},
        {"5-", Form::Invalid},
        {"1.2.3", Form::Invalid},
        {"e5", Form::Invalid},
        {".e5", Form::Invalid},
        {"1e", Form::Invalid},
        {"1e+", Form::Invalid},
        {"1e5.0", Form::Invalid},
        {"1,200", Form::Invalid},
        {" 5", Form::Invalid},
        {"5 ", Form::Invalid},
        {"inf", Form::Invalid},
        {"nan", Form::Invalid},
        {"0x10", Form::Invalid},
        {"\x82\x54", Form::Invalid},  // a full-width digit in cp932
    };
    for (const Case& c : cases) EXPECT_EQ(db::NumberSyntax::of(c.text), c.form) << c.text;
}
