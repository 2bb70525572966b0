#pragma once
// Reading and writing book ID list files through the engine's file system (so tests can make
// them fail), with the messages the operator sees.

#include <filesystem>
#include <string>
#include <vector>

namespace window {

class ListFileStore {
  public:
    using Entries = std::vector<std::string>;

    // The entries of the list file at path: its text as cp932 bytes (ListFileText::ToAnsi:
    // a file with a byte-order mark is converted from UTF-8 or UTF-16), cut by
    // idlist::BookIdListFile::Parse. Throws std::runtime_error "ファイル <path> は開けません"
    // when it cannot be opened or read (missing, a folder, no permission, a read error, on
    // Windows another program having it open for writing), and ListFileText's refusals
    // (naming the line) for Unicode text cp932 cannot hold.
    static Entries Load(const std::filesystem::path& path);

    // Writes the entries to path, each followed by CR LF. The content goes to a temporary
    // file beside path, reaches the disk, and only then replaces path, so a failed save leaves
    // an existing file as it was and no temporary file behind. Throws std::runtime_error
    // "ファイル <path> を作成できません" when the file cannot be created or replaced (a
    // folder, a missing folder, a read-only file, no permission), and
    // "ストリームへの書き込みエラー" when writing stops short (a full disk). Always cp932,
    // whatever the file read was written in.
    static void Save(const std::filesystem::path& path, const Entries& entries);
};

}  // namespace window
