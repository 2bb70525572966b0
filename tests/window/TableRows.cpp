#include "TableRows.h"

#include <stdexcept>
#include <utility>

#include "DbfBuilder.h"

namespace windowtest {

namespace {

std::size_t LittleEndian(const std::string& bytes, std::size_t at, int width) {
    std::size_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value =
            value * 256 + static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

}  // namespace

std::vector<TableRow> ReadTableRows(const std::filesystem::path& table) {
    const std::string bytes = testsupport::readFileBytes(table);
    const std::size_t count = LittleEndian(bytes, 4, 4);
    const std::size_t headerLength = LittleEndian(bytes, 8, 2);
    const std::size_t recordLength = LittleEndian(bytes, 10, 2);

    std::vector<std::pair<std::string, std::size_t>> columns;  // name, width
    for (std::size_t at = 32; bytes.at(at) != '\x0D'; at += 32) {
        const std::string name = bytes.substr(at, 11);
        columns.emplace_back(name.substr(0, name.find('\0')),
                             static_cast<unsigned char>(bytes.at(at + 16)));
    }

    std::vector<TableRow> rows;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = headerLength + i * recordLength;
        if (start + recordLength > bytes.size())
            throw std::runtime_error(table.string() + " ends inside record " + std::to_string(i));
        TableRow row;
        row.deleted = bytes[start] == '*';
        std::size_t offset = start + 1;
        for (const auto& [name, width] : columns) {
            std::string value = bytes.substr(offset, width);
            value.erase(value.find_last_not_of(' ') + 1);
            row.fields[name] = std::move(value);
            offset += width;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace windowtest
