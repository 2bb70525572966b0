#include "RecordedReinstatement.h"

#include <functional>

#include "AliasResolver.h"
#include "RunHost.h"
#include "RunRecordFile.h"

RecordedReinstatement::RecordedReinstatement(std::string alias, std::string listSource)
    : alias_(std::move(alias)) {
    record_.listSource = std::move(listSource);
}

std::size_t RecordedReinstatement::Run(const Reinstatement::IdList& ids) {
    record_.kind = kReinstate;
    try {
        Recorded(ids, [&](Reinstatement& r) { r.run(ids); });
    } catch (...) {
        Append();
        throw;
    }
    Append();
    return Reinstatement::countDone(reinstatement_->outcomes());
}

std::vector<Reinstatement::Outcome> RecordedReinstatement::Preview(
    const Reinstatement::IdList& ids) {
    record_.kind = kReinstatePreview;
    Recorded(ids, [&](Reinstatement& r) { r.preview(ids); });
    return reinstatement_->outcomes();
}

void RecordedReinstatement::Recorded(const Reinstatement::IdList& ids,
                                     const std::function<void(Reinstatement&)>& body) {
    record_.started = RunRecord::Clock::now();
    record_.computer = RunHost::ComputerName();
    record_.user = RunHost::UserName();
    try {
        record_.folder = db::AliasResolver::resolve(alias_);
        reinstatement_.emplace(record_.folder);
        body(*reinstatement_);
    } catch (const std::exception& e) {
        const std::string failure = e.what();
        Finish(ids, &failure);
        throw;
    } catch (...) {
        const std::string failure = "不明なエラーが発生しました";
        Finish(ids, &failure);
        throw;
    }
    Finish(ids, nullptr);
}

void RecordedReinstatement::Finish(const Reinstatement::IdList& ids, const std::string* failure) {
    record_.ended = RunRecord::Clock::now();
    const std::vector<Reinstatement::Outcome> none;
    const std::vector<Reinstatement::Outcome>& outcomes =
        reinstatement_ ? reinstatement_->outcomes() : none;
    if (failure == nullptr) record_.count = static_cast<int>(Reinstatement::countDone(outcomes));
    record_.error = failure ? *failure : std::string();
    record_.entries.clear();
    record_.entries.reserve(ids.size());
    // A run that failed before it looked at the list leaves each entry failed.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i >= outcomes.size()) {
            record_.entries.push_back(
                {ids[i], Reinstatement::name(Reinstatement::Kind::Failed), {}, {}, {}});
            continue;
        }
        const Reinstatement::Outcome& o = outcomes[i];
        RunRecord::Entry entry{o.id, Reinstatement::name(o.kind), {}, {}, o.error};
        if (o.masterRecno != 0) entry.masterRecords.push_back(o.masterRecno);
        if (o.josekiRecno != 0) entry.josekiRecords.push_back(o.josekiRecno);
        record_.entries.push_back(std::move(entry));
    }
}

void RecordedReinstatement::Append() {
    try {
        RunRecordFile::AppendToUserRecord(record_);
    } catch (const std::exception& e) {
        recordProblem_ = std::string("除籍の取り消しの記録を書き込めませんでした: ") + e.what();
    } catch (...) {
        recordProblem_ = "除籍の取り消しの記録を書き込めませんでした";
    }
}
