#include "RunRecord.h"

#include <iterator>
#include <stdexcept>

#include "Codepage.h"
#include "PathText.h"

namespace {

const char* const kColumns[] = {
    "開始",           "終了",   "処理",           "コンピューター",   "ユーザー",
    "台帳フォルダー", "リスト", "件数",           "実行のエラー",     "番号",
    "蔵書ID",         "結果",   "原簿のレコード", "除籍表のレコード", "エラー"};

// fields as CSV, without a line end: each quoted, its quotes doubled, when it holds a
// comma, a quote or a line break.
std::string csvFields(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) line += ',';
        const std::string& field = fields[i];
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        line += '"';
        for (const char c : field) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line;
}

std::string timeText(RunRecord::Clock::time_point when) {
    const std::tm t = RunRecord::LocalTime(when);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return text;
}

// Record numbers, ascending as given, separated by blanks; 0 (not known) left out.
std::string recordsText(const std::vector<std::uint32_t>& records) {
    std::string text;
    for (const std::uint32_t recno : records) {
        if (recno == 0) continue;
        if (!text.empty()) text += ' ';
        text += std::to_string(recno);
    }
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

std::string RunRecord::Lines() const {
    // The run's columns, the same on each of its lines.
    const std::string run =
        csvFields({timeText(started), timeText(ended), kind, computer, user, db::pathText(folder),
                   listSource, count ? std::to_string(*count) : std::string(), error});
    if (entries.empty()) return run + ",,,,,,\r\n";
    std::string lines;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        lines += run;
        lines += ',';
        lines += csvFields({std::to_string(i + 1), db::displayBytes(e.id), e.outcome,
                            recordsText(e.masterRecords), recordsText(e.josekiRecords), e.error});
        lines += "\r\n";
    }
    return lines;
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
