#pragma once
// The open and the save dialog for book ID list files (the system's common dialogs). An
// instance kept by the window remembers the file name and the filter chosen last and offers
// them again on the next run.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace win {

class ListFileDialog {
  public:
    enum class Purpose { Open, Save };

    // The filters, as the common dialogs take them: pairs of a shown text and its patterns,
    // the first pair ("テキストファイル(*.csv, *.txt)") active at first, then
    // "すべてのファイル(*.*)".
    static const wchar_t kFilter[];
    // Added to a typed file name without an extension.
    static const wchar_t kDefaultExtension[];

    // Open: only an existing file is accepted. Save: the operator is asked before an
    // existing file is replaced.
    explicit ListFileDialog(Purpose purpose) : purpose_(purpose) {}

    // Runs the dialog modally over owner, offering the last file name and filter. Returns
    // the chosen file's full path (and remembers it and the filter), or nothing when the
    // operator cancelled. Throws std::runtime_error naming the dialog's error code when the
    // dialog itself fails.
    std::optional<std::filesystem::path> Execute(HWND owner);

    // The flags the dialog runs with (OFN_*).
    DWORD Flags() const;
    // The file name chosen last (empty before the first choice).
    const std::wstring& FileName() const { return fileName_; }
    // The filter chosen last, 1 for the first.
    DWORD FilterIndex() const { return filterIndex_; }

  private:
    Purpose purpose_;
    std::wstring fileName_;
    DWORD filterIndex_ = 1;
};

}  // namespace win
