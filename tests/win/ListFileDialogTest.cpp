// The open and save dialogs, run for real and answered from a second thread as the operator
// would: the file name typed into the name field, the filter picked, OK or Cancel pressed.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "DbfBuilder.h"
#include "ListFileDialog.h"
#include "WindowSearch.h"

namespace {

using win::ListFileDialog;
using wintest::WindowSearch;

// The common dialogs' control IDs (dlgs.h).
constexpr int kFileNameField = 0x47C;  // cmb13; an edit (edt1, 0x480) in older dialogs
constexpr int kOldFileNameField = 0x480;
constexpr int kFilterList = 0x470;  // cmb1

// The edit control the operator types the file name into.
HWND FileNameEdit(HWND dialog) {
    HWND field = GetDlgItem(dialog, kFileNameField);
    if (field == nullptr) field = GetDlgItem(dialog, kOldFileNameField);
    // The name field may be a combo box (itself inside a ComboBoxEx) holding the edit.
    while (field != nullptr && WindowSearch::ClassName(field) != L"Edit") {
        field = GetWindow(field, GW_CHILD);
    }
    return field;
}

// The dialog's button with the ID id (IDOK, IDCANCEL); other direct children may share
// IDOK's number.
HWND DialogButton(HWND dialog, int id) {
    for (HWND button : WindowSearch::Children(dialog, L"Button")) {
        if (GetDlgCtrlID(button) == id) return button;
    }
    return nullptr;
}

void Press(HWND dialog, int id) { SendMessageW(DialogButton(dialog, id), BM_CLICK, 0, 0); }

void TypeFileName(HWND dialog, const std::filesystem::path& path) {
    SendMessageW(FileNameEdit(dialog), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(path.wstring().c_str()));
}

// A box a dialog shows over itself (the overwrite question, a missing file), waited for.
HWND BoxOwnedBy(HWND dialog) {
    HWND box = nullptr;
    WindowSearch::WaitUntil([&] {
        for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
            if (GetWindow(w, GW_OWNER) == dialog && IsWindowVisible(w) &&
                WindowSearch::ClassName(w) == L"#32770") {
                box = w;
                return true;
            }
        }
        return false;
    });
    return box;
}

class ListFileDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 100, 100,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override { DestroyWindow(owner_); }

    // Runs dialog over the owner window while answer (on a second thread) gets the dialog
    // window once it shows; answer must close it.
    std::optional<std::filesystem::path> Run(ListFileDialog& dialog,
                                             const std::function<void(HWND)>& answer) {
        std::thread operatorThread([&] {
            HWND window = WindowSearch::WaitForTopLevel(L"#32770", nullptr);
            if (window == nullptr) return;
            ownerSeen_ = GetWindow(window, GW_OWNER);
            answer(window);
        });
        std::optional<std::filesystem::path> chosen = dialog.Execute(owner_);
        operatorThread.join();
        return chosen;
    }

    HWND owner_ = nullptr;
    HWND ownerSeen_ = nullptr;
    testsupport::TempDir dir_;
};

TEST_F(ListFileDialogTest, SaveAddsTheDefaultExtensionAndOffersTheNameAgain) {
    ListFileDialog dialog(ListFileDialog::Purpose::Save);
    const auto chosen = Run(dialog, [&](HWND window) {
        TypeFileName(window, dir_ / "ids");
        Press(window, IDOK);
    });
    EXPECT_EQ(ownerSeen_, owner_);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(chosen->parent_path(), dir_.path()));
    EXPECT_EQ(chosen->filename(), "ids.csv");
    EXPECT_EQ(std::filesystem::path(dialog.FileName()), *chosen);

    // The next run offers the same name; cancelling keeps it and returns nothing.
    std::wstring offered;
    const auto cancelled = Run(dialog, [&](HWND window) {
        offered = WindowSearch::Text(FileNameEdit(window));
        Press(window, IDCANCEL);
    });
    EXPECT_FALSE(cancelled.has_value());
    EXPECT_EQ(offered, L"ids.csv");
    EXPECT_EQ(std::filesystem::path(dialog.FileName()), *chosen);
}

TEST_F(ListFileDialogTest, SaveAsksBeforeReplacingAFile) {
    const auto existing = dir_ / "old.csv";
    testsupport::writeFileBytes(existing, "A1\r\n");
    ListFileDialog dialog(ListFileDialog::Purpose::Save);
    bool asked = false;
    const auto chosen = Run(dialog, [&](HWND window) {
        TypeFileName(window, existing);
        // OK is pressed from here while the question blocks it, so post it.
        PostMessageW(DialogButton(window, IDOK), BM_CLICK, 0, 0);
        HWND question = BoxOwnedBy(window);
        asked = question != nullptr;
        if (asked) Press(question, IDYES);
    });
    EXPECT_TRUE(asked);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(*chosen, existing));
    // Choosing is not writing.
    EXPECT_EQ(testsupport::readFileBytes(existing), "A1\r\n");
}

TEST_F(ListFileDialogTest, OpenOffersBothFiltersAndRemembersTheChosenOne) {
    const auto file = dir_ / "ids.lst";
    testsupport::writeFileBytes(file, "A1\r\n");
    ListFileDialog dialog(ListFileDialog::Purpose::Open);
    std::vector<std::wstring> filters;
    const auto chosen = Run(dialog, [&](HWND window) {
        HWND list = GetDlgItem(window, kFilterList);
        const auto count = SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            std::wstring text(static_cast<std::size_t>(SendMessageW(list, CB_GETLBTEXTLEN, i, 0)),
                              L'\0');
            std::vector<wchar_t> buffer(text.size() + 1);
            SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer.data()));
            filters.emplace_back(buffer.data());
        }
        // Picked as with the mouse: the choice, then its two notifications.
        SendMessageW(list, CB_SETCURSEL, 1, 0);
        for (const WORD notification : {CBN_SELENDOK, CBN_SELCHANGE}) {
            SendMessageW(window, WM_COMMAND, MAKEWPARAM(kFilterList, notification),
                         reinterpret_cast<LPARAM>(list));
        }
        TypeFileName(window, file);
        Press(window, IDOK);
    });
    EXPECT_EQ(filters, (std::vector<std::wstring>{L"テキストファイル(*.csv, *.txt)",
                                                  L"すべてのファイル(*.*)"}));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(*chosen, file));
    EXPECT_EQ(dialog.FilterIndex(), 2u);

    LRESULT offeredFilter = -1;
    Run(dialog, [&](HWND window) {
        offeredFilter = SendMessageW(GetDlgItem(window, kFilterList), CB_GETCURSEL, 0, 0);
        Press(window, IDCANCEL);
    });
    EXPECT_EQ(offeredFilter, 1);
}

TEST_F(ListFileDialogTest, OpenAcceptsOnlyAnExistingFile) {
    ListFileDialog dialog(ListFileDialog::Purpose::Open);
    bool refused = false;
    const auto chosen = Run(dialog, [&](HWND window) {
        TypeFileName(window, dir_ / "missing.csv");
        PostMessageW(DialogButton(window, IDOK), BM_CLICK, 0, 0);
        HWND box = BoxOwnedBy(window);
        refused = box != nullptr;
        if (refused) Press(box, IDOK);
        Press(window, IDCANCEL);
    });
    EXPECT_TRUE(refused);
    EXPECT_FALSE(chosen.has_value());
    EXPECT_TRUE(dialog.FileName().empty());
}

}  // namespace
