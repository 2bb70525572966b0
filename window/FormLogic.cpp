#include "FormLogic.h"

#include <memory>
#include <stdexcept>

#include "ListFileStore.h"
#include "RecordedDeaccession.h"
#include "RunRecord.h"
#include "uModuleVessaro.h"

namespace window {

namespace {

std::runtime_error CannotInsert() { return std::runtime_error("行を挿入できません"); }

}  // namespace

FormLogic::FormLogic(FormView& view, FormServices services)
    : view_(view), services_(std::move(services)) {}

void FormLogic::UpdateControls() { view_.SetJosekiEnabled(!ids_.empty()); }

void FormLogic::Guard(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        services_.showError(e.what());
    } catch (...) {
        services_.showError(std::string());
    }
}

void FormLogic::edBookIDKeyPress(char32_t& Key) {
    Guard([&] {
        if (Key != 13) return;
        std::string text = view_.EntryText();
        if (text.empty()) return;
        if (!view_.ListAppend(text)) throw CannotInsert();
        ids_.push_back(std::move(text));
        listChanged_ = true;
        UpdateControls();
        view_.SelectAllEntryText();
    });
}

void FormLogic::N1Click() {
    Guard([&] {
        const std::optional<std::filesystem::path> path = services_.chooseOpenPath();
        if (!path) return;
        std::vector<std::string> ids = ListFileStore::Load(*path);
        const std::size_t taken = view_.ListReplace(ids);
        const bool refused = taken < ids.size();
        ids.resize(taken);
        ids_ = std::move(ids);
        listFile_ = *path;
        listChanged_ = refused;
        if (refused) throw CannotInsert();
        UpdateControls();
    });
}

void FormLogic::N2Click() {
    Guard([&] {
        const std::optional<std::filesystem::path> path = services_.chooseSavePath();
        if (!path) return;
        ListFileStore::Save(*path, ids_);
        UpdateControls();
    });
}

void FormLogic::N4Click() {
    Guard([&] {
        const int index = view_.ListItemIndex();
        if (index >= 0 && static_cast<std::size_t>(index) < ids_.size()) {
            view_.ListRemoveAt(index);
            ids_.erase(ids_.begin() + index);
            listChanged_ = true;
        }
        UpdateControls();
    });
}

void FormLogic::N5Click() {
    Guard([&] {
        view_.ListReplace({});
        ids_.clear();
        listFile_.reset();
        UpdateControls();
    });
}

void FormLogic::btnJosekiClick() {
    std::string recordProblem;
    Guard([&] {
        // One module per run, owned by the window and destroyed on every exit (after the
        // result dialog on the normal path, before the error box on a failure).
        const auto module = std::make_unique<TModuleVessaro>(&components_, today_);
        RecordedDeaccession run(*module, ListSource());
        int moved = 0;
        try {
            moved = run.Run(ids_);
        } catch (...) {
            recordProblem = run.RecordProblem();
            throw;
        }
        recordProblem = run.RecordProblem();
        services_.beep();
        services_.showMessage(std::to_string(moved) + "件の除籍を行いました");
    });
    // Told after the run's own result, which stands.
    if (!recordProblem.empty()) services_.showError(recordProblem);
}

std::string FormLogic::ListSource() const {
    return listFile_ ? RunRecord::ListFile(*listFile_, listChanged_) : RunRecord::TypedList();
}

}  // namespace window
