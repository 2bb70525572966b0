#pragma once
// Where run records are kept and how they are written: one CSV file per month in the
// user's records folder (never the register folder, which the host system owns), UTF-8
// with a byte order mark and CR LF line ends, so that Excel opens it in Japanese.
// Layout: docs/run-record.md.

#include <filesystem>

#include "RunRecord.h"

class RunRecordFile {
  public:
    // The user's records folder: %APPDATA%\Vessaro\records on Windows;
    // $XDG_DATA_HOME/vessaro/records elsewhere ($HOME/.local/share when XDG_DATA_HOME is
    // unset or not an absolute path). Throws db::DbError when the environment names none.
    static std::filesystem::path Folder();
    // The file of folder for the month of started (local time): vessaro-YYYY-MM.csv.
    static std::filesystem::path ForMonth(const std::filesystem::path& folder,
                                          RunRecord::Clock::time_point started);

    // Adds record's lines at the end of file, written as they are made under one hold of a
    // lock on the file (so two runs at once never mix their lines), and syncs it once. A new
    // file (and its missing folders) is made, its text beginning with the byte order mark and
    // the header. A write that fails is cut off again. Throws db::DbError naming the file or
    // folder.
    static void Append(const std::filesystem::path& file, const RunRecord& record);

    // Append() to the user's file of the month record started in (Folder(), ForMonth()):
    // what every recorded run calls once it has ended. Throws db::DbError as they do.
    static void AppendToUserRecord(const RunRecord& record);

    // Writes file anew with the byte order mark, the header and record's lines: to a file
    // beside it, synced, then renamed over it, so a failure leaves an existing file as it
    // was. Throws db::DbError naming the file.
    static void Write(const std::filesystem::path& file, const RunRecord& record);
};
