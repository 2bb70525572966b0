#pragma once
// What text is a decimal number, the one grammar for the numbers of N and F columns and
// for text converted to a number: an optional sign, digits with an optional point (at
// least one digit before the exponent, on either side of the point), and an optional
// exponent of e or E, an optional sign and at least one digit. Nothing else: no blanks
// (callers trim them first), no "inf" or "nan", no hexadecimal, no thousands separators.

#include "Bytes.h"

namespace db {

class NumberSyntax {
  public:
    enum class Form {
        Invalid,  // not a number of the grammar
        Integer,  // sign and digits only ("-12", "+007")
        Decimal,  // with a point or an exponent ("1.5", "5.", ".5", "1e3")
    };

    // The form of text, all of which must be the number.
    static Form of(BytesView text);
};

}  // namespace db
