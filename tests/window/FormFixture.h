#pragma once
// The window logic over a fake window and fake services, with a fresh folder for list files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "FakeFormServices.h"
#include "FakeFormView.h"
#include "FormLogic.h"
#include "RecordsHome.h"
#include "ScopedEnvVar.h"

namespace windowtest {

using Lines = std::vector<std::string>;

class FormFixture : public ::testing::Test {
  protected:
    // Types text into the entry field (as cp932 bytes, over any selection) and presses Enter.
    void Type(const std::string& text);
    // Presses a key in the entry field; returns the key as the handler left it.
    char32_t Press(char32_t key);
    // 開く and 保存 with the dialog answering path.
    void Open(const std::filesystem::path& path);
    void Save(const std::filesystem::path& path);
    // Forgets the calls and events so far, so that a check sees only what follows.
    void Forget();
    // The file names in the test's folder, sorted.
    Lines FolderEntries() const;

    testsupport::TempDir dir_;
    // The run records of the test's runs go here, never to the user's own.
    testsupport::TempDir recordsHome_;
    testsupport::ScopedEnvVar recordsHomeVariable_{batchtest::kRecordsHomeVariable,
                                                   recordsHome_.path().string()};
    FakeFormView view_;
    FakeFormServices services_;
    window::FormLogic logic_{view_, services_.Services()};
};

// A path as the messages name it: UTF-8.
std::string Utf8(const std::filesystem::path& path);

}  // namespace windowtest
