#include "KeyExpression.h"

#include "DbError.h"
#include "ExprParser.h"

namespace db {

KeyExpression KeyExpression::compile(std::string_view text, const TableInfo& table) {
    const std::string& cp = table.codepage;
    const ExprContext context{
        table,
        cp == "cp932",
        cp == "cp936" || cp == "cp949" || cp == "cp950",
        // DB932JP0 (driver ID 0x13) orders text by its bytes; DB932JP1 (0x56) has a
        // weight table of its own.
        cp == "cp932" && (table.languageDriver == 0x13 || table.languageDriverName == "DB932JP0"),
    };
    try {
        return KeyExpression(std::string(text), ExprParser::parse(text, context),
                             table.recordLength);
    } catch (const DbError& e) {
        throw DbError("式 \"" + std::string(text) + "\" は扱えません: " + e.what());
    }
}

ExprValue KeyExpression::evaluate(BytesView record, std::uint32_t recno) const {
    try {
        if (record.size() < recordLength_)
            throw DbError("記録が短すぎます (" + std::to_string(record.size()) + " バイト、" +
                          std::to_string(recordLength_) + " バイトのはず)");
        ExprValue v = node_.eval(ExprRecord{record, recno});
        if (node_.type == 'C' && v.text.size() > node_.width)
            throw DbError("値が式の幅 " + std::to_string(node_.width) + " バイトを越えました");
        return v;
    } catch (const DbError& e) {
        throw DbError("式 \"" + text_ + "\" の値を求められません: " + e.what());
    }
}

}  // namespace db
