#include "RunRecord.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>

#include "Codepage.h"
#include "PathText.h"

namespace {

// The size of the pieces WriteLines gives: lines are written as they are made, a piece at
// a time, so that a record of a million entries never holds its text whole.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

const char* const kColumns[] = {
    "開始",           "終了",   "処理",           "コンピューター",   "ユーザー",
    "台帳フォルダー", "リスト", "件数",           "実行のエラー",     "番号",
    "蔵書ID",         "結果",   "原簿のレコード", "除籍表のレコード", "エラー"};

// Appends field to line as one CSV field: quoted, its quotes doubled, when it holds a
// comma, a quote or a line break.
void addField(std::string& line, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += field;
        return;
    }
    line += '"';
    for (const char c : field) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

// fields as CSV, without a line end.
std::string csvFields(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) line += ',';
        addField(line, fields[i]);
    }
    return line;
}

void addNumber(std::string& line, std::uint32_t number) {
    char text[16];
    const auto end = std::to_chars(std::begin(text), std::end(text), number).ptr;
    line.append(text, end);
}

// Record numbers, as given, separated by blanks; 0 (not known) left out.
void addRecords(std::string& line, const std::vector<std::uint32_t>& records) {
    bool first = true;
    for (const std::uint32_t recno : records) {
        if (recno == 0) continue;
        if (!first) line += ' ';
        addNumber(line, recno);
        first = false;
    }
}

bool isAscii(db::BytesView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A book ID as UTF-8: ASCII bytes are the same characters in cp932, so only other IDs are
// decoded (most are ASCII, and a record may list a million).
void addId(std::string& line, db::BytesView id) {
    if (isAscii(id))
        addField(line, id);
    else
        addField(line, db::displayBytes(id));
}

std::string timeText(RunRecord::Clock::time_point when) {
    const std::tm t = RunRecord::LocalTime(when);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return text;
}

}  // namespace

std::string RunRecord::TypedList() { return "入力"; }

std::string RunRecord::ListFile(const std::filesystem::path& file, bool changed) {
    return db::pathText(file) + (changed ? " (変更あり)" : "");
}

std::string RunRecord::Header() {
    return csvFields(std::vector<std::string>(std::begin(kColumns), std::end(kColumns))) + "\r\n";
}

void RunRecord::WriteLines(const std::function<void(db::BytesView)>& write) const {
    // The run's columns, the same on each of its lines: made once, copied to each.
    const std::string run =
        csvFields({timeText(started), timeText(ended), kind, computer, user, db::pathText(folder),
                   listSource, count ? std::to_string(*count) : std::string(), error});
    if (entries.empty()) {
        write(run + ",,,,,,\r\n");
        return;
    }
    std::string piece;
    piece.reserve(kPieceBytes + kPieceBytes / 4);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        piece += run;
        piece += ',';
        addNumber(piece, static_cast<std::uint32_t>(i + 1));
        piece += ',';
        addId(piece, e.id);
        piece += ',';
        addField(piece, e.outcome);
        piece += ',';
        addRecords(piece, e.masterRecords);
        piece += ',';
        addRecords(piece, e.josekiRecords);
        piece += ',';
        addField(piece, e.error);
        piece += "\r\n";
        if (piece.size() >= kPieceBytes) {
            write(piece);
            piece.clear();
        }
    }
    if (!piece.empty()) write(piece);
}

std::tm RunRecord::LocalTime(Clock::time_point when) {
    const std::time_t t = Clock::to_time_t(when);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0) throw std::runtime_error("時刻を変換できません");
#else
    if (localtime_r(&t, &local) == nullptr) throw std::runtime_error("時刻を変換できません");
#endif
    return local;
}
