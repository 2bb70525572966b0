#pragma once
// A TForm1 with recording services, driven only by window messages to its real controls
// (found by their control IDs), as the operator's keys and clicks would reach them.

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeServices.h"
#include "ufrmVessaroTool.h"

namespace wintest {

class Form1Fixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    HWND Edit() const;
    HWND List() const;
    HWND Button() const;

    // Sends each UTF-16 unit of text to the entry field as WM_CHAR.
    void Type(const std::wstring& text) const;
    // Sends the character 13 (Enter) to the entry field.
    void Enter() const;
    // Type(text), then Enter().
    void TypeEntry(const std::wstring& text) const;
    // A popup menu command, as the menu sends it to the window.
    void Command(int id) const;
    // Handles every queued message as the program's message loop does.
    void Pump() const;

    std::wstring EntryText() const;
    // The entry field's selection as [start, end).
    std::pair<int, int> Selection() const;
    // The list box's items, as shown.
    std::vector<std::wstring> ListTexts() const;

    FakeServices fake_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace wintest
