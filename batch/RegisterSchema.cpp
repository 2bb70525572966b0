#include "RegisterSchema.h"

using db::TFieldType;

const std::vector<RegisterSchema::Column>& RegisterSchema::copiedColumns() {
    static const std::vector<Column> columns = {
        {"MS_BOOKID", TFieldType::ftString, 13, 'C', 13, 0},
        {"MS_FUKUHON", TFieldType::ftBoolean, 0, 'L', 1, 0},
        {"MS_FUKUID", TFieldType::ftString, 13, 'C', 13, 0},
        {"MS_SKUBUN", TFieldType::ftString, 1, 'C', 1, 0},
        {"MS_KKUBUN", TFieldType::ftString, 1, 'C', 1, 0},
        {"MS_SEIKYU", TFieldType::ftString, 14, 'C', 14, 0},
        {"MS_UKEIRE", TFieldType::ftString, 8, 'C', 8, 0},
        {"MS_ISBN", TFieldType::ftString, 13, 'C', 13, 0},
        {"MS_SYOMEI", TFieldType::ftString, 200, 'C', 200, 0},
        {"MS_SYOKANA", TFieldType::ftString, 160, 'C', 160, 0},
        {"MS_CHOSYA", TFieldType::ftString, 200, 'C', 200, 0},
        {"MS_CHOKANA", TFieldType::ftString, 160, 'C', 160, 0},
        {"MS_NAIYO", TFieldType::ftString, 200, 'C', 200, 0},
        {"MS_KENMEI", TFieldType::ftString, 120, 'C', 120, 0},
        {"MS_SYUNEN", TFieldType::ftString, 4, 'C', 4, 0},
        {"MS_SYUPAN", TFieldType::ftString, 30, 'C', 30, 0},
        {"MS_PAGE", TFieldType::ftString, 0, 'C', 20, 0},  // declared without a size: 20
        {"MS_OOKISA", TFieldType::ftString, 10, 'C', 10, 0},
        {"MS_KINGAKU", TFieldType::ftFloat, 0, 'N', 10, 0},
        {"MS_KOUNYU", TFieldType::ftString, 2, 'C', 2, 0},
        {"MS_HIMOKU", TFieldType::ftString, 2, 'C', 2, 0},
        {"MS_SYOZAI", TFieldType::ftString, 2, 'C', 2, 0},
        // The declared size 1 of the memo and the blob does not limit their content: on
        // binding each takes the size of its column.
        {"MS_MEMO", TFieldType::ftMemo, 1, 'M', 10, 0},
        {"MS_BLOB", TFieldType::ftTypedBinary, 1, 'B', 10, 0},
        {"MS_KYUID", TFieldType::ftString, 13, 'C', 13, 0},
        {"MS_UPLDATE", TFieldType::ftDate, 0, 'D', 8, 0},
        {"MS_TMARK", TFieldType::ftString, 1, 'C', 1, 0},
        {"MS_TDATE", TFieldType::ftDate, 0, 'D', 8, 0},
        {"MS_TZENKAI", TFieldType::ftString, 1, 'C', 1, 0},
        {"MS_TFMSUU", TFieldType::ftSmallint, 0, 'N', 6, 0},
        {"MS_TFMHATU", TFieldType::ftDate, 0, 'D', 8, 0},
        {"MS_TFMKIN", TFieldType::ftDate, 0, 'D', 8, 0},
    };
    return columns;
}

const RegisterSchema::Column& RegisterSchema::deaccessionDate() {
    static const Column column = {"MS_JSKDATE", TFieldType::ftDate, 0, 'D', 8, 0};
    return column;
}

const std::vector<RegisterSchema::Column>& RegisterSchema::josekiColumns() {
    static const std::vector<Column> columns = [] {
        std::vector<Column> all = copiedColumns();
        all.push_back(deaccessionDate());
        return all;
    }();
    return columns;
}
