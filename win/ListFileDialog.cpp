/*
 * Runs the system's open or save dialog and carries its result over to the next run. Execute seeds
 * a buffer from the remembered name, lets the dialog overwrite it, and stores name and filter only
 * after a confirmed choice, so cancelling or failing leaves both unchanged.
 */
#include "ListFileDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace win {

namespace {

// Room for the longest path the system accepts, and its NUL.
constexpr std::size_t kFileBufferLength = 32768;

}  // namespace

// The literal's own NUL follows the last \0, giving the double NUL that ends the list.
const wchar_t ListFileDialog::kFilter[] =
    L"テキストファイル(*.csv, *.txt)\0*.csv;*.txt\0すべてのファイル(*.*)\0*.*\0";
const wchar_t ListFileDialog::kDefaultExtension[] = L"csv";

DWORD ListFileDialog::Flags() const {
    if (purpose_ == Purpose::Open) {
        return OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ENABLESIZING |
               OFN_EXPLORER;
    }
    return OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
}

std::optional<std::filesystem::path> ListFileDialog::Execute(HWND owner) {
    std::vector<wchar_t> file(kFileBufferLength, L'\0');
    // Copies at most 32767 characters, so the zero fill still leaves a terminating NUL.
    fileName_.copy(file.data(), std::min(fileName_.size(), file.size() - 1));

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.nFilterIndex = filterIndex_;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = kDefaultExtension;
    ofn.Flags = Flags();

    const BOOL chosen = purpose_ == Purpose::Open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    if (!chosen) {
        // Zero: the operator cancelled. Anything else is the dialog's own failure.
        const DWORD error = CommDlgExtendedError();
        if (error == 0) return std::nullopt;
        throw std::runtime_error("ファイルダイアログを表示できません (エラー " +
                                 std::to_string(error) + ")");
    }
    // Assigning from the pointer stops at the first NUL, dropping the buffer's unused tail.
    fileName_ = file.data();
    filterIndex_ = ofn.nFilterIndex;
    return std::filesystem::path(fileName_);
}

}  // namespace win
