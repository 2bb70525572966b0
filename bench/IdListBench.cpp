// Loads a list file of 1,000,000 book IDs into the plain list parser and into the window's list
// view (offscreen), five times each, and prints the median times. Not a test.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>

#include "BookIdListFile.h"
#include "ufrmVessaroTool.h"

namespace {

// MedianMs writes every i below this with nine digits, so all numbers have equal width.
constexpr int kIds = 1'000'000;
constexpr int kRuns = 5;

// Times run() kRuns times on the steady clock, which clock adjustments don't move, and sorts the
// results. With five runs, ms[5 / 2] is ms[2], the third smallest, so one slow first run can't
// shift the result. Keep kRuns odd, or this is no longer the middle value.
double MedianMs(const std::function<void()>& run) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[kRuns / 2];
}

// IDs like the host's, one in ten with a kanji prefix (cp932 bytes), CR LF after each.
void WriteListFile(const std::string& path) {
    std::string content;
    // An ID line takes at most 13 bytes (two prefix bytes, nine digits, CR LF), so 14 per ID
    // avoids any reallocation.
    content.reserve(kIds * 14);
    char id[32];
    for (int i = 0; i < kIds; ++i) {
        std::snprintf(id, sizeof id, "%s%09d\r\n", i % 10 == 0 ? "\x90\x7D" : "B", i);
        content += id;
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // main reads it.
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform when constructed. A platform already
    // set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ids.txt"));
    WriteListFile(path.toStdString());

    std::size_t parsed = 0;
    const double plain = MedianMs([&] {
        // Opening at the end makes tellg() give the file size, hence the seek back before reading.
        std::ifstream in(path.toStdString(), std::ios::binary | std::ios::ate);
        std::string content(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        parsed = idlist::BookIdListFile::Parse(content).size();
    });
    std::printf("plain list: read and parse %zu IDs: median %.1f ms of %d\n", parsed, plain, kRuns);

    ui::UiServices services;
    services.showError = [](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); };
    // Answers the file choice with the generated path, so no run waits for a user. The lambda
    // holds path by reference, and path outlives the form.
    services.chooseOpenPath = [&](QFileDialog&) { return std::optional<QString>(path); };
    TForm1 form(services);
    form.show();
    auto* list = form.findChild<QListView*>(QStringLiteral("lbBookID"));
    const double window = MedianMs([&] {
        form.N1Click();
        // Handles the events queued by the load inside the timed span. The second call does the
        // same for the scroll, so that work is counted too.
        QApplication::processEvents();
        list->scrollToBottom();
        QApplication::processEvents();
    });
    std::printf("window: open %zu IDs into the list view and show the last: median %.1f ms of %d\n",
                form.BookIds().size(), window, kRuns);
    return 0;
}
