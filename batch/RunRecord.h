#pragma once
// The record of one run on a register (a deaccession, its preview, or another support
// action): when it started and ended, the computer and the user, the register folder,
// where its list came from, the count it reported or its error, and one entry per list
// entry with its outcome. Nothing else: book IDs, outcomes, record numbers and error text.
// Its text is CSV, one line per entry (docs/run-record.md); RunRecordFile writes it.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"

class RunRecord {
  public:
    using Clock = std::chrono::system_clock;

    // What ran, as the record names it. Another action names its own.
    static constexpr const char* kDeaccession = "除籍";
    static constexpr const char* kDeaccessionPreview = "除籍の試行";

    struct Entry {
        db::Bytes id;         // as listed: bytes in the table's code page (cp932)
        std::string outcome;  // the outcome's name (UTF-8)
        std::vector<std::uint32_t> masterRecords;
        std::vector<std::uint32_t> josekiRecords;
        std::string error;  // why the entry failed (UTF-8); empty otherwise
    };

    std::string kind;  // kDeaccession, kDeaccessionPreview, ...
    Clock::time_point started;
    Clock::time_point ended;
    std::string computer;  // UTF-8
    std::string user;      // UTF-8
    std::filesystem::path folder;
    std::string listSource;    // TypedList() or ListFile()
    std::optional<int> count;  // the count the run reported; none when it failed
    std::string error;         // the message of the error that stopped the run
    std::vector<Entry> entries;

    // The list source of a list typed in the window.
    static std::string TypedList();
    // The list source of a list read from file; changed: edited (or not taken whole) since.
    static std::string ListFile(const std::filesystem::path& file, bool changed);

    // The CSV header line, ending in CR LF.
    static std::string Header();
    // The record's CSV lines, each ending in CR LF: one per entry in list order, and one
    // with the entry columns empty for a run with no entry. Text in UTF-8 (book IDs decoded
    // from cp932; a byte that does not decode is written as \xNN), quoted as CSV needs.
    // Given to write in order, in pieces of whole lines of about a megabyte, so that the
    // text of a long list is never held whole; what write throws ends the call.
    void WriteLines(const std::function<void(db::BytesView)>& write) const;

    // The local calendar time of when.
    static std::tm LocalTime(Clock::time_point when);
};
